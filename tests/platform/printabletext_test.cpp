#include <gtest/gtest.h>

#include "platform/appservices.h"
#include "platform/printabletext.h"

namespace tumbler::testing {
namespace {

TEST(PrintableText, ControlsFromTheServerNeverReachTheScreen) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"Closing Link \x1b]0;PWNED\a\x1b[2J", "Closing Link ?]0;PWNED??[2J"},
      {"plain text, #mechbay_4 [Bot-off]", "plain text, #mechbay_4 [Bot-off]"},
      {"line\r\nbreak\tand tab", "line  break and tab"},
      {std::string("nul\0here", 8), "nul?here"},
      {"del\x7f", "del?"},
      {"csi \xc2\x9b" "2J and \xc2\x85", "csi ?2J and ?"},  // C1 as UTF-8
      {"8-bit csi \x9b" "2J", "8-bit csi ?2J"},            // C1 as one byte
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb2", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb2"},
      {"latin-1 caf\xe9", "latin-1 caf\xe9"},
      {"cut \xe2\x82", "cut \xe2?"},  // a sequence cut short: its lone byte is a C1 one
      {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},
  };
  for (const auto &c : cases) EXPECT_EQ(PrintableText(c.in), c.out) << c.in;
}

// A handler's error may quote the line that caused it.
TEST(PrintableText, AnErrorQuotingAServerLineReachesStderrSafe) {
  ::testing::internal::CaptureStderr();
  TAppServices::HandleException(std::string("'0\x1b]0;PWNED\a' is not a valid integer value"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "'0?]0;PWNED?' is not a valid integer value\n");
}

}  // namespace
}  // namespace tumbler::testing
