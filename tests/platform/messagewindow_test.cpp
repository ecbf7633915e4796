/*
 * TMessageWindow is a handle-addressed target whose procedure receives what PostMessage sends to
 * its handle. TAppServices handles errors, processes messages while blocking, and keeps a
 * terminated flag. Posts are queued and reach the procedure only when this thread's event
 * dispatcher processes events, which Settle drives.
 */
#include "platform/messagewindow.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QThread>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/appservices.h"

namespace tumbler {
namespace {

// Settle runs twenty passes that do not wait on this thread's dispatcher, so it never blocks. The
// tests rely on those passes delivering everything posted beforehand.
void Settle() {
  for (int i = 0; i < 20; ++i) {
    QAbstractEventDispatcher::instance(QThread::currentThread())->processEvents(QEventLoop::AllEvents);
  }
}

TEST(MessageWindow, DeliversPostsInOrderAndNeverDirectly) {
  std::vector<std::uintptr_t> seen;
  TMessageWindow w([&](TMessage &m) {
    seen.push_back(m.WParam);
    return std::intptr_t{0};
  });
  for (std::uintptr_t i = 1; i <= 5; ++i) EXPECT_TRUE(PostMessage(w.Handle(), WM_USER, i, 0));
  // PostMessage returns before the procedure runs; nothing is delivered until Settle.
  EXPECT_TRUE(seen.empty());
  Settle();
  EXPECT_EQ(seen, (std::vector<std::uintptr_t>{1, 2, 3, 4, 5}));
}

TEST(MessageWindow, PostsFromOtherThreadsArrive) {
  int count = 0;
  // Every post from the other thread is made before the join, so Settle only has to deliver them.
  TMessageWindow w([&](TMessage &) { return std::intptr_t{++count}; });
  HWND h = w.Handle();
  std::thread t([h] {
    for (int i = 0; i < 10; ++i) PostMessage(h, WM_USER, 0, 0);
  });
  t.join();
  Settle();
  EXPECT_EQ(count, 10);
}

TEST(MessageWindow, AGoneWindowTakesNoPostsAndItsHandleIsNotReused) {
  auto w = std::make_unique<TMessageWindow>();
  HWND h = w->Handle();
  w.reset();
  TMessageWindow other;
  // The new window gets a different handle, so the stale handle reaches nothing and posting to it
  // fails.
  EXPECT_NE(other.Handle(), h);
  EXPECT_FALSE(PostMessage(h, WM_USER, 0, 0));
}

TEST(MessageWindow, DefaultProcedureAnswersZero) {
  TMessageWindow w;
  TMessage m{WM_USER, 1, 2, 99};
  // Dispatch returns the procedure's answer and also writes it into m.Result, replacing 99.
  EXPECT_EQ(w.Dispatch(m), 0);
  EXPECT_EQ(m.Result, 0);
}

TEST(MessageWindow, AnErrorGoesToTheTopLevelHandlerAndTheLoopGoesOn) {
  std::vector<std::string> errors;
  auto old = TAppServices::SetErrorSink([&](std::string_view m) { errors.emplace_back(m); });
  int handled = 0;
  TMessageWindow w([&](TMessage &m) -> std::intptr_t {
    ++handled;
    if (m.WParam == 1) throw std::runtime_error("boom");
    return 0;
  });
  PostMessage(w.Handle(), WM_USER, 1, 0);
  PostMessage(w.Handle(), WM_USER, 2, 0);
  Settle();
  TAppServices::SetErrorSink(old);
  EXPECT_EQ(handled, 2);
  // The exception thrown for the first message goes to the sink, and the second message is still
  // handled.
  EXPECT_EQ(errors, (std::vector<std::string>{"boom"}));
}

TEST(AppServices, AFailingErrorLogDoesNotThrowAgain) {
  auto old = TAppServices::SetErrorSink([](std::string_view) { throw std::runtime_error("log down"); });
  EXPECT_NO_THROW(TAppServices::HandleException(std::runtime_error("first")));
  TAppServices::SetErrorSink(old);
}

TEST(AppServices, ProcessMessagesSleepsUntilSomethingArrives) {
  bool got = false;
  TMessageWindow w([&](TMessage &) {
    got = true;
    return std::intptr_t{0};
  });
  HWND h = w.Handle();
  std::thread t([h] { PostMessage(h, WM_USER, 0, 0); });
  while (!got) TAppServices::ProcessMessages();
  t.join();
  EXPECT_TRUE(got);
}

TEST(AppServices, TerminatedFlag) {
  EXPECT_FALSE(TAppServices::Terminated());
  TAppServices::SetTerminated(true);
  EXPECT_TRUE(TAppServices::Terminated());
  TAppServices::SetTerminated(false);
}

}  // namespace
}  // namespace tumbler
