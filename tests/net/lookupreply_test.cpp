// Each look-up's reply ends its wait by itself, whichever of Qt's unix
// dispatchers runs the loop (the suite also runs with QT_NO_GLIB=1, where
// posted replies once went unnoticed until some timer woke the loop).
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QTimer>
#include <functional>
#include <string>

#include "net/clientsocket.h"
#include "net/sockctrl.h"
#include "net/wsapi.h"

namespace tumbler {
namespace {

TEST(LookupReply, EndsTheWaitWithoutATimer) {
  const THostResolver oldHost =
      SetHostResolver([](const std::string &, std::vector<std::uint32_t> &addrs, std::string &canonical) {
        addrs.push_back(htonl(INADDR_LOOPBACK));
        canonical = "loopback.test";
        return 0;
      });
  const TAddrResolver oldAddr = SetAddrResolver([](std::uint32_t, std::string &name) {
    name = "loopback.test";
    return 0;
  });
  struct Case {
    const char *what;
    std::function<std::string(TSockCtrl &)> lookup;
    std::string expected;
  } cases[] = {
      {"service by port", [](TSockCtrl &c) { return c.LookupServiceByPort(80); }, "http"},
      {"service by name", [](TSockCtrl &c) { return std::to_string(c.LookupServiceByName("http")); }, "80"},
      {"host by name",
       [](TSockCtrl &c) { return std::to_string(c.LookupHostByName("a.test")); },
       std::to_string(htonl(INADDR_LOOPBACK))},
      {"all addresses of a host",
       [](TSockCtrl &c) { return std::to_string(c.LookupHostAddresses("a.test").size()); }, "1"},
      {"host by address", [](TSockCtrl &c) { return c.LookupHostByAddr("127.0.0.1"); }, "loopback.test"},
  };
  for (const auto &k : cases) {
    TCustomClientSocket c;
    bool guardFired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { guardFired = true; });
    guard.start(3000);
    EXPECT_EQ(k.lookup(c), k.expected) << k.what;
    EXPECT_FALSE(guardFired) << k.what << ": the wait slept past its reply";
    EXPECT_FALSE(c.Waiting()) << k.what;
  }
  SetHostResolver(oldHost);
  SetAddrResolver(oldAddr);
}

}  // namespace
}  // namespace tumbler
