/*
 * Drives one session attempt per server entry and checks the host and port that the attempt hands
 * to the connection, including bracketed and bare IPv6 forms. Each case rewrites the settings and
 * clears Started before ticking, so the tick makes a fresh attempt on servers0.
 */
#include <gtest/gtest.h>

#include "support/sessionfixture.h"

namespace tumbler::testing {
namespace {

class ServerEntryWiring : public SessionFixture {};

// What the attempt asks the connection for, per server entry.
TEST_F(ServerEntryWiring, HostAndPortOfAnEntry) {
  struct Case {
    const char *entry;
    const char *host;
    const char *port;
  } cases[] = {
      {"irc.one.test", "irc.one.test", "6667"},
      {"irc.one.test:6697", "irc.one.test", "6697"},
      {"[::1]:6697", "::1", "6697"},
      {"[::1]", "::1", "6667"},
      {"[2001:db8::7]:7000", "2001:db8::7", "7000"},
      {"::1", "::1", "6667"},
  };
  for (const auto &c : cases) {
    session->Started = false;
    TSettingsKey key = Key();
    key.WriteInteger("Server", 0);
    key.WriteInteger("Servers", 0);
    key.WriteString("servers0", c.entry);
    key.WriteInteger("Delay", 2000);
    session->MainTimer.Tick();
    EXPECT_EQ(conn->address, c.host) << c.entry;
    EXPECT_EQ(conn->port, c.port) << c.entry;
  }
}

}  // namespace
}  // namespace tumbler::testing
