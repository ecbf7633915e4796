#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tumbler {

// Tells a service manager how the daemon is doing: one datagram per message
// to the socket named in NOTIFY_SOCKET ("@name" for an abstract one), as
// "READY=1", "STATUS=...", "WATCHDOG=1". Does nothing when not started by one.
class TServiceNotifier {
 public:
  // Reads NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID.
  static TServiceNotifier FromEnvironment();
  TServiceNotifier(std::string socket, std::int64_t watchdogUsec);

  bool Enabled() const { return !socket_.empty(); }
  // False when the message could not be sent; the daemon carries on.
  bool Send(std::string_view message) const;
  // How often to send WATCHDOG=1 (half the manager's limit); 0 for never.
  int WatchdogIntervalMs() const;

 private:
  std::string socket_;
  std::int64_t watchdogUsec_;
};

}  // namespace tumbler
