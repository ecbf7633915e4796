// The headless daemon's event loop. This program runs on it (every other
// platform test exercises it too); the loop tests skip on Qt's dispatchers.
#include "platform/eventdispatcher.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <QTimerEvent>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "support/owndispatcher.h"

namespace tumbler {
namespace {

// This runs at static initialization, before any test, and sets the default that
// OwnDispatcherByDefault returns to true. The bool exists only so the assignment has somewhere to
// happen.
[[maybe_unused]] const bool kRunsOnOwnLoop = (testing::OwnDispatcherByDefault() = true);

// These are nanoseconds per millisecond. TTimerQueue takes times in nanoseconds, while intervals
// and RemainingMs are in milliseconds.
constexpr std::int64_t kMs = 1'000'000;

// ---- the timer queue, driven by made-up times ----

// One pass as the loop makes it: the ids that fire at now, in order.
std::vector<int> Pass(TTimerQueue &q, std::int64_t now) {
  // CollectDue first fills a snapshot of the timers due at now, and only afterwards does anything
  // fire. Timers a handler adds or removes therefore do not change this list.
  std::vector<TTimerQueue::TDue> due;
  q.CollectDue(now, due);
  std::vector<int> fired;
  for (const auto &d : due) {
    int id = 0;
    // Begin returns null when the snapshot entry no longer names a live timer, or when that timer
    // is already running; otherwise it sets id. Every successful Begin needs its End, since until
    // then the timer neither fires nor counts in WaitNs.
    if (q.Begin(d.serial, now, id)) {
      fired.push_back(id);
      q.End(d.serial);
    }
  }
  return fired;
}

TEST(TimerQueue, FiresInDueOrderAndReArmsFromTheDueTime) {
  QObject o;
  struct Step {
    std::int64_t atMs;
    std::vector<int> fired;
  };
  struct Case {
    const char *what;
    std::vector<std::pair<int, qint64>> timers;  // id, interval, all added at 0
    std::vector<Step> steps;
  } cases[] = {
      {"earliest first, ties in the order started",
       {{1, 30}, {2, 10}, {3, 20}, {4, 10}},
       {{5, {}}, {30, {2, 4, 3, 1}}}},
      {"no drift: a pass 5 ms late keeps the period",
       {{1, 100}},
       {{100, {1}}, {150, {}}, {205, {1}}, {299, {}}, {300, {1}}}},
      {"a pass late by several periods fires once",
       {{1, 100}},
       {{350, {1}}, {449, {}}, {450, {1}}}},
      {"an interval of 0 fires on every pass", {{1, 0}}, {{0, {1}}, {0, {1}}, {1, {1}}}},
  };
  for (const auto &k : cases) {
    TTimerQueue q;
    // Ties keep insertion order: ids 2 and 4 share 10 ms and fire in the order they were added. In
    // the no-drift case, the pass at 205 re-arms for 300, not 305. In the late case, the pass at
    // 350 fires once and re-arms for 450.
    for (const auto &[id, interval] : k.timers) q.Add(id, interval, Qt::PreciseTimer, &o, 0);
    for (const auto &s : k.steps)
      EXPECT_EQ(Pass(q, s.atMs * kMs), s.fired) << k.what << " at " << s.atMs;
  }
}

TEST(TimerQueue, WaitAndRemainingTime) {
  QObject a, b;
  TTimerQueue q;
  // An empty queue gives -1, meaning there is no deadline to wait for.
  EXPECT_EQ(q.WaitNs(0), -1);
  q.Add(1, 100, Qt::CoarseTimer, &a, 0);
  q.Add(2, 40, Qt::PreciseTimer, &b, 0);
  // The wait runs to the earliest deadline whatever the timer type. At 10 ms the 40 ms timer is 30
  // ms away; at 70 ms it is overdue, so the wait is 0 rather than negative.
  EXPECT_EQ(q.WaitNs(10 * kMs), 30 * kMs);
  EXPECT_EQ(q.WaitNs(70 * kMs), 0);
  // Timer 1 is due at 100 ms, so 90 ms remain at 10 ms. One nanosecond later 89.999999 ms remain,
  // and the next line expects 90 again.
  EXPECT_EQ(q.RemainingMs(1, 10 * kMs), 90);
  EXPECT_EQ(q.RemainingMs(1, 10 * kMs + 1), 90);  // rounds up: never reports due too soon
  EXPECT_EQ(q.RemainingMs(2, 70 * kMs), 0);
  EXPECT_EQ(q.RemainingMs(3, 0), -1);
  const auto info = q.InfoFor(&a);
  ASSERT_EQ(info.size(), 1);
  EXPECT_EQ(info[0].timerId, 1);
  EXPECT_EQ(info[0].interval, 100);
  EXPECT_EQ(info[0].timerType, Qt::CoarseTimer);
  // RemoveFor drops every timer of a, so Remove then finds no id 1 and reports false.
  EXPECT_TRUE(q.RemoveFor(&a));
  EXPECT_FALSE(q.Remove(1));
  EXPECT_TRUE(q.Remove(2));
  EXPECT_TRUE(q.Empty());
}

TEST(TimerQueue, ARunningTimerNeitherFiresAgainNorKeepsANestedLoopAwake) {
  QObject o;
  TTimerQueue q;
  q.Add(1, 0, Qt::PreciseTimer, &o, 0);
  std::vector<TTimerQueue::TDue> due;
  q.CollectDue(0, due);
  ASSERT_EQ(due.size(), 1u);
  int id = 0;
  // Begin marks timer 1 as running before its handler would be called.
  ASSERT_NE(q.Begin(due[0].serial, 0, id), nullptr);
  // Its handler runs a nested pass.
  EXPECT_EQ(q.WaitNs(0), -1);
  // While timer 1 runs, a nested pass neither fires it again nor treats it as pending. WaitNs
  // therefore reports no deadline instead of 0.
  EXPECT_TRUE(Pass(q, 0).empty());
  q.End(due[0].serial);
  // After End, the zero-interval timer is eligible again on the very next pass.
  EXPECT_EQ(Pass(q, 0), std::vector<int>{1});
}

TEST(TimerQueue, ATimerRemovedOrReplacedAfterTheSnapshotDoesNotFire) {
  QObject o;
  TTimerQueue q;
  q.Add(1, 0, Qt::PreciseTimer, &o, 0);
  std::vector<TTimerQueue::TDue> due;
  q.CollectDue(0, due);
  // A handler kills it and starts another that got the same id.
  q.Remove(1);
  q.Add(1, 0, Qt::PreciseTimer, &o, 0);
  int id = 0;
  // The snapshot entry carries a serial rather than just the id. That is why the new timer reusing
  // id 1 is not taken for the one collected.
  EXPECT_EQ(q.Begin(due[0].serial, 0, id), nullptr);
}

// ---- the loop itself ----

class OwnLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loop() casts the dispatcher instance to TEventDispatcher without a check, so these tests run
    // only when that is the dispatcher in use.
    if (!testing::OnOwnDispatcher()) GTEST_SKIP() << "runs on Qt's dispatcher";
  }
  static TEventDispatcher &Loop() {
    return *static_cast<TEventDispatcher *>(QAbstractEventDispatcher::instance());
  }
  // This makes a single processEvents call; with wait set, it may block until something is ready.
  static bool Pass(bool wait = false) {
    return Loop().processEvents(wait ? QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents
                                     : QEventLoop::AllEvents);
  }
};

