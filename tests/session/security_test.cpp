/*
 * Checks how a session turns server entries and settings into TLS, SASL and server password
 * handling, and how the settings command refuses or stores the security settings. The Security
 * fixture drives a session through its main timer and feeds server lines straight to it, then
 * reads the fake connection, the outgoing queue and the logs. SecuritySettings runs the settings
 * command against a store and checks its exit code and output. Session cases rewrite the settings
 * key, clear Started and tick, so that a fresh attempt picks up the new values.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "session/settingscommand.h"
#include "support/sessionfixture.h"
#include "support/settingscommandfixture.h"

namespace tumbler::testing {
namespace {

using Lines = std::vector<std::string>;

class Security : public SessionFixture {
 protected:
  Security() {
    // Server 0 is a TLS entry on port 7000 and server 1 is a plain one; the second argument is the
    // real name that ends each USER line.
    UseServers({"irc.one.test:+7000", "irc.two.test"}, "Real");
  }
  // The tests tick to start an attempt and, in the SASL test, to send what is queued.
  void Tick() { session->MainTimer.Tick(); }
  // Feeds one line to the session directly, as if the server had sent it.
  void Server(const std::string &line) { session->TCLineReceived(line); }
};

TEST_F(Security, EachEntryChoosesTlsOrPlain) {
  struct Case {
    std::string entry, host, port;
    bool tls;
  } cases[] = {{"irc.one.test:+7000", "irc.one.test", "7000", true},
               {"ircs://127.0.0.1", "127.0.0.1", "6697", true},
               {"irc://irc.two.test", "irc.two.test", "6667", false},
               {"irc.two.test:6668", "irc.two.test", "6668", false}};
  Key().WriteString("TlsCaFile", "/etc/ca.pem");
  for (const Case &c : cases) {
    Key().WriteString("servers0", c.entry);
    Key().WriteInteger("Server", 0);
    // Rewinding Server to 0 and clearing Started makes the next tick start a new attempt on
    // servers0, rather than go on with the previous one.
    session->Started = false;
    Tick();
    EXPECT_EQ(conn->address, c.host) << c.entry;
    EXPECT_EQ(conn->port, c.port) << c.entry;
    // ASSERT stops the case when TLS is missing, before Tls() is dereferenced below.
    ASSERT_EQ(conn->Tls().has_value(), c.tls) << c.entry;
    if (!c.tls) continue;
    EXPECT_EQ(conn->Tls()->peerName, c.host);
    EXPECT_TRUE(conn->Tls()->verify);
    EXPECT_EQ(conn->Tls()->caFile, "/etc/ca.pem");
  }
}

// Two warnings over two attempts show that TlsVerify off is reported at each connect, not only the
// first, while the connection still uses TLS with verify false.
TEST_F(Security, VerificationOffIsSaidAtEveryConnect) {
  Key().WriteBool("TlsVerify", false);
  for (int attempt = 0; attempt < 2; ++attempt) {
    Key().WriteInteger("Server", 0);
    session->Started = false;
    Tick();
    ASSERT_TRUE(conn->Tls());
    EXPECT_FALSE(conn->Tls()->verify);
  }
  int warnings = 0;
  for (const std::string &l : LogLines("!KivBot"))
    if (l.find("TlsVerify is 0: the certificate of irc.one.test is not checked") != std::string::npos) ++warnings;
  EXPECT_EQ(warnings, 2);
}

// Port 99999 is past 65535, so the entry never reaches the connection (no open) and the attempt
// counts as failed: the parse error is logged as a connect failure.
TEST_F(Security, AnEntryThatCannotBeReadIsAFailedAttempt) {
  Key().WriteString("servers0", "irc.one.test:99999");
  Tick();
  EXPECT_EQ(conn->opens, 0);
  EXPECT_EQ(LogLines("!Error").front(),
            "Could not connect to irc.one.test:99999 : 'irc.one.test:99999': the port must be a number from 1 to "
            "65535 : NOW");
  // Server went from 0 to 1, so the failure moved the session on to the next entry.
  EXPECT_EQ(Key().ReadInteger("Server"), 1);
}

// With no SaslMechanism the bot never requests sasl, even when the server lists it. A stray
// AUTHENTICATE + only adds CAP END to the queue.
TEST_F(Security, WithoutAMechanismNoLoginIsAsked) {
  Tick();
  conn->Accept();
  EXPECT_EQ(QueueLines(), (Lines{"CAP LS 302", "NICK Bot-off", "USER Bot tarvik example.org :Real"}));
  Server(":irc.test CAP * LS :sasl");
  Server("AUTHENTICATE +");
  EXPECT_EQ(QueueLines(), (Lines{"CAP LS 302", "NICK Bot-off", "USER Bot tarvik example.org :Real", "CAP END"}));
}

// Password goes out as PASS right after CAP LS. Once the server lists and acknowledges sasl=PLAIN,
// the request, the mechanism and the encoded credentials are queued. A 904 ends negotiation with
// CAP END and an error log line.
TEST_F(Security, SaslLoginRunsThroughTheQueueAndNeverLogsTheSecret) {
  Key().WriteString("SaslMechanism", "PLAIN");
  Key().WriteString("SaslPassword", "hunter2");
  Key().WriteString("Password", "sekrit");
  Tick();
  conn->Accept();
  EXPECT_EQ(QueueLines(), (Lines{"CAP LS 302", "PASS sekrit", "NICK Bot-off", "USER Bot tarvik example.org :Real"}));
  // Clearing the queue leaves only the SASL exchange for the next comparison.
  session->Queue.clear();
  Server(":irc.test CAP * LS :sasl=PLAIN");
  Server(":irc.test CAP * ACK :sasl");
  Server("AUTHENTICATE +");
  // No SaslUser: the passive nick logs in. "Bot-off\0Bot-off\0hunter2"
  EXPECT_EQ(QueueLines(), (Lines{"CAP REQ :sasl", "AUTHENTICATE PLAIN", "AUTHENTICATE Qm90LW9mZgBCb3Qtb2ZmAGh1bnRlcjI="}));
  Server(":irc.test 904 Bot-off :SASL authentication failed");
  EXPECT_EQ(QueueLines().back(), "CAP END");
  EXPECT_EQ(LogLines("!Error").back(), "SASL login failed (904): SASL authentication failed : NOW");
  // Six ticks send every queued line, so nothing is left waiting behind the failed login.
  for (int i = 0; i < 6; ++i) Tick();
  EXPECT_TRUE(session->Queue.empty());
  // Both the bot log and the error log are scanned line by line for the secrets.
  for (const char *target : {"!KivBot", "!Error"})
    for (const std::string &l : LogLines(target)) {
      EXPECT_EQ(l.find("hunter2"), std::string::npos) << l;
      EXPECT_EQ(l.find("aHVudGVy"), std::string::npos) << l;
      EXPECT_EQ(l.find("sekrit"), std::string::npos) << l;
    }
}

// PLAIN shows the password to anyone on the way unless TLS hides it.
TEST_F(Security, PlainLoginIsLeftOutOnAPlainConnection) {
  // Keeps each warning the session reports to its observer, so each case can compare them.
  struct Recorder : TSessionObserver {
    void Warning(const std::string &text) override { warnings.push_back(text); }
    Lines warnings;
  } seen;
  session->Observer = &seen;
  Key().WriteString("SaslMechanism", "PLAIN");
  Key().WriteString("SaslPassword", "S3cr3tPW");
  const std::string skipped =
      "SASL PLAIN is sent only over TLS, and this connection is plain; registering without SASL";
  const struct {
    int server;
    Lines first;
    Lines warnings;
  } cases[] = {
      // Capabilities are still negotiated; only the login is left out.
      {1, {"CAP LS 302", "NICK Bot-off", "USER Bot tarvik example.org :Real"}, {skipped}},
      {0, {"CAP LS 302", "NICK Bot-off", "USER Bot tarvik example.org :Real"}, {}},
  };
  // Server 1 is plain, so the PLAIN login is skipped with one warning while capabilities still go
  // through. Server 0 is TLS, so the login is sent and nothing is warned.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.server);
    Key().WriteInteger("Server", c.server);
    session->Started = false;
    session->Queue.clear();
    seen.warnings.clear();
    Tick();
    ASSERT_EQ(conn->Tls().has_value(), c.server == 0);
    conn->Accept();
    EXPECT_EQ(QueueLines(), c.first);
    Server(":irc.test CAP * LS :sasl=PLAIN");
    Server(":irc.test CAP * ACK :sasl");
    Server("AUTHENTICATE +");
    bool loginSent = false;
    // A login line is recognised by the opening of the payload seen in the SASL test, which the
    // same nick produces.
    for (const std::string &line : QueueLines()) loginSent = loginSent || line.rfind("AUTHENTICATE Qm90", 0) == 0;
    EXPECT_EQ(loginSent, c.server == 0);
    EXPECT_EQ(seen.warnings, c.warnings);
  }
  // The observer is a local of this test, so the session must drop the pointer to it before it
  // goes out of scope.
  session->Observer = nullptr;
  const Lines errors = LogLines("!Error");
  ASSERT_FALSE(errors.empty());
  // The skip is also written to the error log, and it comes first there because server 1 ran
  // first.
  EXPECT_EQ(errors.front(), skipped + " : NOW");
}

// Mechanism names match regardless of case, so 'plain' and 'External' register with no error. Any
// other name logs why, and the bot registers without SASL.
TEST_F(Security, AHandEditedMechanismIsTakenInAnyCaseOrRefused) {
  struct Case {
    const char *mechanism;
    Lines first;
    std::string error;
  } cases[] = {
      {"plain", {"CAP LS 302", "NICK Bot-off"}, ""},
      {"External", {"CAP LS 302", "NICK Bot-off"}, ""},
      {"SCRAM-SHA-1", {"CAP LS 302", "NICK Bot-off"},
       "SaslMechanism takes PLAIN, EXTERNAL or nothing (\"\"), not 'SCRAM-SHA-1'; registering without SASL : NOW"},
  };
  for (const Case &c : cases) {
    Key().WriteString("SaslMechanism", c.mechanism);
    Key().WriteInteger("Server", 0);
    session->Queue.clear();
    session->Started = false;
    Tick();
    conn->Accept();
    const Lines queued = QueueLines();
    EXPECT_EQ(Lines(queued.begin(), queued.begin() + 2), c.first) << c.mechanism;
    const Lines errors = LogLines("!Error");
    // The error log keeps the lines of earlier cases, so only its last line is checked; an empty
    // log stands for no error.
    EXPECT_EQ(errors.empty() ? "" : errors.back(), c.error) << c.mechanism;
  }
}

class SecuritySettings : public SettingsCommandFixture {};

// Each refused value exits with 2 and an error that begins with 'tumbler: ' and the reason. The
// later show proves nothing was stored: TlsCaFile is still empty and servers0 is still what init
// wrote.
TEST_F(SecuritySettings, RefusedValuesSayWhy) {
  // A path in the test folder that is never created, so the existing-file checks must fail.
  const std::string missing = dir.path().toStdString() + "/nowhere.pem";
  const struct {
    std::vector<std::string> args;
    std::string why;
  } cases[] = {
      {{"set", "TlsCaFile", missing}, "TlsCaFile must name an existing file; '" + missing + "' is not one"},
      {{"set", "TlsCertFile", missing}, "TlsCertFile must name an existing file; '" + missing + "' is not one"},
      {{"set", "SaslMechanism", "SCRAM-SHA-256"},
       "SaslMechanism takes PLAIN, EXTERNAL or nothing (\"\"), not 'SCRAM-SHA-256'"},
      {{"set", "TlsVerify", "maybe"}, "TlsVerify takes 1 or 0, not 'maybe'"},
      {{"servers", "irc.a.test", "irc.b.test:+70000"}, "'irc.b.test:+70000': the port must be a number from 1 to 65535"},
      {{"servers", "ircs://irc.a.test:x"}, "'ircs://irc.a.test:x': the port must be a number from 1 to 65535"},
  };
  // init writes the defaults that the show at the end is compared against.
  ASSERT_EQ(Run({"init"}), 0);
  for (const auto &c : cases) {
    EXPECT_EQ(Run(c.args), 2) << c.why;
    EXPECT_EQ(err.str().rfind("tumbler: " + c.why + "\n", 0), 0u) << err.str();
  }
  ASSERT_EQ(Run({"show"}), 0);
  EXPECT_NE(out.str().find("TlsCaFile=\n"), std::string::npos);
  EXPECT_NE(out.str().find("servers0=irc.libera.chat:+6697\n"), std::string::npos);
}

// Accepted values are stored normalised: 'plain' shows as PLAIN, the SASL password is masked with
// eight asterisks and never printed, and an unset TlsCertFile shows empty. The servers list writes
// its first entry to servers0.
TEST_F(SecuritySettings, AcceptedValuesAreShownWithTheSecretMasked) {
  const std::string ca = dir.path().toStdString() + "/ca.pem";
  // The CA file must exist for set to accept it, so a one-byte file is written first.
  std::ofstream(ca) << "x";
  ASSERT_EQ(Run({"init"}), 0);
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"set", "TlsCaFile", ca}, {"set", "SaslMechanism", "plain"},
        {"set", "SaslUser", "kiv"}, {"set", "SaslPassword", "hunter2"}, {"set", "TlsVerify", "0"},
        {"servers", "ircs://[::1]:7000", "irc.a.test:+6697", "irc.b.test"}})
    EXPECT_EQ(Run(args), 0) << args[1] << " " << err.str();
  ASSERT_EQ(Run({"show"}), 0);
  for (const std::string &line :
       {"TlsCaFile=" + ca, std::string("SaslMechanism=PLAIN"), std::string("SaslUser=kiv"),
        std::string("SaslPassword=********"), std::string("TlsVerify=0"), std::string("TlsCertFile="),
        std::string("servers0=ircs://[::1]:7000")})
    EXPECT_NE(out.str().find(line + "\n"), std::string::npos) << line;
  EXPECT_EQ(out.str().find("hunter2"), std::string::npos);
  // An empty value is accepted and clears the CA file and the mechanism.
  ASSERT_EQ(Run({"set", "TlsCaFile", ""}), 0);
  ASSERT_EQ(Run({"set", "SaslMechanism", ""}), 0);
}

// A password can come from standard input, out of the process list and the
// shell's history; only passwords are read that way.
TEST_F(SecuritySettings, APasswordWithoutAValueIsReadFromStandardInput) {
  for (const char *name : {"Password", "SaslPassword"}) {
    // Only the first line is kept, without its CR LF; the line after it is not stored.
    std::istringstream typed("s3cret words\r\nnext line\n");
    ASSERT_EQ(RunSettingsCommand({"set", name}, 0, store, out, err, &typed), 0) << err.str();
    EXPECT_EQ(store.OpenKey(kTumblerKey, false)->ReadString(name), "s3cret words");
    // The typed secret is not echoed to standard output. out is emptied so the second name is
    // checked on its own.
    EXPECT_EQ(out.str().find("s3cret"), std::string::npos);
    out.str("");
  }
  std::istringstream nothing;
  // Empty input exits with 2 and keeps the password that the loop above set.
  EXPECT_EQ(RunSettingsCommand({"set", "SaslPassword"}, 0, store, out, err, &nothing), 2);
  EXPECT_EQ(store.OpenKey(kTumblerKey, false)->ReadString("SaslPassword"), "s3cret words");
  std::istringstream text("Referee\n");
  // Other settings never read standard input: RealName with no value is refused even with a line
  // waiting.
  EXPECT_EQ(RunSettingsCommand({"set", "RealName"}, 0, store, out, err, &text), 2);
}

// A path typed relative to a shell's folder is kept as the file it named.
TEST_F(SecuritySettings, ARelativeFilePathIsStoredInFull) {
  // The absolute path is what show must print.
  const std::filesystem::path ca = std::filesystem::path(dir.path().toStdString()) / "ca.pem";
  std::ofstream(ca) << "x";
  const std::string relative = std::filesystem::relative(ca).string();
  // If the relative form were the same string, the test would show no conversion at all.
  ASSERT_NE(relative, ca.string());
  ASSERT_EQ(Run({"set", "TlsCertFile", relative}), 0) << err.str();
  ASSERT_EQ(Run({"show"}), 0);
  EXPECT_NE(out.str().find("TlsCertFile=" + ca.string() + "\n"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace tumbler::testing
