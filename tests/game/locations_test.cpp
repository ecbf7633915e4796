/*
 * Pins the exact replies of the four hit-location rules by queuing die faces with RollD6 before
 * each call, or by seeding Random where only the shape of a reply matters. The argument's first
 * word picks the arc, and a number after it asks for several hits. One hit replies "has rolled a"
 * with its dice. Several hits reply "hit N times" followed by one "... " fragment per hit. The
 * EveryCell tests rebuild whole tables from chosen rolls, so every cell of every arc is checked.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "game/rules.h"
#include "seeds.h"

namespace tumbler {
namespace {

using testing::RollD6;
using Rule = std::function<std::string(std::string_view, std::string)>;

// One scripted call: the rule, its argument, the faces to queue in order, and the exact reply
// expected.
struct Case {
  const char *name;
  Rule rule;
  const char *argument;
  std::initializer_list<std::uint32_t> dice;
  const char *reply;
};

// The rule is called with Bob as the player; the case name and the argument label any failure.
void Check(const Case &c) {
  RollD6(c.dice);
  EXPECT_EQ(c.rule("Bob", c.argument), c.reply) << c.name << " \"" << c.argument << '"';
}

// Wrapping the rules in std::function lets one Case type and one Check serve all four.
const Rule kHit = MechHitLocation;
const Rule kPunch = PunchLocation;
const Rule kKick = KickLocation;
const Rule kAero = AeroHitLocation;

// A 3 and a 4 total 7, Center Torso from the front, and 6 and 6 total 12, the head. The rear case
// spends two faces per hit: 3+4, 6+6 and 2+3 give 7, 12 and 5.
TEST(MechHitLocation, RepliesWordForWord) {
  const std::array cases{
      Case{"front", kHit, "Front", {3, 4}, "Bob has rolled a 3 and a 4... Center Torso."},
      Case{"left crit", kHit, " left", {1, 1}, "Bob has rolled a 1 and a 1... LT Critical."},
      Case{"rear 3",
           kHit,
           " rear 3",
           {3, 4, 6, 6, 2, 3},
           "Bob hit 3 times... Center Torso - Rear... Head Shot!!... Right Leg."},
      Case{"head", kHit, "Front", {6, 6}, "Bob has rolled a 6 and a 6... Head Shot!!."},
  };
  for (const auto &c : cases) Check(c);
}

// Arc words match in any letter case, with back read as rear and lft as left. No word, a lone
// number, or a count of 0, -4 or x all give one front roll.
TEST(MechHitLocation, ArcFromFirstWord) {
  // A total of 2 names the arc's own critical result.
  const std::array cases{
      Case{"", kHit, " 3", {1, 1}, "Bob has rolled a 1 and a 1... CT Critical."},
      Case{"", kHit, "", {1, 1}, "Bob has rolled a 1 and a 1... CT Critical."},
      Case{"", kHit, " Rear", {1, 1}, "Bob has rolled a 1 and a 1... CT Critical - Rear."},
      Case{"", kHit, " REAR", {1, 1}, "Bob has rolled a 1 and a 1... CT Critical - Rear."},
      Case{"", kHit, " back", {1, 1}, "Bob has rolled a 1 and a 1... CT Critical - Rear."},
      Case{"", kHit, " Right", {1, 1}, "Bob has rolled a 1 and a 1... RT Critical."},
      Case{"", kHit, " lft", {1, 1}, "Bob has rolled a 1 and a 1... LT Critical."},
      Case{"", kHit, " front 0", {1, 1}, "Bob has rolled a 1 and a 1... CT Critical."},
      Case{"", kHit, " front x", {1, 1}, "Bob has rolled a 1 and a 1... CT Critical."},
      Case{"", kHit, " front -4", {1, 1}, "Bob has rolled a 1 and a 1... CT Critical."},
  };
  for (const auto &c : cases) Check(c);
}

// Spaces inside the count are dropped, so 2 3 asks for 23 hits. The seed only supplies the dice,
// since just the heading is checked.
TEST(MechHitLocation, CountLosesItsSpaces) {
  Random().SetSeed(3);
  const std::string reply = MechHitLocation("Bob", " front 2 3");
  EXPECT_EQ(reply.rfind("Bob hit 23 times", 0), 0u) << reply;
}

// Two dice that total t (2 to 12).
std::array<std::uint32_t, 2> PairFor(std::uint32_t t) {
  // Up to a total of 7 the pair is 1 and t - 1, and above it t - 6 and 6, so both dice stay within
  // 1 to 6; a total of 9 gives 3 and 6.
  return t <= 7 ? std::array<std::uint32_t, 2>{1, t - 1} : std::array<std::uint32_t, 2>{t - 6, 6};
}

// Every cell, by arc word, against the table as printed for the players.
TEST(MechHitLocation, EveryCell) {
  // Rows are totals 2 to 12, and columns follow the four arcs in the order of arcs.
  const std::array<const char *, 4> arcs{" front", " left", " right", " rear"};
  const std::array<std::array<const char *, 4>, 11> table{{
      {"CT Critical", "LT Critical", "RT Critical", "CT Critical - Rear"},
      {"Right Arm", "Left Leg", "Right Leg", "Right Arm"},
      {"Right Arm", "Left Arm", "Right Arm", "Right Arm"},
      {"Right Leg", "Left Arm", "Right Arm", "Right Leg"},
      {"Right Torso", "Left Leg", "Right Leg", "Right Torso - Rear"},
      {"Center Torso", "Left Torso", "Right Torso", "Center Torso - Rear"},
      {"Left Torso", "Center Torso", "Center Torso", "Left Torso - Rear"},
      {"Left Leg", "Right Torso", "Left Torso", "Left Leg"},
      {"Left Arm", "Right Arm", "Left Arm", "Left Arm"},
      {"Left Arm", "Right Leg", "Left Leg", "Left Arm"},
      {"Head Shot!!", "Head Shot!!", "Head Shot!!", "Head Shot!!"},
  }};
  for (std::uint32_t t = 2; t <= 12; ++t) {
    for (std::size_t arc = 0; arc < arcs.size(); ++arc) {
      const auto [a, b] = PairFor(t);
      RollD6({a, b});
      // A single hit names both dice before the location.
      const std::string want = "Bob has rolled a " + std::to_string(a) + " and a " +
                               std::to_string(b) + "... " + table[t - 2][arc] + ".";
      EXPECT_EQ(MechHitLocation("Bob", arcs[arc]), want) << arcs[arc] << " " << t;
    }
  }
}

TEST(PunchKick, EveryCell) {
  const std::array<const char *, 4> arcs{" front", " left", " right", " rear"};
  // Punch and kick roll one die per hit, so the rows are faces 1 to 6.
  const std::array<std::array<const char *, 4>, 6> punch{{
      {"Left Arm", "Left Torso", "Right Torso", "Left Arm"},
      {"Left Torso", "Left Torso", "Right Torso", "Left Torso - Rear"},
      {"Center Torso", "Center Torso", "Center Torso", "Center Torso - Rear"},
      {"Right Torso", "Left Arm", "Right Arm", "Right Torso - Rear"},
      {"Right Arm", "Left Arm", "Right Arm", "Right Arm"},
      {"Head Shot!!!", "Head Shot!!!", "Head Shot!!!", "Head Shot!!!"},
  }};
  // Kick columns: front, left, right, rear (rear kicks as front).
  const std::array<std::array<const char *, 4>, 6> kick{{
      {"Right Leg", "Left Leg", "Right Leg", "Right Leg"},
      {"Right Leg", "Left Leg", "Right Leg", "Right Leg"},
      {"Right Leg", "Left Leg", "Right Leg", "Right Leg"},
      {"Left Leg", "Left Leg", "Right Leg", "Left Leg"},
      {"Left Leg", "Left Leg", "Right Leg", "Left Leg"},
      {"Left Leg", "Left Leg", "Right Leg", "Left Leg"},
  }};
  for (std::uint32_t v = 1; v <= 6; ++v) {
    for (std::size_t arc = 0; arc < arcs.size(); ++arc) {
      const std::string head = "Bob has rolled a " + std::to_string(v) + "... ";
      RollD6({v});
      EXPECT_EQ(PunchLocation("Bob", arcs[arc]), head + punch[v - 1][arc] + ".") << arcs[arc] << v;
      // The face is queued again because the punch used up the first one.
      RollD6({v});
      EXPECT_EQ(KickLocation("Bob", arcs[arc]), head + kick[v - 1][arc] + ".") << arcs[arc] << v;
    }
  }
}

// Counts the fragments ("... ") of a reply of many blows.
std::size_t Fragments(const std::string &reply) {
  // Each search restarts one past the last match. A reply of n hits has n separators: one after
  // the heading and one between each pair of fragments.
  std::size_t n = 0;
  for (auto at = reply.find("... "); at != std::string::npos; at = reply.find("... ", at + 1)) ++n;
  return n;
}

// A count far above the cap is cut to kMaxHits, which is 100 here. The heading says 100, and the
// fragment count equals that of asking for 100 outright. Each rule's two calls start from the same
// seed.
TEST(HitCounts, AreCapped) {
  const std::array<Rule, 3> rules{kHit, kPunch, kKick};
  for (const auto &rule : rules) {
    Random().SetSeed(9);
    const std::string reply = rule("Bob", " front 2147483647");
    EXPECT_EQ(reply.rfind("Bob hit 100 times... ", 0), 0u) << reply.substr(0, 40);
    EXPECT_EQ(Fragments(reply), static_cast<std::size_t>(kMaxHits));
    Random().SetSeed(9);
    EXPECT_EQ(Fragments(rule("Bob", " front 100")), 100u);
  }
}

// Punch head shots carry three exclamation marks, against two from MechHitLocation. Kicks from the
// rear or back use the front column, and a negative count gives one roll.
TEST(PunchKick, RepliesWordForWord) {
  const std::array cases{
      Case{"punch", kPunch, "Front", {6}, "Bob has rolled a 6... Head Shot!!!."},
      Case{"punch rear", kPunch, " rear", {3}, "Bob has rolled a 3... Center Torso - Rear."},
      Case{"punch back", kPunch, " back", {2}, "Bob has rolled a 2... Left Torso - Rear."},
      Case{"punch right", kPunch, " Right", {1}, "Bob has rolled a 1... Right Torso."},
      Case{"punch left", kPunch, " left", {4}, "Bob has rolled a 4... Left Arm."},
      Case{"punch 3", kPunch, " 3", {1}, "Bob has rolled a 1... Left Arm."},
      Case{"punch front 3",
           kPunch,
           " front 3",
           {1, 3, 6},
           "Bob hit 3 times... Left Arm... Center Torso... Head Shot!!!."},
      Case{"kick", kKick, "Front", {2}, "Bob has rolled a 2... Right Leg."},
      Case{"kick front 5", kKick, "Front", {5}, "Bob has rolled a 5... Left Leg."},
      Case{"kick left 2", kKick, " left 2", {1, 6}, "Bob hit 2 times... Left Leg... Left Leg."},
      Case{"kick right", kKick, " right", {6}, "Bob has rolled a 6... Right Leg."},
      Case{"kick left", kKick, " left", {1}, "Bob has rolled a 1... Left Leg."},
      Case{"kick rear", kKick, " rear", {5}, "Bob has rolled a 5... Left Leg."},
      Case{"kick back", kKick, " back", {1}, "Bob has rolled a 1... Right Leg."},
      Case{"kick -1", kKick, " left -1", {3}, "Bob has rolled a 3... Left Leg."},
  };
  for (const auto &c : cases) Check(c);
}

// Each aero hit spends a location die and then a second die; a 6 on the second die makes a
// critical hit and spends a third die for its effect. The reply names only the location die. From
// the left, 6, 6, 4 hits the Aft with an Engine hit. Short forms such as L and FO are accepted,
// and no word at all hits the Nose on a 1.
TEST(AeroHitLocation, RepliesWordForWord) {
  const std::array cases{
      Case{"fore", kAero, "Fore", {2, 3}, "Bob has rolled a 2 hitting the Nose."},
      Case{"left crit",
           kAero,
           " left",
           {6, 6, 4},
           "Bob has rolled a 6 and made a critical hit... hitting the Aft the critical roll "
           "being Engine hit."},
      Case{"aft crit",
           kAero,
           " aft",
           {3, 6, 6},
           "Bob has rolled a 3 and made a critical hit... hitting the Aft the critical roll "
           "being No Critical."},
      Case{"one letter", kAero, " L", {2, 1}, "Bob has rolled a 2 hitting the Left Wing."},
      Case{"right", kAero, " right", {2, 1}, "Bob has rolled a 2 hitting the Right Wing."},
      Case{"forward",
           kAero,
           " Forward",
           {4, 6, 4},
           "Bob has rolled a 4 and made a critical hit... hitting the Left Wing the critical "
           "roll being Control surface hit."},
      Case{"fuselage",
           kAero,
           " top",
           {3, 6, 1},
           "Bob has rolled a 3 and made a critical hit... hitting the Fuselage the critical "
           "roll being Pilot hit."},
      Case{"nose crit",
           kAero,
           " FO",
           {1, 6, 4},
           "Bob has rolled a 1 and made a critical hit... hitting the Nose the critical roll "
           "being FCS Radar hit."},
      Case{"empty", kAero, "", {1, 5}, "Bob has rolled a 1 hitting the Nose."},
  };
  for (const auto &c : cases) Check(c);
}

// A second die of 1 keeps every cell free of criticals. Rows are location dice 1 to 6, and columns
// are the five arcs.
TEST(AeroHitLocation, EveryCell) {
  const std::array<const char *, 5> arcs{" fore", " aft", " left", " right", " top"};
  const std::array<std::array<const char *, 5>, 6> location{{
      {"Nose", "Aft", "Nose", "Nose", "Nose"},
      {"Nose", "Aft", "Left Wing", "Right Wing", "Left Wing"},
      {"Nose", "Aft", "Fuselage", "Fuselage", "Fuselage"},
      {"Left Wing", "Left Wing", "Fuselage", "Fuselage", "Fuselage"},
      {"Right Wing", "Right Wing", "Left Wing", "Right Wing", "Right Wing"},
      {"Fuselage", "Fuselage", "Aft", "Aft", "Aft"},
  }};
  for (std::uint32_t h = 1; h <= 6; ++h) {
    for (std::size_t arc = 0; arc < arcs.size(); ++arc) {
      RollD6({h, 1});
      EXPECT_EQ(AeroHitLocation("Bob", arcs[arc]), "Bob has rolled a " + std::to_string(h) +
                                                       " hitting the " + location[h - 1][arc] + ".")
          << arcs[arc] << h;
    }
  }

  // A fore hit of 1, 4 and 6 strikes the nose, a wing and the fuselage; an
  // aft hit of 1 the aft.
  struct Area {
    const char *arc;
    std::uint32_t h;
    const char *struck;
    std::array<const char *, 6> effects;
  };
  const std::array areas{
      Area{" fore",
           1,
           "Nose",
           {"Nose Weapon destroyed", "Nose Weapon destroyed", "Nose Weapon destroyed",
            "FCS Radar hit", "No Critical", "No Critical"}},
      Area{" fore",
           4,
           "Left Wing",
           {"Wing Weapon destroyed", "Wing Weapon destroyed", "Wing Weapon destroyed",
            "Control surface hit", "No Critical", "No Critical"}},
      Area{" aft",
           1,
           "Aft",
           {"Aft Weapon destroyed", "Aft Weapon destroyed", "Control surface hit", "Engine hit",
            "Engine hit", "No Critical"}},
      Area{" fore",
           6,
           "Fuselage",
           {"Pilot hit", "Landing Gear destroyed", "Fuel Tank hit", "Life Support hit",
            "Avionics hit", "No Critical"}},
  };
  for (const auto &a : areas) {
    for (std::uint32_t e = 1; e <= 6; ++e) {
      // Queues the location die, then a 6 to make the hit critical, then the effect die e from 1
      // to 6.
      RollD6({a.h, 6, e});
      EXPECT_EQ(AeroHitLocation("Bob", a.arc), "Bob has rolled a " + std::to_string(a.h) +
                                                   " and made a critical hit... hitting the " +
                                                   a.struck + " the critical roll being " +
                                                   a.effects[e - 1] + ".")
          << a.struck << e;
    }
  }
}

// Across 300 seeded replies per arc, no arc reaches the opposite location, since the fore, aft,
// left and right columns of the EveryCell table hold none of those locations.
TEST(AeroHitLocation, ArcsNeverReachTheFarSide) {
  struct Never {
    const char *argument;
    const char *fragment;
  };
  const std::array cases{Never{" fore", "Aft"}, Never{" aft", "Nose"}, Never{" left", "Right Wing"},
                         Never{" right", "Left Wing"}};
  Random().SetSeed(11);
  for (const auto &c : cases) {
    for (int i = 0; i < 300; ++i) {
      const std::string reply = AeroHitLocation("Bob", c.argument);
      ASSERT_EQ(reply.find(std::string("hitting the ") + c.fragment), std::string::npos) << reply;
    }
  }
}

}  // namespace
}  // namespace tumbler
