/*
 * Feeds IRC lines into a TRoster through the Feed helper and then asks it about channel status,
 * operator rights, sender identity, accounts and the bot's own channels. A few cases also check
 * owner-entry validation and wildcard mask matching. Every case starts from a fresh roster and
 * replays the order a session would see. The 005 line comes first so later NAMES and MODE lines
 * are read with its PREFIX and CHANMODES. The bot's own JOIN comes before NAMES (353) for that
 * channel.
 */
#include "irc/roster.h"

#include <gtest/gtest.h>

#include "irc/rights.h"

namespace tumbler::testing {
namespace {

// A line as the session hands it over: tags, prefix, command, parameters.
struct Fed {
  // The prefix is empty, a bare nick, or nick!user@host; the cases below use all three.
  std::string tags, prefix, command;
  std::vector<std::string> params;
};

// Always passes "me" as the bot's own nick, so lines prefixed me!m@h count as the bot's own joins,
// parts and kicks.
void Feed(TRoster &roster, const std::vector<Fed> &lines) {
  for (const Fed &l : lines) roster.Feed(l.tags, l.prefix, l.command, l.params, "me");
}

TEST(Roster, StatusFromNamesWithAndWithoutMultiPrefix) {
  const struct {
    const char *what;
    std::string names;
    std::vector<Fed> then;
    std::string status;  // of "al" in #c
    bool op;
  } cases[] = {
      {"one symbol", "@al", {}, "@", true},
      {"multi-prefix", "@+al", {}, "@+", true},
      {"multi-prefix, -o keeps the voice", "@+al", {{"", "srv", "MODE", {"#c", "-o", "al"}}}, "+", false},
      {"one symbol, -o leaves nothing known", "@al", {{"", "srv", "MODE", {"#c", "-o", "al"}}}, "", false},
      {"userhost-in-names", "%al!a@host.example", {}, "%", false},
      {"owner symbol", "~al", {}, "~", true},
      {"+o among modes with parameters", "al",
       {{"", "srv", "MODE", {"#c", "+klo-b+v", "key", "10", "al", "*!*@x", "al"}}}, "@+", true},
      {"-k takes its parameter, -l does not", "al", {{"", "srv", "MODE", {"#c", "-lk+o", "key", "al"}}}, "@", true},
      {"a mode for someone else", "al", {{"", "srv", "MODE", {"#c", "+o", "bo"}}}, "", false},
      {"another channel", "al", {{"", "srv", "MODE", {"#d", "+o", "al"}}}, "", false},
      {"nick change keeps status", "@bo", {{"", "bo!b@h", "NICK", {"al"}}}, "@", true},
      {"kick forgets it", "@al", {{"", "op!o@h", "KICK", {"#c", "AL", "bye"}}, {"", "al!a@h", "JOIN", {"#c"}}}, "", false},
      {"quit forgets it", "@al", {{"", "al!a@h", "QUIT", {"gone"}}, {"", "al!a@h", "JOIN", {"#c"}}}, "", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TRoster roster;
    Feed(roster, {{"", "srv", "005", {"me", "PREFIX=(qaohv)~&@%+", "CHANMODES=beI,k,l,imnpst", "are supported"}},
                  {"", "me!m@h", "JOIN", {"#c"}},
                  {"", "srv", "353", {"me", "=", "#c", "me " + c.names}}});
    Feed(roster, c.then);
    // The queries use "#C" and "AL", so channel and nick lookups must ignore letter case.
    EXPECT_EQ(roster.Status("al", "#C"), c.status);
    EXPECT_EQ(roster.IsOperator("AL", "#c"), c.op);
  }
}

// Feed hands back the sender as SenderOf tells it once the line is in,
// whether the line changed what is known of them or not.
TEST(Roster, FeedGivesTheSenderAsKnownAfterTheLine) {
  // The lines mix people already in #c, newcomers, someone joining another channel, a bare server
  // prefix and no prefix at all.
  const Fed lines[] = {
      {"", "al", "PRIVMSG", {"#c", "hi"}},
      {"account=Kiv;bot", "al!x@y", "PRIVMSG", {"#c", "hi"}},
      {"", "Al", "NOTICE", {"me", "hi"}},
      {"", "srv", "MODE", {"#c", "+o", "al"}},
      {"", "cy!c@h", "JOIN", {"#c", "cyacc", "Real Name"}},
      {"", "dee!d@h", "JOIN", {"#elsewhere", "deeacc", "Real Name"}},
      {"", "al!a@h.example", "NICK", {"al2"}},
      {"", "bo", "ACCOUNT", {"boacc"}},
      {"", "bo", "CHGHOST", {"nu", "nh"}},
      {"", "bo!b@h", "PART", {"#c"}},
      {"", "al2", "QUIT", {"bye"}},
      {"", "srv", "353", {"me", "=", "#c", "srv!s@h"}},
      {"", "", "PRIVMSG", {"#c", "no prefix"}},
  };
  TRoster roster;
  Feed(roster, {{"", "srv", "005", {"me", "PREFIX=(ov)@+", "are supported"}},
                {"", "me!m@h", "JOIN", {"#c"}},
                {"", "srv", "353", {"me", "=", "#c", "me al!a@h.example bo"}}});
  for (const Fed &l : lines) {
    SCOPED_TRACE(l.command + " from " + l.prefix);
    // The value returned by Feed must match a later SenderOf field by field, whether or not the
    // line changed what is known.
    const TSender fed = roster.Feed(l.tags, l.prefix, l.command, l.params, "me");
    const TSender asked = roster.SenderOf(l.tags, l.prefix);
    EXPECT_EQ(fed.nick, asked.nick);
    EXPECT_EQ(fed.user, asked.user);
    EXPECT_EQ(fed.host, asked.host);
    EXPECT_EQ(fed.account, asked.account);
    EXPECT_EQ(fed.bot, asked.bot);
  }
  // al became al2 by NICK and al2 then quit, so nothing is left under either name.
  EXPECT_EQ(roster.AccountOf("al"), "");  // renamed, then gone
  // cy's account came only from the extended-join parameters of its JOIN.
  EXPECT_EQ(roster.AccountOf("cy"), "cyacc");
}

// Accounts can come from the line's own account tag, from extended-join, or from account-notify. A
// tag on the line asked about overrides what was learned earlier.
TEST(Roster, AccountFromEachSource) {
  const struct {
    const char *what;
    std::vector<Fed> lines;
    std::string tags;  // of the line asked about
    std::string account;
  } cases[] = {
      {"account-tag", {}, "account=kiv", "kiv"},
      {"account-tag, escaped", {}, "time=x;account=k\\:v", "k;v"},
      {"extended-join", {{"", "al!a@h", "JOIN", {"#c", "kiv", "Kiv K"}}}, "", "kiv"},
      {"extended-join, logged out", {{"", "al!a@h", "JOIN", {"#c", "*", "Kiv K"}}}, "", "*"},
      {"account-notify", {{"", "al!a@h", "JOIN", {"#c"}}, {"", "al!a@h", "ACCOUNT", {"kiv"}}}, "", "kiv"},
      {"account-notify, logged out", {{"", "al!a@h", "JOIN", {"#c", "kiv", "K"}}, {"", "al!a@h", "ACCOUNT", {"*"}}},
       "", "*"},
      {"the tag wins over what was told", {{"", "al!a@h", "JOIN", {"#c", "kiv", "K"}}}, "account=other", "other"},
      {"kept across a nick change", {{"", "x!a@h", "JOIN", {"#c", "kiv", "K"}}, {"", "x!a@h", "NICK", {"al"}}}, "",
       "kiv"},
      {"nobody said", {{"", "al!a@h", "JOIN", {"#c"}}}, "", ""},
      {"not kept for someone who left", {{"", "al!a@h", "JOIN", {"#c", "kiv", "K"}}, {"", "al!a@h", "PART", {"#c"}}},
       "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TRoster roster;
    Feed(roster, {{"", "me!m@h", "JOIN", {"#c"}}});
    Feed(roster, c.lines);
    const TSender who = roster.SenderOf(c.tags, "al!a@h");
    EXPECT_EQ(who.account, c.account);
    // Person() is "account:" plus the name for a logged-in sender, and user@host otherwise.
    EXPECT_EQ(who.Person(), who.LoggedIn() ? "account:" + c.account : "a@h");
  }
}

TEST(Roster, TheBotsOwnChannelsComeAndGo) {
  TRoster roster;
  Feed(roster, {{"", "me!m@h", "JOIN", {"#a"}}, {"", "me!m@h", "JOIN", {"#b"}}, {"", "x!x@h", "JOIN", {"#z"}}});
  EXPECT_EQ(roster.Channels(), (std::vector<std::string>{"#a", "#b"}));
  // One PART with a comma list leaves both channels.
  Feed(roster, {{"", "me!m@h", "PART", {"#a,#b", "bye"}}});
  EXPECT_TRUE(roster.Channels().empty());
  // The KICK names "ME" in capitals and still removes the bot from #c.
  Feed(roster, {{"", "me!m@h", "JOIN", {"#c"}}, {"", "op!o@h", "KICK", {"#c", "ME", "out"}}});
  EXPECT_FALSE(roster.InChannel("#c"));
}

TEST(Roster, AServerThatMakesUpPeopleWithoutEndIsNotFollowed) {
  TRoster roster;
  Feed(roster, {{"", "me!m@h", "JOIN", {"#c"}}});
  // Feeds batches of 1000 names until more than kMaxPeople have been offered.
  for (std::size_t line = 0; line * 1000 <= TRoster::kMaxPeople; ++line) {
    std::string names;
    for (int i = 0; i < 1000; ++i) names += "@n" + std::to_string(line) + "_" + std::to_string(i) + " ";
    Feed(roster, {{"", "srv", "353", {"me", "=", "#c", names}}});
  }
  // Names from the first batch keep their status, while a name from the last batch is not tracked
  // at all.
  EXPECT_EQ(roster.Status("n0_0", "#c"), "@");
  EXPECT_EQ(roster.Status("n100_999", "#c"), "");
  // Joins one channel more than kMaxChannels, and the extra one is not kept.
  for (std::size_t i = 0; i <= TRoster::kMaxChannels; ++i)
    Feed(roster, {{"", "me!m@h", "JOIN", {"#x" + std::to_string(i)}}});
  EXPECT_EQ(roster.Channels().size(), TRoster::kMaxChannels);
}

TEST(Owners, EntriesThatCannotMatchAreRefused) {
  // Accepted entries are "account:" followed by a concrete name, or a nick!user@host mask. Refused
  // ones lack the ! or @, have an empty part, contain a space, or give an empty or "*" account.
  for (const char *good : {"account:kiv", "ACCOUNT:Kiv", "*!*@host.example", "kiv!~k@*", "n?ck!*@*"})
    EXPECT_EQ(OwnerEntryProblem(good), "") << good;
  for (const char *bad : {"", "account:", "account:*", "kiv", "kiv@host", "!*@h", "*@h!x", "kiv!k@", "a b!c@d"})
    EXPECT_NE(OwnerEntryProblem(bad), "") << bad;
}

TEST(Owners, MasksMatchWithStarAndQuestionMark) {
  const struct {
    const char *mask, *text;
    bool match;
  } cases[] = {
      {"*!*@h", "n!u@h", true},        {"*!*@h", "n!u@hh", false},     {"N?!*@*", "nx!u@h", true},
      {"n?!*@*", "n!u@h", false},      {"*a*b*", "xxaxxbxx", true},   {"*a*b", "ab!b@ba", false},
      {"**!*@*", "n!u@h", true},       {"*!*@*.example", "n!u@a.example", true},
  };
  for (const auto &c : cases) EXPECT_EQ(MaskMatches(c.mask, c.text), c.match) << c.mask << " " << c.text;
}

}  // namespace
}  // namespace tumbler::testing
