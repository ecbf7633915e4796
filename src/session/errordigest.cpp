#include "session/errordigest.h"

#include <algorithm>

namespace tumbler {

namespace {

// Rotation through many failing servers stays well under this; a flood of
// ever-new texts must not grow without bound.
constexpr std::size_t kMaxDistinct = 64;

}  // namespace

void TErrorDigest::Summaries(std::vector<std::string> &out) {
  for (auto &[text, count] : seen_) {
    if (count == 0) continue;
    out.push_back(text + " (repeated " + std::to_string(count) + (count == 1 ? " time)" : " times)"));
    count = 0;
  }
}

std::vector<std::string> TErrorDigest::Flush() {
  std::vector<std::string> out;
  Summaries(out);
  seen_.clear();
  open_ = false;
  return out;
}

std::vector<std::string> TErrorDigest::Offer(const std::string &text, std::int64_t nowMs) {
  std::vector<std::string> out;
  if (open_ && nowMs - windowStartMs_ >= windowMs_) {
    Summaries(out);
    windowStartMs_ = nowMs;
  }
  if (!open_) {
    open_ = true;
    windowStartMs_ = nowMs;
  }
  const auto it = std::find_if(seen_.begin(), seen_.end(), [&](const auto &e) { return e.first == text; });
  if (it != seen_.end()) {
    ++it->second;
    return out;
  }
  // A new error: what was held back of the old ones is told first.
  Summaries(out);
  if (seen_.size() >= kMaxDistinct) seen_.clear();
  seen_.emplace_back(text, 0);
  out.push_back(text);
  return out;
}

}  // namespace tumbler
