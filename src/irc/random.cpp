#include "irc/random.h"

#include "platform/clock.h"

namespace tumbler {

void TRandom::SeedFromClock(const TClock &clock) { seed_ = clock.MillisecondsOfUtcDay(); }

std::uint32_t TRandom::Draw(std::uint32_t n) {
  seed_ = seed_ * 134775813u + 1u;  // wraps modulo 2^32 by unsigned arithmetic
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(seed_) * n) >> 32);
}

TRandom &Random() {
  static TRandom generator;
  return generator;
}

}  // namespace tumbler
