#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tumbler {

// Keeps an outage from filling the disk with the same error lines: each
// distinct text is written the first time; later copies are only counted,
// and the count is written ("<text> (repeated N times)") when a new error
// comes up, when Flush is called, or once the window has passed.
class TErrorDigest {
 public:
  explicit TErrorDigest(std::int64_t windowMs = 3600 * 1000) : windowMs_(windowMs) {}

  // The texts to write now, in order, for one error text.
  std::vector<std::string> Offer(const std::string &text, std::int64_t nowMs);
  // The counts held back, and a fresh start.
  std::vector<std::string> Flush();

 private:
  void Summaries(std::vector<std::string> &out);

  std::int64_t windowMs_;
  std::int64_t windowStartMs_ = 0;
  bool open_ = false;
  std::vector<std::pair<std::string, int>> seen_;  // in first-seen order
};

}  // namespace tumbler
