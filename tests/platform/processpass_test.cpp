// A pass of the message loop ends once it has handled what was posted, under
// either of Qt's unix dispatchers (the suite also runs with QT_NO_GLIB=1) and
// on the daemon's own.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/appservices.h"
#include "platform/messagewindow.h"
#include "support/owndispatcher.h"

namespace tumbler {
namespace {

TEST(ProcessPass, RunsTheDispatcherTheEnvironmentAsksFor) {
  const char *name = QAbstractEventDispatcher::instance()->metaObject()->className();
  if (testing::OnOwnDispatcher()) {
    EXPECT_STREQ(name, "tumbler::TEventDispatcher");
  } else if (qEnvironmentVariableIsSet("QT_NO_GLIB")) {
    EXPECT_EQ(std::strstr(name, "Glib"), nullptr) << name;
  } else {
    EXPECT_NE(std::strstr(name, "Glib"), nullptr) << name;
  }
}

// Each case posts something whose handler posts the answer the waiter wants;
// the wait must end on that answer, not on the guard timer (whose firing
// would also wake a loop that had fallen asleep).
TEST(ProcessPass, AnAnswerPostedByAHandlerEndsTheWait) {
  struct Case {
    const char *what;
    std::function<void(HWND relay)> start;
  } cases[] = {
      {"window message from this thread", [](HWND relay) { PostMessage(relay, WM_USER, 0, 0); }},
      {"window message from another thread",
       [](HWND relay) { std::thread([relay] { PostMessage(relay, WM_USER, 0, 0); }).join(); }},
      {"queued call", [](HWND relay) {
         QMetaObject::invokeMethod(QCoreApplication::instance(), [relay] { PostMessage(relay, WM_USER, 0, 0); },
                                   Qt::QueuedConnection);
       }},
  };
  for (const auto &k : cases) {
    bool answered = false;
    TMessageWindow waiter([&](TMessage &) {
      answered = true;
      return std::intptr_t{0};
    });
    const HWND target = waiter.Handle();
    // Forwards to the waiter from inside the loop, as the resolver's relay does.
    TMessageWindow relay([target](TMessage &) {
      PostMessage(target, WM_USER + 1, 0, 0);
      return std::intptr_t{0};
    });
    bool guardFired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { guardFired = true; });
    guard.start(3000);
    k.start(relay.Handle());
    while (!answered && !guardFired) TAppServices::ProcessMessages();
    EXPECT_TRUE(answered) << k.what;
    EXPECT_FALSE(guardFired) << k.what << ": the loop slept past the answer";
  }
}

TEST(ProcessPass, AnIdleLoopStillSleeps) {
  // The wake that ends a pass is spent by the next one; after that the loop
  // sleeps until the timer rather than spinning.
  bool handled = false;
  TMessageWindow w([&](TMessage &) {
    handled = true;
    return std::intptr_t{0};
  });
  bool fired = false;
  QTimer::singleShot(50, [&] { fired = true; });
  PostMessage(w.Handle(), WM_USER, 0, 0);
  int passes = 0;
  while (!fired) {
    TAppServices::ProcessMessages();
    ++passes;
  }
  EXPECT_TRUE(handled);
  EXPECT_LE(passes, 4);
}

}  // namespace
}  // namespace tumbler
