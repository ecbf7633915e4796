#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "irc/tircbot.h"

namespace tumbler {

class TClock;
class TIRC;

// One answer of the dispatcher, in the order it must go out: a line to say,
// or a stored key to recite.
struct TBotReply {
  enum class Kind { Say, StoredKey };
  Kind kind;
  std::string text;  // the line, or the key name

  bool operator==(const TBotReply &) const = default;
};

// The game's command language: the boast, then every command word tried once
// in its fixed order at the start of what the earlier ones left. Rolls the
// dice and returns the replies; sends nothing.
std::vector<TBotReply> DispatchCommands(std::string_view nick, std::string text);

// The game bot: answers the table commands of a channel or private message,
// greets joiners and keeps rejoining its default channel.
class TMektraBot : public TIRCBot {
 public:
  explicit TMektraBot(const TClock &clock);

  // Starts bot timer 1, whose ticks rejoin the default channel.
  void OnConnect(TIRC &IRC) override;
  void OnText(TIRC &IRC, std::string Prefix, std::string Target, std::string Text) override;
  // Any timer's tick joins the default channel (with its key) unless the
  // session says the bot is there already or must wait: back after a kick.
  void OnTimer(TIRC &IRC, std::int32_t Index) override;
  // The welcome, then the stored greeting, to whoever joined (the bot too).
  void OnJoin(TIRC &IRC, std::string Prefix, std::string Channel) override;

  // "#": recites a stored key to the target.
  virtual void SayStoredKey(TIRC &IRC, const std::string &target, const std::string &key);
};

}  // namespace tumbler
