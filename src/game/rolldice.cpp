#include <algorithm>
#include <charconv>

#include "game/rules.h"
#include "irc/tircbot.h"

namespace tumbler {

using namespace std::string_view_literals;

namespace {

void AppendNumber(std::string &out, std::int64_t n) {
  // Most dice and totals are one digit: no conversion for those.
  if (n >= 0 && n <= 9) {
    out.push_back(static_cast<char>('0' + n));
    return;
  }
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

}  // namespace

std::string RollDice(std::string_view nick, std::int32_t sides, std::int32_t dice,
                     std::int64_t modifier) {
  dice = std::min(dice, kMaxDice);
  std::string reply;
  // Room for the usual reply at once: a few digits and a separator a die.
  reply.reserve(nick.size() + 48 + 8 * static_cast<std::size_t>(std::max(dice, 0)));
  reply += nick;
  reply += " has rolled";
  std::int64_t sum = 0;
  if (dice < 1) {
    reply += " no dice";
  } else {
    for (std::int32_t k = 1; k <= dice; ++k) {
      const std::int32_t v = TIRCBot::d(sides);
      // Each value stands after its separator and one more space.
      reply += k == 1 ? " "sv : (k == dice ? ", and "sv : ", "sv);
      reply += ' ';
      AppendNumber(reply, v);
      sum += v;
    }
  }
  if (modifier != 0) {
    reply += " modified by ";
    AppendNumber(reply, modifier);
    sum += modifier;
  }
  if (modifier != 0 || dice > 1) {
    reply += " for a total of ";
    AppendNumber(reply, sum);
  }
  reply += '.';
  return reply;
}

TRollExpression ParseRoll(std::string_view w) {
  TRollExpression e;
  if (w.empty()) w = "2d6";
  // Where the first byte that matches stands, or the size. By hand rather
  // than find: the argument is a few bytes, shorter than a call to memchr.
  const auto first = [](std::string_view s, auto match) {
    return static_cast<std::size_t>(std::find_if(s.begin(), s.end(), match) - s.begin());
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
