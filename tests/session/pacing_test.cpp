#include <gtest/gtest.h>

#include <algorithm>

#include "game/mektrabot.h"
#include "irc/random.h"
#include "support/sessionfixture.h"

namespace tumbler::testing {
namespace {

using Lines = std::vector<std::string>;

// A session running the game bot, connected and welcomed, with the Burst a
// test asks for. The clock only moves when a test moves it; a MainTimer
// tick comes when its interval has passed, as the event loop would run it.
class Pacing : public SessionFixture {
 protected:
  void Connect(std::int32_t burst, std::int32_t delay = 2000, const std::string &password = "") {
    UseServers({"irc.one.test"});
    Key().WriteInteger("Delay", delay);
    Key().WriteInteger("Burst", burst);
    Key().WriteString("Password", password);
    session->Bot = &game;
    session->Active = true;
    Random().SetSeed(1);
    session->Start();
    session->MainTimer.Tick();
    conn->Accept();
  }
  // Connected, welcomed, the registration sent and the bucket full again.
  void Ready(std::int32_t burst, std::int32_t delay = 2000) {
    Connect(burst, delay);
    Receive(":srv 001 Bot-off :Welcome");
    while (session->Queue.size() > 0) NextTick();
    clock.Advance(std::int64_t{delay} * 10);
    conn->written.clear();
  }
  // A fresh session on the same settings, for the next case of a table.
  void TearDownSession() {
    session.reset();
    TSessionOptions options;
    options.settingsRoot = root / "config";
    options.logDir = root / "default-logs";
    options.clock = &clock;
    options.manualTimers = true;
    options.random = [] { return 0.5; };
    auto fake = std::make_unique<TFakeConnection>();
    conn = fake.get();
    options.connection = std::move(fake);
    session = std::make_unique<TfrmMain>(std::move(options));
    session->Bot = &bot;
  }
  void Receive(const std::string &line) { conn->OnLineReceived(line, true); }
  void NextTick() {
    ASSERT_TRUE(session->MainTimer.Enabled());
    clock.Advance(session->MainTimer.Interval());
    session->MainTimer.Tick();
  }
  std::size_t Written() const { return conn->written.size(); }

