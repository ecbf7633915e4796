#pragma once

#include <functional>
#include <optional>
#include <string>

#include "net/tlssocket.h"

namespace tumbler {

// The session's view of its server connection. The real one is the text
// client over a line socket; tests put a scripted one in its place.
class TConnection {
 public:
  virtual ~TConnection() = default;

  // Host and port of the next Open.
  virtual void SetAddress(const std::string &host) = 0;
  virtual void SetPort(const std::string &port) = 0;
  // TLS for the next Open, or plain when empty.
  virtual void SetTls(const std::optional<TTlsOptions> &tls) { tls_ = tls; }
  const std::optional<TTlsOptions> &Tls() const { return tls_; }
  // Starts a connection attempt; the outcome arrives as an event. Throws
  // when the attempt cannot even start (no host, say).
  virtual void Open() = 0;
  // Closes without raising OnDisconnect.
  virtual void Close() = 0;
  virtual bool Connected() const = 0;
  // Sends one line with CR LF at once. False when the socket did not take
  // it (its buffer is full: the server stopped reading); throws when it
  // cannot write at all.
  virtual bool WriteLine(const std::string &line) = 0;
  // Why the last attempt failed, when OnConnect came without a connection.
  virtual std::string LastError() const = 0;

  std::function<void()> OnConnect;
  std::function<void()> OnTimeOut;
  std::function<void()> OnDisconnect;
  std::function<void(const std::string &line, bool complete)> OnLineReceived;

 protected:
  std::optional<TTlsOptions> tls_;
};

}  // namespace tumbler