// TSocketPair owns both ends of a connected unix stream pair and closes whichever ends are still
// open. Close sets an end to -1 so the destructor does not close it a second time.
struct TSocketPair {
  int fd[2] = {-1, -1};
  TSocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0); }
  ~TSocketPair() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  void Close(int i) {
    ::close(fd[i]);
    fd[i] = -1;
  }
};

TEST_F(OwnLoop, ANotifierFiresOnWhatItWaitsFor) {
  struct Case {
    const char *what;
    QSocketNotifier::Type type;
    std::function<void(TSocketPair &)> make;
    bool fires;
  } cases[] = {
      {"reader, nothing there", QSocketNotifier::Read, [](TSocketPair &) {}, false},
      {"reader, data", QSocketNotifier::Read,
       [](TSocketPair &p) { ASSERT_EQ(::write(p.fd[1], "x", 1), 1); }, true},
      {"reader, peer gone (so it reads its end of file)", QSocketNotifier::Read,
       [](TSocketPair &p) { p.Close(1); }, true},
      {"reader, shut down for writing by the peer", QSocketNotifier::Read,
       [](TSocketPair &p) { ::shutdown(p.fd[1], SHUT_WR); }, true},
      {"writer, room to write", QSocketNotifier::Write, [](TSocketPair &) {}, true},
      {"exception, nothing urgent", QSocketNotifier::Exception, [](TSocketPair &) {}, false},
      {"exception, peer gone", QSocketNotifier::Exception, [](TSocketPair &p) { p.Close(1); },
       true},
  };
  for (const auto &k : cases) {
    TSocketPair p;
    QSocketNotifier n(p.fd[0], k.type);
    int fired = 0;
    QObject::connect(&n, &QSocketNotifier::activated, [&] { ++fired; });
    k.make(p);
    // A single pass that does not wait must report exactly the prepared condition. A peer that is
    // gone or shut down for writing makes the read end readable. The exception notifier fires on a
    // gone peer but not on an idle socket.
    Pass();
    EXPECT_EQ(fired, k.fires ? 1 : 0) << k.what;
  }
}

