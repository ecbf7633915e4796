#include <gtest/gtest.h>

#include <algorithm>

#include "game/keystore.h"
#include "game/mektrabot.h"
#include "irc/random.h"
#include "support/sessionfixture.h"

namespace tumbler::testing {
namespace {

using Lines = std::vector<std::string>;

// A registered session running the game bot, its queue on a clock the test
// moves by hand.
class FairQueue : public SessionFixture {
 protected:
  FairQueue() {
    Key().WriteInteger("Server", 0);
    Key().WriteInteger("Servers", 0);
    Key().WriteString("servers0", "irc.one.test");
    Key().WriteInteger("Delay", 200);
    session->Queue.SetTimeSource([this] { return nowMs; });
    session->Bot = &game;
    session->Active = true;
    Random().SetSeed(1);
    session->MainTimer.Tick();
    conn->Accept();
    Say(":srv 001 Bot-off :Welcome");
    Ticks(3);  // the registration
    conn->written.clear();
  }

  void Say(const std::string &line) { session->TCLineReceived(line); }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) session->MainTimer.Tick();
  }

  std::int64_t nowMs = 1'000'000;
  TMektraBot game{clock};
};

TEST_F(FairQueue, RequestersTakeTurnsOldestFirst) {
  const struct {
    Lines commands;
    Lines order;
  } cases[] = {
      {{":al!al@h PRIVMSG Bot :ROLL 3*d6", ":bo!bo@h PRIVMSG Bot :ROLL 2*d6"},
       {"al", "bo", "al", "bo", "al"}},
      {{":al!al@h PRIVMSG Bot :ROLL 3*d6", ":bo!bo@h PRIVMSG Bot :ROLL 1*d6",
        ":cy!cy@h PRIVMSG Bot :ROLL 2*d6"},
       {"al", "bo", "cy", "al", "cy", "al"}},
      // A second command joins the requester's own lane, not the end of the line.
      {{":al!al@h PRIVMSG Bot :ROLL 2*d6", ":bo!bo@h PRIVMSG Bot :ROLL 1*d6",
        ":AL!al@h PRIVMSG Bot :ROLL 1*d6"},
       {"al", "bo", "al", "AL"}},
  };
  for (const auto &c : cases) {
    conn->written.clear();
    for (const std::string &command : c.commands) Say(command);
    Ticks(static_cast<int>(c.order.size()) + 1);
    EXPECT_EQ(conn->Addressees(), c.order) << c.commands.front();
    EXPECT_TRUE(session->Queue.empty());
  }
}

TEST_F(FairQueue, APongOvertakesEveryWaitingReply) {
  for (const char *nick : {"al", "bo", "cy"}) Say(std::string(":") + nick + "!" + nick + "@h PRIVMSG #c :ROLL 20*d6");
  EXPECT_EQ(session->Queue.size(), 60u);
  Ticks(1);
  Say("PING :srv");
  Ticks(1);
  ASSERT_EQ(conn->written.size(), 2u);
  EXPECT_EQ(conn->written[1], "PONG :srv");
}

TEST_F(FairQueue, AFullLaneRefusesTheNextCommandWithOneNoticeAMinute) {
  Say(":al!al@h PRIVMSG #c :ROLL 20*d6");
  Say(":al!al@h PRIVMSG #c :ROLL 5*d6");  // refused, told
  Say(":al!al@h PRIVMSG #c :\x01VERSION\x01");  // refused, not told again
  const Lines lines = QueueLines();
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines.front(), "NOTICE al :" + std::string(TfrmMain::kRefusalText));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string &l) { return l.starts_with("PRIVMSG"); }),
            20);
  EXPECT_EQ(LogLines("#c").back(), "al - \x01VERSION\x01");

  // A minute on, a refusal is told again; others are served meanwhile.
  nowMs += TQueue::kRefusalNoticeMs;
  Say(":al!al@h PRIVMSG #c :ROLL");
  Say(":bo!bo@h PRIVMSG #c :ROLL");
  EXPECT_EQ(session->Queue.size(), 23u);
  EXPECT_EQ(session->Queue.Waiting("al@h"), 22u);  // two notices now
  EXPECT_EQ(session->Queue.Waiting("bo@h"), 1u);

  // Below the limit again, a command runs.
  Ticks(4);  // al, bo, al, al
  Say(":al!al@h PRIVMSG #c :ROLL");
  EXPECT_EQ(session->Queue.Waiting("al@h"), 20u);
}

