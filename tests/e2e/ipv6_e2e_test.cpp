// One connection of the bot over [::1] to a real server.
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <thread>

#include "e2e/ircpeer.h"

namespace tumbler::testing {
namespace {

using namespace std::chrono_literals;

// A port free on both 127.0.0.1 and ::1.
int FreeDualPort() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int v6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 a6{};
    a6.sin6_family = AF_INET6;
    a6.sin6_addr = in6addr_loopback;
    socklen_t len = sizeof a6;
    if (v6 < 0 || ::bind(v6, reinterpret_cast<sockaddr *>(&a6), len) != 0) {
      if (v6 >= 0) ::close(v6);
      return 0;
    }
    ::getsockname(v6, reinterpret_cast<sockaddr *>(&a6), &len);
    const int port = ntohs(a6.sin6_port);
    const int v4 = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a4{};
    a4.sin_family = AF_INET;
    a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a4.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool both = ::bind(v4, reinterpret_cast<sockaddr *>(&a4), sizeof a4) == 0;
    ::close(v4);
    ::close(v6);
    if (both) return port;
  }
  return 0;
}

class Ipv6EndToEnd : public ::testing::Test {
 protected:
  Ipv6EndToEnd() {
    env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.path());
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_STATE_HOME");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
  }
  ~Ipv6EndToEnd() override {
    for (QProcess *p : {&bot, &server}) {
      if (p->state() == QProcess::NotRunning) continue;
      ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
      if (!p->waitForFinished(10000)) p->kill();
      p->waitForFinished(5000);
    }
  }
  bool StartServer(int port) {
    const QString conf = dir.path() + "/ngircd.conf";
    std::ofstream(conf.toStdString()) << "[Global]\n"
                                         "Name = irc.test.local\n"
                                         "Info = Test server\n"
                                         "Listen = 127.0.0.1,::1\n"
                                         "Ports = " << port << "\n"
                                         "MotdPhrase = test\n"
                                         "[Limits]\n"
                                         "MaxConnectionsIP = 0\n"
                                         "MaxNickLength = 30\n"
                                         "[Options]\n"
                                         "PAM = no\n"
                                         "Ident = no\n"
                                         "DNS = no\n"
                                         "RequireAuthPing = no\n";
    server.start("/usr/sbin/ngircd", {"-n", "-f", conf});
    if (!server.waitForStarted(10000)) return false;
    for (int i = 0; i < 200; ++i) {
      if (TIrcPeer(port).Connected()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  int Tumbler(const QStringList &args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(TUMBLER_EXE, args);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }

  QTemporaryDir dir;
  QProcessEnvironment env;
  QProcess server;
  QProcess bot;
};

TEST_F(Ipv6EndToEnd, TheBotConnectsOverIpv6Loopback) {
  const int port = FreeDualPort();
  if (port == 0) GTEST_SKIP() << "no IPv6 loopback here";
  ASSERT_TRUE(StartServer(port));
  ASSERT_EQ(Tumbler({"settings", "init"}), 0);
  ASSERT_EQ(Tumbler({"settings", "servers", "[::1]:" + QString::number(port)}), 0);
  ASSERT_EQ(Tumbler({"settings", "set", "Delay", "100"}), 0);

  bot.setProcessEnvironment(env);
  bot.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  bot.start(TUMBLER_EXE, {"--headless"});
  ASSERT_TRUE(bot.waitForStarted(10000));

  // A player over IPv4 sees the bot arrive from the IPv6 loopback.
  TIrcPeer player(port);
  ASSERT_TRUE(player.Connected());
  player.Send("NICK player");
  player.Send("USER player 0 * :End to end");
  ASSERT_TRUE(player.WaitFor(" 001 ", 10s));
  player.Send("JOIN #mechbay_4");
  ASSERT_TRUE(player.WaitFor(":Bot-off![^ ]* JOIN :?#mechbay_4", 60s)) << player.Recent();
  player.Send("WHOIS Bot-off");
  const auto whois = player.WaitFor(" 311 player Bot-off [^ ]+ ([^ ]+) ", 10s);
  ASSERT_TRUE(whois) << player.Recent();
  EXPECT_NE((*whois)[1].str().find(':'), std::string::npos) << "host " << (*whois)[1].str();

  ::kill(static_cast<pid_t>(bot.processId()), SIGTERM);
  ASSERT_TRUE(bot.waitForFinished(20000));
  EXPECT_EQ(bot.exitCode(), 0);
}

}  // namespace
}  // namespace tumbler::testing