TEST_F(OwnLoop, ANotifierGoneInAnEarlierHandlerOfThePassDoesNotFire) {
  struct Case {
    const char *what;
    std::function<void(std::unique_ptr<QSocketNotifier> &)> drop;
  } cases[] = {
      {"disabled", [](std::unique_ptr<QSocketNotifier> &n) { n->setEnabled(false); }},
      {"deleted", [](std::unique_ptr<QSocketNotifier> &n) { n.reset(); }},
      {"disabled and enabled again",
       [](std::unique_ptr<QSocketNotifier> &n) {
         n->setEnabled(false);
         n->setEnabled(true);
       }},
  };
  // Both sockets hold a byte, so both notifiers are ready in the same pass. Whichever handler runs
  // first disables or deletes the other, and the other must not fire in that pass. This holds even
  // when the other is enabled again at once.
  for (const auto &k : cases) {
    TSocketPair a, b;
    ASSERT_EQ(::write(a.fd[1], "x", 1), 1);
    ASSERT_EQ(::write(b.fd[1], "x", 1), 1);
    std::unique_ptr<QSocketNotifier> na =
        std::make_unique<QSocketNotifier>(a.fd[0], QSocketNotifier::Read);
    std::unique_ptr<QSocketNotifier> nb =
        std::make_unique<QSocketNotifier>(b.fd[0], QSocketNotifier::Read);
    int fired = 0;
    // Whichever comes first drops the other.
    QObject::connect(na.get(), &QSocketNotifier::activated, [&] {
      ++fired;
      k.drop(nb);
    });
    QObject::connect(nb.get(), &QSocketNotifier::activated, [&] {
      ++fired;
      k.drop(na);
    });
    Pass();
    EXPECT_EQ(fired, 1) << k.what;
  }
}

TEST_F(OwnLoop, ANotifierMadeInAHandlerWaitsForTheNextPass) {
  TSocketPair a, b;
  ASSERT_EQ(::write(a.fd[1], "x", 1), 1);
  ASSERT_EQ(::write(b.fd[1], "x", 1), 1);
  QSocketNotifier na(a.fd[0], QSocketNotifier::Read);
  std::unique_ptr<QSocketNotifier> nb;
  int bFired = 0;
  QObject::connect(&na, &QSocketNotifier::activated, [&] {
    // a is never read, so without this na would fire again on the second pass.
    na.setEnabled(false);
    nb = std::make_unique<QSocketNotifier>(b.fd[0], QSocketNotifier::Read);
    QObject::connect(nb.get(), &QSocketNotifier::activated, [&] { ++bFired; });
  });
  // The first pass runs na's handler, which creates nb. Although b is already readable, nb must
  // wait until the second pass before it fires.
  Pass();
  ASSERT_NE(nb, nullptr);
  EXPECT_EQ(bFired, 0);
  Pass();
  EXPECT_EQ(bFired, 1);
}

