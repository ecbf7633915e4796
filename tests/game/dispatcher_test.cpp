/*
 * Tests the text command dispatcher and the bot built on it. The table-driven test reseeds the
 * shared random source before calling DispatchCommands and again before calling the rule functions
 * directly, so both sides draw the same numbers and the replies can be compared exactly. It also
 * checks the overload that writes into a TBotReplies. A second test feeds malformed and oversized
 * input and only bounds how many replies come back. A fixture wires a TMektraBot to a real TIRC
 * over a temporary settings directory and reads back the queued protocol lines.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <string>
#include <vector>

#include "game/mektrabot.h"
#include "game/rules.h"
#include "irc/random.h"
#include "irc/tirc.h"
#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/settings.h"

namespace tumbler {
namespace {

using Replies = std::vector<TBotReply>;

// Shorthands for the two reply kinds the dispatcher can produce: text to say, or the name of a
// stored key to look up.
TBotReply Say(std::string line) { return {TBotReply::Kind::Say, std::move(line)}; }
TBotReply Key(std::string name) { return {TBotReply::Kind::StoredKey, std::move(name)}; }

// Calls reply n times in order, so each call takes its random draws in the same sequence the
// dispatcher would for a repeated command.
Replies Times(int n, const std::function<std::string()> &reply) {
  Replies out;
  for (int i = 0; i < n; ++i) out.push_back(Say(reply()));
  return out;
}

const std::string kBoast = "Grey Talons... the most kicking unit... run before us!";

// One table row: an input line and a builder for the replies it must yield.
struct DispatchCase {
  const char *text;
  // The replies the dispatcher must give, built by calling the rules directly
  // in the order it must call them, from the same seed.
  std::function<Replies()> expected;
};

TEST(DispatchCommands, CutsArgumentsAndChainsCommands) {
  // Rows pin exact parsing. "ROLL 3+2" must match RollDice with 32 dice of 6 sides, and "ROLL
  // 2d6+1-1" must match 61 sides with modifier -1. Commands match only at the very start and
  // ignore case, so " roll" and "please roll" give nothing. Arguments keep their leading space, as
  // in " left 3". "HITASLOC" chains two commands out of one word.
  const std::vector<DispatchCase> cases{
      {"roll 3d6+2", [] { return Replies{Say(RollDice("Bob", 6, 3, 2))}; }},
      {"ROLL 4*2d10-1", [] { return Times(4, [] { return RollDice("Bob", 10, 2, -1); }); }},
      {"roll", [] { return Replies{Say(RollDice("Bob", 6, 2, 0))}; }},
      {"Roll", [] { return Replies{Say(RollDice("Bob", 6, 2, 0))}; }},
      {"rolling", [] { return Replies{Say(RollDice("Bob", 6, 1, 0))}; }},
      {" roll", [] { return Replies{}; }},
      {"please roll", [] { return Replies{}; }},
      {"ROLL 3+2", [] { return Replies{Say(RollDice("Bob", 6, 32, 0))}; }},
      {"ROLL 2d6+1-1", [] { return Replies{Say(RollDice("Bob", 61, 2, -1))}; }},
      {"ROLL-2d6", [] { return Replies{Say("Bob has rolled no dice.")}; }},
      {"ROLL 0*d20", [] { return Replies{Say(RollDice("Bob", 20, 1, 0))}; }},
      {"ROLL 2d6+HIT",
       [] {
         // A "+" after a roll can chain another command; HIT with no argument uses "Front".
         return Replies{Say(RollDice("Bob", 6, 2, 0)), Say(MechHitLocation("Bob", "Front"))};
       }},
      {"ROLL 2d6+#x",
       [] {
         // A "#name" chained after a roll yields a stored-key reply rather than text.
         return Replies{Say(RollDice("Bob", 6, 2, 0)), Key("x")};
       }},
      {"ROLL 99999*99999d6",
       [] { return Times(kMaxRepeats, [] { return RollDice("Bob", 6, kMaxDice, 0); }); }},
      {"HITASLOC",
       [] {
         return Replies{Say(MechHitLocation("Bob", "ASLOC")), Say(AeroHitLocation("Bob", "Fore"))};
       }},
      {"KICKSLOT",
       [] {
         return Replies{Say(KickLocation("Bob", "SLOT")), Say(CriticalSlot("Bob", "CT", true))};
       }},
      {"HIT", [] { return Replies{Say(MechHitLocation("Bob", "Front"))}; }},
      {"Hit left 3", [] { return Replies{Say(MechHitLocation("Bob", " left 3"))}; }},
      {"ASLOC", [] { return Replies{Say(AeroHitLocation("Bob", "Fore"))}; }},
      {"PUNCH", [] { return Replies{Say(PunchLocation("Bob", "Front"))}; }},
      {"kick left", [] { return Replies{Say(KickLocation("Bob", " left"))}; }},
      {"MISSILE", [] { return Replies{Say(MissileHits("Bob", "10"))}; }},
      {"missile 20 artemis", [] { return Replies{Say(MissileHits("Bob", " 20 artemis"))}; }},
      {"AMS", [] { return Replies{Say(AntiMissileFire("Bob", "10"))}; }},
      {"CRIT 3", [] { return Times(3, [] { return CriticalCheck("Bob"); }); }},
      {"CRIT", [] { return Times(1, [] { return CriticalCheck("Bob"); }); }},
      {"CRIT 0", [] { return Times(1, [] { return CriticalCheck("Bob"); }); }},
      {"CRIT x", [] { return Times(1, [] { return CriticalCheck("Bob"); }); }},
      {"CRIT 2147483647", [] { return Times(kMaxRepeats, [] { return CriticalCheck("Bob"); }); }},
      {"INITIATIVE Al Bo", [] { return Replies{Say(InitiativeOrder("IATIVE Al Bo"))}; }},
      {"INIT", [] { return Replies{Say("Initiative order...Nobody, Nobody and Nobody.")}; }},
      {"#", [] { return Replies{Key("help")}; }},
      {"#rules", [] { return Replies{Key("rules")}; }},
      {"#  ", [] { return Replies{Key("  ")}; }},
      {"# help", [] { return Replies{Key(" help")}; }},
      {"SLOT", [] { return Replies{Say(CriticalSlot("Bob", "CT", true))}; }},
      {"SLOT   ", [] { return Replies{Say(CriticalSlot("Bob", "CT", true))}; }},
      {"slot la", [] { return Replies{Say(CriticalSlot("Bob", "LA", true))}; }},
      {"slot h", [] { return Replies{Say(CriticalSlot("Bob", "H", false))}; }},
      {"SLOT ll", [] { return Replies{Say(CriticalSlot("Bob", "LL", false))}; }},
      {"SLOT xyz", [] { return Replies{Say(CriticalSlot("Bob", "XYZ", true))}; }},
      {"slot  rt x", [] { return Replies{Say(CriticalSlot("Bob", "RT X", true))}; }},
      {"we are the grey talons", [] { return Replies{Say(kBoast)}; }},
      {"GREY TALON roll", [] { return Replies{Say(kBoast)}; }},
      {"roll 1d6 for Grey Talon",
       [] {
         // The boast comes before the roll even though the phrase appears after the command.
         return Replies{Say(kBoast), Say(RollDice("Bob", 6, 1, 0))};
       }},
      {"", [] { return Replies{}; }},
  };
  // Each row is run three ways: returned as a vector, appended after a kept reply, and written
  // into a cleared but previously used buffer.
  for (const auto &c : cases) {
    // The same seed before both sides means any difference in order or number of random calls
    // shows up as a text mismatch.
    Random().SetSeed(2024);
    const Replies got = DispatchCommands("Bob", c.text);
    Random().SetSeed(2024);
    const Replies want = c.expected();
    // A size mismatch aborts the whole test, since the index loop below would otherwise read past
    // the shorter vector.
    ASSERT_EQ(got.size(), want.size()) << '"' << c.text << '"';
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, want[i].kind) << '"' << c.text << "\" reply " << i;
      EXPECT_EQ(got[i].text, want[i].text) << '"' << c.text << "\" reply " << i;
    }
    // Into kept replies: what they held stays, the same replies follow.
    Random().SetSeed(2024);
    // The kept entry must survive and the new replies must follow it, so the overload appends
    // rather than resets.
    TBotReplies kept;
    kept.Add(TBotReply::Kind::StoredKey).text = "kept";
    DispatchCommands("Bob", c.text, kept);
    Replies wantKept{Key("kept")};
    wantKept.insert(wantKept.end(), want.begin(), want.end());
    EXPECT_EQ(Replies(kept.Replies().begin(), kept.Replies().end()), wantKept)
        << '"' << c.text << '"';
    // Cleared, longer replies of other kinds are written over: nothing of
    // them is left.
    TBotReplies used;
    // Twenty-five 300-character replies of alternating kinds leave storage larger than any row
    // needs; after Clear, none of their kind or text may leak into the new replies.
    for (int i = 0; i < 25; ++i)
      used.Add(i % 2 == 0 ? TBotReply::Kind::StoredKey : TBotReply::Kind::Say).text =
          std::string(300, 'x');
    used.Clear();
    Random().SetSeed(2024);
    DispatchCommands("Bob", c.text, used);
    EXPECT_EQ(Replies(used.Replies().begin(), used.Replies().end()), want) << '"' << c.text << '"';
  }
}

// Only a bound is checked here: garbage, embedded NUL and 0xFF bytes, and 5000-character inputs
// must give at most kMaxRepeats plus one replies.
TEST(DispatchCommands, HostileBytesGetAnAnswerOrNothing) {
  const std::vector<std::string> texts{
      std::string("ROLL \0\xff*\x80"
                  "d\xfe",
                  10),
      "ROLL ********",
      "ROLL dddddd",
      "ROLL ------",
      "HIT \xff\xff 99999999999999",
      "MISSILE \t\t",
      "AMS - -",
      "SLOT \r\n",
      "#\x01",
      std::string(5000, 'R'),
      "ROLL" + std::string(5000, '9') + "d" + std::string(5000, '9'),
  };
  // Seeded once for the whole loop, because only the reply count matters here, not the text.
  Random().SetSeed(1);
  for (const auto &text : texts) {
    const Replies replies = DispatchCommands("Bob", text);
    EXPECT_LE(replies.size(), static_cast<std::size_t>(kMaxRepeats + 1));
  }
}

// The bot on a real command interface, with a settings root of its own.
class MektraBotTest : public ::testing::Test {
 protected:
  // Prepares the settings key the bot reads, with logging turned off.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    auto key = store_.OpenKey(kTumblerKey, true);
    key->WriteInteger("CharNumber", 100);
    key->WriteBool("Log", false);
  }

  // The queue is cleared first, so the result holds only the lines produced by this one message to
  // #mechbay_4.
  std::vector<std::string> Lines(const std::string &prefix, const std::string &text) {
    queue_.clear();
    bot_.OnText(irc_, prefix, "#mechbay_4", text);
    return queue_.Lines();
  }

  // Members are built in declaration order: store_ needs dir_'s path, log_ needs store_, and irc_
  // needs queue_, store_, log_ and clock_. Reordering them would use objects before they are
  // built.
  QTemporaryDir dir_;
  TSettingsStore store_{dir_.path().toStdString()};
  TEventLog log_{store_, dir_.path().toStdString()};
  TFixedClock clock_;
  TQueue queue_;
  TIRC irc_{queue_, {}, 0, store_, log_, clock_};
  TMektraBot bot_{clock_};
};

// The boast line must be sent before the roll line, each as a PRIVMSG to the channel the text came
// from.
TEST_F(MektraBotTest, SaysEachReplyToTheTarget) {
  Random().SetSeed(99);
  const auto lines = Lines("Bob!bob@host", "roll 2d6 grey talon");
  Random().SetSeed(99);
  const std::string roll = RollDice("Bob", 6, 2, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"PRIVMSG #mechbay_4 :" + kBoast,
                                             "PRIVMSG #mechbay_4 :" + roll}));
}

TEST_F(MektraBotTest, LeaveRunsBeforeTheCommands) {
  // The argument keeps its leading space, which gives the two spaces after PART.
  EXPECT_EQ(Lines("Bob!b@h", "leave #games"), std::vector<std::string>{"PART  #games"});
}

// The stored key " help" keeps its space, hence two spaces in the first error. A bare "#" means
// "help". A prefix without "!user@host" still gets a reply.
TEST_F(MektraBotTest, UnknownKeyIsTheOnlyError) {
  EXPECT_EQ(Lines("Bob!b@h", "# help"),
            std::vector<std::string>{"PRIVMSG #mechbay_4 :ERROR!  help not found!"});
  EXPECT_EQ(Lines("Bob", "#"),
            std::vector<std::string>{"PRIVMSG #mechbay_4 :ERROR! help not found!"});
}

// Sixty dice make a reply too long for one line.
TEST_F(MektraBotTest, LongReplySplitsIntoLines) {
  Random().SetSeed(5);
  const auto lines = Lines("Bob!b@h", "ROLL 60d6");
  Random().SetSeed(5);
  const std::string reply = RollDice("Bob", 6, 60, 0);
  // Each piece must start with the PRIVMSG head and fit in 100 characters. Joining the pieces must
  // give back the reply exactly, so the split neither drops nor adds characters.
  ASSERT_GT(lines.size(), 1u);
  std::string joined;
  for (const auto &line : lines) {
    const std::string head = "PRIVMSG #mechbay_4 :";
    ASSERT_EQ(line.rfind(head, 0), 0u);
    EXPECT_LE(line.size(), 100u);
    joined += line.substr(head.size());
  }
  EXPECT_EQ(joined, reply);
}

}  // namespace
}  // namespace tumbler
