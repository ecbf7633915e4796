/*
 * Tests when the bot sends JOIN for a configured channel. TJoinState is first driven directly with
 * made-up times: each refusal or kick returns a wait that doubles from 60 s up to a 30-minute cap,
 * and a stay of a minute inside resets it while a one-second stay does not. The Joining fixture
 * then runs a whole session. It stores the channel with its key and lets the welcome arrive. Each
 * JoinTick then fires the session's first timer and collects the queued "Join" lines. Server lines
 * fed through Line move the state, and the error log records each refusal with its next wait.
 */
#include <gtest/gtest.h>

#include "game/keystore.h"
#include "game/mektrabot.h"
#include "session/joinstate.h"
#include "support/sessionfixture.h"

namespace tumbler::testing {
namespace {

using Lines = std::vector<std::string>;

TEST(JoinState, RefusalsWaitLongerEachTimeUntilTheBotGetsIn) {
  TJoinState state;
  EXPECT_TRUE(state.WantsJoin("#bay", 0));
  std::vector<std::int64_t> waits;
  std::int64_t now = 0;
  // Seven refusals in a row: 60000 doubles up to 960000, the next doubling (1920000) passes the
  // 1800000 cap, so the last two waits are both capped.
  for (int i = 0; i < 7; ++i) {
    const std::int64_t wait = state.Refused("#bay", now);
    waits.push_back(wait);
    // One millisecond before the wait ends the channel is still held back, while another channel
    // is unaffected, so the wait is kept per channel.
    EXPECT_FALSE(state.WantsJoin("#bay", now + wait - 1));
    EXPECT_TRUE(state.WantsJoin("#other", now));
    now += wait;
    EXPECT_TRUE(state.WantsJoin("#bay", now));
  }
  EXPECT_EQ(waits, (std::vector<std::int64_t>{60000, 120000, 240000, 480000, 960000, 1800000, 1800000}));
  // "#BAY" matches "#bay": channel names are compared without regard to case.
  state.Joined("#BAY", now);
  EXPECT_FALSE(state.WantsJoin("#bay", now));
  now += 60000;
  // After a minute inside, leaving lets the bot rejoin at once, and the next refusal starts again
  // from 60000.
  state.Left("#bay", now);
  EXPECT_TRUE(state.WantsJoin("#bay", now));
  EXPECT_EQ(state.Refused("#bay", now), 60000);
}

// In and out again at once is no success: a channel that kicks on every
// join is asked less and less often.
TEST(JoinState, AKickStartsTheWaitAndAShortStayDoesNotEndIt) {
  TJoinState state;
  std::int64_t now = 0;
  std::vector<std::int64_t> waits;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(state.WantsJoin("#bay", now));
    state.Joined("#bay", now);
    // Only one second inside before the kick, too short to count, so each kick doubles the
    // previous wait.
    now += 1000;
    const std::int64_t wait = state.Kicked("#bay", now);
    waits.push_back(wait);
    EXPECT_FALSE(state.WantsJoin("#bay", now + wait - 1));
    now += wait;
  }
  EXPECT_EQ(waits, (std::vector<std::int64_t>{60000, 120000, 240000, 480000}));
  state.Joined("#bay", now);
  EXPECT_EQ(state.Kicked("#bay", now + 60000), 60000) << "a minute inside ends the wait";
}

class Joining : public SessionFixture {
 protected:
  Joining() : gameBot(clock) {
    UseServers({"one.test"});
    // The stored key "s3cret" is what each JOIN line carries after the channel name.
    TKeyStore(TSettingsStore(root / "config")).WriteChannel("#bay", "s3cret");
    session->Bot = &gameBot;
    session->MainTimer.Tick();
    conn->Accept();
    Line(":irc.test 001 Bot-off :Welcome");
    // Drops whatever registration and the welcome queued, so the tests start from an empty queue.
    session->Queue.clear();
  }
  void Line(const std::string &line) { session->TCLineReceived(line); }
  // One tick of the bot's rejoin timer; the JOIN lines it queued.
  Lines JoinTick() {
    session->Timers[0]->Tick();
    Lines joins;
    for (const std::string &line : session->Queue.Lines())
      if (line.rfind("Join ", 0) == 0) joins.push_back(line);
    // Clearing here means each call reports only the joins of its own tick.
    session->Queue.clear();
    return joins;
  }
  TMektraBot gameBot;
};

TEST_F(Joining, JoinsWithTheKeyOnlyWhileOutOfTheChannel) {
  EXPECT_EQ(JoinTick(), Lines{"Join #bay s3cret"});
  Line(":Bot-off!b@h JOIN :#bay");
  EXPECT_TRUE(JoinTick().empty());
  // Someone else leaving changes nothing.
  Line(":Al!a@h PART #bay :bye");
  // A kick of another nick, like the part before it, leaves the bot's own channel state alone.
  Line(":Op!o@h KICK #bay Al :out");
  EXPECT_TRUE(JoinTick().empty());
  Line(":Op!o@h KICK #bay Bot-off :out");
  EXPECT_EQ(LogLines("!Error").back(), "Kicked from #bay by Op (out), next try in 60 s : NOW");
  EXPECT_TRUE(JoinTick().empty());
  clock.Advance(60000);
  EXPECT_EQ(JoinTick(), Lines{"Join #bay s3cret"});
  Line(":Bot-off!b@h JOIN #bay");
  // Joining and leaving by PART is no refusal: the very next tick asks to join again without
  // waiting.
  Line(":Bot-off!b@h PART #bay");
  EXPECT_EQ(JoinTick(), Lines{"Join #bay s3cret"});
  // A new connection is in no channel.
  Line(":Bot-off!b@h JOIN #bay");
  // Dropping the connection and connecting again forgets every channel the bot was in.
  conn->connected = false;
  conn->OnDisconnect();
  session->MainTimer.Tick();
  conn->Accept();
  EXPECT_EQ(JoinTick(), Lines{"Join #bay s3cret"});
}

TEST_F(Joining, ARefusedJoinWaitsInsteadOfRepeatingEveryTick) {
  const std::pair<const char *, const char *> refusals[] = {
      {"474", "Cannot join channel (+b)"},
      {"475", "Cannot join channel (+k)"},
      {"473", "Cannot join channel (+i)"},
      {"471", "Cannot join channel (+l)"},
  };
  // The four refusal numerics share one growing wait for the channel: 60, 120, 240 and then 480 s.
  std::int64_t wait = 60000;
  for (const auto &[numeric, reason] : refusals) {
    SCOPED_TRACE(numeric);
    ASSERT_EQ(JoinTick(), Lines{"Join #bay s3cret"});
    Line(std::string(":irc.test ") + numeric + " Bot-off #bay :" + reason);
    EXPECT_EQ(LogLines("!Error").back(), std::string("Cannot join #bay (") + numeric + " " + reason +
                                             "), next try in " + std::to_string(wait / 1000) + " s : NOW");
    // One second short of the wait nothing is queued, and the last second makes the join due.
    clock.Advance(wait - 1000);
    EXPECT_TRUE(JoinTick().empty());
    clock.Advance(1000);
    wait *= 2;
  }
  // In at last, for a while: the next refusal starts from the first wait again.
  ASSERT_EQ(JoinTick(), Lines{"Join #bay s3cret"});
  Line(":Bot-off!b@h JOIN :#bay");
  // A minute inside resets the wait, so the 474 below logs 60 s again.
  clock.Advance(60000);
  Line(":Bot-off!b@h PART #bay");
  ASSERT_EQ(JoinTick(), Lines{"Join #bay s3cret"});
  Line(":irc.test 474 Bot-off #bay :Cannot join channel (+b)");
  EXPECT_EQ(LogLines("!Error").back(), "Cannot join #bay (474 Cannot join channel (+b)), next try in 60 s : NOW");
}

TEST_F(Joining, OtherRefusalsAndKicksWaitTheSameWay) {
  const std::pair<const char *, const char *> refusals[] = {
      {"477", "Cannot join channel (+r) - you need to be identified with services"},
      {"437", "Nick/channel is temporarily unavailable"},
      {"405", "You have joined too many channels"},
  };
  // The three numerics take 60, 120 and 240 s, and the kicks that follow continue at 480 and 960 s
  // because they come with no time spent inside.
  std::int64_t wait = 60000;
  for (const auto &[numeric, reason] : refusals) {
    SCOPED_TRACE(numeric);
    ASSERT_EQ(JoinTick(), Lines{"Join #bay s3cret"});
    Line(std::string(":irc.test ") + numeric + " Bot-off #bay :" + reason);
    EXPECT_EQ(LogLines("!Error").back(), std::string("Cannot join #bay (") + numeric + " " + reason +
                                             "), next try in " + std::to_string(wait / 1000) + " s : NOW");
    clock.Advance(wait - 1000);
    EXPECT_TRUE(JoinTick().empty());
    clock.Advance(1000);
    wait *= 2;
  }
  // Kicked again as soon as it is in: the waits go on growing.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(JoinTick(), Lines{"Join #bay s3cret"});
    Line(":Bot-off!b@h JOIN :#bay");
    Line(":Op!o@h KICK #bay Bot-off :no bots");
    EXPECT_EQ(LogLines("!Error").back(),
              "Kicked from #bay by Op (no bots), next try in " + std::to_string(wait / 1000) + " s : NOW");
    clock.Advance(wait - 1000);
    EXPECT_TRUE(JoinTick().empty());
    clock.Advance(1000);
    wait *= 2;
  }
  // Inside the channel a 477 is about speaking there.
  ASSERT_EQ(JoinTick(), Lines{"Join #bay s3cret"});
  Line(":Bot-off!b@h JOIN :#bay");
  // The error count is taken first, as a 477 received while inside the channel must add no log
  // line.
  const std::size_t errors = LogLines("!Error").size();
  Line(":irc.test 477 Bot-off #bay :You need to be identified to speak");
  EXPECT_EQ(LogLines("!Error").size(), errors);
}

}  // namespace
}  // namespace tumbler::testing
