/*
 * Checks the missile-hit and anti-missile replies against their exact text, with the dice fixed
 * beforehand. Each case seeds the shared generator through RollD6 so that the next d6 draws come
 * out as listed, and then compares the whole reply. A hit count is read from a row picked by the
 * missile size and a column picked by the 2d6 total, and a named aid raises that total.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "game/rules.h"
#include "seeds.h"

namespace tumbler {
namespace {

using testing::RollD6;

// One case: the text that follows the command, the d6 faces the generator must give in order, and
// the expected reply.
struct Case {
  const char *argument;
  std::initializer_list<std::uint32_t> dice;
  const char *reply;
};

TEST(MissileHits, RepliesWordForWord) {
  // Artemis and NARC each add 2 to the total: 3+5 is 8, plus 2 is 10, which reads 16 on the 20
  // row. A total past 12 reads the 12 column. The 40 reply adds up as two rows of 20: 2+2+2=6
  // gives 12, and 6+6+2=14 gives 20, so 32 in all.
  const std::array cases{
      Case{"10", {4, 3}, "Bob has rolled a 4 and a 3 and hits with 6."},
      Case{" 20 artemis", {3, 5}, "Bob has rolled a 3 and a 5 with Artemis and hits with 16."},
      Case{" 40 N",
           {2, 2, 6, 6},
           "Bob has rolled a 2 and a 2 with a 6 and a 6 aided by a NARC Becon and hits with 32."},
      Case{" 30 ARTEMIS",
           {1, 1, 5, 6},
           "Bob has rolled a 1 and a 1 with a 5 and a 6 with Artemis and hits with 21."},
      Case{" 10 A N", {5, 6}, "Bob has rolled a 5 and a 6 with Artemis and hits with 10."},
      Case{" 4 Narc", {1, 1}, "Bob has rolled a 1 and a 1 aided by a NARC Becon and hits with 2."},
      Case{" 5", {6, 5}, "Bob has rolled a 6 and a 5 and hits with 5."},
      Case{" 6", {1, 1}, "Bob has rolled a 1 and a 1 and hits with 2."},
      Case{" 15", {4, 4}, "Bob has rolled a 4 and a 4 and hits with 9."},
  };
  for (const auto &c : cases) {
    // The seed has to be set just before the call, because the reply draws the next d6 values from
    // the shared generator.
    RollD6(c.dice);
    EXPECT_EQ(MissileHits("Bob", c.argument), c.reply) << c.argument;
  }
}

// Every row against the table as printed, by natural 2d6 total.
TEST(MissileHits, EveryCell) {
  struct Row {
    const char *size;
    // Index 0 holds the hits for a total of 2, so a total t is read at hits[t - 2].
    std::array<int, 11> hits;  // roll 2 to 12
  };
  const std::array rows{
      Row{" 7", {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2}},
      Row{" 4", {1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4}},
      Row{" 5", {1, 2, 2, 3, 3, 3, 3, 4, 4, 5, 5}},
      Row{" 6", {2, 2, 3, 3, 4, 4, 4, 5, 5, 6, 6}},
      Row{" 10", {3, 3, 4, 6, 6, 6, 6, 8, 8, 10, 10}},
      Row{" 15", {5, 5, 6, 9, 9, 9, 9, 12, 12, 15, 15}},
      Row{" 20", {6, 6, 9, 12, 12, 12, 12, 16, 16, 20, 20}},
  };
  for (const auto &row : rows) {
    for (std::uint32_t t = 2; t <= 12; ++t) {
      // Picks two faces from 1 to 6 that sum to t. Totals up to 7 use 1 and t−1, and higher ones
      // use t−6 and 6; for example, t=10 gives 4 and 6.
      const std::uint32_t a = t <= 7 ? 1 : t - 6;
      const std::uint32_t b = t - a;
      RollD6({a, b});
      EXPECT_EQ(MissileHits("Bob", row.size), "Bob has rolled a " + std::to_string(a) + " and a " +
                                                  std::to_string(b) + " and hits with " +
                                                  std::to_string(row.hits[t - 2]) + ".")
          << row.size << " " << t;
    }
  }
}

TEST(MissileHits, SizesWithoutRowUseTheDefaultRow) {
  // None of these sizes has a row of its own; they include zero, a negative number, a word and a
  // value past 32 bits. " 7" is the default row itself, where 4+4 reads 2.
  for (const char *size : {" 2", " 3", " 7", " 12", " 100", " 0", " -5", " lrm", " 2147483648"}) {
    RollD6({4, 4});
    EXPECT_EQ(MissileHits("Bob", size), "Bob has rolled a 4 and a 4 and hits with 2.") << size;
  }
}

TEST(AntiMissileFire, RepliesWordForWord) {
  // In the first case the first die is the missiles shot down and the second the ammunition spent:
  // 4 of 10 leaves 6. With C the first two dice are shot down (6+5 = 11 of 5 leaves 0). L drops
  // the ammunition roll and its sentence, and a count of one takes the singular.
  const std::array cases{
      Case{"10",
           {4, 2},
           "Bob has shot down 4 missiles, 6 missiles left. AMS expended 2 ammunition."},
      Case{" 5 C",
           {6, 5, 3},
           "Bob has shot down 11 missiles, 0 missiles left. AMS expended 3 ammunition."},
      Case{" 2 L", {1}, "Bob has shot down 1 missile, 1 missile left."},
      Case{" 10 CL",
           {1, 1, 4},
           "Bob has shot down 2 missiles, 8 missiles left. AMS expended 4 ammunition."},
      Case{" 10 l", {2}, "Bob has shot down 2 missiles, 8 missiles left."},
      Case{" 3 none",
           {3, 1},
           "Bob has shot down 3 missiles, 0 missiles left. AMS expended 1 ammunition."},
      Case{" -2147483648",
           {6, 6},
           "Bob has shot down 6 missiles, 0 missiles left. AMS expended 6 ammunition."},
  };
  for (const auto &c : cases) {
    RollD6(c.dice);
    EXPECT_EQ(AntiMissileFire("Bob", c.argument), c.reply) << c.argument;
  }
}

}  // namespace
}  // namespace tumbler
