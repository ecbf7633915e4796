#include <signal.h>

#include <string>

#include "e2e/harness.h"

namespace tumbler::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(EndToEnd, BotPlaysInARealChannelAndSurvivesTheServer) {
  ASSERT_TRUE(server.Start());
  const QString address = "127.0.0.1:" + QString::number(port);
  ASSERT_EQ(Tumbler({"settings", "init"}), 0);
  ASSERT_EQ(Tumbler({"settings", "servers", address}), 0);
  ASSERT_EQ(Tumbler({"settings", "set", "Delay", "100"}), 0);
  ASSERT_EQ(Tumbler({"settings", "set", "Log", "1"}), 0);

  ASSERT_TRUE(StartBot());

  auto player = Register("player");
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
  player = Register("player");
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
