/*
 * Feeds raw PRIVMSG lines to a SessionFixture session through TCLineReceived and checks four
 * results: the Active flag, the lines queued to send, the events the recording bot receives, and
 * the per-target logs. Tests that need other phrases overwrite the fixture's settings through
 * Key() before sending a line. Each TEST_F builds a new fixture, so Active starts at its default
 * of false in every test.
 */
#include <gtest/gtest.h>

#include "support/sessionfixture.h"

namespace tumbler::testing {
namespace {

using Lines = std::vector<std::string>;

class PrivMsg : public SessionFixture {};

// A channel line that begins with the activation phrase sets Active and logs who did it under the
// channel name. It also queues a NICK to the active nick, and the same text is still passed to the
// bot as OnText with the channel as reply target.
TEST_F(PrivMsg, ActivationPhraseSwitchesOnAndIsHandedOn) {
  session->TCLineReceived(":n!u@h PRIVMSG #c :uvl ap please");
  EXPECT_TRUE(session->Active);
  EXPECT_EQ(LogLines("!KivBot"), (Lines{"Activated by #c : NOW", "NICK RX-2207"}));
  EXPECT_EQ(QueueLines(), Lines{"NICK RX-2207"});
  EXPECT_EQ(bot.events, Lines{"OnText(n!u@h|#c|uvl ap please)"});
  EXPECT_EQ(LogLines("#c").back(), "n - uvl ap please");
}

// When the passive phrase arrives privately, the deactivation is credited to the sender nick, not
// the target. The text is logged under the sender, and no event reaches the bot.
TEST_F(PrivMsg, PassivePhraseSwitchesOffPrivately) {
  session->Active = true;
  session->TCLineReceived(":n!u@h PRIVMSG Bot-off :ZBA MKE");
  EXPECT_FALSE(session->Active);
  EXPECT_EQ(LogLines("!KivBot"), (Lines{"Deactivated by n : NOW", "NICK Bot-off"}));
  EXPECT_EQ(QueueLines(), Lines{"NICK Bot-off"});
  EXPECT_EQ(LogLines("n").back(), "n - ZBA MKE");
  EXPECT_TRUE(bot.events.empty());
}

// With the activation phrase shortened to "Zba", one text begins with both phrases. The queue
// shows the passive NICK first and the active NICK second, so both switches run in that order and
// the session ends active.
TEST_F(PrivMsg, PhraseThatStartsWithTheOtherSwitchesTwice) {
  Key().WriteString("ActivationPhrase", "Zba");
  session->TCLineReceived(":n PRIVMSG #c :Zba Mke");
  EXPECT_TRUE(session->Active);
  EXPECT_EQ(QueueLines(), (Lines{"NICK Bot-off", "NICK RX-2207"}));
}

// Every text begins with an empty string, so a plain prefix test would always fire; an empty
// phrase is expected to switch nothing and queue nothing.
TEST_F(PrivMsg, EmptyPhrasesNeverMatch) {
  Key().WriteString("ActivationPhrase", "");
  Key().WriteString("PassivePhrase", "");
  session->TCLineReceived(":n PRIVMSG #c :anything");
  EXPECT_FALSE(session->Active);
  EXPECT_TRUE(QueueLines().empty());
}

// While passive, plain channel text is still logged but is not handed to the bot.
TEST_F(PrivMsg, PassiveBotIsNotToldPlainText) {
  session->TCLineReceived(":n!u@h PRIVMSG #c :ROLL 2d6");
  EXPECT_TRUE(bot.events.empty());
  EXPECT_EQ(LogLines("#c").back(), "n - ROLL 2d6");
}

// Private CTCP cases, showing that command matching is case-sensitive ("version" falls to the
// generic OnCTCP, with a trailing space for the empty argument). A missing closing \x01 still ends
// the piece, adjacent pieces each raise their own event, and only the last piece's log line is
// checked.
TEST_F(PrivMsg, CtcpPiecesReachTheirEvents) {
  struct Case {
    std::string text;
    Lines events;
    std::string log;
  } cases[] = {
      {"\x01VERSION\x01", {"OnCTCPVersion(n!u@h|n)"}, "CTCP - VERSION - n - "},
      {"\x01PING 12345\x01", {"OnCTCPPing(n!u@h|n|12345)"}, "CTCP - PING - n - 12345"},
      {"\x01SOUND\x01", {"OnCTCP(n!u@h|n|SOUND )"}, "CTCP - SOUND - n - "},
      {"\x01version\x01", {"OnCTCP(n!u@h|n|version )"}, "CTCP - version - n - "},
      {"\x01TIME", {"OnCTCPTime(n!u@h|n)"}, "CTCP - TIME - n - "},
      {"\x01" "FINGER\x01\x01USERINFO\x01\x01" "CLIENTINFO\x01",
       {"OnCTCPFinger(n!u@h|n)", "OnCTCPUserinfo(n!u@h|n)", "OnCTCPClientinfo(n!u@h|n)"},
       "CTCP - CLIENTINFO - n - "},
      {"hello \x01" "ACTION waves\x01", {"OnText(n!u@h|n|hello )", "OnAction(n!u@h|n|waves)"},
       "CTCP - ACTION - n - waves"},
  };
  for (const auto &c : cases) {
    // Events are cleared so each case is compared alone; the log is not cleared, so back() reads
    // the line that case wrote.
    bot.events.clear();
    session->TCLineReceived(":n!u@h PRIVMSG me :" + c.text);
    EXPECT_EQ(bot.events, c.events) << c.text;
    EXPECT_EQ(LogLines("n").back(), c.log) << c.text;
  }
  // The text before a CTCP part is logged with the CTCP part.
  EXPECT_EQ(LogLines("n").rbegin()[1], "n - \x01" "ACTION waves\x01");
}

TEST_F(PrivMsg, EmptyMessagesRaiseAndLogNothing) {
  // These are an empty trailing parameter, a trailing made only of spaces and colons, and a line
  // with no text parameter at all.
  for (const char *line : {":n PRIVMSG #c :", ":n PRIVMSG #c : : :", ":n PRIVMSG #c"})
    session->TCLineReceived(line);
  EXPECT_TRUE(bot.events.empty());
  EXPECT_TRUE(LogLines("#c").empty());
  EXPECT_TRUE(LogLines("n").empty());
}

// Targets "#c", "&local" and "-odd" each stay the reply target; only the bot's own nick makes the
// sender "n" the one answered.
TEST_F(PrivMsg, ReplyTargetIsTheChannelOrTheSender) {
  session->Active = true;
  for (const char *to : {"#c", "&local", "-odd", "Bot-off"})
    session->TCLineReceived(std::string(":n!u@h PRIVMSG ") + to + " :hi");
  EXPECT_EQ(bot.events, (Lines{"OnText(n!u@h|#c|hi)", "OnText(n!u@h|&local|hi)",
                               "OnText(n!u@h|-odd|hi)", "OnText(n!u@h|n|hi)"}));
}

// With no prefix, or a prefix with an empty nick, there is no sender to answer, so even a private
// message is answered at its target; the sender field keeps whatever prefix text there was.
TEST_F(PrivMsg, WithoutASenderNickTheAnswerGoesToTheTarget) {
  session->Active = true;
  struct Case {
    const char *line;
    const char *event;
  } cases[] = {
      {"PRIVMSG Bot-off :hi", "OnText(|Bot-off|hi)"},
      {":!u@h PRIVMSG Bot-off :hi", "OnText(!u@h|Bot-off|hi)"},
      {":!u@h PRIVMSG #c :hi", "OnText(!u@h|#c|hi)"},
  };
  for (const auto &c : cases) {
    bot.events.clear();
    session->TCLineReceived(c.line);
    EXPECT_EQ(bot.events, Lines{c.event}) << c.line;
  }
}

}  // namespace
}  // namespace tumbler::testing