TEST_F(FairQueue, LinesOlderThanTenMinutesAreDroppedAndCounted) {
  Say(":al!al@h PRIVMSG #c :ROLL 3*d6");
  nowMs += TQueue::kMaxWaitMs - 1;
  Say(":bo!bo@h PRIVMSG #c :ROLL");
  nowMs += 2;
  Ticks(2);
  EXPECT_EQ(conn->Addressees(), Lines{"#c"});
  EXPECT_EQ(conn->written.front().rfind("PRIVMSG #c :bo has rolled", 0), 0u) << conn->written.front();
  EXPECT_EQ(LogLines("!KivBot").back(), "Dropped 3 lines that waited more than 10 minutes : NOW");
}

TEST_F(FairQueue, ALineTheSocketRefusesStaysAtTheHead) {
  Say(":al!al@h PRIVMSG #c :ROLL 2*d6");
  const Lines waiting = QueueLines();
  conn->refuses = true;
  Ticks(3);
  EXPECT_EQ(QueueLines(), waiting);
  conn->refuses = false;
  Ticks(2);
  EXPECT_EQ(conn->written, waiting);
}

TEST_F(FairQueue, OneReceivedLineQueuesAtMostSixtyLines) {
  std::string ctcp;
  for (int i = 0; i < 100; ++i) ctcp += "\x01VERSION\x01";
  const struct {
    std::string text;
    std::size_t queued;
  } cases[] = {
      {ctcp, 60},
      {std::string(245, '\x01'), 60},
      // Long replies to a long channel name: hundreds of chunks.
      {"ROLL 20*100d2147483647", 60},
      {"ROLL 2*100d2147483647", 42},
  };
  const std::string channel = "#" + std::string(238, 'c');
  for (const auto &c : cases) {
    session->Queue.clear();
    Say(":ev!u@h PRIVMSG " + channel + " :" + c.text);
    EXPECT_EQ(session->Queue.size(), c.queued) << c.text.substr(0, 12);
  }
  // The CTCP pieces past the allowance are not even looked at.
  session->Queue.clear();
  Say(":ev!u@h PRIVMSG " + channel + " :" + ctcp);
  const Lines log = LogLines(channel);
  EXPECT_EQ(std::count(log.begin(), log.end(), "CTCP - VERSION - ev - "), 60 + 60);
  Ticks(1);
  EXPECT_EQ(LogLines("!KivBot").back().rfind("Dropped ", 0), 0u);
  EXPECT_NE(LogLines("!KivBot").back().find(" lines over the 60 one received line may queue : NOW"),
            std::string::npos);
}

TEST_F(FairQueue, SayNeverSplitsFinerThanSixtyFourBytes) {
  const std::string text(600, 'x');
  Key().WriteBool("Log", false);  // a 480-byte target is no file name
  const struct {
    std::int32_t charNumber;
    std::size_t targetSize;
    std::size_t chunk;
  } cases[] = {
      {100, 2, 88},     // ordinary: exactly CharNumber long
      {250, 10, 230},
      {250, 239, 64},   // a long target: the line grows past CharNumber
      {1, 2, 64},       // the smallest CharNumber
      {0, 2, 238},      // not usable: the default 250, as the session says
      {250, 480, 20},   // never past the protocol's 510 bytes
  };
  for (const auto &c : cases) {
    Key().WriteInteger("CharNumber", c.charNumber);
    session->Queue.clear();
    const std::string target = "#" + std::string(c.targetSize - 1, 't');
    session->IRC->Say(target, text);
    const Lines lines = QueueLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().size() - (target.size() + 10), c.chunk) << c.charNumber << " " << c.targetSize;
    std::string joined;
    for (const std::string &line : lines) {
      EXPECT_LE(line.size(), 510u);
      joined += line.substr(target.size() + 10);
    }
    EXPECT_EQ(joined, text);
  }
}

