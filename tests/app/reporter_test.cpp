#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "app/reporter.h"
#include "support/sessionfixture.h"

namespace tumbler::testing {
namespace {

namespace fs = std::filesystem;

// The daemon's reporter on a scripted session: what reaches stderr, the
// status file and `tumbler status`.
class Reporter : public SessionFixture {
 protected:
  Reporter() : file(root / "state" / "status"), reporter(*session, file, TServiceNotifier("", -1), err) {
    UseServers({"irc.one.test:+7000", "irc.two.test"});
    session->Start();
    reporter.Ready();
  }
  void Tick() { session->MainTimer.Tick(); }
  void Receive(const std::string &line) { conn->OnLineReceived(line, true); }
  std::string Status() {
    std::ostringstream out, errors;
    RunStatusCommand(file, 0, out, errors);
    return out.str() + errors.str();
  }
  int Count(const std::string &text, const std::string &what) const {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  TStatusFile file;
  std::ostringstream err;
  TReporter reporter;
};

TEST_F(Reporter, ServerTextReachesNoTerminalRaw) {
  Tick();
  conn->Accept();
  Receive(":irc.one.test 001 Bot\x1b[2J :Welcome");
  Receive(":Bot\x1b[2J!b@h JOIN :#mech\xc2\x9b" "2Jbay");
  Receive("ERROR :Closing Link \x1b]0;PWNED\a\x1b[2J");
  const std::string status = Status();
  EXPECT_NE(status.find("nick: Bot?[2J\n"), std::string::npos) << status;
  EXPECT_NE(status.find("channel: #mech?2Jbay\n"), std::string::npos) << status;
  conn->connected = false;
  conn->OnDisconnect();
  for (const std::string &text : {err.str(), Status()}) {
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_EQ(text.find('\a'), std::string::npos) << text;
    EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << text;
    EXPECT_NE(text.find("Closing Link ?]0;PWNED??[2J"), std::string::npos) << text;
  }
  // A status file some other writer left raw is shown safe all the same.
  const std::int64_t pid = file.Read()->pid;
  std::ofstream(file.Path()) << "pid=" << pid << "\nstate=connected\nlast-error=\x1b]0;PWNED\a\n";
  EXPECT_NE(Status().find("last error: ?]0;PWNED?\n"), std::string::npos) << Status();
}

TEST_F(Reporter, VerificationOffIsToldAtEveryAttempt) {
  Key().WriteBool("TlsVerify", false);
  for (int attempt = 0; attempt < 2; ++attempt) {
    Key().WriteInteger("Server", 0);
    session->Started = false;
    Tick();
    EXPECT_NE(Status().find("warning: TlsVerify is 0: the certificate of irc.one.test is not checked"),
              std::string::npos)
        << Status();
  }
  EXPECT_EQ(Count(err.str(), "tumbler: TlsVerify is 0: the certificate of irc.one.test is not checked, anyone on "
                             "the way can read and change the connection\n"),
            2)
      << err.str();
  // The next attempt that checks says nothing and the warning goes.
  Key().WriteBool("TlsVerify", true);
  Key().WriteInteger("Server", 0);
  session->Started = false;
  Tick();
  EXPECT_EQ(Status().find("warning:"), std::string::npos) << Status();
}

TEST_F(Reporter, AClientKeyOthersCanReadIsUsedWithAWarning) {
  const struct {
    const char *what, *pem;
    fs::perms mode;
    std::string warned;  // the permissions told, or "" for no warning
  } cases[] = {
      {"key readable by all", "-----BEGIN PRIVATE KEY-----\nx\n-----END PRIVATE KEY-----\n",
       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read, "0644"},
      {"key readable by the group", "-----BEGIN EC PRIVATE KEY-----\nx\n-----END EC PRIVATE KEY-----\n",
       fs::perms::owner_read | fs::perms::group_read, "0440"},
      {"key of its owner alone", "-----BEGIN PRIVATE KEY-----\nx\n-----END PRIVATE KEY-----\n",
       fs::perms::owner_read | fs::perms::owner_write, ""},
      {"certificate alone", "-----BEGIN CERTIFICATE-----\nx\n-----END CERTIFICATE-----\n",
       fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, ""},
  };
  const fs::path pem = root / "client.pem";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(pem);
    std::ofstream(pem) << c.pem;
    fs::permissions(pem, c.mode);
    Key().WriteString("TlsCertFile", pem.string());
    Key().WriteInteger("Server", 0);
    err.str("");
    session->Started = false;
    Tick();
    ASSERT_TRUE(conn->Tls());
    EXPECT_EQ(conn->Tls()->certFile, pem.string());  // used all the same
    const std::string warning = "TlsCertFile " + pem.string() +
                                " holds a private key that others can read (permissions " + c.warned + ")";
    EXPECT_EQ(err.str().find("tumbler: " + warning) != std::string::npos, !c.warned.empty()) << err.str();
    EXPECT_EQ(Status().find("warning: " + warning) != std::string::npos, !c.warned.empty()) << Status();
  }
}

}  // namespace
}  // namespace tumbler::testing
