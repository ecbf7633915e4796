// ASLOC: where a hit lands on an aerospace unit, and its critical effect.
#include <array>

#include "game/rules.h"
#include "irc/text.h"
#include "irc/tircbot.h"

namespace tumbler {
namespace {

// The order of these values is the column order of kAeroLocation.
enum TAeroArc { aeroFore, aeroAft, aeroLeft, aeroRight, aeroOther };
// The order of these values is the column order of kAeroCritical.
enum TArea { areaNose, areaWing, areaAft, areaFuselage };

struct TAeroHit {
  std::string_view fragment;
  TArea area;  // selects the critical effect column
};

constexpr TAeroHit kNose{" hitting the Nose", areaNose};
constexpr TAeroHit kAft{" hitting the Aft", areaAft};
constexpr TAeroHit kLeftWing{" hitting the Left Wing", areaWing};
constexpr TAeroHit kRightWing{" hitting the Right Wing", areaWing};
constexpr TAeroHit kFuselage{" hitting the Fuselage", areaFuselage};

// By d6 (1 to 6), then arc: fore, aft, left, right, other.
constexpr std::array<std::array<TAeroHit, 5>, 6> kAeroLocation{{
    {kNose, kAft, kNose, kNose, kNose},
    {kNose, kAft, kLeftWing, kRightWing, kLeftWing},
    {kNose, kAft, kFuselage, kFuselage, kFuselage},
    {kLeftWing, kLeftWing, kFuselage, kFuselage, kFuselage},
    {kRightWing, kRightWing, kLeftWing, kRightWing, kRightWing},
    {kFuselage, kFuselage, kAft, kAft, kAft},
}};

// By d6 (1 to 6), then area: nose, wing, aft, fuselage.
constexpr std::array<std::array<std::string_view, 4>, 6> kAeroCritical{{
    {" Nose Weapon destroyed", " Wing Weapon destroyed", " Aft Weapon destroyed", " Pilot hit"},
    {" Nose Weapon destroyed", " Wing Weapon destroyed", " Aft Weapon destroyed",
     " Landing Gear destroyed"},
    {" Nose Weapon destroyed", " Wing Weapon destroyed", " Control surface hit", " Fuel Tank hit"},
    {" FCS Radar hit", " Control surface hit", " Engine hit", " Life Support hit"},
    {" No Critical", " No Critical", " Engine hit", " Avionics hit"},
    {" No Critical", " No Critical", " No Critical", " No Critical"},
}};

// Only the first two letters count, in any case: "fore", "FO" and "Fox" all read as fore. An empty
// word reads as fore. A single letter is padded with a space, so it matches no pair and gives
// aeroOther.
TAeroArc ReadAeroArc(std::string word) {
  if (word.empty()) word = "Fo";
  if (word.size() < 2) word += ' ';
  const std::string pair = UpperCase(std::string_view(word).substr(0, 2));
  if (pair == "FO") return aeroFore;
  if (pair == "AF") return aeroAft;
  if (pair == "LE") return aeroLeft;
  if (pair == "RI") return aeroRight;
  return aeroOther;
}

}  // namespace

std::string AeroHitLocation(std::string_view nick, std::string argument) {
  std::string word;
  TIRCBot::Pare(argument, word);
  const auto arc = static_cast<std::size_t>(ReadAeroArc(word));
  // The first d6 picks the row of kAeroLocation. The second d6 makes the hit critical only on a 6,
  // one chance in six.
  const std::int32_t h = TIRCBot::d6();
  const bool critical = TIRCBot::d6() == 6;
  // The roll minus one is the row, and the arc is the column. For example, a roll of 2 against the
  // left arc lands on the Left Wing.
  const TAeroHit &hit = kAeroLocation[static_cast<std::size_t>(h - 1)][arc];

  // Without a critical, the reply reads like "nick has rolled a 2 hitting the Left Wing.".
  std::string reply(nick);
  reply += " has rolled a " + std::to_string(h);
  if (critical) reply += " and made a critical hit...";
  reply += hit.fragment;
  if (critical) {
    reply += " the critical roll being";
    // A third d6 picks the row of the critical table, and the hit's area picks the column. For
    // example, a wing hit with a roll of 4 gives " Control surface hit".
    reply += kAeroCritical[static_cast<std::size_t>(TIRCBot::d6() - 1)][hit.area];
  }
  return reply + '.';
}

}  // namespace tumbler