TEST_F(OwnLoop, ANotifierOnAClosedDescriptorIsDisabledRatherThanSpinning) {
  int fd[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0);
  QSocketNotifier n(fd[0], QSocketNotifier::Read);
  ::close(fd[0]);
  ::close(fd[1]);
  // Both ends are closed while the notifier still watches fd[0]. The pass must then disable the
  // notifier instead of reporting the dead descriptor over and over.
  Pass();
  EXPECT_FALSE(n.isEnabled());
}

// TTimerLog records each timer id in firing order, then calls onTimer if it is set, so a test can
// act from inside a timer handler.
class TTimerLog : public QObject {
 public:
  std::vector<int> fired;
  std::function<void(int)> onTimer;

 protected:
  void timerEvent(QTimerEvent *e) override {
    fired.push_back(e->timerId());
    if (onTimer) onTimer(e->timerId());
  }
};

TEST_F(OwnLoop, ZeroTimersRunEachPassAndHandlersChangeOnlyLaterPasses) {
  TTimerLog log;
  const int a = log.startTimer(0);
  const int b = log.startTimer(0);
  int c = 0;
  // Whichever comes first kills the other and starts a third.
  log.onTimer = [&](int id) {
    if (c) return;
    log.killTimer(id == a ? b : a);
    c = log.startTimer(0);
  };
  // On the first pass only one of a and b fires, and its handler kills the other and starts c. On
  // each later pass the survivor fires, then c. onTimer does nothing once c is set, which gives
  // survivor, survivor, c, survivor, c.
  Pass();
  ASSERT_EQ(log.fired.size(), 1u);
  const int survivor = log.fired[0];
  Pass();
  Pass();
  EXPECT_EQ(log.fired, (std::vector<int>{survivor, survivor, c, survivor, c}));
  log.killTimer(survivor);
  log.killTimer(c);
}

TEST_F(OwnLoop, TimersAreListedWithTheirTimeLeft) {
  TTimerLog log;
  const int id = log.startTimer(1000, Qt::PreciseTimer);
  // The remaining time is read straight after the start, so it must lie in (0, 1000].
  const int left = Loop().remainingTime(id);
  EXPECT_GT(left, 0);
  EXPECT_LE(left, 1000);
  const auto info = Loop().registeredTimers(&log);
  ASSERT_EQ(info.size(), 1);
  EXPECT_EQ(info[0].timerId, id);
  EXPECT_EQ(info[0].interval, 1000);
  log.killTimer(id);
  EXPECT_EQ(Loop().remainingTime(id), -1);
  EXPECT_TRUE(Loop().registeredTimers(&log).isEmpty());
}

TEST_F(OwnLoop, TimersFireInTheOrderTheyAreDue) {
  std::vector<int> order;
  QEventLoop loop;
  QTimer::singleShot(30, Qt::PreciseTimer, [&] {
    order.push_back(30);
    loop.exit(7);
  });
  QTimer::singleShot(10, Qt::PreciseTimer, [&] { order.push_back(10); });
  QTimer::singleShot(20, Qt::PreciseTimer, [&] { order.push_back(20); });
  // The zero-delay shot is started last but fires first, and the others fire by deadline rather
  // than start order. The 30 ms one exits the loop with 7, which exec returns.
  QTimer::singleShot(0, [&] { order.push_back(0); });
  EXPECT_EQ(loop.exec(), 7);
  EXPECT_EQ(order, (std::vector<int>{0, 10, 20, 30}));
}

