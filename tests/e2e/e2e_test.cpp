#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <thread>

#include "e2e/ircpeer.h"
#include "e2e/ircserver.h"

namespace tumbler::testing {
namespace {

using namespace std::chrono_literals;

class EndToEnd : public ::testing::Test {
 protected:
  EndToEnd() : port(FreePort()), server(dir.path(), port) {
    env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.path());
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_STATE_HOME");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
  }
  ~EndToEnd() override {
    if (bot.state() != QProcess::NotRunning) {
      bot.kill();
      bot.waitForFinished(5000);
    }
  }

  // Runs a command-line call of the bot to completion.
  int Tumbler(const QStringList &args, const QByteArray &input = {}) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(TUMBLER_EXE, args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }

  QTemporaryDir dir;
  int port;
  TIrcServer server;
  QProcessEnvironment env;
  QProcess bot;
};

std::unique_ptr<TIrcPeer> Register(int port, const std::string &nick) {
  auto peer = std::make_unique<TIrcPeer>(port);
  if (!peer->Connected()) return peer;
  peer->Send("NICK " + nick);
  peer->Send("USER " + nick + " 0 * :End to end");
  if (!peer->WaitFor(" 001 ", 10s)) return std::make_unique<TIrcPeer>(0);
  return peer;
}

TEST_F(EndToEnd, BotPlaysInARealChannelAndSurvivesTheServer) {
  ASSERT_TRUE(server.Start());
  const QString address = "127.0.0.1:" + QString::number(port);
  ASSERT_EQ(Tumbler({"settings", "init"}), 0);
  ASSERT_EQ(Tumbler({"settings", "servers", address}), 0);
  ASSERT_EQ(Tumbler({"settings", "set", "Delay", "100"}), 0);
  ASSERT_EQ(Tumbler({"settings", "set", "Log", "1"}), 0);

  bot.setProcessEnvironment(env);
  bot.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  bot.start(TUMBLER_EXE, {"--headless"});
  ASSERT_TRUE(bot.waitForStarted(10000));

  auto player = Register(port, "player");
  ASSERT_TRUE(player->Connected());
  player->Send("JOIN #mechbay_4");
  // The bot registers at its first tick (10 s) and joins 10 s later.
  ASSERT_TRUE(player->WaitFor(":Bot-off![^ ]* JOIN :?#mechbay_4", 60s));

  player->Send("PRIVMSG #mechbay_4 :Uvl Ap");
  ASSERT_TRUE(player->WaitFor(":Bot-off![^ ]* NICK :?RX-2207", 20s));
  player->Send("PRIVMSG #mechbay_4 :ROLL 3d6+2");
  const auto reply = player->WaitFor(
      ":RX-2207![^ ]* PRIVMSG #mechbay_4 :player has rolled +(\\d), +(\\d), and +(\\d) modified by 2 "
      "for a total of (\\d+)\\.",
      20s);
  ASSERT_TRUE(reply);
  int sum = 2;
  for (int i = 1; i <= 3; ++i) {
    const int die = std::stoi((*reply)[static_cast<std::size_t>(i)]);
    EXPECT_GE(die, 1);
    EXPECT_LE(die, 6);
    sum += die;
  }
  EXPECT_EQ(std::stoi((*reply)[4]), sum);

  // The server goes away and comes back: the bot finds it again.
  player.reset();
  server.Stop();
  ASSERT_TRUE(server.Start());
  player = Register(port, "player");
  ASSERT_TRUE(player->Connected());
  player->Send("JOIN #mechbay_4");
  ASSERT_TRUE(player->WaitFor(":Bot-off![^ ]* JOIN :?#mechbay_4", 60s));

  // SIGTERM: the quit message reaches the channel and the bot exits cleanly.
  ::kill(static_cast<pid_t>(bot.processId()), SIGTERM);
  EXPECT_TRUE(player->WaitFor(":Bot-off![^ ]* QUIT :.*Kiv's Tumbler V\\. 2\\.7", 20s)) << player->Recent();
  ASSERT_TRUE(bot.waitForFinished(20000));
  EXPECT_EQ(bot.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(bot.exitCode(), 0);
}

}  // namespace
}  // namespace tumbler::testing
