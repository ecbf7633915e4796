#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tumbler {

struct TBookState;

// The FAIR command words. Each is the whole message (any case, spaces around
// words free); no game command word starts with FAIR, so they never meet.
enum class TFairWord { None, State, Reveal, Stats };
TFairWord FairWordOf(std::string_view text);

std::string BookOpenedText(const std::string &target, const TBookState &book);
std::string BookStateText(const std::string &target, const TBookState &book);
std::string BookClosedText(const std::string &target, const TBookState &book);
std::string BookStatsText(const std::string &target, const std::array<std::uint64_t, 6> &d6);

// Pearson's statistic of the d6 counts against even faces (0 with no dice).
double ChiSquare(const std::array<std::uint64_t, 6> &d6);
// The chance of a statistic at least x for 5 degrees of freedom: the
// regularized upper incomplete gamma Q(5/2, x/2), in closed form
// erfc(sqrt(y)) + exp(-y) * 2 sqrt(y/pi) * (1 + 2y/3) with y = x/2.
double ChiSquareP5(double x);

}  // namespace tumbler
