/*
 * Checks the raw lines the IRC wrapper queues and the per-target log lines it writes, on a session
 * whose connection is already registered. Each test changes settings through the fixture's key
 * before calling Say or Notice, and the line length and log folder are read at that call. The
 * later tests cover the base bot's default replies to joins, invites and CTCP requests, and its
 * leave command.
 */
#include <gtest/gtest.h>

#include "irc/tirc.h"
#include "irc/tircbot.h"
#include "support/sessionfixture.h"

namespace tumbler::testing {
namespace {

using Lines = std::vector<std::string>;

class Tirc : public SessionFixture {
 protected:
  Tirc() {
    // A registered connection: JOINs are only taken while one is up.
    session->Queue.ConnectionOpened();
    session->Queue.Welcomed();
  }
  TIRC &irc() { return *session->IRC; }
};

// The prefix "PRIVMSG #mechbay_4 :" is 20 characters, so with CharNumber 250 each chunk holds 230:
// 500 characters leave as 230, 230 and 40.
TEST_F(Tirc, SayCutsAtExactCharacterCounts) {
  std::string text;
  for (int i = 0; i < 500; ++i) text += static_cast<char>('a' + i % 26);
  irc().Say("#mechbay_4", text);
  const Lines q = QueueLines();
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0], "PRIVMSG #mechbay_4 :" + text.substr(0, 230));
  EXPECT_EQ(q[1], "PRIVMSG #mechbay_4 :" + text.substr(230, 230));
  EXPECT_EQ(q[2], "PRIVMSG #mechbay_4 :" + text.substr(460));
  EXPECT_EQ(q[0].size(), 250u);
  EXPECT_EQ(LogLines("#mechbay_4"),
            (Lines{"SELF -> " + text.substr(0, 230), "SELF -> " + text.substr(230, 230),
                   "SELF -> " + text.substr(460)}));

  session->Queue.clear();
  irc().Notice("#mechbay_4", text);
  // 249, because the notice's chunks stay at 230 characters while NOTICE is one letter shorter
  // than PRIVMSG.
  EXPECT_EQ(session->Queue.front().size(), 249u);
  EXPECT_EQ(LogLines("#mechbay_4").back(), "SELF Notice -> " + text.substr(460));
}

TEST_F(Tirc, ChunkTooShortToProgressSendsTheTextWhole) {
  // The 20-character prefix alone passes 12, so no chunk can hold any text and the whole text goes
  // out in one line.
  Key().WriteInteger("CharNumber", 12);
  irc().Say("#mechbay_4", "ROLL result");
  EXPECT_EQ(QueueLines(), Lines{"PRIVMSG #mechbay_4 :ROLL result"});
}

TEST_F(Tirc, EmptyTextSendsAndLogsNothing) {
  // Empty text queues no line and writes no log entry.
  irc().Say("#c", "");
  irc().Notice("#c", "");
  EXPECT_TRUE(QueueLines().empty());
  EXPECT_TRUE(LogLines("#c").empty());
}

TEST_F(Tirc, OneLineOperations) {
  irc().CtcpReply("nick", std::string(600, 'v'));
  irc().JoinChannel("#mechbay_4", "");
  irc().PartChannel("#c");
  irc().Quit("Kiv's Tumbler V. 2.7");
  irc().ChangeNick("RX-2207");
  irc().SendRaw("PONG :srv");
  // In the order they leave: PONG, protocol lines, QUIT, then replies.
  EXPECT_EQ(QueueLines(), (Lines{"PONG :srv", "Join #mechbay_4 ", "PART #c", "NICK RX-2207",
                                 "QUIT :Kiv's Tumbler V. 2.7",
                                 "NOTICE nick :\x01" + std::string(600, 'v') + "\x01"}));
  // The bot's own log follows call order while the queue reorders, and the join and the CTCP reply
  // are not logged here; the reply goes to the nick's log.
  EXPECT_EQ(LogLines("!KivBot"),
            (Lines{"PART #c", "QUIT Kiv's Tumbler V. 2.7", "NICK RX-2207", "PONG :srv"}));
  EXPECT_EQ(LogLines("nick"), Lines{"SELF CTCP Reply-> " + std::string(600, 'v')});
}

