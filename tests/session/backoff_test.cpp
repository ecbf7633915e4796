/*
 * Tests retry timing in the session layer. TBackoff is given a fixed random draw so its delay
 * sequence is exact, and TErrorDigest is fed timestamps so its folding of repeated errors can be
 * traced. Through SessionFixture, the Rotation tests drive the main timer against a fake
 * connection. They check that each failure moves to the next server once, that waits grow and
 * reset, and that the error log writes each error once and its repeat count later.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "session/backoff.h"
#include "session/errordigest.h"
#include "support/sessionfixture.h"

namespace tumbler::testing {
namespace {

using Lines = std::vector<std::string>;
using Delays = std::vector<std::int64_t>;

struct BackoffCase {
  const char *name;
  std::int64_t base, cap;
  // Every call to the draw function returns this value. With jitter 0.2, a draw of 0.0 gives 0.8
  // times the delay, 0.5 gives it unchanged, and 1.0 gives 1.2 times.
  double random;  // every draw
  int failures;
  Delays expected;
};

class BackoffSequence : public ::testing::TestWithParam<BackoffCase> {};

TEST_P(BackoffSequence, DoublesUpToTheCapWithinTheJitter) {
  const BackoffCase &c = GetParam();
  TBackoff backoff(c.base, c.cap, 0.2, [&] { return c.random; });
  Delays got;
  for (int i = 0; i < c.failures; ++i) got.push_back(backoff.NextDelayMs());
  EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackoffSequence,
    ::testing::Values(
        BackoffCase{"connect_no_jitter", 1000, 300000, 0.5, 11,
                    {1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000}},
        BackoffCase{"connect_lowest_jitter", 1000, 300000, 0.0, 10,
                    {800, 1600, 3200, 6400, 12800, 25600, 51200, 102400, 204800, 240000}},
        BackoffCase{"connect_highest_jitter", 1000, 300000, 1.0, 10,
                    {1200, 2400, 4800, 9600, 19200, 38400, 76800, 153600, 307200, 360000}},
        BackoffCase{"join_no_jitter", 60000, 1800000, 0.5, 7,
                    {60000, 120000, 240000, 480000, 960000, 1800000, 1800000}}),
    [](const auto &info) { return std::string(info.param.name); });

// After 5000 doubled delays the result still equals the cap of 300000, so the repeated doubling is
// bounded. Reset starts the sequence again at the base delay.
TEST(Backoff, ResetStartsAgainAndManyFailuresStayAtTheCap) {
  TBackoff backoff(1000, 300000, 0.2, [] { return 0.5; });
  for (int i = 0; i < 5000; ++i) backoff.NextDelayMs();
  EXPECT_EQ(backoff.NextDelayMs(), 300000);
  backoff.Reset();
  EXPECT_EQ(backoff.NextDelayMs(), 1000);
}

TEST(ErrorDigest, RepeatsAreCountedAndToldWhenTheErrorChangesOrTheHourIsOver) {
  // The window is 3600000 ms, one hour.
  TErrorDigest digest(3600000);
  EXPECT_EQ(digest.Offer("refused A", 0), Lines{"refused A"});
  EXPECT_EQ(digest.Offer("time out", 0), Lines{"time out"});
  // Rotating through known errors writes nothing.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(digest.Offer("refused A", 1000).empty());
    EXPECT_TRUE(digest.Offer("time out", 1000).empty());
  }
  // A new error first releases the pending counts of the others, each with its number of repeats,
  // and then its own line.
  EXPECT_EQ(digest.Offer("unreachable", 2000),
            (Lines{"refused A (repeated 3 times)", "time out (repeated 3 times)", "unreachable"}));
  EXPECT_TRUE(digest.Offer("time out", 3000).empty());
  // More than an hour after the repeat at 3000, the pending count is told. This offer itself
  // becomes a new pending repeat, which Flush then returns.
  EXPECT_EQ(digest.Offer("time out", 3600000 + 2000), Lines{"time out (repeated 1 time)"});
  EXPECT_EQ(digest.Flush(), Lines{"time out (repeated 1 time)"});
  EXPECT_TRUE(digest.Flush().empty());
  // Nothing is pending after the flush, so the error is told plainly again.
  EXPECT_EQ(digest.Offer("time out", 9999999), Lines{"time out"});
}

class Rotation : public SessionFixture {
 protected:
  Rotation() {
    // Servers are tried in list order, starting at index 0, "slow.test".
    UseServers({"slow.test", "good-1.test", "good-2.test"});
  }
  void Tick() { session->MainTimer.Tick(); }
  void Welcome(const std::string &nick = "Bot-off") {
    // Sends numeric 001, the registration welcome, with the given nick.
    session->TCLineReceived(":irc.test 001 " + nick + " :Welcome");
  }
};

// A time-out reported by the look-up and then again by the failing open is
// one failure: the next server is the one after, not the one after that.
TEST_F(Rotation, OneLookUpTimeOutAdvancesTheServerOnce) {
  // The time-out is raised during the open. The look-up and the failing open report it twice, but
  // the Server index moves only from 0 to 1 and one line is logged.
  conn->timeOutInOpen = true;
  Tick();
  EXPECT_EQ(Key().ReadInteger("Server"), 1);
  EXPECT_EQ(LogLines("!Error"), Lines{"Time out on connection... re-trying : NOW"});
  conn->timeOutInOpen = false;
  Tick();
  EXPECT_EQ(conn->address, "good-1.test");
}

// A failure reported for an attempt that a restart already ended is stale.
TEST_F(Rotation, ALateTimeOutAfterARestartIsNotAFailure) {
  Tick();
  session->mnuResartClick();
  // This time-out belongs to the attempt the restart ended, so it moves no server and logs
  // nothing.
  conn->OnTimeOut();
  EXPECT_EQ(Key().ReadInteger("Server"), 0);
  EXPECT_TRUE(LogLines("!Error").empty());
}

// With the error log unwritable the session still restarts and rotates.
TEST_F(Rotation, AnUnwritableErrorLogDoesNotStopTheRotation) {
  // A directory at the log file's path makes each log write fail. The two failures that follow
  // must still move Server from 0 to 2.
  std::filesystem::create_directories(logDir / "!Error.txt");
  ::testing::internal::CaptureStderr();
  conn->openFails = true;
  Tick();
  EXPECT_FALSE(session->Started);
  conn->openFails = false;
  Tick();
  conn->lastError = "Connection refused";
  conn->OnConnect();
  EXPECT_FALSE(session->Started);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Log line not written"), std::string::npos);
  EXPECT_EQ(Key().ReadInteger("Server"), 2);
  Tick();
  EXPECT_EQ(conn->address, "good-2.test");
}

TEST_F(Rotation, FailuresBackOffAndAStableConnectionEndsIt) {
  // The first wait is 1000 × 0.8 = 800. The next three are the plain doubled 2000, 4000 and 8000.
  randoms = {0.0};  // the first wait at its shortest
  conn->openFails = true;
  std::vector<int> waits;
  for (int i = 0; i < 4; ++i) {
    Tick();
    waits.push_back(session->MainTimer.Interval());
  }
  EXPECT_EQ(waits, (std::vector<int>{800, 2000, 4000, 8000}));

  // Dropped soon after the welcome: still failing.
  conn->openFails = false;
  Tick();
  conn->Accept();
  Welcome();
  // 59000 ms after the welcome is too short to count as stable, so the drop is one more failure
  // and the wait doubles to 16000.
  clock.Advance(59000);
  conn->connected = false;
  conn->OnDisconnect();
  EXPECT_EQ(session->MainTimer.Interval(), 16000);

  // Registered for a minute: the next drop reconnects at once, and so does
  // the first failure after it.
  Tick();
  conn->Accept();
  Welcome();
  // After 60000 ms the connection counts as stable. The drop resets the backoff to 1000, and the
  // next time-out is the first failure after the reset, so it also waits 1000.
  clock.Advance(60000);
  conn->connected = false;
  conn->OnDisconnect();
  EXPECT_EQ(session->MainTimer.Interval(), 1000);
  Tick();
  conn->OnTimeOut();
  EXPECT_EQ(session->MainTimer.Interval(), 1000);
}

TEST_F(Rotation, AnOutageWritesEachErrorOnceAndItsCountAfterwards) {
  conn->openFails = true;
  for (int i = 0; i < 30; ++i) Tick();
  // 30 failed ticks write only the first line of each error. The one "repeated 1 time" line comes
  // while the outage is still going on.
  EXPECT_EQ(LogLines("!Error"), (Lines{"Could not connect to slow.test : Host name is empty : NOW",
                                       "Time out on connection... re-trying : NOW",
                                       "Could not connect to good-1.test : Host name is empty : NOW",
                                       "Time out on connection... re-trying (repeated 1 time) : NOW",
                                       "Could not connect to good-2.test : Host name is empty : NOW"}));
  conn->openFails = false;
  Tick();
  conn->Accept();
  Welcome();
  const Lines after = LogLines("!Error");
  // Registering flushes the remaining counts, so four more lines appear after the first five.
  ASSERT_EQ(after.size(), 9u);
  EXPECT_EQ(after[5], "Could not connect to slow.test : Host name is empty (repeated 9 times) : NOW");
  EXPECT_EQ(after[6], "Time out on connection... re-trying (repeated 28 times) : NOW");
}

}  // namespace
}  // namespace tumbler::testing
