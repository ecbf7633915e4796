#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "irc/tircbot.h"
#include "net/sockctrl.h"
#include "platform/appservices.h"
#include "platform/programname.h"
#include "session/saslnegotiation.h"
#include "session/serverentry.h"
#include "session/tfrmmain.h"
#include "session/tlssettings.h"
#include "session/tumblersettings.h"

namespace tumbler {

namespace {

constexpr std::string_view kQuitMessage = "Kiv's Tumbler V. 2.7";

}  // namespace

void TfrmMain::Start() {
  MainTimer.SetInterval(10000);
  MainTimer.SetEnabled(true);
  observer().Waiting(MainTimer.Interval());
}

void TfrmMain::MainTimerTimer() {
  // A tick that comes while an attempt waits for its host look-up would nest
  // a second attempt inside the first one's wait.
  if (WaitDepth() != 0) return;
  if (!Started)
    ConnectionStart();
  else if (burst_ > 0)
    SendWaiting();
  else
    ParseLine();
}

void TfrmMain::LogQueueDrops() {
  if (const std::size_t expired = Queue.TakeExpired())
    Log("!KivBot", "Dropped " + std::to_string(expired) + " lines that waited more than 10 minutes : " +
                       clock_->Now());
  if (const std::size_t overflow = Queue.TakeOverflow())
    Log("!KivBot", "Dropped " + std::to_string(overflow) + " lines over the " +
                       std::to_string(TQueue::kLinesPerReceivedLine) + " one received line may queue : " +
                       clock_->Now());
  if (const std::size_t full = Queue.TakeFull())
    Log("!KivBot", "Dropped " + std::to_string(full) + " lines: " + std::to_string(TQueue::kHardLimit) +
                       " lines were waiting already : " + clock_->Now());
}

// A line the socket did not take goes back to the head for the next tick:
// dropping it would lose an answer without a word. It is out of the queue
// while it is written, as the write may close the connection, and that
// empties lanes.
bool TfrmMain::ParseLine() { return SendNext(true) == TSent::Line; }

TfrmMain::TSent TfrmMain::SendNext(bool logIdle) {
  if (!tc_->Connected()) return TSent::Nothing;
  // The member's room (the requester's) serves line after line; a write
  // that comes back here (losing the connection can) takes its own.
  std::optional<TQueue::TOutgoing> own;
  TQueue::TOutgoing &out = writing_ ? own.emplace() : outgoing_;
  const bool taken = Queue.Take(out);
  if (taken || logIdle) LogQueueDrops();
  if (!taken) return TSent::Nothing;
  const bool nested = std::exchange(writing_, true);
  bool sent = false;
  try {
    sent = tc_->WriteLine(out.line);
  } catch (...) {
    writing_ = nested;
    Queue.PutBack(std::move(out));
    throw;
  }
  writing_ = nested;
  if (!sent) {
    Queue.PutBack(std::move(out));
    return TSent::Refused;
  }
  // A password in it is not left behind in memory, nor in the room the
  // next line is built in.
  WipeSecretLine(out.line);
  Queue.Recycle(std::move(out.line));
  out.line.clear();
  return TSent::Line;
}

void TfrmMain::SendWaiting() {
  if (!Bursting()) return;
  // One reading of the clock serves the whole pass.
  const std::int64_t now = clock_->SteadyMs();
  TSent last = TSent::Line;
  while (tc_->Connected() && bucket_.WaitMs(now) == 0) {
    // Nothing that may leave now is no line taken, and no drop logged yet;
    // an empty queue has nothing to pick, and nothing to expire on the way.
    last = Queue.empty() ? TSent::Nothing : SendNext(false);
    if (last != TSent::Line) break;
    bucket_.Take(now);
  }
  if (!Bursting()) return;  // the write lost the connection: the restart has set the timer
  if (!tc_->Connected() || last == TSent::Nothing || !Queue.Peek()) {
    // One that is off already has nothing to stop.
    if (MainTimer.Enabled()) MainTimer.SetEnabled(false);
    return;
  }
  // A socket that takes nothing is tried again a Delay later, not at once.
  const std::int64_t wait = bucket_.WaitMs(now);
  MainTimer.Start(static_cast<int>(wait > 0 ? wait : last == TSent::Refused ? delayMs_ : 1));
}

void TfrmMain::ArmPacing() {
  if (!Bursting() || handling_ > 0 || MainTimer.Enabled() || !tc_->Connected()) return;
  MainTimer.Start(static_cast<int>(std::max<std::int64_t>(1, bucket_.WaitMs(clock_->SteadyMs()))));
}

void TfrmMain::ConnectionStart() {
  if (!settings_.KeyExists(kTumblerKey)) return;
  auto key = settings_.OpenKey(kTumblerKey, false);
  if (!key) return;
  Started = true;
  ++attempt_;
  std::string address;
  try {
    const TTumblerSettings s = BotSettings(*key);
    address = s.servers[static_cast<std::size_t>(s.Server)];
    if (address.size() > 255) address.resize(255);
    MainTimer.SetInterval(s.Delay);
    delayMs_ = s.Delay;
    burst_ = s.Burst;
    ActiveNick = s.ActiveNickName;
    PassiveNick = s.PassiveNickName;
    ActivationPhrase = s.ActivationPhrase;
    PassivePhrase = s.PassivePhrase;
    ReadKeepAliveSettings(*key, pingIntervalS_, pingTimeoutS_);
    Log("!KivBot", "Logging On to IRC Server " + address + " : " + clock_->Now());
  } catch (...) {
    // No attempt was made: the next tick tries again, once someone has
    // mended the settings or the log folder.
    Started = false;
    throw;
  }
  try {
    std::string why;
    const auto entry = TServerEntry::Parse(address, &why);
    if (!entry) throw std::invalid_argument(why);
    std::optional<TTlsOptions> tls;
    // Said at every attempt, whatever the log settings, where an operator looks.
    std::vector<std::string> warnings;
    if (entry->tls) {
      const TTumblerSettings s = TTumblerSettings::Load(*key);
      tls = TTlsOptions{entry->host, s.TlsVerify, s.TlsCaFile, s.TlsCertFile};
      if (!s.TlsVerify) {
        warnings.push_back("TlsVerify is 0: the certificate of " + entry->host +
                           " is not checked, anyone on the way can read and change the connection");
        Log("!KivBot", warnings.back() + " : " + clock_->Now());
      }
      if (std::string exposed = ExposedKeyWarning(s.TlsCertFile); !exposed.empty()) {
        Log("!KivBot", exposed + " : " + clock_->Now());
        warnings.push_back(std::move(exposed));
      }
    }
    tc_->SetAddress(entry->host);
    tc_->SetPort(entry->port);
    tc_->SetTls(tls);
    // Setting the port may wait on the services database, and a restart or
    // the exit may come meanwhile.
    if (!Started || TAppServices::Terminated()) return;
    observer().Connecting(address);
    for (const std::string &warning : warnings) observer().Warning(warning);
    tc_->Open();
  } catch (const std::exception &e) {
    // An attempt given up by a restart or the exit (while it looked its
    // host up) has already been dealt with.
    if (!Started || TAppServices::Terminated()) return;
    // Nobody is there to press "Resart": an attempt that cannot start counts
    // as one that timed out.
    AttemptFailed("Could not connect to " + address + " : " + e.what(), std::string("could not connect: ") + e.what());
  }
}

TTumblerSettings TfrmMain::BotSettings(const TSettingsKey &key) {
  TBotSettingsRead read = ReadBotSettings(key);
  for (const std::string &notice : settingsNotices_.Fresh(read.problems)) {
    std::cerr << ProgramName() << ": " << notice << "\n";
    Log("!Error", notice + " : " + clock_->Now());
  }
  return std::move(read.values);
}

void TfrmMain::TCConnect() {
  if (!tc_->Connected()) {
    AttemptFailed("Connection failed : " + tc_->LastError(), "connection failed: " + tc_->LastError());
    return;
  }
  // Registration leaves first, whatever waited while the link was down.
  Queue.ConnectionOpened();
  bucket_.Reset(burst_, delayMs_, clock_->SteadyMs());
  observer().Connected();
  StartRegistration();
  Log("!KivBot", "Connected to server : " + clock_->Now());
  sasl_.reset();
  if (auto key = settings_.OpenKey(kTumblerKey, false)) {
    // Capabilities are always asked for (who is who, their status, bot
    // mode); a server that does not answer registers as it always did.
    TTumblerSettings login = TTumblerSettings::Load(*key);
    // A hand-edited file may hold any word here; the check also puts it in capitals.
    if (const std::string why = RefuseSecurityValue("SaslMechanism", login.SaslMechanism);
        !login.SaslMechanism.empty() && !why.empty()) {
      Log("!Error", why + "; registering without SASL : " + clock_->Now());
      login.SaslMechanism.clear();
    } else if (login.SaslMechanism == "PLAIN" && !tc_->Tls()) {
      // PLAIN carries the password as it is: only inside TLS.
      const std::string skipped =
          "SASL PLAIN is sent only over TLS, and this connection is plain; registering without SASL";
      Log("!Error", skipped + " : " + clock_->Now());
      observer().Warning(skipped);
      login.SaslMechanism.clear();
    }
    sasl_ = std::make_unique<TSaslNegotiation>(login.SaslMechanism,
                                               login.SaslUser.empty() ? PassiveNick : login.SaslUser,
                                               std::move(login.SaslPassword));
    Queue.QueueRegistration(std::string(TSaslNegotiation::kCapLs));
    CapTimer.SetInterval(kCapWaitMs);
    CapTimer.SetEnabled(true);
    // An empty PASS is refused by servers, and so is a second word after
    // the nick: registration would never complete.
    const TTumblerSettings s = BotSettings(*key);
    if (!s.Password.empty()) Queue.QueueRegistration("PASS " + s.Password);
    Queue.QueueRegistration("NICK " + PassiveNick);
    Queue.QueueRegistration("USER " + s.UserName + " " + s.HostName + " " + s.ServerName + " :" + s.RealName);
  }
  bot().OnConnect(*IRC);
}

void TfrmMain::TCTimeOut() { AttemptFailed({}); }

void TfrmMain::TCDisconnect() { Dropped({}); }

// A failing log line or settings read still reaches the top-level handler,
// but never keeps the session from trying again: stuck in "connecting" with
// nobody to press "Resart" is the worse fault.
void TfrmMain::RestartAfter(const std::function<void()> &step, int delayMs) {
  std::exception_ptr failure;
  try {
    step();
  } catch (...) {
    failure = std::current_exception();
  }
  Restart(delayMs);
  if (failure) std::rethrow_exception(failure);
}

void TfrmMain::mnuResartClick() { Restart(1000); }

// Every step runs whatever the one before did: an error is reported, and
// the program still ends.
void TfrmMain::mnuExitClick() {
  const auto step = [](const auto &action) {
    try {
      action();
    } catch (const std::exception &e) {
      TAppServices::HandleException(e);
    }
  };
  MainTimer.SetEnabled(false);
  // Ends any look-up wait at once and keeps late replies from running
  // handlers after the session has closed.
  TAppServices::SetTerminated(true);
  // Everything waiting leaves now, the QUIT last.
  Queue.BeginExit();
  PingTimer.SetEnabled(false);
  RegainTimer.SetEnabled(false);
  WelcomeTimer.SetEnabled(false);
  step([this] { IRC->Quit(std::string(kQuitMessage)); });
  // Stops when the server closes on us half-way, or stops taking lines.
  // Pacing does not hold it up; the queue lets only a few answers out.
  step([this] {
    while (tc_->Connected() && ParseLine()) {
    }
  });
  step([this] {
    if (const std::size_t dropped = Queue.TakeExitDropped())
      Log("!KivBot", "Dropped " + std::to_string(dropped) + " answers not sent before the exit : " + clock_->Now());
  });
  step([this] {
    if (tc_->Connected()) bot().OnDisconect(*IRC);
  });
  step([this] { tc_->Close(); });
  // A drop during the sending restarted the heartbeat.
  MainTimer.SetEnabled(false);
  if (OnClosed) OnClosed();
}

void TfrmMain::TimerTimer(int index) { bot().OnTimer(*IRC, index); }

}  // namespace tumbler
