// Connecting by name or IPv6 address: every address the resolver gives is
// tried in its order until one answers.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "net/clientsocket.h"
#include "net/streamsocket.h"
#include "netsupport.h"
#include "recorder.h"

namespace tumbler {
namespace {

using testing::RunUntil;
using testing::Settle;
using testing::TEventLog;

// A listening socket on ::1 or 127.0.0.1 with the given port (0: any).
class TFamilyListener {
 public:
  // Binds to the loopback address of the given family. A port of 0 lets the system choose, and
  // getsockname then reads back the port actually bound. Ok() is false if bind or listen failed.
  TFamilyListener(int family, int port) {
    fd_ = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_storage a{};
    socklen_t len = 0;
    if (family == AF_INET6) {
      auto &v6 = reinterpret_cast<sockaddr_in6 &>(a);
      v6.sin6_family = AF_INET6;
      v6.sin6_addr = in6addr_loopback;
      v6.sin6_port = htons(static_cast<std::uint16_t>(port));
      len = sizeof v6;
    } else {
      auto &v4 = reinterpret_cast<sockaddr_in &>(a);
      v4.sin_family = AF_INET;
      v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      v4.sin_port = htons(static_cast<std::uint16_t>(port));
      len = sizeof v4;
    }
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr *>(&a), len) == 0 && ::listen(fd_, 4) == 0;
    ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6 &>(a).sin6_port
                                     : reinterpret_cast<sockaddr_in &>(a).sin_port);
  }
  ~TFamilyListener() { ::close(fd_); }
  bool Ok() const { return ok_; }
  int Port() const { return port_; }
  testing::TRawPeer Accept() {
    int fd = -1;
    RunUntil([&] {
      fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      return fd >= 0;
    });
    // Gives an invalid peer (fd -1) if nothing was accepted before RunUntil's guard expired.
    return testing::TRawPeer(fd);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  bool ok_ = false;
};

// Answers one fixed list for every name.
class TListedNames {
 public:
  explicit TListedNames(std::vector<std::string> addrs) {
    // Every name resolves to the fixed list with a result of 0; the destructor puts the earlier
    // resolver back so later tests see it again.
    old_ = SetAddressListResolver([addrs](const std::string &, std::vector<std::string> &out) {
      out = addrs;
      return 0;
    });
  }
  ~TListedNames() { SetAddressListResolver(old_); }

 private:
  TAddressListResolver old_;
};

TEST(Ipv6, ConnectsToAnIpv6Address) {
  TFamilyListener listener(AF_INET6, 0);
  ASSERT_TRUE(listener.Ok());
  TCustomClientSocket c;
  c.SetAddress("::1");
  c.SetPort(std::to_string(listener.Port()));
  c.Open<TStreamSocket>();
  testing::TRawPeer peer = listener.Accept();
  ASSERT_TRUE(RunUntil([&] { return c.Connected(); }));
  // NumericAddress shows which address the connection ended up using.
  EXPECT_EQ(c.NumericAddress, "::1");
  EXPECT_EQ(c.Socket().Write("v6", 2), 2);
  EXPECT_EQ(peer.Receive(2), "v6");
}

TEST(Ipv6, TriesEachAddressInTheResolversOrder) {
  struct Case {
    const char *what;
    int listening;  // the family with a listener; the other one refuses
    std::vector<std::string> order;
    const char *reached;
  } cases[] = {
      {"IPv6 refused, then IPv4", AF_INET, {"::1", "127.0.0.1"}, "127.0.0.1"},
      {"IPv4 refused, then IPv6", AF_INET6, {"127.0.0.1", "::1"}, "::1"},
      {"refused twice, then IPv6", AF_INET6, {"127.0.0.1", "127.0.0.1", "::1"}, "::1"},
  };
  for (const auto &k : cases) {
    // Only the listening family answers on the port; the other family's loopback is expected to
    // refuse. Each case therefore checks that the client moves on to the next listed address, even
    // after two refusals in a row.
    TFamilyListener listener(k.listening, 0);
    ASSERT_TRUE(listener.Ok()) << k.what;
    TListedNames names(k.order);
    TCountdown countdown(true);
    TCustomClientSocket c(&countdown);
    TEventLog log;
    log.Watch(c);
    c.SetTimeOut(10);
    c.SetAddress("both.test");
    c.SetPort(std::to_string(listener.Port()));
    c.Open<TStreamSocket>();
    testing::TRawPeer peer = listener.Accept();
    // The condition also ends on a reported failure, so a case that never connects fails at once
    // instead of at the guard.
    ASSERT_TRUE(RunUntil([&] { return c.Connected() || log.Has("OnConnect:10061"); })) << k.what;
    EXPECT_TRUE(c.Connected()) << k.what;
    EXPECT_EQ(c.NumericAddress, k.reached) << k.what;
    // Refused attempts raise no events of their own: the log holds a single connecting and a
    // single OnConnect.
    EXPECT_EQ(log.events, (std::vector<std::string>{"lookingup", "connecting", "connected", "OnConnect"})) << k.what;
  }
}

TEST(Ipv6, WhenEveryAddressRefusesTheLastErrorIsReportedOnce) {
  // A port that was bound and closed again, so both listed addresses refuse.
  const int port = testing::RefusingPort();
  TListedNames names({"::1", "127.0.0.1"});
  TCustomClientSocket c;
  TEventLog log;
  log.Watch(c);
  c.SetAddress("both.test");
  c.SetPort(std::to_string(port));
  c.Open<TStreamSocket>();
  ASSERT_TRUE(RunUntil([&] { return log.events.size() >= 3; }));
  Settle();
  // Only the last attempt's error is reported, once, through OnConnect.
  EXPECT_EQ(log.events, (std::vector<std::string>{"lookingup", "connecting", "OnConnect:10061"}));
}

}  // namespace
}  // namespace tumbler
