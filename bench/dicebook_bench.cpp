#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <memory>
#include <string>

#include "game/dicebooks.h"
#include "game/mektrabot.h"
#include "irc/bookdice.h"
#include "irc/sha256.h"

namespace {

using namespace tumbler;

// The draw rule alone: the ten d6 of `ROLL 10d6` from a book's command n.
void BM_BookDice(benchmark::State &state) {
  const std::string seed(32, '\x5a');
  std::uint64_t n = 0;
  for (auto _ : state) {
    TBookDice dice(seed, ++n);
    for (int i = 0; i < 10; ++i) benchmark::DoNotOptimize(dice.Roll(6));
  }
}
BENCHMARK(BM_BookDice)->Unit(benchmark::kMicrosecond);

// One SHA-256 compression and the padding around it: the longest message
// that fits one block.
void BM_Sha256OneBlock(benchmark::State &state) {
  const std::string message(55, '\x5a');
  for (auto _ : state) benchmark::DoNotOptimize(Sha256(message));
}
BENCHMARK(BM_Sha256OneBlock);

// One HMAC block of a book whose key is made ready once, as each command's
// dice ask for it.
void BM_HmacKeyMac(benchmark::State &state) {
  const THmacKey key(std::string(32, '\x5a'));
  for (auto _ : state) benchmark::DoNotOptimize(key.Mac("1234:0"));
}
BENCHMARK(BM_HmacKeyMac);

// The two d6 of `ROLL 2d6` from an open book's key.
void BM_BookDice2d6(benchmark::State &state) {
  const auto key = std::make_shared<const THmacKey>(std::string(32, '\x5a'));
  std::uint64_t n = 0;
  for (auto _ : state) {
    TBookDice dice(key, ++n);
    benchmark::DoNotOptimize(dice.Roll(6));
    benchmark::DoNotOptimize(dice.Roll(6));
  }
}
BENCHMARK(BM_BookDice2d6);

// One command as the running bot rolls it from a book: the look at the
// folder's watch, the dice, the rule and the one line appended to the book
// file (no flush). bench/book-syscalls counts its system calls.
void BM_BookCommand(benchmark::State &state) {
  QTemporaryDir dir;
  TDiceBooks books(dir.path().toStdString() + "/books");
  for (auto _ : state) {
    TBookCommand command(books, "#mechbay_4");
    std::vector<TBotReply> replies;
    {
      const TDiceScope scope(command);
      replies = DispatchCommands("player", "ROLL 3d6+2");
    }
    TBookEntry entry;
    entry.nick = "player";
    entry.text = "ROLL 3d6+2";
    entry.replies.push_back(replies.front().text);
    command.Finish(std::move(entry));
  }
}
BENCHMARK(BM_BookCommand)->Unit(benchmark::kMicrosecond);
// Fixed counts, for bench/book-syscalls: the difference is 1000 commands.
BENCHMARK(BM_BookCommand)->Name("BM_BookCommandTimes")->Iterations(1000);
BENCHMARK(BM_BookCommand)->Name("BM_BookCommandTimes")->Iterations(2000);

}  // namespace
