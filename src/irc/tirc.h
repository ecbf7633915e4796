#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "irc/outqueue.h"
#include "irc/roster.h"
#include "irc/sender.h"

namespace tumbler {

class TClock;
class TEventLog;
class TSettingsStore;
class TTimer;

// The only way a bot acts: every operation appends raw lines to the outgoing
// queue (and logs what it sent); nothing here touches the network.
class TIRC {
 public:
  TIRC(TQueue &queue, std::span<TTimer *const> timers, int count, const TSettingsStore &settings,
       const TEventLog &log, const TClock &clock);

  void Say(const std::string &target, const std::string &text);
  void Notice(const std::string &target, const std::string &text);
  void CtcpReply(const std::string &target, const std::string &text);
  void JoinChannel(const std::string &channel, const std::string &key);
  void PartChannel(const std::string &channel);
  void Quit(const std::string &message);
  void ChangeNick(const std::string &nick);
  void SendRaw(const std::string &line);
  void StartTimer(int number, int interval);
  void WriteLog(std::string_view target, std::string_view line);

  // What bots need besides the queue: the time for CTCP TIME and the dice
  // seed, and the settings root for bots that keep their own keys.
  const TClock &Clock() const { return clock_; }
  const TSettingsStore &Settings() const { return settings_; }
  // The fewest text bytes a Say or Notice chunk carries, however long the
  // target: finer splitting only multiplies lines.
  static constexpr std::int64_t kMinChunk = 64;
  // The longest line the protocol allows, without its CR LF.
  static constexpr std::int64_t kMaxLine = 510;

  // Whether the bot's periodic JOIN of a channel is wanted now; the session
  // says no while the bot is in it or after the server refused it.
  std::function<bool(const std::string &channel)> JoinWanted;
  bool WantsToJoin(const std::string &channel) const { return !JoinWanted || JoinWanted(channel); }

  // Rights. The session attaches what it knows of the network; a bare TIRC
  // (the `try` command, a test) has nobody to tell apart, and lets everyone.
  const TRoster *Roster = nullptr;
  // The line being handled: its prefix and who the session found behind it,
  // kept here for SenderOf and handed back for the session's own checks.
  const TSender &SetCurrentSender(std::string_view prefix, TSender who);
  // The sender behind a prefix, with what is known of their account.
  TSender SenderOf(const std::string &prefix) const;
  // The one rule for steering the bot (leaving a channel, revealing what a
  // table keeps): an owner, or an operator (`@` or higher) of that channel.
  bool MaySteer(const TSender &who, const std::string &channel) const;
  bool IsOwner(const TSender &who) const;
  // Empty when an invite into channel is to be followed, else what the
  // inviter is told.
  std::string InviteRefusal(const TSender &who, const std::string &channel);
  // Joins channel on who's invitation, and logs who asked.
  void FollowInvite(const TSender &who, const std::string &channel);
  // A notice to who's nick, at most one a minute per person.
  void NoticeOnce(const TSender &who, const std::string &text);

 private:
  void Split(std::string_view command, const std::string &target, const std::string &text,
             std::string_view logPrefix);
  std::int64_t CharNumber();

  TQueue &Queue;
  std::array<TTimer *, 8> Timers{};
  int TimerCount = 0;
  const TSettingsStore &settings_;
  const TEventLog &log_;
  const TClock &clock_;
  // CharNumber as last read, and the settings version then.
  std::uint64_t charNumberSeen_ = 0;
  std::int64_t charNumber_ = 0;
  std::string currentPrefix_;
  TSender current_;
  // Lower-case channel -> when it was joined on an invitation.
  std::map<std::string, std::int64_t> invited_;
  // Person -> when they were last told no.
  std::map<std::string, std::int64_t> toldAt_;
};

}  // namespace tumbler
