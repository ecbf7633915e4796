#include <algorithm>
#include <charconv>
#include <cstring>

#include "game/rules.h"
#include "irc/tircbot.h"

namespace tumbler {

using namespace std::string_view_literals;

namespace {

constexpr std::size_t kNumberRoom = 20;  // the longest 64-bit number, sign included

char *PutNumber(char *out, std::int64_t n) {
  // Most dice and totals are one digit: no conversion for those.
  if (n >= 0 && n <= 9) {
    *out = static_cast<char>('0' + n);
    return out + 1;
  }
  return std::to_chars(out, out + kNumberRoom, n).ptr;
}

char *Put(char *out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

}  // namespace

std::string RollDice(std::string_view nick, std::int32_t sides, std::int32_t dice,
                     std::int64_t modifier) {
  std::string reply;
  RollDice(reply, nick, sides, dice, modifier);
  return reply;
}

void RollDice(std::string &reply, std::string_view nick, std::int32_t sides, std::int32_t dice,
              std::int64_t modifier) {
  dice = std::min(dice, kMaxDice);
  constexpr auto kHasRolled = " has rolled"sv;
  constexpr auto kNoDice = " no dice"sv;
  constexpr auto kLastDie = ", and  "sv;
  constexpr auto kModifiedBy = " modified by "sv;
  constexpr auto kTotal = " for a total of "sv;
  // Written into room made once: what the longest reply of these dice needs.
  const std::size_t room =
      nick.size() + kHasRolled.size() + kNoDice.size() +
      static_cast<std::size_t>(std::max(dice, 0)) * (kLastDie.size() + kNumberRoom) +
      kModifiedBy.size() + kTotal.size() + 2 * kNumberRoom + 1;
  reply.resize(room);
  char *out = Put(reply.data(), nick);
  out = Put(out, kHasRolled);
  std::int64_t sum = 0;
  if (dice < 1) {
    out = Put(out, kNoDice);
  } else {
    for (std::int32_t k = 1; k <= dice; ++k) {
      const std::int32_t v = TIRCBot::d(sides);
      // Each value stands after its separator and one more space.
      out = Put(out, k == 1 ? "  "sv : (k == dice ? kLastDie : ",  "sv));
      out = PutNumber(out, v);
      sum += v;
    }
  }
  if (modifier != 0) {
    out = Put(out, kModifiedBy);
    out = PutNumber(out, modifier);
    sum += modifier;
  }
  if (modifier != 0 || dice > 1) {
    out = Put(out, kTotal);
    out = PutNumber(out, sum);
  }
  *out++ = '.';
  reply.resize(static_cast<std::size_t>(out - reply.data()));
}

TRollExpression ParseRoll(std::string_view w) {
  TRollExpression e;
  if (w.empty()) w = "2d6";
  // Where the first byte that matches stands, or the size. By hand rather
  // than find: the argument is a few bytes, shorter than a call to memchr.
  const auto first = [](std::string_view s, auto match) {
    std::size_t i = 0;
    while (i < s.size() && !match(s[i])) ++i;
    return i;
  };

  if (const auto star = first(w, [](char c) { return c == '*'; }); star < w.size()) {
    e.repetitions = TIRCBot::cleantxt(w.substr(0, star + 1));
    w.remove_prefix(star + 1);
  }
  e.repetitions = std::clamp(e.repetitions, 1, kMaxRepeats);

  const std::size_t p = first(w, [](char c) { return c == 'D' || c == 'd'; });
  e.dice = TIRCBot::cleantxt(w.substr(0, p));
  if (e.dice == 0) e.dice = 1;  // a negative count stays and rolls nothing
  w.remove_prefix(p);

  // A minus anywhere wins over a plus.
  std::size_t split = first(w, [](char c) { return c == '-'; });
  const bool negative = split < w.size();
  if (!negative) split = first(w, [](char c) { return c == '+'; });
  const std::size_t cut = split < w.size() ? split + 1 : w.size();
  e.sides = TIRCBot::cleantxt(w.substr(0, cut));
  if (e.sides == 0) e.sides = 6;
  w.remove_prefix(cut);

  e.modifier = TIRCBot::cleantxt(w);
  if (negative) e.modifier = -e.modifier;
  e.rest = w;
  return e;
}

}  // namespace tumbler
