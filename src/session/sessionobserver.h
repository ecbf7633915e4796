#pragma once

#include <string>
#include <string_view>

namespace tumbler {

// What the session reports about its connection, for whoever watches from
// outside (the daemon's stderr, its status file, the service manager). Every
// event has an empty default so a watcher overrides only what it needs.
class TSessionObserver {
 public:
  virtual ~TSessionObserver() = default;

  // The next attempt starts in ms milliseconds.
  virtual void Waiting(int /*ms*/) {}
  virtual void Connecting(const std::string & /*address*/) {}
  virtual void Connected() {}
  // The connection ended or never came; the first report of a loss wins.
  virtual void Disconnected(const std::string & /*why*/) {}
  // Every line from the server, before the session handles it.
  virtual void LineReceived(const std::string & /*line*/) {}
  // The same, with the command word the session split from it, for a
  // watcher that looks at a few commands only and need not split again.
  virtual void CommandReceived(const std::string &line, std::string_view /*command*/) { LineReceived(line); }
  // Something unsafe about this attempt the operator must hear of (no
  // certificate check, a key others can read, a login left out).
  virtual void Warning(const std::string & /*text*/) {}

  // The watcher that ignores everything, for a session nobody watches.
  static TSessionObserver &None() {
    static TSessionObserver none;
    return none;
  }
};

}  // namespace tumbler
