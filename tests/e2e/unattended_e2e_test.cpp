#include <chrono>
#include <cstdio>
#include <thread>

#include "e2e/harness.h"

namespace tumbler::testing {
namespace {

using namespace std::chrono_literals;

class BotAgainstServer : public EndToEnd {};

// Someone holds the passive nick: the bot registers as a substitute and
// takes its nick back once the holder has gone.
TEST_F(BotAgainstServer, TakenNickIsRegainedAfterTheHolderQuits) {
  ASSERT_TRUE(Prepare());
  auto holder = Register("Bot-off");
  ASSERT_TRUE(holder->Connected());
  auto player = Register("player");
  ASSERT_TRUE(player->Connected());
  player->Send("JOIN #mechbay_4");
  ASSERT_TRUE(StartBot());

  ASSERT_TRUE(player->WaitFor(":Bot-off_![^ ]* JOIN :?#mechbay_4", 60s)) << player->Recent();
  holder->Send("QUIT :bye");
  holder.reset();
  const auto quit = std::chrono::steady_clock::now();
  // The regain runs a minute after the welcome.
  EXPECT_TRUE(player->WaitFor(":Bot-off_![^ ]* NICK :?Bot-off$", 75s)) << player->Recent();
  std::printf("[ measured ] nick back %lld s after its holder quit\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - quit).count()));
}

// A server that stops answering (SIGSTOP) is noticed by the ping check; the
// bot comes back once the server runs again.
TEST_F(BotAgainstServer, FrozenServerIsPingedThenLeftAndFoundAgain) {
  ASSERT_TRUE(Prepare());
  ASSERT_EQ(Tumbler({"settings", "set", "PingInterval", "10"}), 0);
  ASSERT_EQ(Tumbler({"settings", "set", "PingTimeout", "5"}), 0);
  auto player = Register("player");
  ASSERT_TRUE(player->Connected());
  player->Send("JOIN #mechbay_4");
  ASSERT_TRUE(StartBot());
  ASSERT_TRUE(player->WaitFor(":Bot-off![^ ]* JOIN :?#mechbay_4", 60s)) << player->Recent();

  const auto frozen = std::chrono::steady_clock::now();
  server.Signal(SIGSTOP);
  ASSERT_TRUE(WaitForLog("!Error", "No reply from the server for 15 seconds", 40s)) << LogText("!Error");
  const auto noticed = std::chrono::steady_clock::now() - frozen;
  EXPECT_GE(noticed, 14s);
  std::printf("[ measured ] a frozen server noticed after %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(noticed).count()));
  server.Signal(SIGCONT);

  EXPECT_TRUE(player->WaitFor(":Bot-off_*![^ ]* JOIN :?#mechbay_4", 60s)) << player->Recent();
}

// Banned from its channel, the bot stops knocking every ten seconds.
TEST_F(BotAgainstServer, BannedBotWaitsInsteadOfJoiningEveryTick) {
  ASSERT_TRUE(Prepare());
  auto op = Register("chanop");
  ASSERT_TRUE(op->Connected());
  op->Send("JOIN #mechbay_4");
  ASSERT_TRUE(op->WaitFor(" 366 ", 10s));
  // Banned before it comes: a kick would start the wait by itself.
  op->Send("MODE #mechbay_4 +b Bot-off!*@*");
  ASSERT_TRUE(op->WaitFor(" MODE #mechbay_4 \\+b ", 10s)) << op->Recent();
  ASSERT_TRUE(StartBot());
  ASSERT_TRUE(WaitForLog("!Error", "Cannot join #mechbay_4 (474", 60s)) << LogText("!Error");
  // A tick of the rejoin timer and more: no second JOIN reaches the server.
  std::this_thread::sleep_for(13s);
  EXPECT_EQ(Count(LogText("!Error"), "Cannot join #mechbay_4"), 1) << LogText("!Error");
  EXPECT_EQ(Count(LogText("!KivBot"), " - 474 - "), 1) << LogText("!KivBot");
}

}  // namespace
}  // namespace tumbler::testing
