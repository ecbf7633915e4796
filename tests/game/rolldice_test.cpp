/*
 * Checks dice rolling and roll-expression parsing. Replies are compared word for word with the
 * faces fixed through RollNext. Other tests check that totals wider than 32 bits come out whole,
 * that the number of dice is capped at kMaxDice, and that ParseRoll reads each field of an
 * expression.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "game/rules.h"
#include "seeds.h"

namespace tumbler {
namespace {

using testing::RollNext;
using testing::TRoll;

// One roll: the die's sides, the number of dice, the modifier, the faces the generator must give
// (each as sides and face), and the reply.
struct RollCase {
  std::int32_t sides, dice;
  std::int64_t modifier;
  std::vector<TRoll> rolls;
  std::string reply;
};

TEST(RollDice, RepliesWordForWord) {
  // Each face is preceded by two spaces in the reply. A negative count rolls no dice, and the
  // modifier alone is then the total.
  const std::array cases{
      RollCase{6, 1, 0, {{6, 4}}, "Bob has rolled  4."},
      RollCase{6, 2, 0, {{6, 3}, {6, 5}}, "Bob has rolled  3, and  5 for a total of 8."},
      RollCase{6,
               3,
               2,
               {{6, 4}, {6, 1}, {6, 6}},
               "Bob has rolled  4,  1, and  6 modified by 2 for a total of 13."},
      RollCase{20, 1, -1, {{20, 12}}, "Bob has rolled  12 modified by -1 for a total of 11."},
      RollCase{6, -2, 0, {}, "Bob has rolled no dice."},
      RollCase{6, -2, 3, {}, "Bob has rolled no dice modified by 3 for a total of 3."},
      RollCase{6, 1, -5, {{6, 3}}, "Bob has rolled  3 modified by -5 for a total of -2."},
      RollCase{6,
               4,
               0,
               {{6, 1}, {6, 2}, {6, 3}, {6, 4}},
               "Bob has rolled  1,  2,  3, and  4 for a total of 10."},
  };
  for (const auto &c : cases) {
    RollNext(c.rolls);
    EXPECT_EQ(RollDice("Bob", c.sides, c.dice, c.modifier), c.reply);
    // Written over a longer text kept for its room: nothing of it is left.
    std::string kept(200, 'x');
    // The generator is seeded again because the first call used up the listed rolls.
    RollNext(c.rolls);
    // The overload that writes into an existing string has to replace all of its 200 characters,
    // leaving only the reply.
    RollDice(kept, "Bob", c.sides, c.dice, c.modifier);
    EXPECT_EQ(kept, c.reply);
  }
}

TEST(RollDice, TotalsNeverOverflow) {
  Random().SetSeed(1);
  const std::string reply = RollDice("Bob", INT32_MAX, kMaxDice, INT64_C(2147483648));
  // 100 dice of up to 2^31-1 plus 2^31 exceed 32 bits; the total must be the
  // true sum, so it is positive and longer than ten digits.
  const auto at = reply.rfind("for a total of ");
  ASSERT_NE(at, std::string::npos);
  // Skips the 15 characters of "for a total of ", and the one extra character drops the closing
  // period.
  const std::string total = reply.substr(at + 15, reply.size() - at - 16);
  EXPECT_GT(std::stoll(total), INT64_C(2147483648));
}

TEST(RollDice, DiceAreCapped) {
  Random().SetSeed(5);
  const std::string reply = RollDice("Bob", 6, INT32_MAX, 0);
  std::size_t separators = 0;
  // Each ", " separates two dice, so n dice give n−1 separators, and the dice count is the
  // separator count plus one.
  for (std::size_t at = reply.find(", "); at != std::string::npos; at = reply.find(", ", at + 1)) {
    ++separators;
  }
  EXPECT_EQ(separators + 1, static_cast<std::size_t>(kMaxDice));
}

struct ParseCase {
  const char *argument;
  std::int32_t repetitions, dice, sides;
  std::int64_t modifier;
  const char *rest;
};

TEST(ParseRoll, ReadsTheExpression) {
  // rest is the text after the modifier's sign: " 4*2d10-1" gives 4 repetitions, 2 dice, 10 sides,
  // modifier −1 and rest "1". An empty argument gives 2d6 rolled once. Repetitions past
  // kMaxRepeats are held at kMaxRepeats while the dice count is not.
  const std::array cases{
      ParseCase{"", 1, 2, 6, 0, ""},
      ParseCase{" 3d6+2", 1, 3, 6, 2, "2"},
      ParseCase{" 4*2d10-1", 4, 2, 10, -1, "1"},
      ParseCase{"ing", 1, 1, 6, 0, ""},
      ParseCase{" 3+2", 1, 32, 6, 0, ""},
      ParseCase{" 2d6+1-1", 1, 2, 61, -1, "1"},
      ParseCase{"-2d6", 1, -2, 6, 0, ""},
      ParseCase{" 0*d20", 1, 1, 20, 0, ""},
      ParseCase{" 2d6+HIT", 1, 2, 6, 0, "HIT"},
      ParseCase{" d", 1, 1, 6, 0, ""},
      ParseCase{" 2d6--2147483648", 1, 2, 6, INT64_C(2147483648), "-2147483648"},
      ParseCase{" 99999*99999d6", kMaxRepeats, 99999, 6, 0, ""},
      ParseCase{"-3*2d6", 1, 2, 6, 0, ""},
      ParseCase{" -3*2d6", 3, 2, 6, 0, ""},
  };
  for (const auto &c : cases) {
    const TRollExpression e = ParseRoll(c.argument);
    EXPECT_EQ(e.repetitions, c.repetitions) << c.argument;
    EXPECT_EQ(e.dice, c.dice) << c.argument;
    EXPECT_EQ(e.sides, c.sides) << c.argument;
    EXPECT_EQ(e.modifier, c.modifier) << c.argument;
    EXPECT_EQ(e.rest, c.rest) << c.argument;
  }
}

}  // namespace
}  // namespace tumbler
