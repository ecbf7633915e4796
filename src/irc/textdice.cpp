// The word, number and dice helpers of TIRCBot.
#include <algorithm>
#include <cstdint>

#include "irc/dicesource.h"
#include "irc/random.h"
#include "irc/tircbot.h"

namespace tumbler {

void TIRCBot::Pare(std::string &text, std::string &word) {
  const auto start = text.find_first_not_of(' ');
  if (start == std::string::npos) {
    text.clear();
    word.clear();
    return;
  }
  const auto space = text.find(' ', start);
  if (space == std::string::npos) {
    word = text.substr(start);
    text.clear();
    return;
  }
  word = text.substr(start, space - start);
  // Only the one separating space goes; the next Pare skips the rest.
  text.erase(0, space + 1);
}

std::vector<std::string> TIRCBot::Peel(std::string_view text) {
  std::vector<std::string> words;
  std::string rest(text);
  std::string word;
  while (!rest.empty()) {
    Pare(rest, word);
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::int32_t TIRCBot::cleantxt(std::string_view text) {
  if (text.empty()) return 0;
  // Lenient on purpose: "3d6" reads as 36, "x12" as 12, anything else as 0.
  // The first byte is a sign or a digit (anything else counts as 0), every
  // later digit follows it and the other bytes drop out; a sign alone or a
  // number beyond 32 bits is 0. Read in place, nothing copied.
  const char first = text.front();
  const bool negative = first == '-';
  bool digits = IsDigit(first);
  std::uint64_t value = digits ? static_cast<std::uint64_t>(first - '0') : 0;
  // Larger than any 32-bit number's size: a value held there once it gets
  // beyond is refused below and cannot overflow.
  constexpr std::uint64_t kBeyond = (std::uint64_t{1} << 31) + 1;
  for (const char c : text.substr(1)) {
    if (!IsDigit(c)) continue;
    digits = true;
    value = std::min(value * 10 + static_cast<std::uint64_t>(c - '0'), kBeyond);
  }
  if (!digits && (first == '+' || first == '-')) return 0;
  const auto number = static_cast<std::int64_t>(value);
  const std::int64_t result = negative ? -number : number;
  if (result < INT32_MIN || result > INT32_MAX) return 0;
  return static_cast<std::int32_t>(result);
}

std::int32_t TIRCBot::d(std::int32_t sides) {
  if (sides < 1) sides = 1;
  const auto n = static_cast<std::uint32_t>(sides);
  if (TDiceSource *source = TDiceScope::Current())
    return static_cast<std::int32_t>(source->Draw(n)) + 1;
  return static_cast<std::int32_t>(Random().Draw(n)) + 1;
}

std::int32_t TIRCBot::d4() { return d(4); }
std::int32_t TIRCBot::d6() { return d(6); }
std::int32_t TIRCBot::d8() { return d(8); }
std::int32_t TIRCBot::d10() { return d(10); }
std::int32_t TIRCBot::d12() { return d(12); }
std::int32_t TIRCBot::d20() { return d(20); }

}  // namespace tumbler
