// A restart or the exit while the server's host name is still being looked
// up, with a name server that never answers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

#include "net/sockctrl.h"
#include "platform/countdown.h"
#include "session/textclientconnection.h"
#include "support/heldresolver.h"
#include "support/sessionfixture.h"

namespace tumbler::testing {
namespace {

class LookupOnExit : public SessionFixture {
 protected:
  LookupOnExit() {
    UseServers({"held.one.test", "held.two.test"});
    TSessionOptions options;
    options.settingsRoot = root / "config";
    options.logDir = root / "default-logs";
    options.clock = &clock;
    options.manualTimers = true;
    options.connection = MakeTextClientConnection(&countdown);
    session = std::make_unique<TfrmMain>(std::move(options));
    session->Bot = &bot;
    session->OnClosed = [this] { closed = true; };
    // A wait that never ends fails the test instead of hanging it.
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [this] { held.Release(); });
    guard.start(5000);
  }
  ~LookupOnExit() override { session.reset(); }

  // Ticks the main timer with f run from inside the look-up wait it starts.
  void TickWithInside(const std::function<void()> &f) {
    QTimer::singleShot(0, f);
    session->MainTimer.Tick();
  }
  long Count(const std::string &target, const std::string &start) const {
    const auto lines = LogLines(target);
    return std::count_if(lines.begin(), lines.end(), [&](const std::string &l) { return l.rfind(start, 0) == 0; });
  }

  THeldNames held;
  TCountdown countdown{true};
  QTimer guard;
  bool closed = false;
};

TEST_F(LookupOnExit, HangUpThenTerminateEndsTheLookupAndTheProgram) {
  // SIGHUP while the look-up runs, and the next tick of the main timer.
  TickWithInside([this] {
    session->mnuResartClick();
    session->MainTimer.Tick();
  });
  EXPECT_FALSE(session->Started);
  EXPECT_EQ(WaitDepth(), 0);
  EXPECT_EQ(Count("!KivBot", "Logging On"), 1) << "a second attempt started inside the first one's wait";

  // The next attempt, and SIGTERM while it looks its host up.
  TickWithInside([this] { session->mnuExitClick(); });
  EXPECT_TRUE(closed);
  EXPECT_EQ(WaitDepth(), 0);
  EXPECT_TRUE(guard.isActive()) << "the wait only ended when the name server answered";

  // Neither the look-up's time-out nor its late answer runs anything now.
  for (int i = 0; i < 12; ++i) countdown.Tick();
  held.Release();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(Count("!KivBot", "Logging On"), 2);
  EXPECT_TRUE(LogLines("!Error").empty()) << LogLines("!Error").front();
  EXPECT_EQ(Key().ReadInteger("Server"), 0);
}

TEST_F(LookupOnExit, TerminateWithoutHangUpEndsTheLookupAtOnce) {
  TickWithInside([this] { session->mnuExitClick(); });
  EXPECT_TRUE(closed);
  EXPECT_TRUE(guard.isActive());
  for (int i = 0; i < 12; ++i) countdown.Tick();
  held.Release();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(LogLines("!Error").empty()) << LogLines("!Error").front();
  EXPECT_EQ(Key().ReadInteger("Server"), 0);
}

}  // namespace
}  // namespace tumbler::testing
