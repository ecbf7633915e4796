#include "session/nickcandidates.h"

#include <algorithm>
#include <charconv>

#include "irc/text.h"

namespace tumbler {

namespace {

bool Letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Special(char c) { return std::string_view("[]\\`_^{|}").find(c) != std::string_view::npos; }

// The protocol's nick grammar; the length is the caller's matter.
bool NickShape(std::string_view nick) {
  if (nick.empty() || !(Letter(nick.front()) || Special(nick.front()))) return false;
  return std::all_of(nick.begin() + 1, nick.end(), [](char c) { return Letter(c) || Digit(c) || Special(c) || c == '-'; });
}

std::string Candidate(std::string_view wanted, int attempt, std::size_t nickLen, double unit) {
  nickLen = std::max<std::size_t>(nickLen, 1);
  std::string suffix;
  if (attempt <= 3) {
    suffix.assign(static_cast<std::size_t>(std::max(attempt, 1)), '_');
  } else {
    // Up to three digits, one place always left for a nick's first character.
    const std::size_t width = std::min<std::size_t>(3, nickLen - 1);
    if (width == 0) return std::string(1, static_cast<char>('a' + static_cast<int>(unit * 26)));
    int value = static_cast<int>(unit * 1000);
    for (std::size_t i = width; i < 3; ++i) value /= 10;
    suffix = std::to_string(value);
    suffix.insert(0, width - suffix.size(), '0');
  }
  const std::size_t room = nickLen > suffix.size() ? nickLen - suffix.size() : 0;
  std::string nick(wanted.substr(0, room));
  nick += suffix;
  nick.resize(std::min(nick.size(), nickLen));
  // A wanted nick that is not one itself (hand-edited) still gives one.
  if (!nick.empty() && !Letter(nick.front()) && !Special(nick.front())) nick.front() = '_';
  return nick;
}

}  // namespace

std::string NickCandidate(std::string_view wanted, int attempt, std::size_t nickLen, const TUnitRandom &random,
                          std::string_view refused) {
  const auto draw = [&random] { return std::clamp(random ? random() : 0.0, 0.0, 0.999999); };
  std::string nick = Candidate(wanted, attempt, nickLen, draw());
  // A wanted nick that already ends in underscores, cut to the length, can
  // give back the one refused; so can a draw. The later forms differ.
  for (int next = std::max(attempt, 1) + 1; next <= attempt + 8; ++next) {
    if (NickShape(nick) && !EqualsNoCase(nick, refused)) return nick;
    nick = Candidate(wanted, next, nickLen, draw());
  }
  if (NickShape(nick) && !EqualsNoCase(nick, refused)) return nick;
  // Every draw met the refused one: change its last character.
  nick.back() = nick.back() == '_' ? '^' : '_';
  return nick;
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
