/*
 * Tests the socket control layer: lazy socket names, async request replies, the shared countdown
 * that expires controls tick by tick, and host and service lookups. A lookup blocks its caller but
 * keeps the event loop running, so timers set with QTimer::singleShot fire during it.
 * THeldResolver makes every lookup wait until the test releases it, which lets tests tick
 * timeouts, end the wait, or queue socket events while a lookup is still pending. Tests drive the
 * loop with Settle and RunUntil and compare the callback sequences recorded by TEventLog.
 */
#include "net/sockctrl.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QTimer>
#include <future>

#include "net/clientsocket.h"
#include "net/datagramsocket.h"
#include "net/sockerror.h"
#include "net/streamsocket.h"
#include "netsupport.h"
#include "recorder.h"

namespace tumbler {
namespace {

using testing::RunUntil;
using testing::Settle;
using testing::TEventLog;

// A host resolver that answers only when the test lets it.
class THeldResolver {
 public:
  THeldResolver() {
    // The shared future is copied into the resolver lambda, so each lookup blocks in gate.wait()
    // until Release sets the promise, and then answers loopback with result 0.
    std::shared_future<void> gate = release_.get_future().share();
    // SetHostResolver returns the previous resolver, which is kept in old_ so the destructor can
    // put it back.
    old_ = SetHostResolver([gate](const std::string &, std::vector<std::uint32_t> &addrs, std::string &) {
      gate.wait();
      addrs.push_back(htonl(INADDR_LOOPBACK));
      return 0;
    });
  }
  // Releases before restoring, so any lookup still waiting gets its loopback answer rather than
  // staying blocked.
  ~THeldResolver() {
    Release();
    SetHostResolver(old_);
  }
  void Release() {
    // A promise's value may be set only once and a second set_value throws. The flag lets the poll
    // timer, the guard timer and the destructor all call Release safely.
    if (!released_) release_.set_value();
    released_ = true;
  }