TEST_F(Tirc, FailingLogStillQueuesEveryPiece) {
  // A regular file stands where LogDir names a folder, so every log write fails; stderr is
  // captured to keep the run quiet.
  std::ofstream(root / "blocker") << "x";
  Key().WriteString("LogDir", (root / "blocker").string());
  ::testing::internal::CaptureStderr();
  irc().Say("#c", std::string(500, 'x'));
  ::testing::internal::GetCapturedStderr();
  // For "#c" the prefix is 12 characters, so 500 characters leave as 238, 238 and 24: all three
  // must be queued despite the failed log.
  EXPECT_EQ(session->Queue.size(), 3u);
}

// A hand-edited key without CharNumber takes the dialog's 250, as the
// connection does, instead of abandoning every reply.
TEST_F(Tirc, MissingCharNumberTakesTheDefault) {
  Key().DeleteValue("CharNumber");
  irc().Say("#c", std::string(300, 'x'));
  ASSERT_EQ(QueueLines().size(), 2u);
  // "PRIVMSG #c :" is 12 characters, so the default 250 leaves 238 for text and 300 characters
  // need two lines.
  EXPECT_EQ(QueueLines()[0], "PRIVMSG #c :" + std::string(250 - 12, 'x'));
}

TEST_F(Tirc, StartTimerTakesOnlyTimersInRange) {
  // Indices 0 and 9 are out of range and change no timer; index 1 maps to Timers[0].
  irc().StartTimer(0, 1000);
  irc().StartTimer(9, 1000);
  for (const auto &t : session->Timers) EXPECT_FALSE(t->Enabled());
  irc().StartTimer(1, 10000);
  EXPECT_TRUE(session->Timers[0]->Enabled());
  EXPECT_EQ(session->Timers[0]->Interval(), 10000);
}

TEST_F(Tirc, BaseBotDefaults) {
  TIRCBot base(clock);
  base.OnJoin(irc(), "n!u@h", "#c");
  base.OnJoin(irc(), "server.name", "#c");
  base.OnInvite(irc(), "n!u@h", "#games");
  base.OnCTCPVersion(irc(), "n!u@h", "#c");
  base.OnCTCPTime(irc(), "n!u@h", "n");
  base.OnCTCPPing(irc(), "n!u@h", "n", "123");
  base.OnCTCP(irc(), "n!u@h", "n", "SOUND ");
  base.OnCTCPUserinfo(irc(), "n", "n");
  base.OnCTCPClientinfo(irc(), "n", "n");
  // Replies go to the nick taken from "n!u@h", while a prefix without '!' is greeted whole; the
  // invite's join leaves first, as protocol lines come before replies.
  EXPECT_EQ(QueueLines(),
            (Lines{"Join #games ", "NOTICE n :Welcome n. Kiv's Tumbler v. 2.7",
                   "NOTICE server.name :Welcome server.name. Kiv's Tumbler v. 2.7", "NOTICE #c :\x01VERSION Tumbler:2.7:Win32\x01",
                   "NOTICE n :\x01TIME :NOW\x01", "NOTICE n :\x01PING 123\x01",
                   "NOTICE n :\x01" "ERRMSG SOUND : Not understood\x01",
                   "NOTICE n :\x01USERINFO :This is a bot... no user! This bot was built useing "
                   "the KivBot framework\x01",
                   "NOTICE n :\x01Sorry... no help! but the basic commands should work!\x01"}));
}

TEST_F(Tirc, LeaveOnlyAtTheVeryStart) {
  // The owner mask lets sender "n" use leave.
  Key().WriteString("Owners", "n!*@*");
  TIRCBot base(clock);
  for (const char *text : {"leave #games", "LEAVE", "Leaves now", "please leave #c"})
    base.OnText(irc(), "n", "#c", text);
  // Leave is matched case-insensitively only at the start, and whatever follows those five letters
  // goes after PART unchanged, so "Leaves now" parts "s now" and the last text does nothing.
  EXPECT_EQ(QueueLines(), (Lines{"PART  #games", "PART ", "PART s now"}));
}

}  // namespace
}  // namespace tumbler::testing
