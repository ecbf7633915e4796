/*
 * Checks the server entry parser on its own: each accepted form must give the expected host, port
 * text and TLS flag, and each refused form a reason after the quoted entry. Entries with an
 * embedded NUL are built as std::string so that the byte reaches the parser.
 */
#include "session/serverentry.h"

#include <gtest/gtest.h>

namespace tumbler::testing {
namespace {

TEST(ServerEntry, AcceptedForms) {
  struct Case {
    const char *entry, *host, *port;
    bool tls;
  } cases[] = {
      {"irc.example.org", "irc.example.org", "6667", false},
      {"irc.example.org:7000", "irc.example.org", "7000", false},
      {"irc.example.org:+6697", "irc.example.org", "6697", true},
      {"irc.example.org:+7070", "irc.example.org", "7070", true},
      {"127.0.0.1:6667", "127.0.0.1", "6667", false},
      {"ircs://irc.example.org", "irc.example.org", "6697", true},
      {"ircs://irc.example.org:7001", "irc.example.org", "7001", true},
      {"ircs://irc.example.org/", "irc.example.org", "6697", true},
      {"irc://irc.example.org", "irc.example.org", "6667", false},
      {"irc://irc.example.org:8000/", "irc.example.org", "8000", false},
      {"[::1]", "::1", "6667", false},
      {"[::1]:6668", "::1", "6668", false},
      {"[2001:db8::7]:+6697", "2001:db8::7", "6697", true},
      {"ircs://[2001:db8::7]", "2001:db8::7", "6697", true},
      {"irc://[::1]:6670", "::1", "6670", false},
      {"2001:db8::7", "2001:db8::7", "6667", false},
      {"irc.example.org:1", "irc.example.org", "1", false},
      {"irc.example.org:65535", "irc.example.org", "65535", false},
  };
  for (const Case &c : cases) {
    std::string error;
    const auto e = TServerEntry::Parse(c.entry, &error);
    ASSERT_TRUE(e) << c.entry << ": " << error;
    EXPECT_EQ(e->host, c.host) << c.entry;
    EXPECT_EQ(e->port, c.port) << c.entry;
    EXPECT_EQ(e->tls, c.tls) << c.entry;
  }
}

TEST(ServerEntry, RefusedWithTheReason) {
  struct Case {
    const char *entry, *why;
  } cases[] = {
      {"irc.example.org:0", "the port must be a number from 1 to 65535"},
      {"irc.example.org:65536", "the port must be a number from 1 to 65535"},
      {"irc.example.org:66666666", "the port must be a number from 1 to 65535"},
      {"irc.example.org:ircd", "the port must be a number from 1 to 65535"},
      {"irc.example.org:", "the port must be a number from 1 to 65535"},
      {"irc.example.org:+", "the port must be a number from 1 to 65535"},
      {"irc.example.org:-5", "the port must be a number from 1 to 65535"},
      {"ircs://irc.example.org:+6697", "the port must be a number from 1 to 65535"},
      {"[::1]:x", "the port must be a number from 1 to 65535"},
      {":6667", "the server name is missing"},
      {"", "the server name is missing"},
      {"ircs://", "the server name is missing"},
      {"http://irc.example.org", "only irc:// and ircs:// addresses are understood"},
      {"irc://irc.example.org/#chan", "a server address names no channel or path"},
      {"[::1", "the IPv6 address has no closing ']'"},
      {"[irc.example.org]:6667", "'irc.example.org' is not an IPv6 address"},
      {"[::1]6667", "only ':port' may follow the IPv6 address"},
      {"irc:example:org", "write an IPv6 address in brackets, with the port after them: [::1]:6667"},
      {"user@irc.example.org", "'user@irc.example.org' is not a server name"},
  };
  for (const Case &c : cases) {
    std::string error;
    EXPECT_FALSE(TServerEntry::Parse(c.entry, &error)) << c.entry;
    // In every case the error is the entry in single quotes, then a colon, then the reason.
    EXPECT_EQ(error, "'" + std::string(c.entry) + "': " + c.why);
  }
}

TEST(ServerEntry, NulInsideAnIPv6AddressIsRefused) {
  using namespace std::string_literals;
  struct Case {
    std::string entry, why;
  } cases[] = {
      {"[::1\0evil]:6667"s, "'::1\0evil' is not an IPv6 address"s},
      {"[::1\0]"s, "'::1\0' is not an IPv6 address"s},
      {"::1\0:evil"s, "write an IPv6 address in brackets, with the port after them: [::1]:6667"s},
  };
  for (const Case &c : cases) {
    std::string error;
    EXPECT_FALSE(TServerEntry::Parse(c.entry, &error)) << c.why;
    EXPECT_EQ(error, "'" + c.entry + "': " + c.why);
  }
}

}  // namespace
}  // namespace tumbler::testing
