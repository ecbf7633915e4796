/*
 * Tests TCountdown, a list of TCountdownNode objects each ticked once per Tick. TRecorder logs its
 * name on every tick and can run an extra action, so a test can change the list or throw from
 * inside a tick. Cases pin that the countdown runs only while nodes are listed, that duplicate
 * inserts and removes are ignored, that nodes tick in insertion order, that list changes during a
 * tick take effect as shown, and that an exception goes to the application error sink without
 * stopping later nodes.
 */
#include "platform/countdown.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/appservices.h"

namespace tumbler {
namespace {

struct TRecorder : TCountdownNode {
  // The log is held by reference, so it must outlive the recorder.
  TRecorder(std::string n, std::vector<std::string> &log) : name(std::move(n)), log(log) {}
  void CountdownTick() override {
    log.push_back(name);
    if (onTick) onTick();
  }
  std::string name;
  std::vector<std::string> &log;
  std::function<void()> onTick;
};

TEST(Countdown, RunsOnlyWhileTheListHoldsSomething) {
  TCountdown c(true);
  std::vector<std::string> log;
  TRecorder a("a", log), b("b", log);
  EXPECT_FALSE(c.Running());
  c.Insert(a);
  c.Insert(b);
  // Inserting a listed node again leaves the count at 2.
  c.Insert(b);
  EXPECT_EQ(c.Count(), 2);
  EXPECT_TRUE(c.Running());
  c.Remove(a);
  EXPECT_TRUE(c.Running());
  c.Remove(b);
  // Removing a node no longer listed does nothing.
  c.Remove(b);
  EXPECT_EQ(c.Count(), 0);
  EXPECT_FALSE(c.Running());
}

TEST(Countdown, TicksTheTailFirstAndTheHeadLast) {
  TCountdown c(true);
  std::vector<std::string> log;
  TRecorder a("a", log), b("b", log), d("d", log);
  c.Insert(a);
  c.Insert(b);
  c.Insert(d);
  c.Tick();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "d"}));
}

TEST(Countdown, ANodeLeavingDuringATickIsNotTicked) {
  TCountdown c(true);
  std::vector<std::string> log;
  TRecorder a("a", log), b("b", log), d("d", log);
  c.Insert(a);
  c.Insert(b);
  c.Insert(d);
  TRecorder late("late", log);
  a.onTick = [&] {
    c.Remove(b);
    // b is skipped in this tick, and late is not ticked until the next.
    c.Insert(late);  // waits for the next tick
  };
  c.Tick();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "d"}));
}

TEST(Countdown, AnErrorInOneNodeDoesNotStopTheOthers) {
  TCountdown c(true);
  std::vector<std::string> log;
  std::vector<std::string> errors;
  // SetErrorSink returns the previous sink, which is put back after the tick.
  auto old = TAppServices::SetErrorSink([&](std::string_view m) { errors.emplace_back(m); });
  TRecorder a("a", log), b("b", log);
  c.Insert(a);
  c.Insert(b);
  b.onTick = [] { throw std::runtime_error("tick failed"); };
  c.Tick();
  TAppServices::SetErrorSink(old);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(errors, (std::vector<std::string>{"tick failed"}));
}

}  // namespace
}  // namespace tumbler
