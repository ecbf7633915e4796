#include "irc/text.h"
#include "irc/tircbot.h"
#include "session/botsettings.h"
#include "session/ircline.h"
#include "session/tfrmmain.h"

namespace tumbler {

namespace {

struct TPhrases {
  std::string activation, passive, activeNick, passiveNick;
};

// Read afresh for every message so a change in the dialog applies at once.
TPhrases ReadPhrases(const TSettingsStore &settings) {
  TPhrases p;
  if (auto key = settings.OpenKey(kTumblerKey, false)) {
    // Missing values read as the dialog's defaults, as at connection time.
    const TTumblerSettings s = ReadBotSettings(*key).values;
    p.activation = s.ActivationPhrase;
    p.passive = s.PassivePhrase;
    p.activeNick = s.ActiveNickName;
    p.passiveNick = s.PassiveNickName;
  }
  return p;
}

bool IsChannel(std::string_view name) {
  return !name.empty() && (name.front() == '#' || name.front() == '&' || name.front() == '-');
}

}  // namespace

// A requester whose earlier answers still fill their lane, or who asks while
// the whole queue is full, gets no new ones (the command is not run) and, at
// most once a minute, a word why. The message is still logged.
bool TfrmMain::Refused(const std::string &nick, const std::string &target, const std::string &message) {
  const bool wouldRun = Active || message.find('\x01') != std::string::npos;
  if (!wouldRun || !Queue.Full(nick)) return false;
  Log(target, nick + " - " + message);
  if (Queue.ShouldTellRefused(nick)) {
    Queue.PushFrontFor(nick, "NOTICE " + nick + " :" + std::string(kRefusalText));
    Log(nick, "SELF Notice -> " + std::string(kRefusalText));
  }
  return true;
}

void TfrmMain::PrivMsg(const std::string &prefix, const std::string &parameters) {
  const TPhrases phrases = ReadPhrases(settings_);
  const std::string nick = NickOf(prefix);

  std::string_view params = Stripped(parameters);
  const auto space = params.find(' ');
  std::string target(params.substr(0, space));
  params = space == std::string_view::npos ? std::string_view{} : params.substr(space + 1);
  // A private message is answered to its sender; without a sender nick (no
  // prefix, or "!user@host") the answer goes to the target it named.
  if (!IsChannel(target) && !nick.empty()) target = nick;
  // A PRIVMSG without any target has nowhere sensible to go.
  if (target.empty()) return;

  std::string message(Stripped(params));
  if (message.empty()) return;

  if (StartsWithNoCase(message, phrases.passive)) {
    Active = false;
    Log("!KivBot", "Deactivated by " + target + " : " + clock_->Now());
    IRC->ChangeNick(phrases.passiveNick);
  }
  if (StartsWithNoCase(message, phrases.activation)) {
    Active = true;
    Log("!KivBot", "Activated by " + target + " : " + clock_->Now());
    IRC->ChangeNick(phrases.activeNick);
  }

  if (Refused(nick, target, message)) return;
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
      Log(target, "CTCP - " + command + " - " + nick + " - " + argument);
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
      Log(target, nick + " - " + message);
      if (Active) bot().OnText(irc, prefix, target, message);
      message.clear();
    } else {
      std::string text = message.substr(0, ctcp);
      message.erase(0, ctcp);
      Log(target, nick + " - " + message);
      bot().OnText(irc, prefix, target, text);
    }
  }
}

}  // namespace tumbler
