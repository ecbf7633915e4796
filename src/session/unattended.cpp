#include <algorithm>
#include <cctype>
#include <vector>

#include "irc/text.h"
#include "irc/tircbot.h"
#include "session/ircline.h"
#include "session/nickcandidates.h"
#include "session/saslnegotiation.h"
#include "session/tfrmmain.h"

// What keeps the session going with nobody watching: failed attempts and
// drops with back-off, the check that the server still talks, and nicks
// that someone else holds.

namespace tumbler {

namespace {

// A connection must have stayed registered this long to count as a success
// that ends the back-off.
constexpr std::int64_t kStableMs = 60 * 1000;
constexpr int kRegainMs = 60 * 1000;

std::string Param(const std::vector<std::string> &params, std::size_t index) {
  return index < params.size() ? params[index] : std::string();
}

// Full, invite only, banned, wrong key, too many channels, a registered nick
// needed, or closed for now (437 names a nick or a channel).
bool JoinRefusal(std::int32_t number, const std::string &target) {
  if (number == 437)
    return !target.empty() && std::string_view("#&+!").find(target.front()) != std::string_view::npos;
  return number == 405 || number == 471 || number == 473 || number == 474 || number == 475 || number == 477;
}

}  // namespace

void TfrmMain::LogError(const std::string &text) {
  for (const std::string &line : errors_.Offer(text, clock_->SteadyMs()))
    Log("!Error", line + " : " + clock_->Now());
}

void TfrmMain::FlushErrors() {
  for (const std::string &line : errors_.Flush()) Log("!Error", line + " : " + clock_->Now());
}

void TfrmMain::Restart(int delayMs) {
  // The attempt is over: a late report of its failure is not a new one.
  failedAttempt_ = attempt_;
  // A login cut short keeps no password around.
  sasl_.reset();
  CapTimer.SetEnabled(false);
  tc_->Close();
  Started = false;
  registered_ = false;
  keepAlive_.Stop();
  PingTimer.SetEnabled(false);
  RegainTimer.SetEnabled(false);
  WelcomeTimer.SetEnabled(false);
  Queue.ConnectionLost();
  MainTimer.SetInterval(delayMs);
  // Pacing with a Burst stops the heartbeat while nothing waits.
  MainTimer.SetEnabled(true);
  observer().Waiting(delayMs);
  bot().OnDisconect(*IRC);
}

// The attempt never got a connection: the next server, after the back-off.
// The error lines are written inside the restart, so a log that cannot be
// written never stops the rotation.
void TfrmMain::AttemptFailed(const std::string &reason, const std::string &status) {
  // The same attempt reported twice (a look-up time-out, then the open
  // failing for it) is still one failure.
  if (failedAttempt_ == attempt_) return;
  failedAttempt_ = attempt_;
  observer().Disconnected(!status.empty() ? status : reason.empty() ? "no connection in time" : reason);
  const auto delay = static_cast<int>(backoff_.NextDelayMs());
  RestartAfter(
      [this, &reason] {
        AdvanceServer();
        if (!reason.empty()) LogError(reason);
        LogError("Time out on connection... re-trying");
      },
      delay);
}

void TfrmMain::AdvanceServer() {
  if (auto key = settings_.OpenKey(kTumblerKey, false)) {
    const TTumblerSettings s = BotSettings(*key);
    const auto next = static_cast<std::size_t>(s.Server) + 1 < s.servers.size() ? s.Server + 1 : 0;
    key->WriteInteger("Server", next);
  }
}

// The connection was lost: the same server again. Lost before or soon after
// the welcome, it counts as a failed attempt for the back-off; lost before
// it, the server would not have the bot (a K-line, TLS spoken to a plain
// connection), so the next one is tried.
void TfrmMain::Dropped(const std::string &reason) {
  observer().Disconnected(reason.empty() ? "the server closed the connection" : reason);
  int delay = 1000;
  if (registered_ && clock_->SteadyMs() - registeredAtMs_ >= kStableMs) {
    backoff_.Reset();
  } else {
    delay = static_cast<int>(backoff_.NextDelayMs());
  }
  const bool welcomed = registered_;
  RestartAfter(
      [this, &reason, welcomed] {
        if (!welcomed) AdvanceServer();
        if (!reason.empty()) LogError(reason);
        LogError("Disconected... Reconecting");
      },
      delay);
}

void TfrmMain::StartRegistration() {
  registered_ = false;
  joinState_.Reset(clock_->SteadyMs());
  roster_.Reset();
  botModeSet_ = false;
  nickRefusals_ = 0;
  nickLen_ = kDefaultNickLen;
  CurrentNick.clear();
  RegainTimer.SetEnabled(false);
  PingTimer.SetInterval(static_cast<int>(
      keepAlive_.Start(clock_->SteadyMs(), std::int64_t{pingIntervalS_} * 1000, std::int64_t{pingTimeoutS_} * 1000)));
  PingTimer.SetEnabled(true);
  // Lines alone are no progress: a server may answer every PING and still
  // never let the bot in.
  WelcomeTimer.SetInterval(std::max(pingTimeoutS_, 1) * 1000);
  WelcomeTimer.SetEnabled(true);
}

void TfrmMain::WelcomeTimerTimer() {
  WelcomeTimer.SetEnabled(false);
  if (registered_ || !tc_->Connected()) return;
  const std::string why = "No welcome from the server within " + std::to_string(pingTimeoutS_) + " seconds";
  AttemptFailed(why + ", closing the connection", "no welcome from the server");
}

// Any line is life; the bot's own JOIN, PART, KICK and NICK keep track of
// where it is and what it is called.
void TfrmMain::NoteLineReceived(const std::string &prefix, std::string_view command, const std::string &params) {
  keepAlive_.LineReceived(clock_->SteadyMs());
  if (command == "NICK") {
    NoteNickChange(prefix, params);
    return;
  }
  if (CurrentNick.empty() || (command != "JOIN" && command != "PART" && command != "KICK")) return;
  const bool own = EqualsNoCase(NickOf(prefix), CurrentNick);
  const std::vector<std::string> words = SplitIrcParams(params);
  if (command == "JOIN" && own) {
    joinState_.Joined(Param(words, 0), clock_->SteadyMs());
  } else if (command == "PART" && own) {
    joinState_.Left(Param(words, 0), clock_->SteadyMs());
  } else if (command == "KICK" && EqualsNoCase(Param(words, 1), CurrentNick)) {
    // A channel that kicks on every join would otherwise see one every tick.
    const std::string channel = Param(words, 0);
    const std::int64_t wait = joinState_.Kicked(channel, clock_->SteadyMs());
    Log("!Error", "Kicked from " + channel + " by " + NickOf(prefix) + " (" + Param(words, 2) + "), next try in " +
                      std::to_string(wait / 1000) + " s : " + clock_->Now());
  }
}

void TfrmMain::PingTimerTimer() {
  const TKeepAlive::TStep step = keepAlive_.Wake(clock_->SteadyMs());
  if (step.wakeInMs > 0) {
    PingTimer.SetInterval(static_cast<int>(step.wakeInMs));
    PingTimer.SetEnabled(true);
  } else {
    PingTimer.SetEnabled(false);
  }
  if (step.action == TKeepAlive::Action::SendPing) {
    // Straight to the socket: behind a long queue the question would come
    // too late to be answered in time. Before the welcome only registration
    // may be sent; a server silent that long is still found dead.
    if (tc_->Connected() && registered_) {
      tc_->WriteLine("PING :" + std::to_string(clock_->SteadyMs()));
      // It counts against the flood allowance like any other line.
      if (burst_ > 0) bucket_.Charge(clock_->SteadyMs());
    }
  } else if (step.action == TKeepAlive::Action::Dead) {
    Dropped("No reply from the server for " + std::to_string(pingIntervalS_ + pingTimeoutS_) +
            " seconds, closing the connection");
  }
}

std::string TfrmMain::WantedNick() const { return Active ? ActiveNick : PassiveNick; }

void TfrmMain::NoteNumeric(std::int32_t number, const std::string &line) {
  const std::vector<std::string> params = SplitIrcParams(line);
  if (number == 1) {
    registered_ = true;
    registeredAtMs_ = clock_->SteadyMs();
    WelcomeTimer.SetEnabled(false);
    CurrentNick = Param(params, 0);
    FlushErrors();
    RegainTimer.SetInterval(kRegainMs);
    RegainTimer.SetEnabled(!EqualsNoCase(CurrentNick, WantedNick()));
  } else if (number == 5) {
    // "<me> TOKEN=VALUE ... :are supported by this server"
    const auto first = line.find(' ');
    if (first != std::string::npos)
      if (const std::size_t len = NickLenOf(std::string_view(line).substr(first + 1))) nickLen_ = len;
    // A network with a bot mode is told this is a bot, once a connection.
    for (std::size_t i = 1; i + 1 < params.size() && registered_ && !botModeSet_; ++i) {
      const std::string &token = params[i];
      if (token.size() == 5 && token.rfind("BOT=", 0) == 0 && std::isalpha(static_cast<unsigned char>(token[4]))) {
        botModeSet_ = true;
        Queue.push_back("MODE " + CurrentNick + " +" + token.substr(4));
      }
    }
  } else if (JoinRefusal(number, Param(params, 1)) && !joinState_.In(Param(params, 1))) {
    // "<me> <channel> :<reason>": refused; the next try waits, longer each
    // time. Inside the channel a 477 is about speaking, not joining.
    const std::string channel = Param(params, 1), reason = Param(params, 2);
    const std::int64_t wait = joinState_.Refused(channel, clock_->SteadyMs());
    Log("!Error", "Cannot join " + channel + " (" + std::to_string(number) + " " + reason + "), next try in " +
                      std::to_string(wait / 1000) + " s : " + clock_->Now());
  } else if (number == 433 || number == 432 || number == 437) {
    if (!registered_) {
      // Registration waits for a nick the server takes. A candidate not yet
      // sent gets its own answer: refusals never pile up NICK lines.
      if (Queue.RegistrationWaiting("NICK")) return;
      const std::string candidate = NickCandidate(PassiveNick, ++nickRefusals_, nickLen_, random_, Param(params, 1));
      Log("!KivBot", "Nick " + Param(params, 1) + " refused, trying " + candidate);
      // Before the welcome a NICK is part of registration.
      Queue.QueueRegistration("NICK " + candidate);
    } else if (const std::string refused = Param(params, 1);
               refused.empty() || std::string_view("#&+!").find(refused.front()) == std::string_view::npos) {
      // An activation or a regain that the server refused: the bot stays as
      // it is and asks again later. The regain's own refusals, once a
      // minute while the holder stays, are not worth a line each.
      if (!EqualsNoCase(refused, regainAsked_)) Log("!KivBot", "Nick " + refused + " refused, keeping " + CurrentNick);
      regainAsked_.clear();
      RegainTimer.SetInterval(kRegainMs);
      RegainTimer.SetEnabled(true);
    }
  }
}

void TfrmMain::NoteNickChange(const std::string &prefix, const std::string &params) {
  if (!registered_ || !EqualsNoCase(NickOf(prefix), CurrentNick)) return;
  const std::string nick = Param(SplitIrcParams(params), 0);
  if (nick.empty()) return;
  CurrentNick = nick;
  RegainTimer.SetInterval(kRegainMs);
  RegainTimer.SetEnabled(!EqualsNoCase(CurrentNick, WantedNick()));
}

void TfrmMain::RegainTimerTimer() {
  if (!registered_ || !tc_->Connected() || EqualsNoCase(CurrentNick, WantedNick())) {
    RegainTimer.SetEnabled(false);
    return;
  }
  regainAsked_ = WantedNick();
  Queue.push_back("NICK " + regainAsked_);
}

}  // namespace tumbler
