/*
 * Seeds one shared Mersenne Twister from std::random_device; each call of the returned function
 * draws a uniform double in [0, 1).
 */
#include "session/unitrandom.h"

#include <memory>
#include <random>

namespace tumbler {

TUnitRandom SystemUnitRandom() {
  auto engine = std::make_shared<std::mt19937>(std::random_device{}());
  return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

}  // namespace tumbler
