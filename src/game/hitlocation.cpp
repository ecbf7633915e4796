// HIT, PUNCH and KICK: where a blow lands, by attack arc.
#include <algorithm>
#include <array>

#include "game/rules.h"
#include "irc/text.h"
#include "irc/tircbot.h"

namespace tumbler {
namespace {

// The enumerator order is the column index of kHitTable and kPunchTable, so reordering it means
// reordering those columns too.
enum TArc { arcFront, arcLeft, arcRight, arcRear };

// By 2d6 total (2 to 12), then arc.
constexpr std::array<std::array<std::string_view, 4>, 11> kHitTable{{
    {"... CT Critical", "... LT Critical", "... RT Critical", "... CT Critical - Rear"},
    {"... Right Arm", "... Left Leg", "... Right Leg", "... Right Arm"},
    {"... Right Arm", "... Left Arm", "... Right Arm", "... Right Arm"},
    {"... Right Leg", "... Left Arm", "... Right Arm", "... Right Leg"},
    {"... Right Torso", "... Left Leg", "... Right Leg", "... Right Torso - Rear"},
    {"... Center Torso", "... Left Torso", "... Right Torso", "... Center Torso - Rear"},
    {"... Left Torso", "... Center Torso", "... Center Torso", "... Left Torso - Rear"},
    {"... Left Leg", "... Right Torso", "... Left Torso", "... Left Leg"},
    {"... Left Arm", "... Right Arm", "... Left Arm", "... Left Arm"},
    {"... Left Arm", "... Right Leg", "... Left Leg", "... Left Arm"},
    {"... Head Shot!!", "... Head Shot!!", "... Head Shot!!", "... Head Shot!!"},
}};

// By d6 (1 to 6), then arc. The punch's head shot has three marks.
constexpr std::array<std::array<std::string_view, 4>, 6> kPunchTable{{
    {"... Left Arm", "... Left Torso", "... Right Torso", "... Left Arm"},
    {"... Left Torso", "... Left Torso", "... Right Torso", "... Left Torso - Rear"},
    {"... Center Torso", "... Center Torso", "... Center Torso", "... Center Torso - Rear"},
    {"... Right Torso", "... Left Arm", "... Right Arm", "... Right Torso - Rear"},
    {"... Right Arm", "... Left Arm", "... Right Arm", "... Right Arm"},
    {"... Head Shot!!!", "... Head Shot!!!", "... Head Shot!!!", "... Head Shot!!!"},
}};

// The enumerator order is the column index of kKickTable: no side first, then left, then right.
enum TKickSide { kickNone, kickLeft, kickRight };

// By d6 (1 to 6), then side.
constexpr std::array<std::array<std::string_view, 3>, 6> kKickTable{{
    {"... Right Leg", "... Left Leg", "... Right Leg"},
    {"... Right Leg", "... Left Leg", "... Right Leg"},
    {"... Right Leg", "... Left Leg", "... Right Leg"},
    {"... Left Leg", "... Left Leg", "... Right Leg"},
    {"... Left Leg", "... Left Leg", "... Right Leg"},
    {"... Left Leg", "... Left Leg", "... Right Leg"},
}};

// Lets the readers below tell "rear" and "re..." apart from "right", since all of them start with
// R.
bool BeginsRe(std::string_view word) {
  return word.size() >= 2 && UpperAscii(word[0]) == 'R' && UpperAscii(word[1]) == 'E';
}

// Decides by the first letter, in any case. A word starting with RE gives the rear before R can
// pick the right side, so "rear" gives rear, "right" gives right, "back" gives rear, and an empty
// or other word gives the front.
TArc ReadArc(std::string_view word) {
  if (BeginsRe(word)) return arcRear;
  switch (UpperAscii(word.empty() ? ' ' : word[0])) {
    case 'B':
      return arcRear;
    case 'L':
      return arcLeft;
    case 'R':
      return arcRight;
    default:
      return arcFront;
  }
}

// A word starting with RE gives no side rather than right, so a rear kick uses the same column as
// a front one. Empty or other words give no side as well.
TKickSide ReadKickSide(std::string_view word) {
  if (BeginsRe(word)) return kickNone;
  switch (UpperAscii(word.empty() ? ' ' : word[0])) {
    case 'L':
      return kickLeft;
    case 'R':
      return kickRight;
    default:
      return kickNone;
  }
}

// The arc word and the count of blows after it.
struct TBlows {
  std::string word;
  std::int32_t count;
};

// The word Pare yields picks the arc or side, and a missing word becomes "front". The count that
// cleantxt reads from the rest is clamped to 1..kMaxHits, so zero or a negative number means one
// blow, and anything above kMaxHits means kMaxHits blows.
TBlows ReadBlows(std::string argument) {
  TBlows b;
  TIRCBot::Pare(argument, b.word);
  if (b.word.empty()) b.word = "front";
  b.count = std::clamp(TIRCBot::cleantxt(argument), 1, kMaxHits);
  return b;
}

// Only the opening of the reply for several blows; each blow's table entry starts with "..." and
// is appended after it.
std::string ManyHits(std::string_view nick, std::int32_t count) {
  std::string reply(nick);
  reply += " hit ";
  reply += std::to_string(count);
  reply += " times";
  return reply;
}

}  // namespace

// The 2d6 total picks the row, so a total of 2 is row 0 and 12 is row 10. One blow shows both
// dice, while several show only the locations. For example, rolls 3 and 4 from the front give
// total 7, row 5 and "... Center Torso".
std::string MechHitLocation(std::string_view nick, std::string argument) {
  const TBlows b = ReadBlows(std::move(argument));
  const auto arc = static_cast<std::size_t>(ReadArc(b.word));
  if (b.count == 1) {
    const std::int32_t a = TIRCBot::d6();
    const std::int32_t c = TIRCBot::d6();
    std::string reply(nick);
    reply += " has rolled a " + std::to_string(a) + " and a " + std::to_string(c);
    // a + c - 2 maps totals 2..12 onto rows 0..10, which relies on each d6 giving 1 to 6.
    reply += kHitTable[static_cast<std::size_t>(a + c - 2)][arc];
    return reply + '.';
  }
  std::string reply = ManyHits(nick, b.count);
  for (std::int32_t i = 0; i < b.count; ++i) {
    // Each blow rolls its own two dice, so the locations are independent.
    const std::int32_t total = TIRCBot::d6() + TIRCBot::d6();
    reply += kHitTable[static_cast<std::size_t>(total - 2)][arc];
  }
  return reply + '.';
}

// One d6 picks row v - 1. A roll of 6 is a head shot from every arc, and a roll of 3 is always the
// centre torso.
std::string PunchLocation(std::string_view nick, std::string argument) {
  const TBlows b = ReadBlows(std::move(argument));
  const auto arc = static_cast<std::size_t>(ReadArc(b.word));
  if (b.count == 1) {
    const std::int32_t v = TIRCBot::d6();
    std::string reply(nick);
    reply += " has rolled a " + std::to_string(v);
    // The table entries begin with " ...", so they follow the roll text directly.
    reply += kPunchTable[static_cast<std::size_t>(v - 1)][arc];
    return reply + '.';
  }
  std::string reply = ManyHits(nick, b.count);
  for (std::int32_t i = 0; i < b.count; ++i) {
    reply += kPunchTable[static_cast<std::size_t>(TIRCBot::d6() - 1)][arc];
  }
  return reply + '.';
}

// The left and right columns always give that leg. With no side, rolls 1 to 3 give the right leg
// and 4 to 6 the left.
std::string KickLocation(std::string_view nick, std::string argument) {
  const TBlows b = ReadBlows(std::move(argument));
  const auto side = static_cast<std::size_t>(ReadKickSide(b.word));
  if (b.count == 1) {
    // Rolled and shown even when the side already fixes the leg.
    const std::int32_t v = TIRCBot::d6();
    std::string reply(nick);
    reply += " has rolled a " + std::to_string(v);
    reply += kKickTable[static_cast<std::size_t>(v - 1)][side];
    return reply + '.';
  }
  std::string reply = ManyHits(nick, b.count);
  for (std::int32_t i = 0; i < b.count; ++i) {
    // Each blow rolls its own d6; with a side given, the rolls change nothing in the text.
    reply += kKickTable[static_cast<std::size_t>(TIRCBot::d6() - 1)][side];
  }
  return reply + '.';
}

}  // namespace tumbler
