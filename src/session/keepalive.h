#pragma once

#include <cstdint>

namespace tumbler {

// Notices a server that has stopped talking. One wake-up per interval at
// most: a received line only notes the time, and the wake-up works out from
// that time whether to sleep on, to ask the server (PING), or to give up.
class TKeepAlive {
 public:
  enum class Action { None, SendPing, Dead };
  struct TStep {
    Action action = Action::None;
    std::int64_t wakeInMs = 0;  // 0: no further wake-up needed
  };

  // A new connection: silence is measured from now. Returns the first wait.
  std::int64_t Start(std::int64_t nowMs, std::int64_t intervalMs, std::int64_t timeoutMs);
  void Stop() { running_ = false; }
  bool Running() const { return running_; }
  void LineReceived(std::int64_t nowMs) {
    lastLineMs_ = nowMs;
    heard_ = true;
  }
  // The timer fired.
  TStep Wake(std::int64_t nowMs);

 private:
  bool running_ = false, pinging_ = false, heard_ = false;
  std::int64_t intervalMs_ = 0, timeoutMs_ = 0, lastLineMs_ = 0, pingMs_ = 0;
};

}  // namespace tumbler
