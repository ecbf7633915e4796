/*
 * Checks how a substitute nick is made after a refusal, how NICKLEN is read, and how the session
 * uses both. Refusals before the welcome queue one candidate at a time. A welcome under a
 * substitute arms a regain timer that keeps asking for the wanted nick. The bot's own NICK change
 * to that nick ends the timer. The fixture tests connect to one server and clear the send queue
 * after each step.
 */
#include <gtest/gtest.h>

#include "irc/savedtext.h"
#include "irc/text.h"
#include "session/nickcandidates.h"
#include "support/sessionfixture.h"

namespace tumbler::testing {
namespace {

using Lines = std::vector<std::string>;

struct CandidateCase {
  const char *wanted;
  int attempt;
  std::size_t nickLen;
  double random;
  const char *expected;
};

TEST(NickCandidate, Table) {
  // Attempts 1 to 3 add that many underscores and cut the nick so the whole fits, so "Bot-off" in
  // 9 gives "Bot-of___". From attempt 4, three zero-padded digits of the draw replace them: 0.042
  // gives "042". With only 3 allowed, "ab" keeps one letter and two digits, "a50".
  const CandidateCase cases[] = {
      {"Bot-off", 1, 9, 0.5, "Bot-off_"},
      {"Bot-off", 2, 9, 0.5, "Bot-off__"},
      {"Bot-off", 3, 9, 0.5, "Bot-of___"},   // the suffix survives the cut
      {"Bot-off", 4, 9, 0.042, "Bot-of042"},
      {"Bot-off", 3, 30, 0.5, "Bot-off___"},
      {"Bot-off", 4, 30, 0.9999999, "Bot-off999"},
      {"Bot-off", 9, 30, 0.0, "Bot-off000"},
      {"Longnickname", 1, 9, 0.5, "Longnick_"},
      {"RX-2207", 5, 8, 0.25, "RX-22250"},
      {"ab", 4, 3, 0.5, "a50"},
      {"", 1, 9, 0.5, "_"},
  };
  for (const CandidateCase &c : cases) {
    SCOPED_TRACE(std::string(c.wanted) + " #" + std::to_string(c.attempt));
    EXPECT_EQ(NickCandidate(c.wanted, c.attempt, c.nickLen, [&] { return c.random; }), c.expected);
  }
}

// Whatever the length allowed and the draw, a candidate is a nick and not
// the one just refused.
TEST(NickCandidate, AlwaysAValidNickOtherThanTheRefusedOne) {
  const char *wanted[] = {"Bot-off", "Tumbler__", "a", "ab", "RX-2207", "_", "x___", "9lives"};
  const double draws[] = {0.0, 0.042, 0.5, 0.9999999};
  for (const char *w : wanted) {
    for (std::size_t len = 1; len <= 12; ++len) {
      for (double draw : draws) {
        std::string refused = w;
        // Each candidate becomes the refused nick for the next attempt. A chain of six must never
        // repeat its predecessor, compared case-blind, at any length from 1 to 12.
        for (int attempt = 1; attempt <= 6; ++attempt) {
          const std::string nick = NickCandidate(w, attempt, len, [&] { return draw; }, refused);
          SCOPED_TRACE(std::string(w) + " len " + std::to_string(len) + " #" + std::to_string(attempt));
          EXPECT_TRUE(IsValidNick(nick)) << nick;
          EXPECT_LE(nick.size(), len) << nick;
          EXPECT_FALSE(EqualsNoCase(nick, refused)) << nick;
          refused = nick;
        }
      }
    }
  }
}

TEST(NickCandidate, UnderscoresOfTheWantedNickDoNotGiveItBack) {
  // Adding one underscore and cutting to 9 would give "Tumbler__" back, so a letter goes instead.
  // The empty draw is never called on a first attempt.
  EXPECT_EQ(NickCandidate("Tumbler__", 1, 9, {}, "Tumbler__"), "Tumble___");
  EXPECT_EQ(NickCandidate("Tumbler__", 1, 30, {}, "Tumbler__"), "Tumbler___");
  // Every draw the same as the refused one.
  EXPECT_EQ(NickCandidate("abc", 4, 3, [] { return 0.0; }, "a00"), "a0_");
}

// Only a whole token before the trailing part, with a positive value that parses, counts. Anything
// else, an overlong number included, gives 0.
TEST(NickLenOf, ReadsOnlyAWellFormedToken) {
  const std::pair<const char *, std::size_t> cases[] = {
      {"NICKLEN=30 CHANTYPES=# :are supported by this server", 30},
      {"CHANTYPES=# PREFIX=(ov)@+ NICKLEN=16", 16},
      {"CHANTYPES=# :are supported", 0},
      {"CHANTYPES=# :NICKLEN=5 is prose", 0},
      {"NICKLEN=abc", 0},
      {"NICKLEN=", 0},
      {"NICKLEN=0", 0},
      {"NICKLEN=99999999999999999999", 0},
  };
  for (const auto &[params, expected] : cases) EXPECT_EQ(NickLenOf(params), expected) << params;
}

class TakenNick : public SessionFixture {
 protected:
  TakenNick() {
    UseServers({"one.test"});
    // The registration lines are cleared, so each test's queue holds only what its own lines
    // cause.
    session->MainTimer.Tick();
    conn->Accept();
    session->Queue.clear();
  }
  void Line(const std::string &line) { session->TCLineReceived(line); }
  std::vector<std::string> TakeQueue() {
    Lines lines = QueueLines();
    session->Queue.clear();
    return lines;
  }
};

TEST_F(TakenNick, RegistersUnderSubstitutesThenTakesTheNickBack) {
  // Each candidate leaves before the next refusal comes.
  Lines sent;
  const auto refuse = [&](const std::string &line) {
    Line(line);
    for (const std::string &l : TakeQueue()) sent.push_back(l);
  };
  refuse(":irc.test 433 * Bot-off :Nickname is already in use");
  refuse(":irc.test 433 * Bot-off_ :Nickname is already in use");
  // With NICKLEN raised to 30, the third candidate "Bot-off___" needs no cut.
  refuse(":irc.test 005 * NICKLEN=30 CHANTYPES=# :are supported by this server");
  refuse(":irc.test 437 * Bot-off__ :Nick/channel is temporarily unavailable");
  randoms = {0.123};
  // A 432 refuses like 433 and 437. The fourth candidate's draw of 0.123 gives "Bot-off123".
  refuse(":irc.test 432 * Bot-off___ :Erroneous Nickname");
  EXPECT_EQ(sent, (Lines{"NICK Bot-off_", "NICK Bot-off__", "NICK Bot-off___", "NICK Bot-off123"}));

  Line(":irc.test 001 Bot-off123 :Welcome");
  EXPECT_EQ(session->CurrentNick, "Bot-off123");
  // Welcomed under a substitute, the session asks for the wanted nick again on each 60-second
  // tick.
  ASSERT_TRUE(session->RegainTimer.Enabled());
  EXPECT_EQ(session->RegainTimer.Interval(), 60000);
  session->RegainTimer.Tick();
  EXPECT_EQ(TakeQueue(), Lines{"NICK Bot-off"});
  // Still held: the bot stays as it is and keeps asking, without a log line
  // of its own each time.
  const std::size_t logged = LogLines("!KivBot").size();
  // Refusing the regain request queues no candidate and changes no nick. The timer stays on, so
  // the next tick asks again.
  Line(":irc.test 433 Bot-off123 Bot-off :Nickname is already in use");
  EXPECT_TRUE(TakeQueue().empty());
  EXPECT_EQ(LogLines("!KivBot").size(), logged + 1) << "the numeric's own line only";
  session->RegainTimer.Tick();
  EXPECT_EQ(TakeQueue(), Lines{"NICK Bot-off"});

  Line(":Bot-off123!x@h NICK :Bot-off");
  EXPECT_EQ(session->CurrentNick, "Bot-off");
  EXPECT_FALSE(session->RegainTimer.Enabled());
}

// A server that refuses faster than lines leave: one candidate waits, and
// the refusals of it that come later draw the next.
TEST_F(TakenNick, RefusalsBeforeTheWelcomeKeepOneCandidateWaiting) {
  // Repeated refusals of one nick add nothing once its candidate waits. Only a refusal of that
  // candidate draws the next.
  for (int i = 0; i < 5000; ++i) Line(":irc.test 433 * Bot-off :Nickname is already in use");
  EXPECT_EQ(TakeQueue(), Lines{"NICK Bot-off_"});
  for (int i = 0; i < 5000; ++i) Line(":irc.test 433 * Bot-off_ :Nickname is already in use");
  EXPECT_EQ(TakeQueue(), Lines{"NICK Bot-off__"});
}

TEST_F(TakenNick, SomeoneElsesNickChangeIsNotOurs) {
  Line(":irc.test 001 Bot-off :Welcome");
  EXPECT_FALSE(session->RegainTimer.Enabled());
  Line(":Other!x@h NICK :Bot-off_");
  EXPECT_EQ(session->CurrentNick, "Bot-off");
  // A 433 for someone's nick in the channel after the welcome sends nothing,
  // and a 437 for a channel is no nick refusal.
  Line(":irc.test 433 Bot-off Bot-off :Nickname is already in use");
  Line(":irc.test 437 Bot-off #bay :Channel temporarily unavailable");
  EXPECT_TRUE(TakeQueue().empty());
  EXPECT_EQ(LogLines("!KivBot").back(), "irc.test - 437 - Bot-off #bay :Channel temporarily unavailable");
}

TEST_F(TakenNick, ARefusedActivationKeepsNickAndState) {
  Line(":irc.test 001 Bot-off :Welcome");
  // The activation phrase sets Active and asks for the active nick. The refusal keeps both the
  // state and the current nick, and the timer retries the active nick.
  Line(":Al!a@h PRIVMSG #mechbay :Uvl Ap");
  EXPECT_TRUE(session->Active);
  EXPECT_EQ(TakeQueue(), Lines{"NICK RX-2207"});
  Line(":irc.test 433 Bot-off RX-2207 :Nickname is already in use");
  EXPECT_TRUE(session->Active);
  EXPECT_EQ(session->CurrentNick, "Bot-off");
  EXPECT_EQ(LogLines("!KivBot").back(), "Nick RX-2207 refused, keeping Bot-off");
  session->RegainTimer.Tick();
  EXPECT_EQ(TakeQueue(), Lines{"NICK RX-2207"});
}

// The nick the phrase asks for is the one taken back once it frees, even
// when the setting changed after the connect.
TEST_F(TakenNick, ARefusedActivationTakesTheNickOnceItFrees) {
  Line(":irc.test 001 Bot-off :Welcome");
  // The request uses the new value, so the active nick is read when the phrase arrives.
  Key().WriteString("ActiveNickName", "RX-2208");
  Line(":Al!a@h PRIVMSG #mechbay :Uvl Ap");
  EXPECT_EQ(TakeQueue(), Lines{"NICK RX-2208"});
  Line(":irc.test 433 Bot-off RX-2208 :Nickname is already in use");
  EXPECT_TRUE(session->Active) << "the state follows the phrase";
  session->RegainTimer.Tick();
  EXPECT_EQ(TakeQueue(), Lines{"NICK RX-2208"});
  Line(":Bot-off!x@h NICK :RX-2208");
  EXPECT_EQ(session->CurrentNick, "RX-2208");
  EXPECT_FALSE(session->RegainTimer.Enabled());
  session->RegainTimer.Tick();
  EXPECT_TRUE(TakeQueue().empty());
}

}  // namespace
}  // namespace tumbler::testing
