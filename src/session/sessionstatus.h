#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "session/sessionobserver.h"
#include "session/settingshint.h"

namespace tumbler {

// What the bot is doing, as `tumbler status` shows it.
struct TStatusSnapshot {
  std::string state = "starting";  // no settings, waiting, connecting, registering, connected, stopping
  std::string server;
  std::string nick;
  std::vector<std::string> channels;
  std::string lastError;
  // What is unsafe about the current attempt, cleared at the next one.
  std::vector<std::string> warnings;
  std::size_t queue = 0;

  // Registered on a server: the state `tumbler status` reports as up.
  bool Connected() const { return state == "connected"; }
  bool operator==(const TStatusSnapshot &) const = default;
};

// Follows the session's reports and the server's lines and keeps the
// snapshot; on every change it hands on the snapshot and one line a person
// can read ("joined #mechbay_4", "waiting 40 s before the next attempt").
// What the server sends is kept with its control characters replaced.
class TSessionStatus : public TSessionObserver {
 public:
  std::function<void(const TStatusSnapshot &, const std::string &line)> OnChange;
  // What "no settings" tells its reader to run.
  std::string serversHint = ServersHint({});

  void Waiting(int ms) override;
  void Connecting(const std::string &address) override;
  void Connected() override;
  void Disconnected(const std::string &why) override;
  void LineReceived(const std::string &line) override;
  void CommandReceived(const std::string &line, std::string_view command) override;
  void Warning(const std::string &text) override;

  void NoSettings();
  void Stopping();
  // The queue length is read, not reported: a change of it alone is handed
  // on without a line.
  void SetQueueLength(std::size_t length);

  const TStatusSnapshot &Snapshot() const { return snapshot_; }
  // One line for the service manager's status: where the bot is and what it
  // waits for.
  std::string Summary() const;

 private:
  void Change(const std::string &line);
  // A line whose command may change the snapshot.
  void Take(const std::string &line);
  bool Up() const;
  TStatusSnapshot snapshot_;
  int waitMs_ = 0;
  std::string pendingError_;  // the server's ERROR text before it closes
};

}  // namespace tumbler
