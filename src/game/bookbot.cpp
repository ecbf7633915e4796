// The game bot's dice books: rolling from them and the FAIR commands.
#include <utility>

#include "game/dicebooks.h"
#include "game/fairtexts.h"
#include "game/mektrabot.h"
#include "irc/rights.h"
#include "irc/text.h"
#include "irc/tirc.h"
#include "platform/clock.h"

namespace tumbler {
namespace {

// The rule that guards LEAVE: a channel's book is closed by an operator of
// that channel or an owner. A private book belongs to the one it answers.
std::optional<std::string> DefaultRevealRefusal(const TIRC &IRC, const std::string &Prefix,
                                                const std::string &Target) {
  if (Target.empty() || (Target.front() != '#' && Target.front() != '&' && Target.front() != '-'))
    return std::nullopt;
  if (IRC.MaySteer(IRC.SenderOf(Prefix), Target)) return std::nullopt;
  return RevealRefusalText(Target);
}

}  // namespace

void TMektraBot::AnswerFromBook(TIRC &IRC, const std::string &Prefix, const std::string &Target,
                                const std::string &Text) {
  if (const TFairWord word = FairWordOf(Text); word != TFairWord::None)
    return OnFair(IRC, Prefix, Target, word);
  const std::string_view nick = NickViewOf(Prefix);
  TBookCommand command(*books_, Target);
  // Taken rather than used in place: a command answered from within this
  // one finds no spare and makes its own.
  TBotReplies replies = std::exchange(spareReplies_, {});
  replies.Clear();
  {
    const TDiceScope scope(command);
    DispatchCommands(nick, Text, replies);
  }
  if (command.Drew()) {
    // The record is written before anything is said, so no reply goes out
    // that the book does not hold.
    const TSender who = IRC.SenderOf(Prefix);
    command.Finish(nick, who.LoggedIn() ? &who.account : nullptr, Text, replies.Replies());
    if (command.Opened()) IRC.Notice(Target, BookOpenedText(Target, command.Book()));
  }
  Answer(IRC, Target, replies.Replies());
  spareReplies_ = std::move(replies);
}

void TMektraBot::OnFair(TIRC &IRC, const std::string &Prefix, const std::string &Target,
                        TFairWord word) {
  if (word == TFairWord::Reveal) {
    const auto refusal = RevealRefusal ? RevealRefusal(Prefix, Target) : DefaultRevealRefusal(IRC, Prefix, Target);
    if (refusal) {
      // Once a minute per person, like every refusal.
      IRC.NoticeOnce(IRC.SenderOf(Prefix), *refusal);
      return;
    }
    if (const auto closed = books_->Close(Target)) IRC.Say(Target, BookClosedText(Target, *closed));
  }
  bool opened = false;
  const TBookState book = books_->Open(Target, &opened);
  if (opened) IRC.Notice(Target, BookOpenedText(Target, book));
  if (word == TFairWord::State) IRC.Say(Target, BookStateText(Target, book));
  if (word == TFairWord::Stats) IRC.Say(Target, BookStatsText(Target, books_->D6Counts(book)));
}

}  // namespace tumbler
