/*
 * Checks the status that watches a session: the one-line report it gives for each change, its
 * state and its summary. The SessionStatus fixture starts a session on one server with the status
 * as its observer and collects each non-empty report. Parameterised cases run steps against the
 * scripted connection and compare the reports that follow the initial wait. Other tests drive
 * TSessionStatus directly: whole lines against pre-split commands, an error kept until a connect,
 * and the hint that names the settings command.
 */
#include <gtest/gtest.h>

#include <functional>

#include "session/ircline.h"
#include "session/sessionstatus.h"
#include "support/sessionfixture.h"

namespace tumbler::testing {
namespace {

using Lines = std::vector<std::string>;

// A session on a scripted connection with the status watching it: what
// the daemon would print, one line per change, and what it reports last.
class SessionStatus : public SessionFixture {
 public:
  // The cases' steps drive the session and its connection.
  using SessionFixture::conn;
  using SessionFixture::session;

  SessionStatus() {
    UseServers({"irc.one.test:6697"});
    // Empty report lines are dropped, so lines holds only the changes worth printing.
    status.OnChange = [this](const TStatusSnapshot &, const std::string &line) {
      if (!line.empty()) lines.push_back(line);
    };
    session->Observer = &status;
    // Starting at once yields the first report, a 10 s wait, which each case checks and then
    // clears.
    session->Start();
  }
  void Tick() { session->MainTimer.Tick(); }
  // Unlike the security fixture, lines here enter through the fake connection's own callback.
  void Receive(const std::string &line) { conn->OnLineReceived(line, true); }
  // Opens the connection, accepts it and sends the 001 welcome that registers the bot as Bot-off.
  void Registered() {
    Tick();
    conn->Accept();
    Receive(":irc.one.test 001 Bot-off :Welcome");
  }

