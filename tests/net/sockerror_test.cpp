/*
 * Checks the error-text table and the way RaiseSocketError builds its exception message from an
 * error code and a message code.
 */
#include "net/sockerror.h"

#include <gtest/gtest.h>

namespace tumbler {
namespace {

// Known codes return their table text and 0 returns an empty string. Message templates such as
// 20013 come back raw, with their placeholders. Any other code, negative ones included, becomes
// "Unknown Error" followed by the number.
TEST(ErrorText, GivesTheTableTextOrUnknown) {
  struct Case {
    std::int32_t code;
    const char *text;
  } cases[] = {
      {0, ""},
      {10035, "Operation would block"},
      {10061, "Connection refused"},
      {10101, "Socket Disconnected"},
      {11004, "Valid name, no data record of requested type"},
      {20013, "Error %d (%s) listining"},
      {20026, "No Socket Class Defined"},
      {12345, "Unknown Error 12345"},
      {-7, "Unknown Error -7"},
  };
  for (const auto &c : cases) EXPECT_EQ(ErrorText(c.code), c.text) << c.code;
}

// Each case must throw. When the message is a template, the error number and its text fill it, for
// example 10061 with 20008 gives "Error 10061 (Connection refused) connecting". Message 0 uses the
// error's own text, a message without placeholders is used as is, and error 0 gives empty
// parentheses.
TEST(RaiseSocketError, FillsTheMessage) {
  struct Case {
    std::int32_t error;
    std::int32_t message;
    const char *text;
  } cases[] = {
      {10060, 20001, "Error 10060 (Connection timed out) finding address for host"},
      {10061, 20008, "Error 10061 (Connection refused) connecting"},
      {10093, 0, "Successful WSASTARTUP not yet performed"},
      {0, 20018, "Socket not open"},
      {12345, 20014, "Error 12345 (Unknown Error 12345) recieving"},
      {0, 20009, "Error 0 () creating new socket"},
  };
  for (const auto &c : cases) {
    try {
      RaiseSocketError(c.error, c.message);
      FAIL() << "no exception for " << c.error << "/" << c.message;
    } catch (const ESockError &e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

}  // namespace
}  // namespace tumbler
