#include <charconv>
#include <optional>
#include <utility>

#include "irc/text.h"
#include "irc/tircbot.h"
#include "session/ircline.h"
#include "session/saslnegotiation.h"
#include "session/tfrmmain.h"

namespace tumbler {

namespace {

// A numeric command that is not a whole decimal number abandons the line.
std::int32_t NumericOf(std::string_view command) {
  std::int32_t value = 0;
  const char *end = command.data() + command.size();
  const auto [ptr, ec] = std::from_chars(command.data(), end, value);
  if (ec != std::errc() || ptr != end)
    throw std::invalid_argument("'" + std::string(command) + "' is not a valid integer value");
  return value;
}

}  // namespace

// One line, one event: the cases are tried in this order and the first that
// matches handles the line.
void TfrmMain::TCLineReceived(const std::string &Line, bool /*Complete*/) {
  // One look for settings changes serves every read this line makes.
  const TSettingsStore::THold settingsHold(settings_);
  // Tags and command are read in place; the prefix and the parameters, which
  // the bot is handed as strings, keep their room from line to line. A line
  // handled inside this one takes its own.
  const TIrcLineView parts = SplitIrcLineView(Line);
  std::optional<TIrcLine> own;
  TIrcLine &line = lineInUse_ ? own.emplace() : lineParts_;
  struct TRelease {
    bool &inUse;
    bool was;
    ~TRelease() { inUse = was; }
  } release{lineInUse_, std::exchange(lineInUse_, true)};
  line.prefix.assign(parts.prefix);
  line.params.assign(parts.params);
  const std::string_view command = parts.command;
  observer().CommandReceived(Line, command);
  const std::string &prefix = line.prefix;
  const std::string &params = line.params;
  TIRC &irc = *IRC;
  const std::vector<std::string> words =
      TRoster::ReadsParams(command) ? SplitIrcParams(params) : std::vector<std::string>();
  // Read only before the first bot event: a line handled inside one of them
  // would set another sender.
  const TSender &sender = irc.SetCurrentSender(prefix, roster_.Feed(parts.tags, prefix, command, words, CurrentNick));
  // What this line makes the bot say is charged to the person who sent it
  // (whatever nick they use now), and bounded.
  const TQueue::TReceivedLine charge(Queue, sender.Person(person_));
  NoteLineReceived(prefix, command, params);
  if (sasl_) FeedSasl(std::string(command), params);

  if (command == "PING") {
    Queue.push_back("PONG " + params);
    Log("!KivBot", "Server PING " + params);
    bot().OnServerPing(irc, prefix, params);
  } else if (command == "ERROR") {
    Log("!Error", "ERROR " + prefix + " " + params + " : " + clock_->Now());
    std::string text = params;
    if (!text.empty() && text.front() == ':') text.erase(0, 1);
    bot().OnError(irc, prefix, text);
  } else if (command == "INVITE") {
    const auto colon = params.find(':');
    const std::string channel = colon == std::string::npos ? params : params.substr(colon + 1);
    Log(prefix, "Invite - " + channel);
    bot().OnInvite(irc, prefix, channel);
  } else if (command == "PRIVMSG") {
    // For a prefix TIRC gives this same sender; an empty one it looks up
    // without the line's tags.
    if (prefix.empty())
      PrivMsg(prefix, params);
    else
      PrivMsg(prefix, params, &sender, &person_);
  } else if (command == "NOTICE") {
    const TWordSplit split = FirstWord(params);
    const std::string target(split.first);
    std::string text(Stripped(split.rest));
    if (!text.empty() && text.front() == '\x01') {
      text.erase(0, 1);
      if (const auto end = text.find('\x01'); end != std::string::npos) text.erase(end, 1);
      Log(target, "CTCP Reply - " + prefix + " - " + text);
      bot().OnCTCPReply(irc, prefix, target, text);
    } else {
      Log(target, "Notice - " + prefix + " - " + text);
      bot().OnNotice(irc, prefix, target, text);
    }
  } else if (command == "JOIN") {
    const std::string nick = NickOf(prefix);
    if (Active)
      Queue.push_back("NOTICE " + nick + " :Kiv's Tumbler, Please type \"" + PassivePhrase +
                      "\" to de-activate me.");
    else
      Queue.push_back("NOTICE " + nick + " :Kiv's Tumbler, Please type \"" + ActivationPhrase +
                      "\" to activate me.");
    std::string channel(Stripped(params));
    // extended-join adds the account and the real name after the channel.
    if (const std::vector<std::string> words = SplitIrcParams(params); words.size() >= 3) channel = words[0];
    Log(channel, "JOIN - " + prefix);
    bot().OnJoin(irc, prefix, channel);
  } else if (command == "PART") {
    const std::string channel(Stripped(params));
    Log(channel, "PART - " + prefix);
    bot().OnPart(irc, prefix, channel);
  } else if (!command.empty() && command.front() >= '0' && command.front() <= '9') {
    // Before the log line: a log that cannot be written must not keep the
    // queue closed for good.
    if (command == "001") Queue.Welcomed();
    Log("!KivBot", prefix + " - " + std::string(command) + " - " + params);
    const std::int32_t number = NumericOf(command);
    NoteNumeric(number, params);
    bot().OnMessage(irc, prefix, number, params);
  } else if (command == "KICK") {
    const TWordSplit channel = FirstWord(params);
    const TWordSplit kicked = FirstWord(channel.rest);
    const std::string reason(Stripped(kicked.rest));
    Log(channel.first, "KICK - " + prefix + " to " + std::string(kicked.first) + " " + reason);
    bot().OnKick(irc, prefix, std::string(channel.first), std::string(kicked.first), reason);
  } else if (command == "MODE") {
    const TWordSplit target = FirstWord(params);
    const TWordSplit modes = FirstWord(target.rest);
    Log(target.first, "MODE - " + prefix + " " + std::string(modes.rest) + " " + std::string(modes.first));
    bot().OnMode(irc, prefix, std::string(target.first), std::string(modes.first),
                 std::string(modes.rest));
  } else if (command == "QUIT") {
    const std::string reason(Stripped(params));
    Log("!KivBot", "Quit " + reason);
    bot().OnQuit(irc, prefix, reason);
  } else {
    const std::string word(command);
    Log("!KivBot", "RAW - " + word + " - " + prefix + " - " + params);
    bot().OnRaw(irc, prefix, word, params);
  }
}

void TfrmMain::FeedSasl(const std::string &command, const std::string &params) {
  TakeCapStep(sasl_->Receive(command, params));
}

void TfrmMain::TakeCapStep(TSaslNegotiation::TStep step) {
  for (std::string &line : step.send) Queue.QueueRegistration(std::move(line));
  if (sasl_->Done()) {
    sasl_.reset();
    CapTimer.SetEnabled(false);
  }
  if (!step.error.empty()) Log("!Error", step.error + " : " + clock_->Now());
}

// A server that never answers CAP is not kept waiting for it.
void TfrmMain::CapTimerTimer() {
  CapTimer.SetEnabled(false);
  if (sasl_) TakeCapStep(sasl_->TimedOut());
}

}  // namespace tumbler
