#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

#include "irc/random.h"

namespace tumbler::testing {

struct TRoll {
  std::uint32_t sides;
  std::uint32_t face;
};

// Seeds the dice so that the next rolls come out as listed. Searches the
// seeds in order, so the same list always picks the same seed.
inline void RollNext(const std::vector<TRoll> &rolls) {
  for (std::uint32_t seed = 1; seed < 100'000'000; ++seed) {
    TRandom probe;
    probe.SetSeed(seed);
    bool match = true;
    for (const auto &roll : rolls) {
      if (probe.Draw(roll.sides) + 1 != roll.face) {
        match = false;
        break;
      }
    }
    if (match) {
      Random().SetSeed(seed);
      return;
    }
  }
  throw std::logic_error("no seed gives these rolls");
}

// The same for six-sided dice.
inline void RollD6(std::initializer_list<std::uint32_t> faces) {
  std::vector<TRoll> rolls;
  for (const auto face : faces) rolls.push_back({6, face});
  RollNext(rolls);
}

}  // namespace tumbler::testing