 private:
  std::promise<void> release_;
  bool released_ = false;
  THostResolver old_;
};

// Names are handed out on the first GetName call as "socket" plus a running counter. The second
// socket asked gets the next number, and asking again returns the same name.
TEST(SocketBase, NamesAreNumberedOnFirstAskAndKept) {
  TCustomClientSocket a, b;
  std::string first = a.Socket().GetName();
  std::string second = b.Socket().GetName();
  ASSERT_EQ(first.rfind("socket", 0), 0u);
  // substr(6) skips the six letters of "socket" and leaves only the number.
  int n = std::stoi(first.substr(6));
  EXPECT_EQ(second, "socket" + std::to_string(n + 1));
  EXPECT_EQ(a.Socket().GetName(), first);
}

// A null class must throw ESockError with this exact text. FAIL is reached only if nothing was
// thrown.
TEST(SocketBase, WithoutAClassNoSocketIsMade) {
  TCustomClientSocket c;
  try {
    c.SetSocketClass(nullptr);
    FAIL();
  } catch (const ESockError &e) {
    EXPECT_STREQ(e.what(), "No Socket Class Defined");
  }
}

TEST(SocketBase, CloseWithoutAHandleDoesNothing) {
  TCustomClientSocket c;
  TEventLog log;
  log.Watch(c);
  c.Socket().Close();
  Settle();
  EXPECT_TRUE(log.events.empty());
}

// Only replies whose handle is listed in AsyncRequests reach OnAsyncComplete. Reply 78 is not
// listed and is ignored. Reply 77 is delivered with the error half of the packed reply
// (WSANO_DATA) and is then removed from the list.
TEST(SocketBase, AsyncRequestRepliesReachOnAsyncComplete) {
  TCustomClientSocket c;
  std::vector<std::pair<HASYNC, int>> done;
  c.OnAsyncComplete = [&](TSockCtrl &, TAsyncInfo &info) { done.emplace_back(info.Handle, info.Error); };
  c.AsyncRequests.push_back({77, 0});
  PostMessage(c.Window().Handle(), WM_ASYNCREQUEST, 78, WSAMAKESELECTREPLY(0, WSANO_DATA));
  PostMessage(c.Window().Handle(), WM_ASYNCREQUEST, 77, WSAMAKESELECTREPLY(0, WSANO_DATA));
  Settle();
  EXPECT_EQ(done, (std::vector<std::pair<HASYNC, int>>{{77, WSANO_DATA}}));
  EXPECT_TRUE(c.AsyncRequests.empty());
}

// Three controls with timeouts 1, 2 and 3 share one manual countdown. After tick k, exactly the
// controls whose timeout is at most k have fired. The fourth tick adds nothing, and by then the
// countdown has stopped running.
TEST(ControlCountdown, EachControlExpiresAtItsOwnTick) {
  TCountdown countdown(true);
  TCustomClientSocket c1(&countdown), c2(&countdown), c3(&countdown);
  std::vector<std::string> expired;
  int n = 0;
  for (TCustomClientSocket *c : {&c1, &c2, &c3}) {
    ++n;
    c->SetTimeOut(n);
    std::string name = "c" + std::to_string(n);
    // The name is captured by value so each handler keeps its own label, while expired is shared
    // by reference.
    c->OnTimeOut = [&expired, name](TSockCtrl &, TSocketBase &) { expired.push_back(name); };
    c->StartTimeOut();
  }
  EXPECT_TRUE(countdown.Running());
  std::vector<std::vector<std::string>> afterTick;
  for (int t = 0; t < 4; ++t) {
    countdown.Tick();
    afterTick.push_back(expired);
  }
  EXPECT_EQ(afterTick[0], (std::vector<std::string>{"c1"}));
  EXPECT_EQ(afterTick[1], (std::vector<std::string>{"c1", "c2"}));
  EXPECT_EQ(afterTick[2], (std::vector<std::string>{"c1", "c2", "c3"}));
  EXPECT_EQ(afterTick[3].size(), 3u);
  EXPECT_FALSE(countdown.Running());
  EXPECT_TRUE(c3.TimedOut);
}

// StartTimeOut enrols a control only when it has both a positive timeout and an OnTimeOut handler.
// A negative timeout is stored as 0.
TEST(ControlCountdown, NotStartedWithoutATimeOutOrAHandler) {
  TCountdown countdown(true);
  TCustomClientSocket noHandler(&countdown), noTime(&countdown);
  noHandler.SetTimeOut(3);
  noTime.OnTimeOut = [](TSockCtrl &, TSocketBase &) {};
  noHandler.StartTimeOut();
  noTime.StartTimeOut();
  EXPECT_EQ(countdown.Count(), 0);
  noTime.SetTimeOut(-5);
  EXPECT_EQ(noTime.TimeOut(), 0);
}

// Closing the socket does not cancel the ten-second timeout. Instead, the very next tick expires
// the control, so "timedout" and OnTimeOut follow "closed".
TEST(ControlCountdown, ClosingASocketMakesItsControlExpireAtTheNextTick) {
  TCountdown countdown(true);
  TCustomClientSocket c(&countdown);
  TEventLog log;
  log.Watch(c);
  c.SetSocketClass(ClassOf<TDatagramSocket>());
  c.SetTimeOut(10);
  c.StartTimeOut();
  c.Socket().Close();
  countdown.Tick();
  EXPECT_EQ(log.events, (std::vector<std::string>{"closed", "timedout", "OnTimeOut"}));
}

// The destructor takes the control out of the countdown's list, so the Tick afterwards must not
// reach the destroyed object.
TEST(ControlCountdown, ADestroyedControlLeavesTheList) {
  TCountdown countdown(true);
  {
    TCustomClientSocket c(&countdown);
    c.SetTimeOut(1);
    c.OnTimeOut = [](TSockCtrl &, TSocketBase &) {};
    c.StartTimeOut();
    EXPECT_EQ(countdown.Count(), 1);
  }
  EXPECT_EQ(countdown.Count(), 0);
  countdown.Tick();
}

TEST(ControlLookups, ResolveThroughTheControl) {
  TCustomClientSocket c;
  EXPECT_EQ(c.LookupHostByName("localhost"), htonl(INADDR_LOOPBACK));
  EXPECT_EQ(c.LookupServiceByName("no-such-service"), 0);
  EXPECT_EQ(c.LookupServiceByPort(64999), "");
  try {
    c.LookupHostByAddr("0.0.0.0");
    FAIL();
  } catch (const ESockError &e) {
    EXPECT_STREQ(e.what(), "Can't do reverse lookup on address 0.0.0.0");
  }
  EXPECT_FALSE(c.Counting());
  if (!testing::KnowsIrcdService()) GTEST_SKIP() << "no services database";
  EXPECT_EQ(c.LookupServiceByName("ircd"), 6667);
  EXPECT_EQ(c.LookupServiceByPort(6667), "ircd");
}

TEST(ControlLookups, ATimedOutLookupFailsAfterOnTimeOut) {
  THeldResolver held;
  TCountdown countdown(true);
  TCustomClientSocket c(&countdown);
  TEventLog log;
  log.Watch(c);
  c.SetTimeOut(2);
  // The timer fires inside the blocked lookup, and its two ticks use up the two-second timeout
  // while the resolver is still held.
  QTimer::singleShot(0, [&] {
    countdown.Tick();
    countdown.Tick();
  });
  try {
    c.LookupHostByName("held.test");
    FAIL();
  } catch (const ESockError &e) {
    // The lookup fails only after OnTimeOut has run. It leaves the countdown stopped and the wait
    // depth back at 0.
    EXPECT_STREQ(e.what(), "Error 10060 (Connection timed out) finding address for host");
  }
  EXPECT_EQ(log.events, (std::vector<std::string>{"timedout", "OnTimeOut"}));
  EXPECT_FALSE(c.Counting());
  EXPECT_EQ(WaitDepth(), 0);
}

TEST(ControlLookups, AWaitGivenUpWithoutAReplyFails) {
  THeldResolver held;
  TCustomClientSocket c;
  // Raising the terminated flag during the wait makes the lookup give up with the interrupted-call
  // error. The flag is cleared afterwards so later tests are not affected.
  QTimer::singleShot(0, [] { TAppServices::SetTerminated(true); });
  try {
    c.LookupHostByName("held.test");
    FAIL();
  } catch (const ESockError &e) {
    EXPECT_STREQ(e.what(), "Error 10004 (Interrupted system call) finding address for host");
  }
  TAppServices::SetTerminated(false);
}

// While b's lookup waits, socket events for a are queued instead of dispatched. The poll timer
// releases the resolver only once it sees a queued event and no read has happened yet. The read
// then arrives after the lookup returns, on a later loop pass, and the queue drains to empty.
TEST(ControlLookups, SocketEventsWaitUntilTheLookupEnds) {
  testing::TRawListener listener;
  TCustomClientSocket a, b;
  std::vector<std::string> reads;
  a.OnRead = [&](TSockCtrl &, TSocketBase &s) {
    char buf[16];
    int n = s.Read(buf, sizeof buf);
    reads.emplace_back(buf, static_cast<std::size_t>(n > 0 ? n : 0));
  };
  a.SetAddress("127.0.0.1");
  a.SetPort(listener.PortText());
  a.Open<TStreamSocket>();
  testing::TRawPeer peer = listener.Accept();
  ASSERT_TRUE(RunUntil([&] { return a.Connected(); }));
  Settle();

  THeldResolver held;
  int queuedDuringWait = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (reads.empty() && QueuedSocketEvents() > 0) {
      queuedDuringWait = QueuedSocketEvents();
      held.Release();
    }
  });
  QTimer::singleShot(0, [&] {
    peer.Send("late");
    poll.start(1);
  });
  QTimer guard;
  guard.setSingleShot(true);
  // The guard frees the resolver after ten seconds, so a broken test fails instead of hanging in
  // the lookup.
  QObject::connect(&guard, &QTimer::timeout, [&] { held.Release(); });
  guard.start(10000);
  EXPECT_EQ(b.LookupHostByName("held.test"), htonl(INADDR_LOOPBACK));
  poll.stop();
  EXPECT_GT(queuedDuringWait, 0);
  EXPECT_TRUE(reads.empty());
  ASSERT_TRUE(RunUntil([&] { return !reads.empty(); }));
  EXPECT_EQ(reads.front(), "late");
  EXPECT_EQ(QueuedSocketEvents(), 0);
}

