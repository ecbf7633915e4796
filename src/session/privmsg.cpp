#include <optional>

#include "irc/text.h"
#include "irc/tircbot.h"
#include "session/botsettings.h"
#include "session/ircline.h"
#include "session/tfrmmain.h"

namespace tumbler {

namespace {

bool IsChannel(std::string_view name) {
  return !name.empty() && (name.front() == '#' || name.front() == '&' || name.front() == '-');
}

}  // namespace

// Read again whenever the settings changed, so a change in the dialog
// applies from the next message.
const TfrmMain::TPhrases &TfrmMain::Phrases() {
  const std::uint64_t version = settings_.Version();
  if (version != 0 && version == phrasesSeen_) return phrases_;
  TPhrases p;
  if (auto key = settings_.OpenKey(kTumblerKey, false)) {
    // Missing values read as the dialog's defaults, as at connection time.
    TTumblerSettings s = ReadBotSettings(*key).values;
    p.activation = std::move(s.ActivationPhrase);
    p.passive = std::move(s.PassivePhrase);
    p.activeNick = std::move(s.ActiveNickName);
    p.passiveNick = std::move(s.PassiveNickName);
  }
  phrases_ = std::move(p);
  phrasesSeen_ = version;
  return phrases_;
}

// A requester whose earlier answers still fill their lane, or who asks while
// the whole queue is full, gets no new ones (the command is not run) and, at
// most once a minute, a word why. The message is still logged.
// Lanes are kept per person (account, else user@host), so a new nick buys
// no new turn; the word why still goes to the nick they use now.
bool TfrmMain::Refused(const TSender &who, const std::string *knownPerson, const std::string &target,
                       const std::string &message) {
  const bool wouldRun = Active || message.find('\x01') != std::string::npos;
  if (!wouldRun) return false;
  // The line's own sender is the requester it is charged to, whose lane
  // the queue finds without folding the name again.
  if (knownPerson ? !Queue.LineRequesterFull() : !Queue.Full(who.Person(person_))) return false;
  const std::string &person = knownPerson ? *knownPerson : person_;
  Log(target, who.nick + " - " + message);
  if (Queue.ShouldTellRefused(person)) {
    Queue.PushFrontFor(person, "NOTICE " + who.nick + " :" + std::string(kRefusalText));
    Log(who.nick, "SELF Notice -> " + std::string(kRefusalText));
  }
  return true;
}

void TfrmMain::PrivMsg(const std::string &prefix, const std::string &parameters) {
  PrivMsg(prefix, parameters, nullptr, nullptr);
}

void TfrmMain::PrivMsg(const std::string &prefix, const std::string &parameters, const TSender *knownSender,
                       const std::string *knownPerson) {
  const TPhrases &phrases = Phrases();
  // A view: the nick is copied only into the lines that are logged.
  const std::string_view nick = NickViewOf(prefix);

  std::string_view params = Stripped(parameters);
  const auto space = params.find(' ');
  std::string target(params.substr(0, space));
  params = space == std::string_view::npos ? std::string_view{} : params.substr(space + 1);
  // A private message is answered to its sender; without a sender nick (no
  // prefix, or "!user@host") the answer goes to the target it named.
  if (!IsChannel(target) && !nick.empty()) target.assign(nick);
  // A PRIVMSG without any target has nowhere sensible to go.
  if (target.empty()) return;

  std::string message(Stripped(params));
  if (message.empty()) return;

  std::optional<TSender> looked;
  if (!knownSender) looked.emplace(IRC->SenderOf(prefix));
  const TSender &who = knownSender ? *knownSender : *looked;
  // Another bot, or this one: answering could start a loop.
  if (who.bot || (!CurrentNick.empty() && EqualsNoCase(nick, CurrentNick))) {
    Log(target, std::string(nick) + " - " + message);
    return;
  }

  // The nick asked for here is the one the regain timer asks for while the
  // server refuses it.
  if (StartsWithNoCase(message, phrases.passive)) {
    Active = false;
    PassiveNick = phrases.passiveNick;
    Log("!KivBot", "Deactivated by " + target + " : " + clock_->Now());
    IRC->ChangeNick(phrases.passiveNick);
  }
  if (StartsWithNoCase(message, phrases.activation)) {
    Active = true;
    ActiveNick = phrases.activeNick;
    Log("!KivBot", "Activated by " + target + " : " + clock_->Now());
    IRC->ChangeNick(phrases.activeNick);
  }

  if (Refused(who, knownPerson, target, message)) return;
  TIRC &irc = *IRC;
  while (!message.empty()) {
    // Pieces past what one received line may queue are ignored.
    if (!Queue.AllowanceLeft()) break;
    if (message.front() == '\x01') {
      message.erase(0, 1);
      std::string body;
      if (const auto end = message.find('\x01'); end == std::string::npos) {
        body = std::move(message);
        message.clear();
      } else {
        body = message.substr(0, end);
        message.erase(0, end + 1);
      }
      std::string command = body, argument;
      if (const auto sp = body.find(' '); sp != std::string::npos) {
        command = body.substr(0, sp);
        argument = body.substr(sp + 1);
      }
      Log(target, "CTCP - " + command + " - " + std::string(nick) + " - " + argument);
      if (command == "PING")
        bot().OnCTCPPing(irc, prefix, target, argument);
      else if (command == "FINGER")
        bot().OnCTCPFinger(irc, prefix, target);
      else if (command == "VERSION")
        bot().OnCTCPVersion(irc, prefix, target);
      else if (command == "TIME")
        bot().OnCTCPTime(irc, prefix, target);
      else if (command == "USERINFO")
        bot().OnCTCPUserinfo(irc, prefix, target);
      else if (command == "CLIENTINFO")
        bot().OnCTCPClientinfo(irc, prefix, target);
      else if (command == "ACTION")
        bot().OnAction(irc, prefix, target, argument);
      else
        bot().OnCTCP(irc, prefix, target, command + " " + argument);
    } else if (const auto ctcp = message.find('\x01'); ctcp == std::string::npos) {
      if (log_.Enabled()) Log(target, std::string(nick) + " - " + message);
      if (Active) bot().OnText(irc, prefix, target, message);
      message.clear();
    } else {
      std::string text = message.substr(0, ctcp);
      message.erase(0, ctcp);
      Log(target, std::string(nick) + " - " + message);
      bot().OnText(irc, prefix, target, text);
    }
  }
}

}  // namespace tumbler
