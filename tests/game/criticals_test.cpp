/*
 * Checks the reply texts of the critical-hit and initiative rules. Each case first fixes what the
 * dice will give, through RollD6 for d6 faces or RollNext for the draws that pick names. It then
 * compares the whole reply the rule builds. The last test seeds Random() instead and only checks
 * that no name is lost or doubled.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "game/rules.h"
#include "seeds.h"

namespace tumbler {
namespace {

using testing::RollD6;
using testing::RollNext;

// The cases sit on both sides of each band: a total of 7 or less gives no Critical, 8 or 9 one, 10
// or 11 two, and 12 three or a blown-off limb. Faces 5 and 4 reply with 9 alone, so the single
// faces never show.
TEST(CriticalCheck, ShowsOnlyTheTotal) {
  struct Case {
    std::uint32_t a, b;
    const char *reply;
  };
  const std::array cases{
      Case{5, 4, "Bob has rolled a 9... one Critical."},
      Case{6, 6, "Bob has rolled a 12... three Criticals or limb blown off."},
      Case{1, 1, "Bob has rolled a 2... no Critical."},
      Case{3, 4, "Bob has rolled a 7... no Critical."},
      Case{4, 4, "Bob has rolled a 8... one Critical."},
      Case{5, 5, "Bob has rolled a 10... two Criticals."},
      Case{5, 6, "Bob has rolled a 11... two Criticals."},
  };
  for (const auto &c : cases) {
    RollD6({c.a, c.b});
    EXPECT_EQ(CriticalCheck("Bob"), c.reply);
  }
}

// Known codes are spelled out, as CT becomes Center Torso, and any other text such as GUN or "RT
// X" is shown as given. With two sections the first die gives the section (1 to 3 as 1, 4 to 6 as
// 2) and the second die the location; otherwise one die is the location.
TEST(CriticalSlot, NamesLocationAndSection) {
  struct Case {
    const char *location;
    bool twoSections;
    std::initializer_list<std::uint32_t> dice;
    const char *reply;
  };
  const std::array cases{
      Case{"CT",
           true,
           {5, 2},
           "Bob rolls for critical hit location in the Center Torso... Section: 2 Location: 2."},
      Case{"H", false, {3}, "Bob rolls for critical hit location in the Head... Location: 3."},
      Case{"GUN",
           true,
           {2, 6},
           "Bob rolls for critical hit location in the GUN... Section: 1 Location: 6."},
      Case{"LL", false, {1}, "Bob rolls for critical hit location in the Left Leg... Location: 1."},
      Case{
          "RL", false, {4}, "Bob rolls for critical hit location in the Right Leg... Location: 4."},
      Case{"LA",
           true,
           {3, 1},
           "Bob rolls for critical hit location in the Left Arm... Section: 1 Location: 1."},
      Case{"RA",
           true,
           {4, 5},
           "Bob rolls for critical hit location in the Right Arm... Section: 2 Location: 5."},
      Case{"LT",
           true,
           {1, 2},
           "Bob rolls for critical hit location in the Left Torso... Section: 1 Location: 2."},
      Case{"RT",
           true,
           {6, 3},
           "Bob rolls for critical hit location in the Right Torso... Section: 2 Location: 3."},
      Case{"RT X",
           true,
           {6, 3},
           "Bob rolls for critical hit location in the RT X... Section: 2 Location: 3."},
  };
  for (const auto &c : cases) {
    RollD6(c.dice);
    EXPECT_EQ(CriticalSlot("Bob", c.location, c.twoSections), c.reply);
  }
}

// Traced for " A  B C D": four names are left and {4, 4} takes the fourth, D; then {3, 2} takes B
// from A B C, {2, 1} takes A and {1, 1} takes C. Runs of spaces only separate names, a comma stays
// on its name, and a doubled name is kept twice. An empty or blank argument draws nothing and
// names Nobody three times.
TEST(InitiativeOrder, SentenceForZeroToFourNames) {
  struct Case {
    const char *argument;
    std::vector<testing::TRoll> draws;
    const char *reply;
  };
  // Each draw picks the k-th of the names still left.
  const std::array cases{
      Case{"", {}, "Initiative order...Nobody, Nobody and Nobody."},
      Case{"   ", {}, "Initiative order...Nobody, Nobody and Nobody."},
      Case{" A", {{1, 1}}, "Initiative order...A."},
      Case{" A B", {{2, 2}, {1, 1}}, "Initiative order...B then A."},
      Case{" A B C", {{3, 1}, {2, 1}, {1, 1}}, "Initiative order...A, B then C."},
      Case{" A  B C D ", {{4, 4}, {3, 2}, {2, 1}, {1, 1}}, "Initiative order...D, B, A then C."},
      Case{" Al Al", {{2, 1}, {1, 1}}, "Initiative order...Al then Al."},
      Case{" Al, Bo", {{2, 1}, {1, 1}}, "Initiative order...Al, then Bo."},
  };
  for (const auto &c : cases) {
    RollNext(c.draws);
    EXPECT_EQ(InitiativeOrder(c.argument), c.reply) << c.argument;
  }
}

// Seeded, so every run draws the same 200 orders; in each, every one of the five names must be
// found once and not again after that place.
TEST(InitiativeOrder, EveryNameOnce) {
  Random().SetSeed(77);
  for (int i = 0; i < 200; ++i) {
    const std::string reply = InitiativeOrder("Al Bo Cy Di Ed");
    for (const char *name : {"Al", "Bo", "Cy", "Di", "Ed"}) {
      const auto at = reply.find(name);
      ASSERT_NE(at, std::string::npos) << reply;
      ASSERT_EQ(reply.find(name, at + 1), std::string::npos) << reply;
    }
  }
}

}  // namespace
}  // namespace tumbler
