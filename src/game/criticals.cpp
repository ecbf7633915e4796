// CRIT and SLOT: how many critical hits, and where one strikes.
#include <array>

#include "game/rules.h"
#include "irc/tircbot.h"

namespace tumbler {
namespace {

// By 2d6 total, 2 to 12.
constexpr std::array<std::string_view, 11> kCriticalChance{
    "... no Critical",
    "... no Critical",
    "... no Critical",
    "... no Critical",
    "... no Critical",
    "... no Critical",
    "... one Critical",
    "... one Critical",
    "... two Criticals",
    "... two Criticals",
    "... three Criticals or limb blown off",
};

// A table entry maps a short location code to its full name.
struct TLocationName {
  std::string_view code;
  std::string_view name;
};

constexpr std::array<TLocationName, 8> kLocationNames{{
    {"H", "Head"},
    {"LA", "Left Arm"},
    {"RA", "Right Arm"},
    {"RT", "Right Torso"},
    {"LT", "Left Torso"},
    {"CT", "Center Torso"},
    {"LL", "Left Leg"},
    {"RL", "Right Leg"},
}};

}  // namespace

// Two d6 give a total of 2 to 12, and the total minus 2 indexes the eleven texts. For example, 8
// gives index 6, "one Critical", and 12 gives index 10, three criticals or a limb blown off.
std::string CriticalCheck(std::string_view nick) {
  const std::int32_t total = TIRCBot::d6() + TIRCBot::d6();
  std::string reply(nick);
  reply += " has rolled a " + std::to_string(total);
  reply += kCriticalChance[static_cast<std::size_t>(total - 2)];
  return reply + '.';
}

std::string CriticalSlot(std::string_view nick, std::string_view location, bool twoSections) {
  std::string_view name = location;  // an unknown code is named as given
  for (const auto &entry : kLocationNames) {
    // Codes match exactly and with case: "la" finds no entry and is shown as "la".
    if (entry.code == location) name = entry.name;
  }
  std::string reply(nick);
  reply += " rolls for critical hit location in the ";
  reply += name;
  reply += "... ";
  // With two sections, an extra d6 of 1 to 3 picks section 1 and 4 to 6 picks section 2. The
  // location roll comes after it, giving for example "nick rolls for critical hit location in the
  // Left Arm... Section: 2 Location: 5.".
  if (twoSections) reply += TIRCBot::d6() <= 3 ? "Section: 1 " : "Section: 2 ";
  reply += "Location: " + std::to_string(TIRCBot::d6()) + '.';
  return reply;
}

}  // namespace tumbler
