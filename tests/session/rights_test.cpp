/*
 * Checks who may steer the bot: who can make it leave, whose INVITE it follows and how many
 * channels it takes on, plus the bot-mode and bot-tag rules. The Rights fixture registers a
 * session, learns PREFIX and CHANMODES from 005, joins #table and fills the roster from a single
 * NAMES reply. It then clears the queue, so each test sees only its own output. Table tests build
 * a new Rights per case, write settings through Key(), replay server lines with Say, and read
 * results back from the queue by prefix.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "irc/rights.h"
#include "support/sessionfixture.h"

namespace tumbler::testing {
namespace {

using Lines = std::vector<std::string>;

// A registered session in #table, its roster filled from NAMES, running the
// base bot's defaults (LEAVE, INVITE).
class Rights : public SessionFixture {
 public:
  // The order follows a real server: 001, then 005 so that the five symbols ~&@%+ in the later
  // NAMES reply are read as statuses, then the bot's own JOIN before the roster.
  Rights() {
    UseServers({"irc.test"});
    session->Bot = &base;
    session->Active = true;
    session->MainTimer.Tick();
    conn->Accept();
    Say(":srv 001 Bot-off :Welcome");
    Say(":srv 005 Bot-off PREFIX=(qaohv)~&@%+ CHANMODES=beI,k,l,imnpst :are supported");
    Say(":Bot-off!b@bot.host JOIN #table");
    Say(":srv 353 Bot-off = #table :Bot-off ~founder &admin @op %half +voice plain");
    session->Queue.clear();
  }
  // gtest's Test declares TestBody pure virtual; the empty override lets the RightsTable tests
  // construct Rights directly, and the using-declarations make those protected members reachable
  // there.
  void TestBody() override {}
  using SessionFixture::Key;
  using SessionFixture::QueueLines;
  using SessionFixture::session;

  void Say(const std::string &line) { session->TCLineReceived(line); }
  // rfind(x, 0) == 0 is a prefix test: true when any queued line begins with "PART ".
  bool Parted() const {
    const Lines q = QueueLines();
    return std::any_of(q.begin(), q.end(), [](const std::string &l) { return l.rfind("PART ", 0) == 0; });
  }
  bool Joined(const std::string &channel) const {
    const Lines q = QueueLines();
    // An exact match, in the form the session queues: the command spelled "Join" and a trailing
    // space after the channel.
    return std::find(q.begin(), q.end(), "Join " + channel + " ") != q.end();
  }
  std::size_t Notices() const {
    const Lines q = QueueLines();
    return static_cast<std::size_t>(
        std::count_if(q.begin(), q.end(), [](const std::string &l) { return l.rfind("NOTICE ", 0) == 0; }));
  }

  // The stock bot on the fixture's clock; its defaults are what answer LEAVE and INVITE in these
  // tests.
  TIRCBot base{clock};
};

// A case leaves exactly when a PART is queued; otherwise exactly one refusal NOTICE is expected.
// MODE arguments are consumed per CHANMODES: in "+bo *!*@spam plain", b takes the mask and o takes
// "plain". Likewise in "+v-o plain op", v takes "plain" and -o takes "op". Account entries compare
// without case ("Kiv" against "kiv"), "*" means logged out, and a host mask must cover the whole
// host without regard to case, with ? standing for one character.
TEST(RightsTable, LeaveNeedsAnOperatorOfThatChannelOrAnOwner) {
  const struct {
    const char *what;
    std::string owners;
    Lines before;  // lines the server sends first
    std::string request;
    bool leaves;
  } cases[] = {
      {"passer-by", "", {}, ":plain!p@h PRIVMSG #table :LEAVE #table", false},
      {"voice", "", {}, ":voice!v@h PRIVMSG #table :LEAVE #table", false},
      {"half-op is below @", "", {}, ":half!x@h PRIVMSG #table :LEAVE #table", false},
      {"operator", "", {}, ":op!o@h PRIVMSG #table :leave #table", true},
      {"admin", "", {}, ":admin!a@h PRIVMSG #table :LEAVE #table", true},
      {"founder", "", {}, ":founder!f@h PRIVMSG #table :LEAVE #table", true},
      {"operator, no channel named: the one asked in", "", {}, ":op!o@h PRIVMSG #table :LEAVE", true},
      {"operator of another channel", "", {}, ":op!o@h PRIVMSG Bot-off :LEAVE #elsewhere", false},
      {"stale op after -o", "", {":srv MODE #table +v-o plain op"}, ":op!o@h PRIVMSG #table :LEAVE #table", false},
      {"made op by MODE", "", {":op!o@h MODE #table +bo *!*@spam plain"}, ":plain!p@h PRIVMSG #table :LEAVE #table", true},
      {"op under a new nick", "", {":op!o@h NICK opera"}, ":opera!o@h PRIVMSG #table :LEAVE #table", true},
      {"the old nick after NICK", "", {":op!o@h NICK opera"}, ":op!o@h PRIVMSG #table :LEAVE #table", false},
      {"op kicked and back", "", {":admin!a@h KICK #table op :bye", ":op!o@h JOIN #table"},
       ":op!o@h PRIVMSG #table :LEAVE #table", false},
      {"op who left", "", {":op!o@h PART #table"}, ":op!o@h PRIVMSG #table :LEAVE #table", false},
      {"owner by account tag", "account:Kiv", {}, "@account=kiv :plain!p@h PRIVMSG #table :LEAVE #table", true},
      {"owner by extended-join", "account:kiv", {":kivvy!k@h JOIN #table kiv :Kiv"},
       ":kivvy!k@h PRIVMSG #table :LEAVE #table", true},
      {"owner by account-notify", "account:kiv", {":plain!p@h ACCOUNT kiv"}, ":plain!p@h PRIVMSG #table :LEAVE #table",
       true},
      {"owner logged out since", "account:kiv", {":plain!p@h ACCOUNT kiv", ":plain!p@h ACCOUNT *"},
       ":plain!p@h PRIVMSG #table :LEAVE #table", false},
      {"logged-out tag is no account", "account:kiv", {}, "@account=* :plain!p@h PRIVMSG #table :LEAVE #table", false},
      {"another account", "account:kiv", {}, "@account=kivv :plain!p@h PRIVMSG #table :LEAVE #table", false},
      {"owner by mask, not in the channel", "account:x *!*@trusted.example", {},
       ":stranger!s@Trusted.Example PRIVMSG Bot-off :LEAVE #table", true},
      {"mask with ?", "st?anger!*@*", {}, ":stranger!s@h PRIVMSG Bot-off :LEAVE #table", true},
      {"mask that does not fit", "*!*@trusted.example", {}, ":stranger!s@trusted.example.evil PRIVMSG Bot-off :LEAVE #table",
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Rights r;
    if (!c.owners.empty()) r.Key().WriteString("Owners", c.owners);
    for (const std::string &line : c.before) r.Say(line);
    // The lines sent before the request may queue output of their own; clearing here leaves only
    // the answer to the request.
    r.session->Queue.clear();
    r.Say(c.request);
    EXPECT_EQ(r.Parted(), c.leaves);
    EXPECT_EQ(r.Notices(), c.leaves ? 0u : 1u);
  }
}

// The second refusal is suppressed even under another nick that shares the user and host, so the
// limit is not kept per nick. The queue is never cleared, so after the clock moves on a minute the
// count reaches 2.
TEST_F(Rights, ARefusedLeaveIsToldAtMostOnceAMinute) {
  Say(":plain!p@h PRIVMSG #table :LEAVE #table");
  EXPECT_EQ(QueueLines(), Lines{"NOTICE plain :Only an operator of #table or an owner can make me leave."});
  Say(":plain!p@h PRIVMSG #table :LEAVE #table");
  Say(":plain2!p@h PRIVMSG #table :LEAVE #table");  // the same person under another nick
  EXPECT_EQ(Notices(), 1u);
  clock.Advance(60 * 1000);
  Say(":plain!p@h PRIVMSG #table :LEAVE #table");
  EXPECT_EQ(Notices(), 2u);
  EXPECT_FALSE(Parted());
}

// An empty invites value keeps the default of anyone, and an unknown word is read as owners.
// Channel names compare without case, and the channel already joined at setup does not count
// against MaxChannels, which is left unwritten when -1.
TEST(RightsTable, InvitesFollowTheSettingAndTheLimit) {
  const struct {
    const char *what;
    std::string invites;
    int maxChannels;  // -1: not set
    Lines invitations;
    Lines joined;
    std::size_t notices;
  } cases[] = {
      {"anyone by default", "", -1, {":x!x@h INVITE Bot-off :#a"}, {"#a"}, 0},
      {"owners only: a stranger", "owners", -1, {":x!x@h INVITE Bot-off :#a"}, {}, 1},
      {"owners only: an owner", "owners", -1, {"@account=kiv :x!x@h INVITE Bot-off :#a"}, {"#a"}, 0},
      {"a word that is no choice reads as owners", "everyone", -1, {":x!x@h INVITE Bot-off :#a"}, {}, 1},
      {"past the limit", "", 2,
       {":x!x@h INVITE Bot-off :#a", ":y!y@h INVITE Bot-off :#b", ":z!z@h INVITE Bot-off :#c"}, {"#a", "#b"}, 1},
      {"the same channel again is no new one", "", 1,
       {":x!x@h INVITE Bot-off :#a", ":y!y@h INVITE Bot-off :#A"}, {"#a"}, 0},
      {"the default channel does not count", "", 1,
       {":x!x@h INVITE Bot-off :#table", ":y!y@h INVITE Bot-off :#b"}, {"#table", "#b"}, 0},
      {"none at all", "", 0, {":x!x@h INVITE Bot-off :#a"}, {}, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Rights r;
    r.Key().WriteString("Owners", "account:kiv");
    if (!c.invites.empty()) r.Key().WriteString("Invites", c.invites);
    if (c.maxChannels >= 0) r.Key().WriteInteger("MaxChannels", c.maxChannels);
    for (const std::string &line : c.invitations) r.Say(line);
    Lines joined;
    // Each "Join #x " line is cut to its channel: for "Join #a " (8 chars), substr(5, 2) gives
    // "#a".
    for (const std::string &line : r.QueueLines())
      if (line.rfind("Join ", 0) == 0) joined.push_back(line.substr(5, line.size() - 6));
    EXPECT_EQ(joined, c.joined);
    EXPECT_EQ(r.Notices(), c.notices);
  }
}

// With a limit of 1, the joined #a fills the only place, so the #b invite gets the
// InviteOverLimit(1) notice. After the bot's PART of #a and a minute on the clock, #b is accepted,
// and the log shows "unknown" for an inviter without an account tag.
TEST_F(Rights, AJoinedInviteIsLoggedWithWhoAskedAndALeftOneFreesItsPlace) {
  Key().WriteInteger("MaxChannels", 1);
  Say("@account=kiv :x!xu@h INVITE Bot-off :#a");
  EXPECT_EQ(LogLines("!KivBot").back(), "Joining #a invited by x (account kiv)");
  Say(":Bot-off!b@bot.host JOIN #a");
  session->Queue.clear();
  Say(":y!y@h INVITE Bot-off :#b");
  EXPECT_FALSE(Joined("#b"));
  EXPECT_EQ(QueueLines(), Lines{"NOTICE y :" + InviteOverLimit(1)});
  Say(":Bot-off!b@bot.host PART #a");
  clock.Advance(60 * 1000);
  Say(":z!z@h INVITE Bot-off :#b");
  EXPECT_TRUE(Joined("#b"));
  EXPECT_EQ(LogLines("!KivBot").back(), "Joining #b invited by z (account unknown)");
}

// MaySteer holds both rules: operator status counts only in that channel (compared without case),
// while an account listed in Owners counts in any channel, again without case.
TEST_F(Rights, MaySteerIsTheOneRule) {
  Key().WriteString("Owners", "account:kiv");
  const TIRC &irc = *session->IRC;
  TSender op = SenderOfPrefix("op!o@h");
  EXPECT_TRUE(irc.MaySteer(op, "#table"));
  EXPECT_TRUE(irc.MaySteer(op, "#TABLE"));
  EXPECT_FALSE(irc.MaySteer(op, "#other"));
  TSender kiv = SenderOfPrefix("someone!s@h");
  EXPECT_FALSE(irc.MaySteer(kiv, "#other"));
  kiv.account = "KIV";
  EXPECT_TRUE(irc.MaySteer(kiv, "#other"));
}

// BOT=B announced in two separate 005 lines still yields a single MODE +B.
TEST_F(Rights, ABotModeOfferedIsSetOnce) {
  Say(":srv 005 Bot-off BOT=B NICKLEN=30 :are supported");
  Say(":srv 005 Bot-off BOT=B :are supported");
  EXPECT_EQ(QueueLines(), Lines{"MODE Bot-off +B"});
}

// A bot tag, with or without a value and among other tags, or a sender nick equal to the bot's own
// in any case, gets no answer. The line is still logged, as the last check shows.
TEST_F(Rights, OtherBotsAndTheBotItselfAreNeverAnswered) {
  const struct {
    std::string line;
    bool answered;
  } cases[] = {
      {":pal!p@h PRIVMSG #table :\x01VERSION\x01", true},
      {"@bot :pal!p@h PRIVMSG #table :\x01VERSION\x01", false},
      {"@time=2026-01-01T00:00:00Z;bot= :pal!p@h PRIVMSG #table :\x01VERSION\x01", false},
      {":Bot-off!b@bot.host PRIVMSG #table :\x01VERSION\x01", false},
      {":BOT-OFF!b@bot.host PRIVMSG #table :LEAVE #table", false},
  };
  for (const auto &c : cases) {
    session->Queue.clear();
    Say(c.line);
    EXPECT_EQ(!QueueLines().empty(), c.answered) << c.line;
  }
  EXPECT_EQ(LogLines("#table").back(), "BOT-OFF - LEAVE #table");
}

}  // namespace
}  // namespace tumbler::testing
