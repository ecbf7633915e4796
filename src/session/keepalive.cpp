/*
 * Works out, from the time of the last line and any pending PING, whether to sleep, to ping, or to
 * declare the server dead.
 */
#include "session/keepalive.h"

#include <algorithm>

namespace tumbler {

std::int64_t TKeepAlive::Start(std::int64_t nowMs, std::int64_t intervalMs, std::int64_t timeoutMs) {
  running_ = true;
  pinging_ = false;
  heard_ = false;
  intervalMs_ = std::max<std::int64_t>(intervalMs, 1);
  timeoutMs_ = std::max<std::int64_t>(timeoutMs, 1);
  lastLineMs_ = nowMs;
  return intervalMs_;
}

TKeepAlive::TStep TKeepAlive::Wake(std::int64_t nowMs) {
  if (!running_) return {};
  if (pinging_) {
    if (!heard_) {
      const std::int64_t waited = nowMs - pingMs_;
      if (waited >= timeoutMs_) {
        running_ = false;
        return {Action::Dead, 0};
      }
      // With interval 60000 and timeout 30000, a PING sent at 100000 and no line by 120000 sleeps
      // 10000 more.
      return {Action::None, timeoutMs_ - waited};
    }
    // A line came after the PING: silence counts again from that line.
    pinging_ = false;
  }
  const std::int64_t silent = nowMs - lastLineMs_;
  if (silent < intervalMs_) return {Action::None, intervalMs_ - silent};
  pinging_ = true;
  heard_ = false;
  pingMs_ = nowMs;
  return {Action::SendPing, timeoutMs_};
}

}  // namespace tumbler
