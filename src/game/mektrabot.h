#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/botreply.h"
#include "game/fairtexts.h"
#include "irc/tircbot.h"

namespace tumbler {

class TClock;
class TDiceBooks;
class TIRC;

// The game's command language: the boast, then every command word tried once
// in its fixed order at the start of what the earlier ones left. Rolls the
// dice and returns the replies; sends nothing.
std::vector<TBotReply> DispatchCommands(std::string_view nick, std::string_view text);
// The same, appending to replies: a caller that keeps them keeps their room.
void DispatchCommands(std::string_view nick, std::string_view text, TBotReplies &replies);

// The game bot: answers the table commands of a channel or private message,
// greets joiners and keeps rejoining its default channel.
class TMektraBot : public TIRCBot {
 public:
  explicit TMektraBot(const TClock &clock);

  // Starts bot timer 1, whose ticks rejoin the default channel.
  void OnConnect(TIRC &IRC) override;
  void OnText(TIRC &IRC, const std::string &Prefix, const std::string &Target, const std::string &Text) override;
  // Any timer's tick joins the default channel (with its key) unless the
  // session says the bot is there already or must wait: back after a kick.
  void OnTimer(TIRC &IRC, std::int32_t Index) override;
  // The welcome, then the stored greeting, to whoever joined (the bot too).
  void OnJoin(TIRC &IRC, std::string Prefix, std::string Channel) override;

  // "#": recites a stored key to the target.
  virtual void SayStoredKey(TIRC &IRC, const std::string &target, const std::string &key);

  // With books, every command's dice come from the book of its reply target
  // and the FAIR commands answer; without (the default) the process-wide
  // generator rolls. Not owned.
  void UseDiceBooks(TDiceBooks *books) { books_ = books; }
  // Who may reveal a book: the refusal text for the sender (full prefix) in
  // that target, or nothing when they may. Unset, anyone may.
  std::function<std::optional<std::string>(const std::string &Prefix, const std::string &Target)>
      RevealRefusal;

 private:
  void Answer(TIRC &IRC, const std::string &Target, std::span<const TBotReply> replies);
  void AnswerFromBook(TIRC &IRC, const std::string &Prefix, const std::string &Target,
                      const std::string &Text);
  void OnFair(TIRC &IRC, const std::string &Prefix, const std::string &Target, TFairWord word);

  TDiceBooks *books_ = nullptr;
  // The replies of the last command, kept for their room.
  TBotReplies spareReplies_;
};

}  // namespace tumbler
