#include <algorithm>

#include "game/rules.h"
#include "irc/tircbot.h"

namespace tumbler {

std::string RollDice(std::string_view nick, std::int32_t sides, std::int32_t dice,
                     std::int64_t modifier) {
  dice = std::min(dice, kMaxDice);
  std::string reply(nick);
  reply += " has rolled";
  std::int64_t sum = 0;
  if (dice < 1) {
    reply += " no dice";
  } else {
    for (std::int32_t k = 1; k <= dice; ++k) {
      const std::int32_t v = TIRCBot::d(sides);
      // Each value stands after its separator and one more space.
      reply += k == 1 ? " " : (k == dice ? ", and " : ", ");
      reply += ' ';
      reply += std::to_string(v);
      sum += v;
    }
  }
  if (modifier != 0) {
    reply += " modified by ";
    reply += std::to_string(modifier);
    sum += modifier;
  }
  if (modifier != 0 || dice > 1) {
    reply += " for a total of ";
    reply += std::to_string(sum);
  }
  reply += '.';
  return reply;
}

TRollExpression ParseRoll(std::string w) {
  TRollExpression e;
  if (w.empty()) w = "2d6";

  if (const auto star = w.find('*'); star != std::string::npos) {
    e.repetitions = TIRCBot::cleantxt(std::string_view(w).substr(0, star + 1));
    w.erase(0, star + 1);
  }
  e.repetitions = std::clamp(e.repetitions, 1, kMaxRepeats);

  auto p = w.find_first_of("Dd");
  if (p == std::string::npos) p = w.size();
  e.dice = TIRCBot::cleantxt(std::string_view(w).substr(0, p));
  if (e.dice == 0) e.dice = 1;  // a negative count stays and rolls nothing
  w.erase(0, p);

  // A minus anywhere wins over a plus.
  bool negative = false;
  auto split = w.find('-');
  if (split != std::string::npos) {
    negative = true;
  } else {
    split = w.find('+');
  }
  const std::size_t cut = split == std::string::npos ? w.size() : split + 1;
  e.sides = TIRCBot::cleantxt(std::string_view(w).substr(0, cut));
  if (e.sides == 0) e.sides = 6;
  w.erase(0, cut);

  e.modifier = TIRCBot::cleantxt(w);
  if (negative) e.modifier = -e.modifier;
  e.rest = std::move(w);
  return e;
}

}  // namespace tumbler