  TMektraBot game{clock};
};

// A burst leaves at once and then one line per Delay; Burst 0 is one line
// per tick from the first, as it always was. Once the queue is empty a
// bucket needs no wake-up; Burst 0 keeps its heartbeat.
TEST_F(Pacing, ABurstLeavesAtOnceThenOnePerDelay) {
  const struct {
    std::int32_t burst, delay;
    std::size_t atOnce;
  } cases[] = {{0, 2000, 0}, {1, 2000, 1}, {4, 2000, 4}, {4, 150, 4}, {10, 1000, 10}};
  for (const auto &c : cases) {
    SCOPED_TRACE("Burst " + std::to_string(c.burst) + " Delay " + std::to_string(c.delay));
    TearDownSession();
    Ready(c.burst, c.delay);
    Receive(":al!u@h PRIVMSG #c :ROLL 12*d6");
    EXPECT_EQ(Written(), c.atOnce);
    for (std::size_t sent = c.atOnce; sent < 12; ++sent) {
      EXPECT_EQ(session->MainTimer.Interval(), c.delay);
      NextTick();
      EXPECT_EQ(Written(), sent + 1);
    }
    EXPECT_TRUE(session->Queue.empty());
    EXPECT_EQ(session->MainTimer.Enabled(), c.burst == 0);
  }
}

// An empty bucket earns one token per Delay, never more than Burst.
TEST_F(Pacing, AnEmptyBucketRefillsOneTokenPerDelay) {
  const struct {
    std::int64_t idleMs;
    std::size_t atOnce;
  } cases[] = {{0, 0}, {1999, 0}, {2000, 1}, {5999, 2}, {6000, 3}, {60000, 4}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.idleMs);
    TearDownSession();
    Ready(4);
    Receive(":al!u@h PRIVMSG #c :ROLL 4*d6");  // empties the bucket
    clock.Advance(c.idleMs);
    conn->written.clear();
    Receive(":bo!u@h PRIVMSG #c :ROLL 6*d6");
    EXPECT_EQ(Written(), c.atOnce);
  }
}

TEST_F(Pacing, ALoneAnswerLeavesInTheTurnThatAskedForIt) {
  Ready(4);
  Receive(":al!u@h PRIVMSG #c :ROLL 2d6");
  ASSERT_EQ(Written(), 1u);
  EXPECT_EQ(conn->written[0].rfind("PRIVMSG #c :al has rolled", 0), 0u) << conn->written[0];
  // Nothing waits, so nothing wakes.
  EXPECT_FALSE(session->MainTimer.Enabled());
  // A bot timer's line leaves the same way: the game bot rejoins its channel.
  session->Timers[0]->Tick();
  ASSERT_EQ(Written(), 2u);
  EXPECT_EQ(conn->written[1].rfind("Join ", 0), 0u) << conn->written[1];
  EXPECT_FALSE(session->MainTimer.Enabled());
}

// What waits for a token leaves in the queue's order: the PONGs first (the
// line parser's and the bot's default), then the requesters in turns.
TEST_F(Pacing, WaitingLinesKeepTheLaneOrder) {
  Ready(2);
  Receive(":cy!c@h PRIVMSG #c :ROLL 2*d6");  // takes both tokens
  Receive(":al!a@h PRIVMSG #c :ROLL 3*d6");
  Receive(":bo!b@h PRIVMSG #c :ROLL 1*d6");
  Receive("PING :srv");
  EXPECT_EQ(Written(), 2u);
  while (!session->Queue.empty()) NextTick();
  EXPECT_EQ(conn->Addressees(), (Lines{"#c", "#c", ":srv", ":srv", "#c", "#c", "#c", "#c"}));
  EXPECT_EQ(conn->written[2], "PONG :srv");
  EXPECT_EQ(conn->written[4].rfind("PRIVMSG #c :al has rolled", 0), 0u);
  EXPECT_EQ(conn->written[5].rfind("PRIVMSG #c :bo has rolled", 0), 0u);
  EXPECT_EQ(conn->written[6].rfind("PRIVMSG #c :al has rolled", 0), 0u);
}

// Registration lines and PONGs take tokens like any other line.
TEST_F(Pacing, RegistrationAndPongTakeTokens) {
  Connect(2, 2000, "sekrit");
  EXPECT_EQ(conn->written, (Lines{"CAP LS 302", "PASS sekrit"}));
  Receive("PING :early");
  EXPECT_EQ(Written(), 2u);
  EXPECT_EQ(session->MainTimer.Interval(), 2000);
  NextTick();
  EXPECT_EQ(conn->written.back(), "PONG :early");
  NextTick();
  EXPECT_EQ(conn->written.back(), "PONG :early");
  NextTick();
  EXPECT_EQ(conn->written.back(), "NICK Bot-off");
  NextTick();
  EXPECT_EQ(conn->written.back(), "USER Bot tarvik example.org :Bot");
  EXPECT_FALSE(session->MainTimer.Enabled());
}

// A socket that takes nothing is asked again a Delay later, not in a loop.
TEST_F(Pacing, ARefusingSocketIsTriedAgainADelayLater) {
  Ready(4);
  conn->refuses = true;
  Receive(":al!u@h PRIVMSG #c :ROLL 2d6");
  EXPECT_EQ(Written(), 0u);
  EXPECT_EQ(session->MainTimer.Interval(), 2000);
  conn->refuses = false;
  NextTick();
  EXPECT_EQ(Written(), 1u);
}

// The connection reset while the first registration line was being
// written: the lanes that die with the connection (the PASS among them) were
// emptied under the write. Nothing queued after them may be lost, and the
// QUIT is still there for the next connection.
TEST_F(Pacing, AResetDuringAWriteLosesNoOtherLine) {
  Connect(0, 2000, std::string(64, 'p'));
  conn->resetInWrite = true;
  session->mnuExitClick();
  EXPECT_EQ(conn->written, Lines{"CAP LS 302"});
  EXPECT_EQ(QueueLines(), Lines{"QUIT :Kiv's Tumbler V. 2.7"});
}

// A full table: newcomers are refused once the whole queue is full, and the
// exit sends a few answers and the QUIT, dropping and counting the rest.
TEST_F(Pacing, AFullQueueRefusesNewcomersAndTheExitDropsTheRest) {
  Ready(0);
  for (std::size_t i = 0; i < TQueue::kTotalLimit / 20; ++i) Receive(":p" + std::to_string(i) + "!u" + std::to_string(i) + "@h PRIVMSG #c :ROLL 20*d6");
  EXPECT_EQ(session->Queue.size(), TQueue::kTotalLimit);
  Receive(":late!l@h PRIVMSG #c :ROLL");
  EXPECT_EQ(QueueLines().size(), TQueue::kTotalLimit + 1);
  EXPECT_EQ(session->Queue.Waiting("l@h"), 1u);
  EXPECT_EQ(QueueLines()[TQueue::kTotalLimit / TQueue::kRequesterLimit],
            "NOTICE late :" + std::string(TfrmMain::kRefusalText));
  session->mnuExitClick();
  ASSERT_EQ(Written(), TQueue::kExitReplies + 1);
  EXPECT_EQ(conn->written.back(), "QUIT :Kiv's Tumbler V. 2.7");
  EXPECT_EQ(LogLines("!KivBot").back(),
            "Dropped " + std::to_string(TQueue::kTotalLimit + 1 - TQueue::kExitReplies) +
                " answers not sent before the exit : NOW");
}

}  // namespace
}  // namespace tumbler::testing
