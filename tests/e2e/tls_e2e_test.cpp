#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/ircpeer.h"
#include "support/testcerts.h"

namespace tumbler::testing {
namespace {

using namespace std::chrono_literals;

int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// A private IRC server with a plain port (for the test's player) and a TLS
// port (for the bot) on 127.0.0.1, stopped by its process id.
class TTlsIrcServer {
 public:
  TTlsIrcServer(const std::string &dir, const std::string &name, const std::string &cert, const std::string &key)
      : plainPort_(FreeLoopbackPort()), tlsPort_(FreeLoopbackPort()) {
    conf_ = dir + "/" + name + ".conf";
    std::ofstream(conf_) << "[Global]\nName = " << name << ".test.local\nInfo = Test server\nListen = 127.0.0.1\n"
                         << "Ports = " << plainPort_ << "\nMotdPhrase = test\n"
                         << "[Limits]\nMaxConnectionsIP = 0\nPingTimeout = 300\nPongTimeout = 300\n"
                         << "MaxNickLength = 30\n"
                         << "[Options]\nPAM = no\nIdent = no\nDNS = no\nRequireAuthPing = no\n"
                         << "[SSL]\nCertFile = " << cert << "\nKeyFile = " << key << "\nPorts = " << tlsPort_ << "\n";
  }
  ~TTlsIrcServer() {
    if (process_.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    if (!process_.waitForFinished(10000)) process_.kill();
    process_.waitForFinished(5000);
  }

  bool Start() {
    process_.start("/usr/sbin/ngircd", {"-n", "-f", QString::fromStdString(conf_)});
    if (!process_.waitForStarted(10000)) return false;
    for (int i = 0; i < 200; ++i) {
      if (TIrcPeer(plainPort_).Connected() && TIrcPeer(tlsPort_).Connected()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  int PlainPort() const { return plainPort_; }
  std::string TlsPort() const { return std::to_string(tlsPort_); }

 private:
  std::string conf_;
  int plainPort_, tlsPort_;
  QProcess process_;
};

class TlsEndToEnd : public ::testing::Test {
 protected:
  TlsEndToEnd() : certs(dir.path().toStdString()) {
    env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.path());
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_STATE_HOME");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    logDir = dir.path().toStdString() + "/logs";
    std::filesystem::create_directories(logDir);
  }
  ~TlsEndToEnd() override { StopBot(); }

  void SetUp() override {
    ASSERT_TRUE(certs.Ok());
    ASSERT_EQ(Tumbler({"settings", "init"}), 0);
    ASSERT_EQ(Tumbler({"settings", "set", "Delay", "100"}), 0);
    ASSERT_EQ(Tumbler({"settings", "set", "Log", "1"}), 0);
    ASSERT_EQ(Tumbler({"settings", "set", "LogDir", QString::fromStdString(logDir)}), 0);
  }

  int Tumbler(const QStringList &args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(TUMBLER_EXE, args);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }
  void StartBot(const char *program = TUMBLER_EXE, const QStringList &args = {"--headless"}) {
    bot.setProcessEnvironment(env);
    bot.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bot.start(program, args);
    ASSERT_TRUE(bot.waitForStarted(10000));
  }
  void StopBot() {
    if (bot.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(bot.processId()), SIGTERM);
    if (!bot.waitForFinished(20000)) bot.kill();
    bot.waitForFinished(5000);
  }
  std::string Log(const std::string &target) const {
    std::ifstream in(logDir + "/" + target + ".txt", std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // Waits for the bot to write text into a log.
  bool LogShows(const std::string &target, const std::string &text, std::chrono::seconds wait) const {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Log(target).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  QTemporaryDir dir;
  TTestCerts certs;
  std::string logDir;
  QProcessEnvironment env;
  QProcess bot;
};

std::unique_ptr<TIrcPeer> Player(int port) {
  auto peer = std::make_unique<TIrcPeer>(port);
  if (!peer->Connected()) return peer;
  peer->Send("NICK player");
  peer->Send("USER player 0 * :End to end");
  if (!peer->WaitFor(" 001 ", 10s)) return std::make_unique<TIrcPeer>(0);
  peer->Send("JOIN #mechbay_4");
  return peer;
}

TEST_F(TlsEndToEnd, WithTheTestCaTheBotPlaysAndAnotherHostsCertificateIsRefused) {
  TTlsIrcServer good(dir.path().toStdString(), "good", certs.Path("server.pem"), certs.Path("server.key"));
  TTlsIrcServer other(dir.path().toStdString(), "other", certs.Path("other.pem"), certs.Path("other.key"));
  ASSERT_TRUE(good.Start());
  ASSERT_TRUE(other.Start());
  ASSERT_EQ(Tumbler({"settings", "set", "TlsCaFile", QString::fromStdString(certs.Path("ca.pem"))}), 0);
  ASSERT_EQ(Tumbler({"settings", "servers", QString::fromStdString("localhost:+" + other.TlsPort()),
                     QString::fromStdString("ircs://127.0.0.1:" + good.TlsPort())}),
            0);
  auto player = Player(good.PlainPort());
  ASSERT_TRUE(player->Connected());
  StartBot();

  ASSERT_TRUE(player->WaitFor(":Bot-off![^ ]* JOIN :?#mechbay_4", 60s)) << Log("!Error");
  EXPECT_NE(Log("!Error").find("Connection failed : TLS handshake with localhost failed: host name mismatch"),
            std::string::npos)
      << Log("!Error");
  player->Send("PRIVMSG #mechbay_4 :Uvl Ap");
  ASSERT_TRUE(player->WaitFor(":Bot-off![^ ]* NICK :?RX-2207", 20s));
  player->Send("PRIVMSG #mechbay_4 :ROLL 2d6");
  EXPECT_TRUE(player->WaitFor(":RX-2207![^ ]* PRIVMSG #mechbay_4 :player has rolled", 20s)) << player->Recent();

  StopBot();
  EXPECT_TRUE(player->WaitFor(":RX-2207![^ ]* QUIT :.*Kiv's Tumbler V\\. 2\\.7", 20s)) << player->Recent();
  EXPECT_EQ(bot.exitCode(), 0);
}

// The daemon loads the TLS libraries only when it first needs them.
TEST_F(TlsEndToEnd, TheDaemonPlaysOverTls) {
  TTlsIrcServer good(dir.path().toStdString(), "good", certs.Path("server.pem"), certs.Path("server.key"));
  ASSERT_TRUE(good.Start());
  ASSERT_EQ(Tumbler({"settings", "set", "TlsCaFile", QString::fromStdString(certs.Path("ca.pem"))}), 0);
  ASSERT_EQ(Tumbler({"settings", "servers", QString::fromStdString("ircs://127.0.0.1:" + good.TlsPort())}), 0);
  auto player = Player(good.PlainPort());
  ASSERT_TRUE(player->Connected());
  StartBot(TUMBLERD_EXE, {});

  ASSERT_TRUE(player->WaitFor(":Bot-off![^ ]* JOIN :?#mechbay_4", 60s)) << Log("!Error");
  player->Send("PRIVMSG #mechbay_4 :Uvl Ap");
  ASSERT_TRUE(player->WaitFor(":Bot-off![^ ]* NICK :?RX-2207", 20s));
  player->Send("PRIVMSG #mechbay_4 :ROLL 2d6");
  EXPECT_TRUE(player->WaitFor(":RX-2207![^ ]* PRIVMSG #mechbay_4 :player has rolled", 20s)) << player->Recent();
  StopBot();
  EXPECT_TRUE(player->WaitFor(":RX-2207![^ ]* QUIT :", 20s)) << player->Recent();
  EXPECT_EQ(bot.exitCode(), 0);
  EXPECT_EQ(Log("!Error"), "");
}

TEST_F(TlsEndToEnd, TheSystemsCertificatesRefuseTheTestServerUnlessVerifyIsOff) {
  TTlsIrcServer good(dir.path().toStdString(), "good", certs.Path("server.pem"), certs.Path("server.key"));
  ASSERT_TRUE(good.Start());
  ASSERT_EQ(Tumbler({"settings", "servers", QString::fromStdString("127.0.0.1:+" + good.TlsPort())}), 0);
  StartBot();
  EXPECT_TRUE(LogShows("!Error",
                       "Connection failed : TLS handshake with 127.0.0.1 failed: certificate not trusted "
                       "(unable to get local issuer certificate)",
                       40s))
      << Log("!Error");
  StopBot();
  EXPECT_EQ(Log("!KivBot").find("Connected to server"), std::string::npos);

  ASSERT_EQ(Tumbler({"settings", "set", "TlsVerify", "0"}), 0);
  auto player = Player(good.PlainPort());
  ASSERT_TRUE(player->Connected());
  StartBot();
  ASSERT_TRUE(player->WaitFor(":Bot-off![^ ]* JOIN :?#mechbay_4", 60s)) << Log("!Error");
  EXPECT_NE(Log("!KivBot").find("TlsVerify is 0: the certificate of 127.0.0.1 is not checked"), std::string::npos);
}

}  // namespace
}  // namespace tumbler::testing
