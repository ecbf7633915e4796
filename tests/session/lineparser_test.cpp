/*
 * Checks how a received line is cut into tags, prefix, command and parameters, how the parameters
 * split into words, and how the session turns each line into one bot event and one log line. The
 * split tests run the free functions over tables. The fixture tests feed lines straight to
 * TCLineReceived, then read the recording bot's events, the send queue and the log files.
 */
#include <gtest/gtest.h>

#include "session/ircline.h"
#include "support/sessionfixture.h"

namespace tumbler::testing {
namespace {

using Lines = std::vector<std::string>;

// A word with no space after it is never taken as prefix or command: all of it goes to params, and
// ":nospace" keeps only "nospace".
TEST(SplitIrcLine, TakesPrefixCommandAndParameters) {
  struct Case {
    const char *line, *prefix, *command, *params;
  } cases[] = {
      {":n!u@h PRIVMSG #c :hi", "n!u@h", "PRIVMSG", "#c :hi"},
      {"PING :srv", "", "PING", ":srv"},
      {":srv   001   me :Welcome", "srv", "001", "me :Welcome"},
      {":nospace", "", "", "nospace"},  // no space after the prefix: it stays whole
      {"PING", "", "", "PING"},         // no space after the command
      {"", "", "", ""},
  };
  for (const auto &c : cases) {
    const TIrcLine l = SplitIrcLine(c.line);
    EXPECT_EQ(l.prefix, c.prefix) << c.line;
    EXPECT_EQ(l.command, c.command) << c.line;
    EXPECT_EQ(l.params, c.params) << c.line;
  }
}

// Tags run from a leading '@' to the first space, and the run of spaces after them is skipped. An
// '@' later in the line is plain text.
TEST(SplitIrcLine, TagsComeOffAndTheRestSplitsAsWithout) {
  struct Case {
    const char *line, *tags, *prefix, *command, *params;
  } cases[] = {
      {"@account=kiv;bot :n!u@h PRIVMSG #c :hi", "account=kiv;bot", "n!u@h", "PRIVMSG", "#c :hi"},
      {"@time=x   PING :srv", "time=x", "", "PING", ":srv"},
      {"@a=b", "a=b", "", "", ""},
      {":n!u@h PRIVMSG #c :@not a tag", "", "n!u@h", "PRIVMSG", "#c :@not a tag"},
  };
  for (const auto &c : cases) {
    const TIrcLine l = SplitIrcLine(c.line);
    EXPECT_EQ(l.tags, c.tags) << c.line;
    EXPECT_EQ(l.prefix, c.prefix) << c.line;
    EXPECT_EQ(l.command, c.command) << c.line;
    EXPECT_EQ(l.params, c.params) << c.line;
  }
}

// Runs of spaces separate words. A word starting with ':' begins the trailing word, which drops
// that colon and keeps the rest as it stands.
TEST(SplitIrcParams, SplitsWordsAndKeepsTheTrailingOneWhole) {
  struct Case {
    const char *params;
    Lines words;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"me", {"me"}},
      {"me #c", {"me", "#c"}},
      {"me   #c  ", {"me", "#c"}},  // runs of spaces are one separator
      {"* LS :sasl multi-prefix", {"*", "LS", "sasl multi-prefix"}},
      {"me :", {"me", ""}},  // an empty trailing word still counts
      {":only trailing", {"only trailing"}},
      {"me :a :b  c ", {"me", "a :b  c "}},  // the trailing word keeps its spaces and colons
      {"a:b c", {"a:b", "c"}},              // ':' inside a word does not start the trailing one
  };
  for (const auto &c : cases) EXPECT_EQ(SplitIrcParams(c.params), c.words) << '"' << c.params << '"';
}

class LineParser : public SessionFixture {};

// Each received line raises exactly one event and writes its log line.
TEST_F(LineParser, DispatchesEachCommandToItsEvent) {
  // Each case gives the line, the single event expected with its arguments joined by '|', the log
  // file it goes to and that file's last line. The numeric "001" reaches OnMessage as 1, and
  // lower-case "ping" is not a PING.
  struct Case {
    std::string line, event, logTarget, logLine;
  } cases[] = {
      {":srv PING :srv", "OnServerPing(srv|:srv)", "!KivBot", "Server PING :srv"},
      {"PING :srv", "OnServerPing(|:srv)", "!KivBot", "Server PING :srv"},
      {":irc.x ERROR :Closing link", "OnError(irc.x|Closing link)", "!Error",
       "ERROR irc.x :Closing link : NOW"},
      {":n!u@h INVITE me :#games", "OnInvite(n!u@h|#games)", "n!u@h", "Invite - #games"},
      {":srv NOTICE me :hello there", "OnNotice(srv|me|hello there)", "me",
       "Notice - srv - hello there"},
      {":srv NOTICE me :\x01VERSION x 1.0\x01", "OnCTCPReply(srv|me|VERSION x 1.0)", "me",
       "CTCP Reply - srv - VERSION x 1.0"},
      {":srv NOTICE me :\x01VERSION x 1.0", "OnCTCPReply(srv|me|VERSION x 1.0)", "me",
       "CTCP Reply - srv - VERSION x 1.0"},
      {":n!u@h JOIN :#c", "OnJoin(n!u@h|#c)", "#c", "JOIN - n!u@h"},
      // A part message stays in the channel text, and so in the log target.
      {":n!u@h PART #c :gone home", "OnPart(n!u@h|#c :gone home)", "#c :gone home",
       "PART - n!u@h"},
      {":n!u@h PART :#c", "OnPart(n!u@h|#c)", "#c", "PART - n!u@h"},
      {":srv 001 me :Welcome", "OnMessage(srv|1|me :Welcome)", "!KivBot", "srv - 001 - me :Welcome"},
      {":op KICK #c victim :bye now", "OnKick(op|#c|victim|bye now)", "#c",
       "KICK - op to victim bye now"},
      {":op MODE #c +o nick", "OnMode(op|#c|+o|nick)", "#c", "MODE - op nick +o"},
      {":me MODE me :+i", "OnMode(me|me||:+i)", "me", "MODE - me :+i "},
      {":n!u@h QUIT :Read error", "OnQuit(n!u@h|Read error)", "!KivBot", "Quit Read error"},
      {":srv ping :x", "OnRaw(srv|ping|:x)", "!KivBot", "RAW - ping - srv - :x"},
      {"PING", "OnRaw(||PING)", "!KivBot", "RAW -  -  - PING"},
  };
  // The events are cleared for each case. ASSERT ends the whole test before back() could read an
  // empty log.
  for (const auto &c : cases) {
    bot.events.clear();
    session->TCLineReceived(c.line);
    EXPECT_EQ(bot.events, Lines{c.event}) << c.line;
    const Lines log = LogLines(c.logTarget);
    ASSERT_FALSE(log.empty()) << c.line;
    EXPECT_EQ(log.back(), c.logLine) << c.line;
  }
}

TEST_F(LineParser, PingIsAnsweredBeforeTheBotSeesIt) {
  // A bot made with true also answers a PING, and the order in the queue shows the session's PONG
  // is queued first.
  TRecordingBot replying(true);
  session->Bot = &replying;
  session->TCLineReceived(":srv PING :srv");
  // Once by the session, once by the bot's default.
  EXPECT_EQ(QueueLines(), (Lines{"PONG :srv", "PONG :srv"}));
}

// The NOTICE goes to the prefix up to '!', or to the whole prefix. It names the activation phrase
// while inactive and the passive phrase once Active.
TEST_F(LineParser, JoinQueuesTheHintForTheCurrentState) {
  session->ActivationPhrase = "Uvl Ap";
  session->PassivePhrase = "Zba Mke";
  session->TCLineReceived(":n!u@h JOIN :#c");
  session->Active = true;
  session->TCLineReceived(":solo JOIN #c");
  EXPECT_EQ(QueueLines(),
            (Lines{"NOTICE n :Kiv's Tumbler, Please type \"Uvl Ap\" to activate me.",
                   "NOTICE solo :Kiv's Tumbler, Please type \"Zba Mke\" to de-activate me."}));
}

// The throw comes after the log line is written and before any event reaches the bot.
TEST_F(LineParser, BadNumericIsAbandonedAfterItsLogLine) {
  EXPECT_THROW(session->TCLineReceived(":srv 4x me :hm"), std::exception);
  EXPECT_TRUE(bot.events.empty());
  EXPECT_EQ(LogLines("!KivBot").back(), "srv - 4x - me :hm");
}

// Both lines are still handled with logging broken. Stderr is captured so the log failure's
// messages stay out of the test output.
TEST_F(LineParser, FailingLogDoesNotAbandonTheLine) {
  // A log folder that cannot exist: a file stands where the folder should be.
  std::ofstream(root / "blocker") << "x";
  Key().WriteString("LogDir", (root / "blocker").string());
  ::testing::internal::CaptureStderr();
  session->TCLineReceived(":srv NOTICE me :hi");
  session->TCLineReceived("PING :srv");
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(QueueLines(), Lines{"PONG :srv"});
  EXPECT_FALSE(bot.events.empty());
}

// These bytes are not valid UTF-8, yet they reach the event unchanged.
TEST_F(LineParser, BytesPassThroughUntouched) {
  const std::string latin1 = "J\xf6rg!u@h\xe9";
  session->TCLineReceived(":" + latin1 + " QUIT :tsch\xfc\xdf");
  EXPECT_EQ(bot.events, Lines{"OnQuit(" + latin1 + "|tsch\xfc\xdf)"});
}

}  // namespace
}  // namespace tumbler::testing
