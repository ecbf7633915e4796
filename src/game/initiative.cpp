/*
 * Shuffles the names given as words into a random initiative order, drawing each next name with a
 * d(n) roll among the n left, and joins them with commas and a final "then".
 */
#include "game/rules.h"
#include "irc/tircbot.h"

namespace tumbler {

std::string InitiativeOrder(std::string_view argument) {
  auto words = TIRCBot::Peel(argument);
  std::string reply = "Initiative order...";
  if (words.empty()) reply += "Nobody, Nobody and Nobody";
  // Drawn without replacement, so every order is equally likely.
  while (!words.empty()) {
    const std::size_t left = words.size();
    const auto k = static_cast<std::size_t>(TIRCBot::d(static_cast<std::int32_t>(left)));
    reply += words[k - 1];
    if (left > 2) reply += ", ";
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(k - 1));
    if (words.size() == 1) reply += " then ";
  }
  return reply + '.';
}

}  // namespace tumbler
