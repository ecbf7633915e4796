#include "irc/tirc.h"

#include <algorithm>

#include "irc/rights.h"
#include "irc/text.h"
#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/settings.h"
#include "platform/timer.h"

namespace tumbler {

TIRC::TIRC(TQueue &queue, std::span<TTimer *const> timers, int count,
           const TSettingsStore &settings, const TEventLog &log, const TClock &clock)
    : Queue(queue), settings_(settings), log_(log), clock_(clock) {
  TimerCount = std::clamp(count, 0, std::min<int>(8, static_cast<int>(timers.size())));
  for (int i = 0; i < TimerCount; ++i) Timers[static_cast<std::size_t>(i)] = timers[static_cast<std::size_t>(i)];
}

namespace {

constexpr std::int64_t kDefaultCharNumber = 250;  // the dialog's

// The session reads a length that is no whole number of at least 1 (a text,
// a boolean, 0) as the default and says so; the lines are cut the same way.
std::int64_t UsableCharNumber(const TSettingsKey &key) {
  std::int32_t n = 0;
  try {
    n = key.ReadInteger("CharNumber");
  } catch (const ESettingsError &) {
    return kDefaultCharNumber;
  }
  if (n > 1) return n;
  // A boolean reads as 0 or 1; only a stored 1 is a (tiny) length.
  for (const TSettingsKey::TStoredValue &v : key.Values())
    if (v.integer && *v.integer == 1 && EqualsNoCase(v.name, "CharNumber")) return 1;
  return kDefaultCharNumber;
}

}  // namespace

// Read again only when the settings changed.
std::int64_t TIRC::CharNumber() {
  const std::uint64_t version = settings_.Version();
  if (version != 0 && version == charNumberSeen_) return charNumber_;
  // Reading never creates the settings key: an empty key would pass for a
  // configured one at the next connection attempt.
  std::int64_t charNumber = kDefaultCharNumber;
  if (auto key = settings_.OpenKey(kTumblerKey, false); key && key->ValueExists("CharNumber"))
    charNumber = UsableCharNumber(*key);
  charNumber_ = charNumber;
  charNumberSeen_ = version;
  return charNumber_;
}

// Cuts text into chunks so that a PRIVMSG line is exactly CharNumber long.
// Where CharNumber and a long target leave less than kMinChunk, the line
// grows past CharNumber instead (never past the protocol's limit).
void TIRC::Split(std::string_view command, const std::string &target, const std::string &text,
                 std::string_view logPrefix) {
  const std::int64_t charNumber = CharNumber();
  const auto targetSize = static_cast<std::int64_t>(target.size());
  std::int64_t chunk = charNumber - (targetSize + 10);
  if (chunk < kMinChunk) {
    const std::int64_t room = kMaxLine - (static_cast<std::int64_t>(command.size()) + targetSize + 3);
    chunk = std::max<std::int64_t>(1, std::min(kMinChunk, room));
  }
  const std::size_t step = static_cast<std::size_t>(std::min<std::int64_t>(chunk, text.size()));
  for (std::size_t pos = 0; pos < text.size(); pos += step) {
    const std::string_view piece = std::string_view(text).substr(pos, step);
    // command target :piece, copied into place at once.
    std::string line = Queue.LineRoom();
    line.resize(command.size() + target.size() + piece.size() + 3);
    char *at = line.data();
    at = std::copy(command.begin(), command.end(), at);
    *at++ = ' ';
    at = std::copy(target.begin(), target.end(), at);
    *at++ = ' ';
    *at++ = ':';
    std::copy(piece.begin(), piece.end(), at);
    // Past the received line's allowance nothing more is queued or logged.
    if (!Queue.push_back(std::move(line))) break;
    if (log_.Enabled()) log_.Log(target, std::string(logPrefix).append(piece));
  }
}

void TIRC::Say(const std::string &target, const std::string &text) {
  Split("PRIVMSG", target, text, "SELF -> ");
}

void TIRC::Notice(const std::string &target, const std::string &text) {
  Split("NOTICE", target, text, "SELF Notice -> ");
}

void TIRC::CtcpReply(const std::string &target, const std::string &text) {
  Queue.push_back("NOTICE " + target + " :\x01" + text + "\x01");
  log_.Log(target, "SELF CTCP Reply-> " + text);
}

void TIRC::JoinChannel(const std::string &channel, const std::string &key) {
  Queue.push_back("Join " + channel + " " + key);
}

void TIRC::PartChannel(const std::string &channel) {
  Queue.push_back("PART " + channel);
  log_.Log("!KivBot", "PART " + channel);
}

// The colon keeps a message of several words whole on every server.
void TIRC::Quit(const std::string &message) {
  Queue.push_back("QUIT :" + message);
  log_.Log("!KivBot", "QUIT " + message);
}

void TIRC::ChangeNick(const std::string &nick) {
  Queue.push_back("NICK " + nick);
  log_.Log("!KivBot", "NICK " + nick);
}

void TIRC::SendRaw(const std::string &line) {
  Queue.push_back(line);
  log_.Log("!KivBot", line);
}

void TIRC::StartTimer(int number, int interval) {
  if (number < 1 || number > 8 || number > TimerCount) return;
  TTimer *timer = Timers[static_cast<std::size_t>(number - 1)];
  timer->SetInterval(interval);
  timer->SetEnabled(true);
}

void TIRC::WriteLog(std::string_view target, std::string_view line) { log_.Log(target, line); }

namespace {

constexpr std::int64_t kMinuteMs = 60 * 1000;

}  // namespace

// The prefix is assigned in place (its room kept from line to line); the
// sender is moved in, not copied.
const TSender &TIRC::SetCurrentSender(std::string_view prefix, TSender who) {
  currentPrefix_.assign(prefix);
  current_ = std::move(who);
  return current_;
}

TSender TIRC::SenderOf(const std::string &prefix) const {
  if (prefix == currentPrefix_ && !prefix.empty()) return current_;
  return Roster ? Roster->SenderOf({}, prefix) : SenderOfPrefix(prefix);
}

bool TIRC::IsOwner(const TSender &who) const {
  auto key = settings_.OpenKey(kTumblerKey, false);
  if (!key || !key->ValueExists("Owners")) return false;
  std::string owners;
  try {
    owners = key->ReadString("Owners");
  } catch (const ESettingsError &) {
    return false;
  }
  return tumbler::IsOwner(SplitOwners(owners), who);
}

bool TIRC::MaySteer(const TSender &who, const std::string &channel) const {
  if (!Roster) return true;
  return Roster->IsOperator(who.nick, channel) || IsOwner(who);
}

std::string TIRC::InviteRefusal(const TSender &who, const std::string &channel) {
  std::string invites(kInvitesAnyone);
  int most = kDefaultMaxChannels;
  if (auto key = settings_.OpenKey(kTumblerKey, false)) {
    // A hand-edited value that makes no sense keeps the default.
    try {
      if (key->ValueExists("Invites")) invites = key->ReadString("Invites");
    } catch (const ESettingsError &) {
    }
    try {
      if (key->ValueExists("MaxChannels"))
        most = std::clamp(key->ReadInteger("MaxChannels"), kMaxChannelsMin, kMaxChannelsMax);
    } catch (const ESettingsError &) {
    }
  }
  // Anything but "anyone" is the safer reading.
  if (!EqualsNoCase(invites, kInvitesAnyone) && !IsOwner(who)) return std::string(kInviteOwnersOnly);
  const std::string wanted = LowerAscii(channel);
  if (invited_.count(wanted) || (Roster && Roster->InChannel(channel))) return {};
  // Invited channels the bot is in, or joined a moment ago and not yet
  // confirmed; the rest were left or refused.
  const std::int64_t now = clock_.SteadyMs();
  for (auto it = invited_.begin(); it != invited_.end();) {
    const bool in = Roster ? Roster->InChannel(it->first) : true;
    it = in || now - it->second < kMinuteMs ? std::next(it) : invited_.erase(it);
  }
  if (static_cast<int>(invited_.size()) >= most) return InviteOverLimit(most);
  return {};
}

void TIRC::FollowInvite(const TSender &who, const std::string &channel) {
  JoinChannel(channel, "");
  // A channel the bot is in already takes no new place.
  if (!Roster || !Roster->InChannel(channel)) invited_[LowerAscii(channel)] = clock_.SteadyMs();
  log_.Log("!KivBot", "Joining " + channel + " invited by " + who.nick + " (account " +
                          (who.account.empty() ? std::string("unknown") : who.account) + ")");
}

void TIRC::NoticeOnce(const TSender &who, const std::string &text) {
  if (who.nick.empty()) return;
  const std::int64_t now = clock_.SteadyMs();
  for (auto it = toldAt_.begin(); it != toldAt_.end();)
    it = now - it->second >= kMinuteMs ? toldAt_.erase(it) : std::next(it);
  if (!toldAt_.emplace(who.Person(), now).second) return;
  Notice(who.nick, text);
}

}  // namespace tumbler
