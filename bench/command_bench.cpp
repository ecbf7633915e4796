#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <deque>

#include "game/dicebooks.h"
#include "game/mektrabot.h"
#include "irc/random.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "session/tfrmmain.h"
#include "session/tumblersettings.h"

namespace {

using namespace tumbler;

// An active bot with the default settings, its queue open as after the
// welcome; logging off.
struct TActiveBot {
  TActiveBot() : session(Options(dir)), bot(TClock::System()) {
    session.Bot = &bot;
    session.Active = true;
    session.Queue.ConnectionOpened();
    session.Queue.Welcomed();
  }
  static TSessionOptions Options(const QTemporaryDir &dir) {
    const std::filesystem::path root = dir.path().toStdString();
    TSettingsKey key = *TSettingsStore(root).OpenKey(kTumblerKey, true);
    TTumblerSettings::Defaults().Save(key);
    TSessionOptions options;
    options.settingsRoot = root;
    options.logDir = root / "logs";
    options.manualTimers = true;
    return options;
  }
  QTemporaryDir dir;
  TfrmMain session;
  TMektraBot bot;
};

// From one received PRIVMSG line to its reply in the queue: parse, private
// message handling, dispatch, the rule, Say. Logging off.
void BM_CommandToReply(benchmark::State &state) {
  TActiveBot active;
  TfrmMain &session = active.session;
  const std::string line = ":player!u@host PRIVMSG #mechbay_4 :ROLL 3d6+2";
  for (auto _ : state) {
    session.TCLineReceived(line);
    benchmark::DoNotOptimize(session.Queue.Peek());
    session.Queue.clear();
  }
}
BENCHMARK(BM_CommandToReply)->Unit(benchmark::kMicrosecond);

// The same as the running bot rolls it: the dice from the channel's dice
// book (held open, its folder on the settings' watch) and the command's
// line appended to the book file before the reply is queued.
void BM_CommandFromBook(benchmark::State &state) {
  TActiveBot active;
  TfrmMain &session = active.session;
  TDiceBooks books(std::filesystem::path(active.dir.path().toStdString()) / "books");
  books.WatchWith(session.Settings());
  active.bot.UseDiceBooks(&books);
  const std::string line = ":player!u@host PRIVMSG #mechbay_4 :ROLL 2d6";
  for (auto _ : state) {
    session.TCLineReceived(line);
    benchmark::DoNotOptimize(session.Queue.Peek());
    session.Queue.clear();
  }
  active.bot.UseDiceBooks(nullptr);
}
BENCHMARK(BM_CommandFromBook)->Unit(benchmark::kMicrosecond);

// The same command as the running bot handles it: dice from the system's
// secure generator, the reply charged to its requester's lane, and taken
// from the queue as the pacing timer takes it. Three requesters take turns.
// Arg 0: the reproducible generator, 1: the secure one.
void BM_CommandThroughFairQueue(benchmark::State &state) {
  TActiveBot active;
  TfrmMain &session = active.session;
  if (state.range(0) == 1)
    Random().UseSecure();
  else
    Random().SetSeed(1);
  const std::string lines[] = {":al!u@host PRIVMSG #mechbay_4 :ROLL 3d6+2",
                               ":bo!u@host PRIVMSG #mechbay_4 :ROLL 3d6+2",
                               ":cy!u@host PRIVMSG #mechbay_4 :ROLL 3d6+2"};
  std::size_t next = 0;
  for (auto _ : state) {
    session.TCLineReceived(lines[next]);
    next = (next + 1) % 3;
    benchmark::DoNotOptimize(session.Queue.Peek());
    session.Queue.Pop();
  }
  Random().SetSeed(1);
}
BENCHMARK(BM_CommandThroughFairQueue)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// What one reply line costs in the queue alone: a plain list against the
// lanes (requester charge, lane, turn, peek and pop).
void BM_LineThroughPlainList(benchmark::State &state) {
  std::deque<std::string> queue;
  const std::string line = "PRIVMSG #mechbay_4 :player has rolled  4,  1, and  6 modified by 2 for a total of 13.";
  for (auto _ : state) {
    queue.push_back(line);
    benchmark::DoNotOptimize(queue.front());
    queue.pop_front();
  }
}
BENCHMARK(BM_LineThroughPlainList);

void BM_LineThroughLanes(benchmark::State &state) {
  TQueue queue;
  queue.ConnectionOpened();
  queue.Welcomed();
  const std::string line = "PRIVMSG #mechbay_4 :player has rolled  4,  1, and  6 modified by 2 for a total of 13.";
  for (auto _ : state) {
    {
      const TQueue::TReceivedLine charge(queue, "player");
      queue.push_back(line);
    }
    benchmark::DoNotOptimize(queue.Peek());
    queue.Pop();
  }
}
BENCHMARK(BM_LineThroughLanes);

// One die: the reproducible generator against the system's.
void BM_Die(benchmark::State &state) {
  if (state.range(0) == 1)
    Random().UseSecure();
  else
    Random().SetSeed(1);
  for (auto _ : state) benchmark::DoNotOptimize(Random().Draw(6));
  Random().SetSeed(1);
}
BENCHMARK(BM_Die)->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
