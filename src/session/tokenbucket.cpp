#include "session/tokenbucket.h"

#include <algorithm>

namespace tumbler {

void TTokenBucket::Reset(std::int32_t burst, std::int64_t delayMs, std::int64_t nowMs) {
  burst_ = std::max(burst, 0);
  delayMs_ = std::max<std::int64_t>(delayMs, 1);
  tokens_ = burst_;
  stampMs_ = nowMs;
}

void TTokenBucket::Refill(std::int64_t nowMs) {
  // A full bucket earns nothing while it waits: the next token lost counts
  // from the moment it is used.
  if (tokens_ >= burst_ || nowMs < stampMs_) {
    if (tokens_ >= burst_) stampMs_ = nowMs;
    return;
  }
  const std::int64_t earned = (nowMs - stampMs_) / delayMs_;
  if (earned <= 0) return;
  if (earned >= burst_ - tokens_) {
    tokens_ = burst_;
    stampMs_ = nowMs;
  } else {
    tokens_ += static_cast<std::int32_t>(earned);
    stampMs_ += earned * delayMs_;
  }
}

bool TTokenBucket::Take(std::int64_t nowMs) {
  Refill(nowMs);
  if (tokens_ <= 0) return false;
  --tokens_;
  return true;
}

void TTokenBucket::Charge(std::int64_t nowMs) {
  Refill(nowMs);
  // One line of debt at most: the keep-alive asks once per interval.
  if (tokens_ > -1) --tokens_;
}

std::int64_t TTokenBucket::WaitMs(std::int64_t nowMs) {
  Refill(nowMs);
  if (tokens_ > 0) return 0;
  return stampMs_ + delayMs_ * (1 - tokens_) - nowMs;
}

std::int32_t TTokenBucket::Tokens(std::int64_t nowMs) {
  Refill(nowMs);
  return tokens_;
}

}  // namespace tumbler
