#pragma once

#include <functional>

namespace tumbler {

// A source of numbers in [0, 1): jitter and substitute nicks draw from it,
// and tests put a fixed sequence in its place.
using TUnitRandom = std::function<double()>;

// A generator seeded from the system's entropy.
TUnitRandom SystemUnitRandom();

}  // namespace tumbler
