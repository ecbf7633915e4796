/*
 * Runs the bot against ngircd servers that listen on TLS with certificates from a test CA. A
 * player joins over the plain port of the same server and watches for the bot's JOIN, nick change,
 * roll and QUIT. The fixture's SetUp writes the shared settings. Each test then adds its server
 * list and CA choice before StartBot, and the bot's logs under logDir show which handshakes
 * failed.
 */
#include <memory>
#include <string>

#include "e2e/harness.h"
#include "support/testcerts.h"

namespace tumbler::testing {
namespace {

using namespace std::chrono_literals;

// The bot on the TLS port of its own server; the player on the plain one.
class TlsEndToEnd : public BotHarness {
 protected:
  // certs is built in the harness's temporary folder, which already exists here because base
  // members are constructed first.
  TlsEndToEnd() : certs(dir.path().toStdString()) {}
  ~TlsEndToEnd() override { StopBot(); }

  void SetUp() override {
    ASSERT_TRUE(certs.Ok());
    ASSERT_EQ(Tumbler({"settings", "init"}), 0);
    ASSERT_EQ(Tumbler({"settings", "set", "Delay", "100"}), 0);
    ASSERT_EQ(Tumbler({"settings", "set", "Log", "1"}), 0);
    ASSERT_EQ(Tumbler({"settings", "set", "LogDir", QString::fromStdString(logDir)}), 0);
  }

  // A server named name with the test CA's certificate and key cert.pem, cert.key.
  TIrcServer TlsServer(const std::string &name, const std::string &cert) {
    // Returned by value: C++17 guaranteed elision builds the server in place, which it needs
    // because its QProcess member can be neither copied nor moved.
    return TIrcServer(dir.path(), FreePort(),
                      {.name = name, .certFile = certs.Path(cert + ".pem"), .keyFile = certs.Path(cert + ".key")});
  }

  TTestCerts certs;
};

std::unique_ptr<TIrcPeer> Player(int port) {
  auto peer = Register(port, "player");
  // Joining before the bot starts puts the player in the channel in time to see the bot's JOIN.
  if (peer->Connected()) peer->Send("JOIN #mechbay_4");
  return peer;
}

TEST_F(TlsEndToEnd, WithTheTestCaTheBotPlaysAndAnotherHostsCertificateIsRefused) {
  TIrcServer good = TlsServer("good", "server");
  TIrcServer other = TlsServer("other", "other");
  ASSERT_TRUE(good.Start());
  ASSERT_TRUE(other.Start());
  ASSERT_EQ(Tumbler({"settings", "set", "TlsCaFile", QString::fromStdString(certs.Path("ca.pem"))}), 0);
  // The first entry reaches other's TLS port under the name localhost, and its certificate fails
  // the host-name check; the bot then moves on to the second entry, good's TLS port.
  ASSERT_EQ(Tumbler({"settings", "servers", "localhost:+" + QString::number(other.TlsPort()),
                     "ircs://127.0.0.1:" + QString::number(good.TlsPort())}),
            0);
  auto player = Player(good.Port());
  ASSERT_TRUE(player->Connected());
  ASSERT_TRUE(StartBot());

  ASSERT_TRUE(player->WaitFor(":Bot-off![^ ]* JOIN :?#mechbay_4", 60s)) << LogText("!Error");
  EXPECT_NE(LogText("!Error").find("Connection failed : TLS handshake with localhost failed: host name mismatch"),
            std::string::npos)
      << LogText("!Error");
  player->Send("PRIVMSG #mechbay_4 :Uvl Ap");
  ASSERT_TRUE(player->WaitFor(":Bot-off![^ ]* NICK :?RX-2207", 20s));
  player->Send("PRIVMSG #mechbay_4 :ROLL 2d6");
  EXPECT_TRUE(player->WaitFor(":RX-2207![^ ]* PRIVMSG #mechbay_4 :player has rolled", 20s)) << player->Recent();

  // StopBot sends SIGTERM; the QUIT the player sees afterwards carries the version text.
  StopBot();
  EXPECT_TRUE(player->WaitFor(":RX-2207![^ ]* QUIT :.*Kiv's Tumbler V\\. 2\\.7", 20s)) << player->Recent();
  EXPECT_EQ(bot.exitCode(), 0);
}

// The daemon loads the TLS libraries only when it first needs them.
TEST_F(TlsEndToEnd, TheDaemonPlaysOverTls) {
  TIrcServer good = TlsServer("good", "server");
  ASSERT_TRUE(good.Start());
  ASSERT_EQ(Tumbler({"settings", "set", "TlsCaFile", QString::fromStdString(certs.Path("ca.pem"))}), 0);
  ASSERT_EQ(Tumbler({"settings", "servers", "ircs://127.0.0.1:" + QString::number(good.TlsPort())}), 0);
  auto player = Player(good.Port());
  ASSERT_TRUE(player->Connected());
  ASSERT_TRUE(StartBot(TUMBLERD_EXE, {}));

  ASSERT_TRUE(player->WaitFor(":Bot-off![^ ]* JOIN :?#mechbay_4", 60s)) << LogText("!Error");
  player->Send("PRIVMSG #mechbay_4 :Uvl Ap");
  ASSERT_TRUE(player->WaitFor(":Bot-off![^ ]* NICK :?RX-2207", 20s));
  player->Send("PRIVMSG #mechbay_4 :ROLL 2d6");
  EXPECT_TRUE(player->WaitFor(":RX-2207![^ ]* PRIVMSG #mechbay_4 :player has rolled", 20s)) << player->Recent();
  StopBot();
  EXPECT_TRUE(player->WaitFor(":RX-2207![^ ]* QUIT :", 20s)) << player->Recent();
  EXPECT_EQ(bot.exitCode(), 0);
  // The error log stays empty because the only server listed answers on the first attempt.
  EXPECT_EQ(LogText("!Error"), "");
}

TEST_F(TlsEndToEnd, TheSystemsCertificatesRefuseTheTestServerUnlessVerifyIsOff) {
  TIrcServer good = TlsServer("good", "server");
  ASSERT_TRUE(good.Start());
  ASSERT_EQ(Tumbler({"settings", "servers", "127.0.0.1:+" + QString::number(good.TlsPort())}), 0);
  ASSERT_TRUE(StartBot());
  EXPECT_TRUE(WaitForLog("!Error",
                       "Connection failed : TLS handshake with 127.0.0.1 failed: certificate not trusted "
                       "(unable to get local issuer certificate)",
                       40s))
      << LogText("!Error");
  // Stopped before the second StartBot, which reuses the same QProcess with the changed setting.
  StopBot();
  EXPECT_EQ(LogText("!KivBot").find("Connected to server"), std::string::npos);

  ASSERT_EQ(Tumbler({"settings", "set", "TlsVerify", "0"}), 0);
  auto player = Player(good.Port());
  ASSERT_TRUE(player->Connected());
  ASSERT_TRUE(StartBot());
  ASSERT_TRUE(player->WaitFor(":Bot-off![^ ]* JOIN :?#mechbay_4", 60s)) << LogText("!Error");
  EXPECT_NE(LogText("!KivBot").find("TlsVerify is 0: the certificate of 127.0.0.1 is not checked"), std::string::npos);
}

}  // namespace
}  // namespace tumbler::testing
