#include "session/tokenbucket.h"

#include <gtest/gtest.h>

#include <vector>

namespace tumbler {
namespace {

// Lines asked for at given times (ms): which leave, and how long the next
// one would wait afterwards. Burst 4, Delay 2000 unless a case says so.
TEST(TokenBucket, LinesLeaveWhileTokensLast) {
  const struct {
    const char *why;
    std::int32_t burst;
    std::int64_t delay;
    std::vector<std::int64_t> asks;
    std::vector<bool> leave;
    std::int64_t waitAfter;
  } cases[] = {
      {"a full bucket lets a burst out at once", 4, 2000, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 0, 0}, 2000},
      {"an empty bucket refills one token per Delay", 4, 2000, {0, 0, 0, 0, 1999, 2000, 2000, 4000},
       {1, 1, 1, 1, 0, 1, 0, 1}, 2000},
      {"tokens earned while waiting never pass Burst", 4, 2000, {0, 0, 0, 0, 60000, 60000, 60000, 60000, 60000},
       {1, 1, 1, 1, 1, 1, 1, 1, 0}, 2000},
      {"a part-earned token keeps its progress", 2, 1000, {0, 0, 1500, 2000, 2000}, {1, 1, 1, 1, 0}, 1000},
      {"Burst 1 is one line per Delay", 1, 500, {0, 0, 499, 500, 1000}, {1, 0, 0, 1, 1}, 500},
      {"Burst 0 lets nothing out by itself", 0, 2000, {0, 5000}, {0, 0}, 2000},
  };
  for (const auto &c : cases) {
    TTokenBucket bucket;
    bucket.Reset(c.burst, c.delay, 0);
    std::vector<bool> left;
    for (const std::int64_t at : c.asks) left.push_back(bucket.Take(at));
    EXPECT_EQ(left, c.leave) << c.why;
    EXPECT_EQ(bucket.WaitMs(c.asks.back()), c.waitAfter) << c.why;
  }
}

// A burst of 10 lines with Burst 4: four at once, then one per Delay.
TEST(TokenBucket, ABurstOfTenLeavesFourThenOnePerDelay) {
  TTokenBucket bucket;
  bucket.Reset(4, 2000, 0);
  std::vector<std::int64_t> sentAt;
  std::int64_t now = 0;
  while (sentAt.size() < 10) {
    if (bucket.Take(now))
      sentAt.push_back(now);
    else
      now += bucket.WaitMs(now);
  }
  EXPECT_EQ(sentAt, (std::vector<std::int64_t>{0, 0, 0, 0, 2000, 4000, 6000, 8000, 10000, 12000}));
}

// A line sent past the bucket (the keep-alive's PING) delays the next ones.
TEST(TokenBucket, AChargedLineIsPaidBack) {
  TTokenBucket bucket;
  bucket.Reset(1, 2000, 0);
  EXPECT_TRUE(bucket.Take(0));
  bucket.Charge(100);
  bucket.Charge(200);  // never more than one line of debt
  EXPECT_EQ(bucket.Tokens(100), -1);
  EXPECT_EQ(bucket.WaitMs(1000), 3000);
  EXPECT_FALSE(bucket.Take(3999));
  EXPECT_TRUE(bucket.Take(4000));
}

}  // namespace
}  // namespace tumbler
