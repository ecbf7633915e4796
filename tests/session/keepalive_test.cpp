#include <gtest/gtest.h>

#include "session/keepalive.h"
#include "support/sessionfixture.h"

namespace tumbler::testing {
namespace {

using Lines = std::vector<std::string>;
using Action = TKeepAlive::Action;

// One step of a keep-alive exchange: at atMs a line arrives, or the timer
// fires and the keep-alive answers with an action and the next wait.
struct Step {
  std::int64_t atMs;
  bool line;
  Action action = Action::None;
  std::int64_t wakeInMs = 0;
};

struct KeepAliveCase {
  const char *name;
  std::vector<Step> steps;
};

class KeepAliveExchange : public ::testing::TestWithParam<KeepAliveCase> {};

// Interval 120 s, time-out 60 s, started at 0.
TEST_P(KeepAliveExchange, Steps) {
  TKeepAlive keepAlive;
  ASSERT_EQ(keepAlive.Start(0, 120000, 60000), 120000);
  for (const Step &step : GetParam().steps) {
    SCOPED_TRACE(step.atMs);
    if (step.line) {
      keepAlive.LineReceived(step.atMs);
      continue;
    }
    const TKeepAlive::TStep got = keepAlive.Wake(step.atMs);
    EXPECT_EQ(got.action, step.action);
    EXPECT_EQ(got.wakeInMs, step.wakeInMs);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeepAliveExchange,
    ::testing::Values(
        KeepAliveCase{"silence_then_ping_then_dead",
                      {{120000, false, Action::SendPing, 60000}, {180000, false, Action::Dead, 0}}},
        KeepAliveCase{"lines_flowing_only_move_the_next_wake",
                      {{50000, true}, {100000, true}, {120000, false, Action::None, 100000},
                       {220000, false, Action::SendPing, 60000}}},
        KeepAliveCase{"any_line_answers_the_ping",
                      {{120000, false, Action::SendPing, 60000}, {130000, true},
                       {180000, false, Action::None, 70000}, {250000, false, Action::SendPing, 60000}}},
        KeepAliveCase{"early_wake_while_waiting_sleeps_the_rest",
                      {{120000, false, Action::SendPing, 60000}, {150000, false, Action::None, 30000},
                       {180000, false, Action::Dead, 0}, {240000, false, Action::None, 0}}}),
    [](const auto &info) { return std::string(info.param.name); });

class KeepAlive : public SessionFixture {
 protected:
  KeepAlive() {
    TSettingsKey key = UseServers({"one.test", "two.test"});
    key.WriteInteger("PingInterval", 10);
    key.WriteInteger("PingTimeout", 5);
    session->MainTimer.Tick();
    conn->Accept();
  }
  void Welcome() { session->TCLineReceived(":irc.test 001 Bot-off :Welcome"); }
  // Time passes, then the ping timer fires as a real one would.
  void FireAfter(int ms) {
    clock.Advance(ms);
    session->PingTimer.Tick();
  }
};

TEST_F(KeepAlive, ASilentServerIsAskedThenDroppedAndTheSameServerTried) {
  Welcome();
  EXPECT_EQ(session->PingTimer.Interval(), 10000);
  FireAfter(10000);
  ASSERT_EQ(conn->written.size(), 1u);
  EXPECT_EQ(conn->written[0].rfind("PING :", 0), 0u);
  EXPECT_EQ(session->PingTimer.Interval(), 5000);
  FireAfter(5000);
  EXPECT_FALSE(session->Started);
  EXPECT_FALSE(session->PingTimer.Enabled());
  EXPECT_EQ(LogLines("!Error"),
            (Lines{"No reply from the server for 15 seconds, closing the connection : NOW",
                   "Disconected... Reconecting : NOW"}));
  EXPECT_EQ(Key().ReadInteger("Server"), 0);
}

TEST_F(KeepAlive, ATalkingServerIsNeverAsked) {
  Welcome();
  for (int i = 0; i < 10; ++i) {
    clock.Advance(4000);
    session->TCLineReceived(":someone!u@h PRIVMSG #c :hello");
    if (i % 3 == 2) session->PingTimer.Tick();
  }
  EXPECT_TRUE(conn->written.empty());
  EXPECT_TRUE(session->Started);
  // The answer to a PING counts as life too.
  FireAfter(10000);
  session->TCLineReceived(":irc.test PONG irc.test :1");
  FireAfter(5000);
  EXPECT_TRUE(session->Started);
}

// Only registration goes out before the welcome, yet a server that never
// answers it is found dead all the same.
TEST_F(KeepAlive, BeforeTheWelcomeNoPingIsSentButSilenceStillDrops) {
  FireAfter(10000);
  EXPECT_TRUE(conn->written.empty());
  EXPECT_TRUE(session->Started);
  FireAfter(5000);
  EXPECT_FALSE(session->Started);
  EXPECT_EQ(LogLines("!Error").front(), "No reply from the server for 15 seconds, closing the connection : NOW");
}

}  // namespace
}  // namespace tumbler::testing