// Each case makes the waiting pass end from another thread while it waits
// (the thread starts when the loop is about to block); a guard timer ends a
// pass that slept through it, and the case fails.
TEST_F(OwnLoop, AnotherThreadEndsAWait) {
  struct Case {
    const char *what;
    std::function<void(QObject *receiver)> poke;
    bool delivers;
  } cases[] = {
      {"posted event", [](QObject *r) { QCoreApplication::postEvent(r, new QEvent(QEvent::User)); },
       true},
      {"interrupt",
       [](QObject *) {
         QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread())->interrupt();
       },
       false},
      {"wake-up",
       [](QObject *) {
         QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread())->wakeUp();
       },
       false},
  };
  // TReceiver counts User events and passes every other event on to QObject.
  class TReceiver : public QObject {
   public:
    int got = 0;
    bool event(QEvent *e) override {
      if (e->type() != QEvent::User) return QObject::event(e);
      ++got;
      return true;
    }
  };
  for (const auto &k : cases) {
    TReceiver receiver;
    std::thread poker;
    const auto conn = QObject::connect(&Loop(), &QAbstractEventDispatcher::aboutToBlock, [&] {
      // The poker thread starts on the first aboutToBlock, so the poke lands as the pass is about
      // to wait. The joinable check stops a second thread if the signal comes again.
      if (!poker.joinable()) poker = std::thread([&] { k.poke(&receiver); });
    });
    bool guardFired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { guardFired = true; });
    guard.start(5000);
    // Only this waiting pass is under test. The 5 s guard would also end it, and guardFired then
    // marks the case failed.
    Pass(true);
    // The thread is joined before the next pass, so the poke has surely happened by the time
    // delivery is checked.
    if (poker.joinable()) poker.join();
    QObject::disconnect(conn);
    EXPECT_FALSE(guardFired) << k.what;
    // A posted event is sent at the start of the next pass.
    Pass();
    EXPECT_EQ(receiver.got, k.delivers ? 1 : 0) << k.what;
  }
}

TEST_F(OwnLoop, AnInterruptBeforeThePassDoesNotLeaveTheNextOneAsleep) {
  bool guardFired = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] { guardFired = true; });
  guard.start(5000);
  // interrupt() is called while no pass runs. The following waiting pass must not swallow it and
  // sleep until the guard fires.
  Loop().interrupt();
  Pass(true);
  EXPECT_FALSE(guardFired);
}

void Ignore(int) {}

TEST_F(OwnLoop, ASignalDuringTheWaitDoesNotEndIt) {
  struct sigaction quiet {
  }, old{};
  quiet.sa_handler = Ignore;
  sigemptyset(&quiet.sa_mask);
  // SIGUSR1 gets a handler that does nothing, because its default action would end the process.
  // The old action is put back at the end.
  ASSERT_EQ(::sigaction(SIGUSR1, &quiet, &old), 0);
  const pthread_t self = ::pthread_self();
  std::atomic<bool> done{false};
  // This thread sends SIGUSR1 to the test thread every 2 ms, so the wait is broken by signals many
  // times while the 40 ms timer is pending.
  std::thread signaller([&] {
    while (!done) {
      ::pthread_kill(self, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  bool fired = false;
  QTimer::singleShot(40, Qt::PreciseTimer, [&] { fired = true; });
  // The only thing that may end this wait is the timer.
  Pass(true);
  // The signaller is stopped and joined before the old action is restored, so no signal arrives
  // under the default action.
  done = true;
  signaller.join();
  ::sigaction(SIGUSR1, &old, nullptr);
  EXPECT_TRUE(fired);
}

TEST_F(OwnLoop, AnEventLoopRunsAndExits) {
  QEventLoop loop;
  int steps = 0;
  QTimer::singleShot(0, [&] { ++steps; });
  // The 1 ms timer exits with 3 after the zero-delay one has already run, so exec returns 3 and
  // steps is 2.
  QTimer::singleShot(1, [&] {
    ++steps;
    loop.exit(3);
  });
  EXPECT_EQ(loop.exec(), 3);
  EXPECT_EQ(steps, 2);
}

}  // namespace
}  // namespace tumbler