// Closes a while its read event is still queued behind b's lookup. On the next poll the resolver
// is released, and the dropped event must never reach OnRead, leaving the queue empty.
TEST(ControlLookups, QueuedEventsOfAClosedSocketAreDropped) {
  testing::TRawListener listener;
  TCustomClientSocket a, b;
  int reads = 0;
  a.OnRead = [&](TSockCtrl &, TSocketBase &) { ++reads; };
  a.SetAddress("127.0.0.1");
  a.SetPort(listener.PortText());
  a.Open<TStreamSocket>();
  testing::TRawPeer peer = listener.Accept();
  ASSERT_TRUE(RunUntil([&] { return a.Connected(); }));
  Settle();

  THeldResolver held;
  bool closed = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!closed && QueuedSocketEvents() > 0) {
      a.OnRead = nullptr;  // so Close does not read the data itself
      a.Close();
      closed = true;
    } else if (closed) {
      held.Release();
    }
  });
  QTimer::singleShot(0, [&] {
    peer.Send("dropped");
    poll.start(1);
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] { held.Release(); });
  guard.start(10000);
  b.LookupHostByName("held.test");
  poll.stop();
  Settle();
  EXPECT_TRUE(closed);
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(QueuedSocketEvents(), 0);
}

}  // namespace
}  // namespace tumbler
