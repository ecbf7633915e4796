#include <string>

#include "e2e/harness.h"

namespace tumbler::testing {
namespace {

using namespace std::chrono_literals;

// The bot negotiates its capabilities with a real server; a passer-by cannot
// make it leave, the channel's operator can.
TEST_F(EndToEnd, OnlyTheChannelOperatorMakesTheBotLeave) {
  ASSERT_TRUE(Prepare());
  ASSERT_TRUE(StartBot());

  // The first in the channel is its operator.
  auto op = Register("chanop");
  ASSERT_TRUE(op->Connected());
  op->Send("JOIN #mechbay_4");
  ASSERT_TRUE(op->WaitFor(":chanop![^ ]* JOIN :?#mechbay_4", 10s));
  auto passer = Register("passer");
  ASSERT_TRUE(passer->Connected());
  passer->Send("JOIN #mechbay_4");
  ASSERT_TRUE(passer->WaitFor(":passer![^ ]* JOIN :?#mechbay_4", 10s));
  ASSERT_TRUE(passer->WaitFor(":Bot-off![^ ]* JOIN :?#mechbay_4", 60s)) << passer->Recent();
  EXPECT_TRUE(WaitForLog("!KivBot", "RAW - CAP - ", 10s));
  EXPECT_NE(LogText("!KivBot").find(" ACK :multi-prefix"), std::string::npos) << LogText("!KivBot");

  passer->Send("PRIVMSG #mechbay_4 :Uvl Ap");
  ASSERT_TRUE(passer->WaitFor(":Bot-off![^ ]* NICK :?RX-2207", 20s));
  passer->Send("PRIVMSG #mechbay_4 :LEAVE #mechbay_4");
  ASSERT_TRUE(passer->WaitFor(
      ":RX-2207![^ ]* NOTICE passer :Only an operator of #mechbay_4 or an owner can make me leave\\.", 20s))
      << passer->Recent();

  op->Send("PRIVMSG #mechbay_4 :LEAVE #mechbay_4");
  ASSERT_TRUE(passer->WaitFor(":RX-2207![^ ]* PART :?#mechbay_4", 20s)) << passer->Recent();
  StopBot();
}

}  // namespace
}  // namespace tumbler::testing
