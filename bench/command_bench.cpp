#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "game/mektrabot.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "session/tfrmmain.h"
#include "session/tumblersettings.h"

namespace {

using namespace tumbler;

// From one received PRIVMSG line to its reply in the queue: parse, private
// message handling, dispatch, the rule, Say. Logging off.
void BM_CommandToReply(benchmark::State &state) {
  QTemporaryDir dir;
  const std::filesystem::path root = dir.path().toStdString();
  {
    TSettingsKey key = *TSettingsStore(root).OpenKey(kTumblerKey, true);
    TTumblerSettings::Defaults().Save(key);
  }
  TSessionOptions options;
  options.settingsRoot = root;
  options.logDir = root / "logs";
  options.manualTimers = true;
  TfrmMain session(std::move(options));
  TMektraBot bot(TClock::System());
  session.Bot = &bot;
  session.Active = true;
  const std::string line = ":player!u@host PRIVMSG #mechbay_4 :ROLL 3d6+2";
  for (auto _ : state) {
    session.TCLineReceived(line);
    benchmark::DoNotOptimize(session.Queue.back());
    session.Queue.clear();
  }
}
BENCHMARK(BM_CommandToReply)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