// A hand-edited length that is no number cuts lines at the default, as the
// session's notice says, and never stops the bot answering.
TEST_F(FairQueue, AnUnusableCharNumberCutsAtTheDefault) {
  const std::string text(600, 'x');
  for (const auto write : {+[](TSettingsKey &k) { k.WriteBool("CharNumber", true); },
                           +[](TSettingsKey &k) { k.WriteString("CharNumber", "wide"); }}) {
    TSettingsKey key = Key();
    write(key);
    session->Queue.clear();
    ASSERT_NO_THROW(session->IRC->Say("#c", text));
    const Lines lines = QueueLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().size(), 250u);
  }
}

// No text from a key, a phrase or the chat may end a line early and start a
// command of its own.
TEST_F(FairQueue, NoLineCarriesCrLfOrNul) {
  TKeyStore(session->Settings()).AddKey("v", {"x\ry\rQUIT :ab"});
  session->Active = false;
  session->ActivationPhrase = "Uvl\r\nQUIT :phrase";
  Say(":jo!u@h JOIN #c");
  session->Active = true;
  Say(":al!al@h PRIVMSG #c :#v");
  Say(":al!al@h PRIVMSG #c :INIT Al\nQUIT :pwned");
  Say(std::string(":al!al@h PRIVMSG #c :\x01PING 1\rQUIT :x\x01"));
  const Lines lines = QueueLines();
  ASSERT_GE(lines.size(), 4u);
  for (const std::string &line : lines) {
    EXPECT_EQ(line.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << line;
    EXPECT_FALSE(line.starts_with("QUIT")) << line;
  }
  EXPECT_NE(std::find(lines.begin(), lines.end(), "PRIVMSG #c :xyQUIT :ab"), lines.end());
  // And a NUL, which no stored text can hold, through the raw interface.
  session->Queue.clear();
  session->IRC->SendRaw(std::string("PRIVMSG #c :a\0b\r\nQUIT :x", 24));
  EXPECT_EQ(QueueLines(), Lines{"PRIVMSG #c :abQUIT :x"});
}

}  // namespace
}  // namespace tumbler::testing

namespace tumbler::testing {
namespace {

// One person under ten nicks queues no more than under one: the other
// player's answer is the second line again.
TEST_F(FairQueue, ANewNickBuysNoNewTurn) {
  const struct {
    const char *what;
    std::string flooder;  // the tags and prefix before each nick's "!"
    std::string userHost;
  } cases[] = {
      {"by user@host", "", "!u@flood.example"},
      {"by account, whatever the host", "@account=flood ", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    session->Queue.clear();
    conn->written.clear();
    nowMs += TQueue::kRefusalNoticeMs;
    for (int i = 0; i < 10; ++i) {
      const std::string nick = "f" + std::to_string(i);
      const std::string from = c.userHost.empty() ? "!x" + std::to_string(i) + "@h" + std::to_string(i) : c.userHost;
      Say(c.flooder + ":" + nick + from + " PRIVMSG #c :ROLL 20*d6");
    }
    EXPECT_LE(session->Queue.size(), 21u);
    Say(":bo!bo@elsewhere PRIVMSG #c :ROLL");
    Ticks(2);
    ASSERT_EQ(conn->written.size(), 2u);
    EXPECT_EQ(conn->written[1].rfind("PRIVMSG #c :bo has rolled", 0), 0u) << conn->written[1];
  }
}

}  // namespace
}  // namespace tumbler::testing
