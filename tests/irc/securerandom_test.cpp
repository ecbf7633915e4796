#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "irc/random.h"
#include "platform/clock.h"

namespace tumbler {
namespace {

// A source that hands out the given words, then zeros.
TSecureRandom::TSource Words(std::vector<std::uint32_t> words) {
  return [words, next = std::size_t{0}](std::span<std::byte> out) mutable {
    for (std::size_t at = 0; at + 4 <= out.size(); at += 4) {
      const std::uint32_t w = next < words.size() ? words[next++] : 0;
      std::memcpy(out.data() + at, &w, 4);
    }
  };
}

// Words from the incomplete last round of n would make the low faces more
// likely; they are drawn again.
TEST(SecureRandom, WordsPastTheLastWholeRoundAreDrawnAgain) {
  const struct {
    std::uint32_t n;
    std::vector<std::uint32_t> words;
    std::uint32_t draw;
  } cases[] = {
      {3, {0xFFFFFFFFu, 7}, 1},                 // 2^32 mod 3 = 1: the top word goes
      {6, {0xFFFFFFFCu, 0xFFFFFFFBu}, 5},       // 2^32 mod 6 = 4: the top four go
      {6, {0xFFFFFFFFu, 0xFFFFFFFEu, 12}, 0},
      {2147483647u, {0xFFFFFFFEu, 0xFFFFFFFFu, 5}, 5},
      {1, {0xFFFFFFFFu}, 0},                    // 2^32 is a whole round of 1
      {1u << 31, {0xFFFFFFFFu}, 0x7FFFFFFFu},   // powers of two never reject
      {0, {0xFFFFFFFFu}, 0},
  };
  for (const auto &c : cases) {
    TSecureRandom generator(Words(c.words));
    EXPECT_EQ(generator.Draw(c.n), c.draw) << c.n;
  }
}

// The upper critical value of chi-square with df degrees of freedom at the
// normal deviate z (Wilson-Hilferty); good to a few percent for df >= 3.
double ChiSquareLimit(double df, double z) {
  const double a = 2.0 / (9.0 * df);
  return df * std::pow(1.0 - a + z * std::sqrt(a), 3.0);
}

// Each die's faces are equally likely. The threshold sits 6.1 standard
// deviations out: a sound generator fails one die about once in 2 * 10^9
// runs, so this never flakes in practice, while one face a fifth too likely
// (or modulo-biased draws of a small die) fails it.
TEST(SecureRandom, EveryDieIsUniform) {
  TSecureRandom generator;
  const struct {
    std::uint32_t sides;
    std::uint32_t bins;
  } dice[] = {{4, 4}, {6, 6}, {8, 8}, {10, 10}, {12, 12}, {20, 20}, {2147483647u, 64}};
  for (const auto &die : dice) {
    const std::uint32_t perBin = 2000;
    const std::uint32_t samples = die.bins * perBin;
    std::vector<std::uint32_t> counts(die.bins, 0);
    for (std::uint32_t i = 0; i < samples; ++i) {
      const std::uint32_t face = generator.Draw(die.sides);
      ASSERT_LT(face, die.sides);
      // Bins of a large die differ by at most one face in 33 million.
      ++counts[static_cast<std::size_t>(std::uint64_t{face} * die.bins / die.sides)];
    }
    double chi = 0;
    for (const std::uint32_t c : counts) chi += (c - double(perBin)) * (c - double(perBin)) / perBin;
    EXPECT_LT(chi, ChiSquareLimit(die.bins - 1, 6.1)) << "d" << die.sides;
  }
}

TEST(SecureRandom, TheLimitCatchesABiasedDie) {
  // One face of a d6 at 1.2 times its share, 12000 throws: chi-square 96.
  std::vector<double> counts{2400, 1920, 1920, 1920, 1920, 1920};
  double chi = 0;
  for (const double c : counts) chi += (c - 2000) * (c - 2000) / 2000;
  EXPECT_GT(chi, ChiSquareLimit(5, 6.1));
}

TEST(SecureRandom, TwoRunsDiffer) {
  TSecureRandom a, b;
  std::vector<std::uint32_t> first, second;
  for (int i = 0; i < 32; ++i) {
    first.push_back(a.Draw(20));
    second.push_back(b.Draw(20));
  }
  EXPECT_NE(first, second);  // alike by chance once in 20^32
}

// The running bot's generator: one draw per die as before, and the clock
// no longer decides anything.
TEST(SecureRandom, TheSharedGeneratorSwitchesModes) {
  TRandom random;
  random.UseSecure();
  random.SetSeed(5);
  EXPECT_FALSE(random.Secure());
  random.UseSecure();
  random.SeedFromClock(TFixedClock("now", 1234));
  EXPECT_EQ(random.Seed(), 5u);
  for (int i = 0; i < 100; ++i) EXPECT_LT(random.Draw(6), 6u);
  EXPECT_EQ(random.Seed(), 5u);
}

}  // namespace
}  // namespace tumbler
