/*
 * Runs one line of text through the game bot offline. It builds a throwaway queue, eight timers, a
 * disabled event log and an IRC client over them. It feeds the text in as a channel message and
 * prints every line the queue holds afterwards, even after a throw. The dice source is picked
 * before the text goes in: a fixed seed, the secure generator, or a dice book.
 */
#include "game/trycommand.h"

#include <array>
#include <exception>
#include <memory>
#include <ostream>

#include "game/keystore.h"
#include "game/mektrabot.h"
#include "irc/bookdice.h"
#include "irc/random.h"
#include "irc/tirc.h"
#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/settings.h"
#include "platform/timer.h"

namespace tumbler {

int RunTry(const std::string &text, const TSettingsStore &settings, std::ostream &out,
           std::ostream &err, std::optional<std::uint32_t> seed,
           std::optional<std::string> bookSeed) {
  TQueue queue;
  std::array<std::unique_ptr<TTimer>, 8> timers;
  std::array<TTimer *, 8> timerRefs{};
  for (std::size_t i = 0; i < timers.size(); ++i) {
    timers[i] = std::make_unique<TTimer>(true);
    timerRefs[i] = timers[i].get();
  }
  TEventLog log(settings, TEventLog::DefaultDir());
  log.Disable();
  const TClock &clock = TClock::System();
  TIRC irc(queue, timerRefs, static_cast<int>(timerRefs.size()), settings, log, clock);
  TMektraBot bot(clock);
  // After the bot: its constructor seeds from the clock.
  if (seed)
    Random().SetSeed(*seed);
  else
    Random().UseSecure();

  bool failed = false;
  std::string failure;
  std::optional<TBookDice> book;
  std::optional<TDiceScope> scope;
  // The scope is declared after the book, so it is destroyed first and never points at a dead
  // source. The book rolls as its command number 1.
  if (bookSeed) scope.emplace(book.emplace(*bookSeed, 1));
  try {
    bot.OnText(irc, "you", TKeyStore(settings).ReadChannel(), text);
  } catch (const std::exception &e) {
    failed = true;
    failure = e.what();
  }
  // Lines queued before a handler threw are still printed, ahead of the error.
  for (const auto &line : queue.Lines()) out << line << '\n';
  if (!failed) return 0;
  err << failure << '\n';
  return 1;
}

}  // namespace tumbler
