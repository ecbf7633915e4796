#include "session/nickcandidates.h"

#include <algorithm>
#include <charconv>

namespace tumbler {

std::string NickCandidate(std::string_view wanted, int attempt, std::size_t nickLen,
                          const TUnitRandom &random) {
  std::string suffix;
  if (attempt <= 3) {
    suffix.assign(static_cast<std::size_t>(std::max(attempt, 1)), '_');
  } else {
    const double unit = std::clamp(random ? random() : 0.0, 0.0, 0.999999);
    const int digits = static_cast<int>(unit * 1000);
    suffix = std::to_string(digits);
    suffix.insert(0, 3 - suffix.size(), '0');
  }
  const std::size_t room = nickLen > suffix.size() ? nickLen - suffix.size() : 0;
  std::string nick(wanted.substr(0, room));
  nick += suffix;
  return nick.substr(0, std::max<std::size_t>(nickLen, 1));
}

std::size_t NickLenOf(std::string_view params) {
  constexpr std::string_view kToken = "NICKLEN=";
  std::size_t pos = 0;
  while (pos < params.size()) {
    std::size_t end = params.find(' ', pos);
    if (end == std::string_view::npos) end = params.size();
    const std::string_view word = params.substr(pos, end - pos);
    // The words after the colon are the server's prose, not tokens.
    if (!word.empty() && word.front() == ':') break;
    if (word.substr(0, kToken.size()) == kToken) {
      const std::string_view digits = word.substr(kToken.size());
      std::size_t value = 0;
      const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (ec == std::errc() && ptr == digits.data() + digits.size() && value > 0 && value < 512)
        return value;
      return 0;
    }
    pos = end + 1;
  }
  return 0;
}

}  // namespace tumbler
