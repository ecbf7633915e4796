/*
 * Tests the text helpers and dice of TIRCBot. Peel and Pare split words only at spaces. cleantxt
 * pulls a signed 32-bit number out of loose text. d, d6 and d20 draw from the shared Random()
 * generator, whose fixed seeds make sequences repeatable.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "irc/random.h"
#include "irc/tircbot.h"
#include "platform/clock.h"

namespace tumbler {
namespace {

using Words = std::vector<std::string>;

TEST(Peel, SplitsAtRunsOfSpacesOnly) {
  EXPECT_EQ(TIRCBot::Peel(""), Words{});
  EXPECT_EQ(TIRCBot::Peel("    "), Words{});
  EXPECT_EQ(TIRCBot::Peel("  Al   Bo  "), (Words{"Al", "Bo"}));
  // A tab or comma does not split, so "a\tb" and "Al," stay whole.
  EXPECT_EQ(TIRCBot::Peel("a\tb Al, Al"), (Words{"a\tb", "Al,", "Al"}));
}

TEST(Pare, TakesFirstWordAndOneSpace) {
  struct Case {
    std::string text, word, rest;
  };
  const std::array cases{
      Case{"", "", ""},           Case{"   ", "", ""},      Case{"left  3", "left", " 3"},
      Case{"  rear", "rear", ""}, Case{" a b ", "a", "b "},
  };
  for (const auto &c : cases) {
    std::string text = c.text;
    // Starting from "stale" shows the word is overwritten even when the text holds none.
    std::string word = "stale";
    TIRCBot::Pare(text, word);
    EXPECT_EQ(word, c.word) << '"' << c.text << '"';
    EXPECT_EQ(text, c.rest) << '"' << c.text << '"';
  }
}

TEST(Cleantxt, ReadsNumbersLeniently) {
  struct Case {
    const char *text;
    std::int32_t value;
  };
  // Non-digits are skipped and the digits are joined. The first sign decides, so "+-5" is 5 and
  // "--5" is -5. A value outside int32 gives 0, and leading zeros do not count toward that limit.
  const std::array cases{
      Case{"12abc", 12},
      Case{"3d6", 36},
      Case{"1-2", 12},
      Case{"-5", -5},
      Case{"+7", 7},
      Case{"--5", -5},
      Case{"+-5", 5},
      Case{"x12", 12},
      Case{"x12y4", 124},
      Case{"abc", 0},
      Case{"", 0},
      Case{"-", 0},
      Case{"+", 0},
      Case{" 3d", 3},
      Case{" 3+2", 32},
      Case{"6+", 6},
      Case{"2147483647", 2147483647},
      Case{"2147483648", 0},
      Case{"-2147483648", INT32_MIN},
      Case{"-2147483649", 0},
      Case{"99999999999999999999", 0},
      Case{"0000000000007", 7},
      Case{"-00000000002147483648", INT32_MIN},
      Case{"+2147483647", 2147483647},
      Case{"+2147483648", 0},
      Case{"4294967298", 0},
      Case{"18446744073709551617", 0},
      Case{"1x2x3x4x5x6x7x8x9x0x1", 0},
      Case{"- 5", -5},
      Case{"-x", 0},
      Case{"++", 0},
      Case{"-0", 0},
      Case{"0", 0},
      Case{"\xff"
           "5",
           5},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(TIRCBot::cleantxt(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(Random, FirstDrawsForKnownSeed) {
  Random().SetSeed(12345678);
  std::vector<std::int32_t> rolls;
  for (int i = 0; i < 8; ++i) rolls.push_back(TIRCBot::d6());
  EXPECT_EQ(rolls, (std::vector<std::int32_t>{4, 4, 1, 6, 3, 2, 2, 3}));
  // The seed moves on with each draw and can be read back.
  EXPECT_EQ(Random().Seed(), 1553029382u);

  Random().SetSeed(0);
  EXPECT_EQ(TIRCBot::d20(), 1);
  EXPECT_EQ(TIRCBot::d20(), 1);
  EXPECT_EQ(TIRCBot::d20(), 18);
  EXPECT_EQ(TIRCBot::d20(), 5);
}

TEST(Random, DieWithoutSidesIsOneAndStillAdvances) {
  for (std::int32_t sides : {0, -1, INT32_MIN}) {
    Random().SetSeed(7);
    EXPECT_EQ(TIRCBot::d(sides), 1);
    // A die with no sides still advances the seed, so later draws are not repeated.
    EXPECT_NE(Random().Seed(), 7u);
  }
}

TEST(Random, LargestDieStaysInRange) {
  Random().SetSeed(0xFFFFFFFFu);
  for (int i = 0; i < 1000; ++i) {
    const auto v = TIRCBot::d(INT32_MAX);
    ASSERT_GE(v, 1);
    ASSERT_LE(v, INT32_MAX);
  }
}

TEST(Random, SameMillisecondSameSequence) {
  const TFixedClock clock("", 45296789);  // 12:34:56.789 UTC
  TRandom a;
  TRandom b;
  a.SeedFromClock(clock);
  b.SeedFromClock(clock);
  // The seed is the clock's milliseconds of the day, so two generators seeded in the same
  // millisecond draw alike.
  EXPECT_EQ(a.Seed(), 45296789u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a.Draw(20), b.Draw(20));
}

TEST(Random, EveryFaceOfD6Appears) {
  Random().SetSeed(4242);
  // Index 0 is never counted, because faces run from 1 to 6.
  std::array<int, 7> counts{};
  constexpr int kRolls = 60000;
  for (int i = 0; i < kRolls; ++i) {
    const auto v = TIRCBot::d6();
    ASSERT_GE(v, 1);
    ASSERT_LE(v, 6);
    ++counts[static_cast<std::size_t>(v)];
  }
  // A generous band around the expected 10000 per face.
  for (int face = 1; face <= 6; ++face) {
    EXPECT_GT(counts[static_cast<std::size_t>(face)], 9000) << face;
    EXPECT_LT(counts[static_cast<std::size_t>(face)], 11000) << face;
  }
}

}  // namespace
}  // namespace tumbler
