// Look-up waits that are given up, nested or overtaken, and the resolver
// threads left behind by look-ups nobody waits for any more.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>

#include <QTimer>
#include <functional>
#include <future>

#include "net/clientsocket.h"
#include "net/serversocket.h"
#include "net/sockerror.h"
#include "net/streamsocket.h"
#include "netsupport.h"
#include "recorder.h"
#include "support/heldresolver.h"

namespace tumbler {
namespace {

using testing::RunUntil;
using testing::Settle;
using testing::THeldNames;

// Runs f from inside the wait that starts next; after guardMs the held
// look-ups are let go, so a wait that would never end fails the test instead
// of hanging it.
struct TInsideWait {
  TInsideWait(THeldNames &held, std::function<void()> f, int guardMs = 5000) {
    QTimer::singleShot(0, std::move(f));
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&held] { held.Release(); });
    guard.start(guardMs);
  }
  QTimer guard;
};

std::string LookupFailure(TSockCtrl &c, const std::string &host) {
  try {
    c.LookupHostByName(host);
  } catch (const ESockError &e) {
    return e.what();
  }
  return "(answered)";
}

TEST(LookupWait, EndsAtOnceWhenNobodyWantsTheAnswer) {
  struct Case {
    const char *what;
    std::function<void(TCustomClientSocket &)> giveUp;
  } cases[] = {
      {"the control closes", [](TCustomClientSocket &c) { c.Close(); }},
      {"the program terminates", [](TCustomClientSocket &) { TAppServices::SetTerminated(true); }},
  };
  for (const auto &k : cases) {
    THeldNames held;
    TCustomClientSocket c;
    c.Socket();
    TInsideWait inside(held, [&] { k.giveUp(c); });
    EXPECT_EQ(LookupFailure(c, "held.test"), "Error 10004 (Interrupted system call) finding address for host")
        << k.what;
    EXPECT_FALSE(c.Waiting()) << k.what;
    EXPECT_EQ(WaitDepth(), 0) << k.what;
    TAppServices::SetTerminated(false);
    held.Release();
    Settle();
  }
}

// An inner wait of the same control must neither take the outer wait's
// reply nor leave the outer one waiting for good.
TEST(LookupWait, ANestedWaitLeavesTheOuterReplyAlone) {
  THeldNames held;
  TCustomClientSocket c;
  std::uint32_t inner = 0;
  TInsideWait inside(held, [&] {
    // The outer reply arrives while this inner wait runs; the inner one is
    // answered some passes later.
    QTimer::singleShot(50, [&] { held.Release(); });
    inner = c.LookupHostByName("held.inner.test");
  });
  EXPECT_EQ(c.LookupHostByName("outer.test"), htonl(INADDR_LOOPBACK));
  EXPECT_TRUE(inside.guard.isActive()) << "the outer wait only ended when the guard let go";
  EXPECT_EQ(inner, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(WaitDepth(), 0);
}

int ThreadCount() {
  int n = 0;
  if (DIR *d = ::opendir("/proc/self/task")) {
    while (const dirent *e = ::readdir(d)) {
      if (e->d_name[0] != '.') ++n;
    }
    ::closedir(d);
  }
  return n;
}

TEST(LookupWait, GivenUpLookupsDoNotPileUpThreads) {
  THeldNames held;
  const int before = ThreadCount();
  for (int i = 0; i < 40; ++i) {
    TCustomClientSocket c;
    c.Socket();
    TInsideWait inside(held, [&] { c.Close(); }, 60000);
    LookupFailure(c, "held.test");
  }
  EXPECT_LE(ThreadCount() - before, 5);
  EXPECT_LE(ResolverThreadCount(), 5u);
  held.Release();
  // Look-ups still work once the hung ones come back.
  TCustomClientSocket c;
  EXPECT_EQ(c.LookupHostByName("free.test"), htonl(INADDR_LOOPBACK));
}

// A port in digits is that port, whatever name the services database
// gives it (a name may map back to another port).
TEST(LookupWait, ANumericPortIsNeverTakenForAService) {
  testing::TRawListener listener;
  TCustomClientSocket c;
  testing::TEventLog log;
  log.Watch(c);
  c.SetAddress("127.0.0.1");
  c.SetPort(listener.PortText());
  c.ServiceName = "ircd";
  c.Open<TStreamSocket>();
  testing::TRawPeer peer = listener.Accept();
  ASSERT_TRUE(RunUntil([&] { return c.Connected() || log.events.size() >= 3; }));
  EXPECT_TRUE(c.Connected()) << ::testing::PrintToString(log.events);
}

// The peer-name look-up of an accepted connection runs the message loop;
// the server may be closed (and the connection freed) meanwhile.
TEST(LookupWait, AServerClosedDuringAPeerNameLookupForgetsTheConnection) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  TAddrResolver old = SetAddrResolver([gate](std::uint32_t, std::string &name) {
    gate.wait();
    name = "peer.test";
    return 0;
  });
  {
    TCustomBasicServerSocket server;
    testing::TEventLog log;
    log.Watch(server);
    server.SetAddress("127.0.0.1");
    server.SetPort("0");
    server.ResolvePeerNames = true;
    server.Open<TStreamSocket>();
    testing::TRawPeer peer = testing::RawConnect(server.PortNumber);
    bool closed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!closed && server.Waiting()) {
        server.Close();
        closed = true;
      }
    });
    poll.start(1);
    ASSERT_TRUE(RunUntil([&] { return closed && !server.Waiting(); }));
    poll.stop();
    Settle();
    EXPECT_TRUE(server.Connections().empty());
    EXPECT_FALSE(log.Has("OnAccept"));
  }
  release.set_value();
  SetAddrResolver(old);
  Settle();
}

}  // namespace
}  // namespace tumbler
