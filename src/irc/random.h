#pragma once

#include <cstdint>

namespace tumbler {

class TClock;

// The one process-wide dice generator: a 32-bit multiply-add step, the draw
// taken from the upper half of the 64-bit product.
class TRandom {
 public:
  std::uint32_t Seed() const { return seed_; }
  void SetSeed(std::uint32_t seed) { seed_ = seed; }
  void SeedFromClock(const TClock &clock);
  // A draw in 0..n-1.
  std::uint32_t Draw(std::uint32_t n);

 private:
  std::uint32_t seed_ = 0;
};

TRandom &Random();

}  // namespace tumbler
