#include <signal.h>

#include <string>

#include "e2e/harness.h"

namespace tumbler::testing {
namespace {

using namespace std::chrono_literals;

// Against a real server: one player floods the table, the other still gets
// an answer at the bot's next turn, and the flooder is told why the rest
// of their commands do not run.
TEST_F(EndToEnd, AFloodingPlayerDoesNotSilenceTheTable) {
  ASSERT_TRUE(server.Start());
  ASSERT_EQ(Tumbler({"settings", "init"}), 0);
  ASSERT_EQ(Tumbler({"settings", "servers", "127.0.0.1:" + QString::number(port)}), 0);
  ASSERT_EQ(Tumbler({"settings", "set", "Delay", "100"}), 0);
  // One line per tick: the turns are what is measured, not the burst.
  ASSERT_EQ(Tumbler({"settings", "set", "Burst", "0"}), 0);

  ASSERT_TRUE(StartBot());

  auto alice = Register("alice");
  auto bob = Register("bob");
  ASSERT_TRUE(alice->Connected() && bob->Connected());
  alice->Send("JOIN #mechbay_4");
  bob->Send("JOIN #mechbay_4");
  ASSERT_TRUE(bob->WaitFor(":Bot-off![^ ]* JOIN :?#mechbay_4", 60s));
  alice->Send("PRIVMSG #mechbay_4 :Uvl Ap");
  ASSERT_TRUE(bob->WaitFor(":Bot-off![^ ]* NICK :?RX-2207", 20s));

  for (int i = 0; i < 3; ++i) alice->Send("PRIVMSG #mechbay_4 :ROLL 20*2d6");
  bob->Send("PRIVMSG #mechbay_4 :ROLL 2d6");

  // What bob sees in the channel: alice's answers and his own.
  int aliceBeforeBob = 0, aliceTotal = 0;
  bool bobAnswered = false;
  while (aliceTotal < 20 || !bobAnswered) {
    const auto m = bob->WaitFor(":RX-2207![^ ]* PRIVMSG #mechbay_4 :(alice|bob) has rolled", 20s);
    ASSERT_TRUE(m) << bob->Recent();
    if ((*m)[1] == "bob") {
      bobAnswered = true;
    } else {
      ++aliceTotal;
      if (!bobAnswered) ++aliceBeforeBob;
    }
  }
  EXPECT_LE(aliceBeforeBob, 2) << "bob waited behind alice's flood";
  EXPECT_TRUE(alice->WaitFor(":RX-2207![^ ]* NOTICE alice :Your earlier answers are still being sent", 10s));
  // Nothing more for alice: her second and third commands did not run.
  EXPECT_FALSE(bob->WaitFor(":RX-2207![^ ]* PRIVMSG #mechbay_4 :alice has rolled", 2s));

  ::kill(static_cast<pid_t>(bot.processId()), SIGTERM);
  ASSERT_TRUE(bot.waitForFinished(20000));
  EXPECT_EQ(bot.exitCode(), 0);
}

}  // namespace
}  // namespace tumbler::testing
