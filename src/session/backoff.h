#pragma once

#include <cstdint>

#include "session/unitrandom.h"

namespace tumbler {

// The wait before the next try after consecutive failures: base, twice that,
// four times... up to cap, each spread by up to +-jitter of itself so many
// bots that lost the same server do not all come back in the same second.
class TBackoff {
 public:
  TBackoff(std::int64_t baseMs, std::int64_t capMs, double jitter, TUnitRandom random)
      : baseMs_(baseMs), capMs_(capMs), jitter_(jitter), random_(std::move(random)) {}

  // Counts one more failure and returns the wait before the next try.
  std::int64_t NextDelayMs();
  // Success: the next failure waits the base again.
  void Reset() { failures_ = 0; }
  int Failures() const { return failures_; }

 private:
  std::int64_t baseMs_, capMs_;
  double jitter_;
  TUnitRandom random_;
  int failures_ = 0;
};

}  // namespace tumbler