  TSessionStatus status;
  Lines lines;
};

struct Case {
  const char *name;
  std::function<void(SessionStatus &)> steps;
  Lines lines;  // after the first "waiting 10 s"
  std::string state, summary;
};

class SessionStatusCases : public SessionStatus, public ::testing::WithParamInterface<Case> {};

// The start-up wait is checked and cleared first, so each case's lines list only what its steps
// cause.
TEST_P(SessionStatusCases, ReportsEachChangeOnce) {
  ASSERT_EQ(lines, Lines{"waiting 10 s before the next attempt"});
  lines.clear();
  GetParam().steps(*this);
  EXPECT_EQ(lines, GetParam().lines);
  EXPECT_EQ(status.Snapshot().state, GetParam().state);
  EXPECT_EQ(status.Summary(), GetParam().summary);
}

INSTANTIATE_TEST_SUITE_P(
    Session, SessionStatusCases,
    ::testing::Values(
        Case{"joined",
             [](SessionStatus &t) {
               t.Registered();
               t.Receive(":Bot-off!bot@host JOIN :#mechbay_4");
               t.Receive(":player!p@host JOIN :#mechbay_4");  // someone else: no change
               // A NICK from the bot's own prefix renames it and is reported.
               t.Receive(":Bot-off!bot@host NICK :RX-2207");
             },
             {"connecting to irc.one.test:6697", "connected to irc.one.test:6697",
              "registered on irc.one.test:6697 as Bot-off", "joined #mechbay_4", "now known as RX-2207"},
             "connected",
             "connected to irc.one.test:6697, in #mechbay_4"},
        Case{"refused",
             [](SessionStatus &t) {
               t.Tick();
               // The failure carries the lastError text set here. After a failure the wait is 1 s
               // rather than the first 10 s.
               t.conn->lastError = "Connection refused";
               t.conn->OnConnect();  // raises the time-out as well: one loss, one report
             },
             {"connecting to irc.one.test:6697",
              "disconnected from irc.one.test:6697: connection failed: Connection refused",
              "waiting 1 s before the next attempt"},
             "waiting",
             "waiting 1 s before the next attempt (connection failed: Connection refused)"},
        Case{"cannot start",
             [](SessionStatus &t) {
               // With opening made to fail, the attempt still reports connecting first, then the
               // failure and a 1 s wait.
               t.conn->openFails = true;
               t.Tick();
             },
             {"connecting to irc.one.test:6697",
              "disconnected from irc.one.test:6697: could not connect: Host name is empty",
              "waiting 1 s before the next attempt"},
             "waiting",
             "waiting 1 s before the next attempt (could not connect: Host name is empty)"},
        Case{"closed by the server with a reason",
             [](SessionStatus &t) {
               t.Registered();
               t.Receive(":Bot-off!bot@host JOIN #mechbay_4");
               // The ERROR text is kept and shown in brackets once the disconnect follows.
               t.Receive("ERROR :Closing connection: Flooding");
               t.conn->connected = false;
               t.conn->OnDisconnect();
             },
             {"connecting to irc.one.test:6697", "connected to irc.one.test:6697",
              "registered on irc.one.test:6697 as Bot-off", "joined #mechbay_4",
              "disconnected from irc.one.test:6697: the server closed the connection (Closing connection: "
              "Flooding)",
              "waiting 1 s before the next attempt"},
             "waiting",
             "waiting 1 s before the next attempt (the server closed the connection (Closing connection: "
             "Flooding))"},
        Case{"control characters from the server",
             [](SessionStatus &t) {
               t.Tick();
               t.conn->Accept();
               // ESC, the byte 0x9b and BEL each turn into '?' in the reports, so the nick with an
               // ESC shows as Bot?[2J and the kick reason as ?]0;PWNED?.
               t.Receive(":irc.one.test 001 Bot\x1b[2J :Welcome");
               t.Receive(":Bot\x1b[2J!bot@host JOIN :#mech\x9b" "2Jbay");
               t.Receive(":op!o@host KICK #mech\x9b" "2Jbay Bot\x1b[2J :\x1b]0;PWNED\a");
               t.Receive("ERROR :Closing Link \x1b]0;PWNED\a\x1b[2J");
               t.conn->connected = false;
               t.conn->OnDisconnect();
             },
             {"connecting to irc.one.test:6697", "connected to irc.one.test:6697",
              "registered on irc.one.test:6697 as Bot?[2J", "joined #mech?2Jbay",
              "kicked from #mech?2Jbay by op: ?]0;PWNED?",
              "disconnected from irc.one.test:6697: the server closed the connection (Closing Link "
              "?]0;PWNED??[2J)",
              "waiting 1 s before the next attempt"},
             "waiting",
             "waiting 1 s before the next attempt (the server closed the connection (Closing Link ?]0;PWNED??[2J))"},
        Case{"kicked, then restarted by hand",
             [](SessionStatus &t) {
               t.Registered();
               t.Receive(":Bot-off!bot@host JOIN #mechbay_4");
               // The KICK names bot-OFF yet is taken as the bot's own, so nick matching ignores
               // case. The hand restart then reports a disconnect with the reason restarting.
               t.Receive(":op!o@host KICK #mechbay_4 bot-OFF :too many dice");
               t.session->mnuResartClick();
             },
             {"connecting to irc.one.test:6697", "connected to irc.one.test:6697",
              "registered on irc.one.test:6697 as Bot-off", "joined #mechbay_4",
              "kicked from #mechbay_4 by op: too many dice", "disconnected from irc.one.test:6697: restarting",
              "waiting 1 s before the next attempt"},
             "waiting",
             "waiting 1 s before the next attempt (restarting)"}),
    [](const auto &info) {
      // gtest parameter names may hold only letters, digits and underscores, so every other
      // character of the case name becomes '_'.
      std::string name = info.param.name;
      for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// Other users' lines, PING, notices, a bare 001 and an empty line change neither the state, which
// stays registering, nor the channels.
TEST_F(SessionStatus, LinesBeforeRegistrationOrFromOthersChangeNothing) {
  Tick();
  conn->Accept();
  lines.clear();
  // Our nick is not known before the welcome: nobody's JOIN is ours.
  for (const char *line : {":Bot-off!b@h JOIN #mechbay_4", ":x!y@z PART #mechbay_4", ":x!y@z KICK #a other :r",
                           "PING :irc.one.test", ":irc.one.test NOTICE * :*** Looking up your hostname", "001",
                           ""})
    Receive(line);
  EXPECT_EQ(lines, Lines{});
  EXPECT_EQ(status.Snapshot().state, "registering");
  EXPECT_TRUE(status.Snapshot().channels.empty());
}

// A watcher fed whole lines and one handed the command the session split
// come to the same reports: the command only spares a second split.
TEST(SessionStatusCommand, TheSplitCommandChangesWhatTheWholeLineDoes) {
  // The script holds a PRIVMSG whose text looks like a JOIN, a tagged JOIN, a bare JOIN and an
  // empty line. #a is left by a kick and #b by a part, so only #c remains.
  const Lines script = {":srv 001 Bot :Welcome", ":Bot!b@h JOIN #a", ":x!y@z PRIVMSG #a :JOIN #b",
                        ":Bot!b@h NICK :Bot2", ":Bot2!b@h JOIN :#b", ":x!y@z KICK #a Bot2 :out",
                        ":Bot2!b@h PART #b", "ERROR :Closing link", "@t=1 :Bot2!b@h JOIN #c", "JOIN", ""};
  TSessionStatus whole, split;
  Lines wholeLines, splitLines;
  whole.OnChange = [&](const TStatusSnapshot &, const std::string &line) { wholeLines.push_back(line); };
  split.OnChange = [&](const TStatusSnapshot &, const std::string &line) { splitLines.push_back(line); };
  for (TSessionStatus *status : {&whole, &split}) status->Connecting("irc.one.test");
  for (const std::string &line : script) {
    whole.LineReceived(line);
    split.CommandReceived(line, SplitIrcLineView(line).command);
    // Snapshots are compared after every line, so a difference shows at the line that caused it.
    EXPECT_EQ(split.Snapshot(), whole.Snapshot()) << line;
  }
  EXPECT_EQ(splitLines, wholeLines);
  EXPECT_EQ(whole.Snapshot().channels, Lines{"#c"});
}

TEST_F(SessionStatus, WithoutSettingsNoAttemptIsAnnounced) {
  // Removing the config folder leaves the session with no settings to read.
  std::filesystem::remove_all(root / "config");
  status.NoSettings();
  Tick();
  session->mnuResartClick();
  Tick();
  // Never `settings init`: its list is a public network.
  EXPECT_EQ(lines, (Lines{"waiting 10 s before the next attempt", "no settings: run tumbler settings servers HOST[:PORT]"}));
  // Only the no-settings report follows the first wait: neither tick nor the restart announces an
  // attempt, and the summary is the hint itself.
  EXPECT_EQ(status.Summary(), "no settings: run tumbler settings servers HOST[:PORT]");
}

// A failed handshake is the last error until the bot gets through again.
TEST(SessionStatusError, AGoodConnectClearsTheLastError) {
  TSessionStatus status;
  status.Connecting("irc.one.test:+6697");
  status.Disconnected("connection failed: TLS handshake with irc.one.test failed: certificate has expired");
  EXPECT_NE(status.Snapshot().lastError, "");
  status.Connecting("irc.one.test:+6697");
  // Connecting again keeps the handshake error. Only Connected clears it, and the next
  // Disconnected reason becomes the new last error.
  EXPECT_NE(status.Snapshot().lastError, "");
  status.Connected();
  EXPECT_EQ(status.Snapshot().lastError, "");
  status.Disconnected("the server closed the connection");
  EXPECT_EQ(status.Snapshot().lastError, "the server closed the connection");
}

// The service's reader is another user: the hint is the command as the
// service's user, with its folders.
TEST(SessionStatusHint, NamesTheCommandAsItsReaderMustTypeIt) {
  const std::vector<std::pair<std::string, std::string>> folders = {
      {"HOME", "/var/lib/tumbler"}, {"XDG_CONFIG_HOME", "/etc/tumbler"}, {"XDG_STATE_HOME", "/var/lib"}};
  const struct {
    THintContext context;
    std::string hint;
  } cases[] = {
      {{false, "alice", false, {{"HOME", "/home/alice"}}}, "tumbler settings servers HOST[:PORT]"},
      {{true, "tumbler", false, folders},
       "runuser -u tumbler -- env HOME=/var/lib/tumbler XDG_CONFIG_HOME=/etc/tumbler XDG_STATE_HOME=/var/lib "
       "tumbler settings servers HOST[:PORT]"},
      {{true, "root", true, {{"HOME", "/root"}}}, "env HOME=/root tumbler settings servers HOST[:PORT]"},
  };
  // Without the first flag the hint is the bare command. With it, the service user gets runuser -u
  // plus env with each folder in the order given, while root gets env alone, without runuser.
  for (const auto &c : cases) EXPECT_EQ(ServersHint(c.context), c.hint);
}

}  // namespace
}  // namespace tumbler::testing
