/*
 * Drives the game bot through a command interface whose eight timers tick only by hand, and checks
 * what it queues. That covers stored keys recited into the channel on "#name", NOTICE greetings on
 * every join, and JOINs sent on timer ticks. The fixture marks the connection as registered, wires
 * each timer to the bot's OnTimer with its index, and writes a 100-character line length with
 * logging off before each test. Text and Join each feed one event and then drain the queue, so
 * every check sees only the lines of that event.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "game/keystore.h"
#include "game/mektrabot.h"
#include "irc/tirc.h"
#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/settings.h"
#include "platform/timer.h"

namespace tumbler {
namespace {

using Lines = std::vector<std::string>;

// The text that follows "Welcome <nick>. " in every join notice.
const std::string kWelcome = "Kiv's Tumbler v. 2.7";

using TTimers = std::array<std::unique_ptr<TTimer>, 8>;

// Each timer is built with true, and the tests fire them only through Tick.
TTimers ManualTimers() {
  TTimers timers;
  for (auto &timer : timers) timer = std::make_unique<TTimer>(true);
  return timers;
}

// TIRC takes plain pointers, while the array of unique_ptr keeps ownership of the timers.
std::array<TTimer *, 8> RefsOf(const TTimers &timers) {
  std::array<TTimer *, 8> refs{};
  for (std::size_t i = 0; i < timers.size(); ++i) refs[i] = timers[i].get();
  return refs;
}

// The game bot on a command interface with eight hand-ticked timers, each
// raising OnTimer the way the session does.
class StoredKeysTest : public ::testing::Test {
 protected:
  StoredKeysTest() {
    // A registered connection: JOINs are only taken while one is up.
    queue_.ConnectionOpened();
    queue_.Welcomed();
    for (std::size_t i = 0; i < timers_.size(); ++i) {
      // The index is passed as the timer number, so ticking timers_[i] reaches the bot as timer i.
      timers_[i]->OnTimer = [this, i] { bot_.OnTimer(irc_, static_cast<std::int32_t>(i)); };
    }
  }

  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    auto key = store_.OpenKey(kTumblerKey, true);
    key->WriteInteger("CharNumber", 100);
    key->WriteBool("Log", false);
  }

  Lines Sent() {
    // Draining the queue here lets each step see only the lines it caused.
    Lines lines = queue_.Lines();
    queue_.clear();
    return lines;
  }

  Lines Text(const std::string &text) {
    bot_.OnText(irc_, "Bob!bob@host", "#mechbay_4", text);
    return Sent();
  }

  Lines Join(const std::string &prefix, const std::string &channel) {
    bot_.OnJoin(irc_, prefix, channel);
    return Sent();
  }

  // Declaration order matters: the temporary directory exists before the store opens inside it,
  // and the queue, timers, store, log and clock are all built before irc_, which is given them.
  QTemporaryDir dir_;
  TSettingsStore store_{dir_.path().toStdString()};
  TKeyStore keys_{store_};
  TEventLog log_{store_, dir_.path().toStdString()};
  TFixedClock clock_;
  TQueue queue_;
  TTimers timers_ = ManualTimers();
  TIRC irc_{queue_, RefsOf(timers_), 8, store_, log_, clock_};
  TMektraBot bot_{clock_};
};

TEST_F(StoredKeysTest, RecitesKeysLineByLine) {
  // Empty lines are skipped and names match regardless of case. "#" alone names Help, and a key
  // with no lines sends nothing. An unknown name is reported with any trailing words included.
  keys_.AddKey("Help", {"Commands: ROLL HIT CRIT", "", "Ask for #rules"});
  keys_.AddKey("rules", {"Rule one"});
  keys_.AddKey("quiet", {});
  const Lines help{"PRIVMSG #mechbay_4 :Commands: ROLL HIT CRIT",
                   "PRIVMSG #mechbay_4 :Ask for #rules"};
  const struct {
    const char *text;
    Lines lines;
  } cases[] = {
      {"#help", help},
      {"#HELP", help},
      {"#", help},
      {"#rules", {"PRIVMSG #mechbay_4 :Rule one"}},
      {"#quiet", {}},
      {"#rule", {"PRIVMSG #mechbay_4 :ERROR! rule not found!"}},
      {"#rules please", {"PRIVMSG #mechbay_4 :ERROR! rules please not found!"}},
  };
  for (const auto &c : cases) EXPECT_EQ(Text(c.text), c.lines) << c.text;
}

TEST_F(StoredKeysTest, RecitesTheReplacementOnly) {
  keys_.AddKey("rules", {"one", "two", "three"});
  // A name that differs only in case replaces the earlier key, so only its single line comes back.
  keys_.AddKey("Rules", {"uno"});
  EXPECT_EQ(Text("#rules"), Lines{"PRIVMSG #mechbay_4 :uno"});
}

TEST_F(StoredKeysTest, GreetsEveryJoinerAfterTheWelcome) {
  keys_.WriteGreeting({"Hello there", "", "Type #help"});
  const struct {
    const char *prefix;
    const char *nick;
  } joiners[] = {
      {"Bob!bob@host", "Bob"},
      {"Tumbler!bot@127.0.0.1", "Tumbler"},  // the bot's own join
      {"irc.example.net", "irc.example.net"},
  };
  // Every join gets the welcome and the non-empty greeting lines as NOTICEs to the nick, on any
  // channel and for the bot's own join too. A prefix without '!' is used whole as the nick.
  for (const auto &j : joiners) {
    const std::string nick = j.nick;
    for (const char *channel : {"#mechbay_4", "#elsewhere"}) {
      EXPECT_EQ(Join(j.prefix, channel),
                (Lines{"NOTICE " + nick + " :Welcome " + nick + ". " + kWelcome,
                       "NOTICE " + nick + " :Hello there", "NOTICE " + nick + " :Type #help"}))
          << j.prefix << " " << channel;
    }
  }
}

TEST_F(StoredKeysTest, WithoutGreetingOnlyTheWelcome) {
  const Lines welcome{"NOTICE Bob :Welcome Bob. " + kWelcome};
  // With no greeting stored, whether the bot key is missing or holds only a channel or an empty
  // greeting, just the welcome is sent.
  EXPECT_EQ(Join("Bob!b@h", "#mechbay_4"), welcome);  // no bot key at all
  keys_.WriteChannel("#games");
  EXPECT_EQ(Join("Bob!b@h", "#mechbay_4"), welcome);  // bot key holding only the channel
  keys_.WriteGreeting({});
  EXPECT_EQ(Join("Bob!b@h", "#mechbay_4"), welcome);
}

TEST_F(StoredKeysTest, ConnectStartsTheRejoinTimer) {
  bot_.OnConnect(irc_);
  EXPECT_EQ(Sent(), Lines{});
  EXPECT_TRUE(timers_[0]->Enabled());
  // Connecting starts only timers_[0], at a 10000 interval.
  EXPECT_EQ(timers_[0]->Interval(), 10000);
  for (std::size_t i = 1; i < timers_.size(); ++i) EXPECT_FALSE(timers_[i]->Enabled()) << i;

  // Two ticks queue a single JOIN, because at most one JOIN per channel waits.
  timers_[0]->Tick();
  timers_[0]->Tick();
  // One JOIN per channel waits at most.
  EXPECT_EQ(Sent(), (Lines{"Join #mechbay_4 "}));

  // The channel is read again on each tick, so the next tick joins the newly stored #games.
  keys_.WriteChannel("#games");
  timers_[0]->Tick();
  EXPECT_EQ(Sent(), Lines{"Join #games "});
}

TEST_F(StoredKeysTest, AnyTimerRejoins) {
  // The test starts timer 5 and ticks timers_[4], showing that a timer other than timers_[0] also
  // sends the JOIN.
  irc_.StartTimer(5, 250);
  timers_[4]->Tick();
  EXPECT_EQ(Sent(), Lines{"Join #mechbay_4 "});
}

}  // namespace
}  // namespace tumbler
