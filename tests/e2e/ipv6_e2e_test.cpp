// One connection of the bot over [::1] to a real server.
#include <signal.h>

#include "e2e/harness.h"

namespace tumbler::testing {
namespace {

using namespace std::chrono_literals;

class Ipv6EndToEnd : public BotHarness {};

TEST_F(Ipv6EndToEnd, TheBotConnectsOverIpv6Loopback) {
  const int port = FreeDualPort();
  if (port == 0) GTEST_SKIP() << "no IPv6 loopback here";
  TIrcServer server(dir.path(), port, {.ipv6 = true});
  ASSERT_TRUE(server.Start());
  ASSERT_EQ(Tumbler({"settings", "init"}), 0);
  ASSERT_EQ(Tumbler({"settings", "servers", "[::1]:" + QString::number(port)}), 0);
  ASSERT_EQ(Tumbler({"settings", "set", "Delay", "100"}), 0);

  ASSERT_TRUE(StartBot());

  // A player over IPv4 sees the bot arrive from the IPv6 loopback.
  auto player = Register(port, "player");
  ASSERT_TRUE(player->Connected());
  player->Send("JOIN #mechbay_4");
  ASSERT_TRUE(player->WaitFor(":Bot-off![^ ]* JOIN :?#mechbay_4", 60s)) << player->Recent();
  player->Send("WHOIS Bot-off");
  const auto whois = player->WaitFor(" 311 player Bot-off [^ ]+ ([^ ]+) ", 10s);
  ASSERT_TRUE(whois) << player->Recent();
  EXPECT_NE((*whois)[1].str().find(':'), std::string::npos) << "host " << (*whois)[1].str();

  ::kill(static_cast<pid_t>(bot.processId()), SIGTERM);
  ASSERT_TRUE(bot.waitForFinished(20000));
  EXPECT_EQ(bot.exitCode(), 0);
}

}  // namespace
}  // namespace tumbler::testing
