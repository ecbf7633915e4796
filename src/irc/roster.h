#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "irc/sender.h"

namespace tumbler {

// The channels the bot is in, who is in them with which status, and what
// the network said about each of those people (user, host, account). Fed
// every received line; knows only what it was told, so a person who shares
// no channel with the bot is known by their prefix alone.
//
//   005 PREFIX=(qaohv)~&@%+   the status symbols, highest first
//   353 NAMES                 @+nick or @nick!user@host (multi-prefix, userhost-in-names)
//   JOIN PART KICK QUIT NICK  who is where
//   MODE #c +o-v a b          status changes
//   ACCOUNT, extended JOIN, account tag, CHGHOST
class TRoster {
 public:
  // A server that makes up channels and members without end does not make
  // memory grow without end: past these, no more are kept.
  static constexpr std::size_t kMaxChannels = 1000, kMaxPeople = 100000;

  TRoster();

  // A new connection: nothing is known any more.
  void Reset();
  // One received line, already split; own: the bot's current nick (empty
  // before the welcome). Returns its sender as SenderOf tells it afterwards.
  TSender Feed(std::string_view tags, const std::string &prefix, std::string_view command,
               const std::vector<std::string> &params, const std::string &own);
  // Whether Feed reads the parameters of this command; for the others an
  // empty list does.
  static bool ReadsParams(std::string_view command);

  // The sender of a line, with the account from its tag or as last told.
  TSender SenderOf(std::string_view tags, const std::string &prefix) const;
  // The status symbols a nick holds in a channel ("" for none or not there).
  std::string Status(const std::string &nick, const std::string &channel) const;
  // `@` or higher in PREFIX.
  bool IsOperator(const std::string &nick, const std::string &channel) const;
  bool InChannel(const std::string &channel) const;
  std::vector<std::string> Channels() const;
  // The account last told for a nick: "" unknown, "*" logged out.
  std::string AccountOf(const std::string &nick) const;
  // The status symbols of PREFIX, highest first.
  const std::string &Symbols() const { return symbols_; }

 private:
  struct TPerson {
    std::string nick, user, host, account;
  };
  struct TChannel {
    std::string name;
    // lower-case nick -> status symbols held, highest first
    std::map<std::string, std::string> members;
  };
  void ISupport(const std::vector<std::string> &params);
  void Names(const std::vector<std::string> &params);
  void Mode(const std::vector<std::string> &params);
  void Seen(const TSender &who);
  // The sender as the line alone tells it; key: the nick folded.
  static TSender FromLine(std::string_view tags, std::string_view prefix, std::string &key, bool &tagged);
  // What the line did not tell, from what the roster knows.
  static void FillGaps(TSender &who, bool tagged, const TPerson &person);
  static void Note(TPerson &person, const TSender &who);
  void Forget(const std::string &nick);
  void Drop(const std::string &channel, const std::string &nick);
  void Rename(const std::string &from, const std::string &to);
  void Grant(std::string &held, char symbol, bool on) const;
  // Adds a member (and the person) while there is room.
  void Add(const std::string &channel, const std::string &nick, const std::string &held);

  std::string modes_, symbols_;
  // CHANMODES: the modes that take a parameter always, and on setting only.
  std::string always_, onSet_;
  std::map<std::string, TChannel> channels_;
  std::map<std::string, TPerson> people_;
};

// The value of one IRCv3 message tag ("@a=b;c"), unescaped; found is false
// when the tag is not there. A tag without '=' has an empty value.
std::string TagValue(std::string_view tags, std::string_view name, bool *found = nullptr);

}  // namespace tumbler
