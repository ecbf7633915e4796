/*
 * Turns channel messages into FAIR command words and builds the reply texts for a dice book. The
 * opened, state and closed texts read the commitment, command count, opening time and seed from
 * TBookState. The stats text lists the d6 face counts, adds Pearson's chi-square against even
 * faces, and gives that statistic's upper-tail chance for five degrees of freedom.
 */
#include "game/fairtexts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "game/dicebooks.h"
#include "irc/sha256.h"
#include "irc/text.h"
#include "irc/tircbot.h"

namespace tumbler {

// Reads at most three words, and a third word makes the message None. For example "  fair  stats "
// gives "fair" and "stats", a count of 2, and so Stats, while "FAIR STATS now" gives None.
TFairWord FairWordOf(std::string_view text) {
  // Every message of a channel passes here, and nearly every one starts
  // with something other than an F.
  const auto start = text.find_first_not_of(' ');
  // This cheap test on the first non-space character rejects most messages, including empty and
  // all-space ones, before any word is split.
  if (start == std::string_view::npos || UpperAscii(text[start]) != 'F') return TFairWord::None;
  // The words as TIRCBot::Peel splits them (at spaces), looked at in place.
  std::string_view words[3];
  std::size_t count = 0;
  // The loop stops after three words; the third is only read to learn that there are too many.
  while (count < std::size(words)) {
    const auto start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    // find gives npos on the last word, and min clamps it to the size, so remove_prefix empties
    // the text and the next pass breaks.
    const auto end = std::min(text.find(' '), text.size());
    words[count++] = text.substr(0, end);
    text.remove_prefix(end);
    // Nearly every message ends here: its first word is not FAIR.
    if (count == 1 && !EqualsNoCase(words[0], "FAIR")) return TFairWord::None;
  }
  if (count == 0) return TFairWord::None;
  // A lone FAIR asks for the book's state.
  if (count == 1) return TFairWord::State;
  if (count > 2) return TFairWord::None;
  if (EqualsNoCase(words[1], "REVEAL")) return TFairWord::Reveal;
  if (EqualsNoCase(words[1], "STATS")) return TFairWord::Stats;
  return TFairWord::None;
}

std::string BookOpenedText(const std::string &target, const TBookState &book) {
  return "Dice book for " + target + " opened: commitment " + book.Commitment() +
         ". Type FAIR for its state.";
}

std::string BookStateText(const std::string &target, const TBookState &book) {
  return "Dice book for " + target + ": commitment " + book.Commitment() + ", " +
         std::to_string(book.commands) + " commands so far, opened " + UtcTime(book.opened) + ".";
}

std::string BookClosedText(const std::string &target, const TBookState &book) {
  return "Dice book for " + target + " closed after " + std::to_string(book.commands) +
         " commands: seed " + HexOf(book.seed) + ". Check it with `tumbler verify`.";
}

// With expected = total / 6, the sum of (count - expected)^2 / expected. For example counts
// 2,0,0,0,0,4 give total 6 and expected 1, so the sum is 1+1+1+1+1+9 = 14.
double ChiSquare(const std::array<std::uint64_t, 6> &d6) {
  double total = 0;
  for (std::uint64_t c : d6) total += static_cast<double>(c);
  if (total == 0) return 0;
  const double expected = total / 6;
  double chi = 0;
  for (std::uint64_t c : d6)
    chi += (static_cast<double>(c) - expected) * (static_cast<double>(c) - expected) / expected;
  return chi;
}

double ChiSquareP5(double x) {
  // !(x > 0) also sends NaN to a chance of 1, not only zero and negative values.
  if (!(x > 0)) return 1;
  const double y = x / 2;
  return std::erfc(std::sqrt(y)) +
         std::exp(-y) * 2 * std::sqrt(y / std::numbers::pi) * (1 + 2 * y / 3);
}

// Faces are labelled from 1, e.g. "1:3 2:0 3:1 4:2 5:0 6:1". The chi-square and p figures are
// rounded to two decimals.
std::string BookStatsText(const std::string &target, const std::array<std::uint64_t, 6> &d6) {
  std::uint64_t total = 0;
  std::string faces;
  for (std::size_t i = 0; i < d6.size(); ++i) {
    total += d6[i];
    faces += (i == 0 ? "" : " ") + std::to_string(i + 1) + ":" + std::to_string(d6[i]);
  }
  const double chi = ChiSquare(d6);
  char figures[64];
  std::snprintf(figures, sizeof figures, "chi-square %.2f, p %.2f", chi, ChiSquareP5(chi));
  return "Dice book for " + target + ": " + std::to_string(total) + " d6: " + faces + ", " +
         figures + ".";
}

}  // namespace tumbler
