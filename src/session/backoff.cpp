#include "session/backoff.h"

#include <algorithm>
#include <cmath>

namespace tumbler {

std::int64_t TBackoff::NextDelayMs() {
  std::int64_t delay = baseMs_;
  // Stops doubling at the cap, so no count of failures can overflow it.
  for (int i = 0; i < failures_ && delay < capMs_; ++i) delay *= 2;
  delay = std::min(delay, capMs_);
  ++failures_;
  const double unit = std::clamp(random_ ? random_() : 0.5, 0.0, 1.0);
  const double factor = 1.0 + jitter_ * (2.0 * unit - 1.0);
  return std::max<std::int64_t>(1, std::llround(static_cast<double>(delay) * factor));
}

}  // namespace tumbler
