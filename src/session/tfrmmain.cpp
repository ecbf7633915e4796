#include "session/tfrmmain.h"

#include <iostream>

#include "irc/tircbot.h"
#include "platform/printabletext.h"
#include "platform/programname.h"
#include "session/saslnegotiation.h"
#include "session/textclientconnection.h"

namespace tumbler {

TfrmMain::TfrmMain(TSessionOptions options, QObject *parent)
    : QObject(parent),
      MainTimer(options.manualTimers),
      PingTimer(options.manualTimers),
      RegainTimer(options.manualTimers),
      WelcomeTimer(options.manualTimers),
      CapTimer(options.manualTimers),
      options_(std::move(options)),
      clock_(options_.clock),
      settings_(options_.settingsRoot),
      log_(settings_, options_.logDir),
      random_(options_.random ? options_.random : SystemUnitRandom()),
      backoff_(1000, 300 * 1000, 0.2, random_),
      joinState_(random_) {
  // The log is a record, not a precondition: a failing one is told on
  // stderr and the session carries on. The message may name a channel's
  // log file, a name the server chose.
  log_.ReportFailuresTo(
      [](const std::string &message) { std::cerr << ProgramName() << ": " << PrintableText(message) << "\n"; });
  // Settings are parsed once per change, not looked at for every read.
  settings_.Watch();
  FormCreate();
}

TfrmMain::~TfrmMain() {
  // The timers it arms go before the queue does.
  Queue.OnQueued = nullptr;
}

void TfrmMain::FormCreate() {
  Started = false;
  Queue.clear();
  std::array<TTimer *, 8> timers{};
  for (std::size_t i = 0; i < Timers.size(); ++i) {
    Timers[i] = std::make_unique<TTimer>(options_.manualTimers);
    timers[i] = Timers[i].get();
  }
  IRC = std::make_unique<TIRC>(Queue, timers, 8, settings_, log_, *clock_);
  IRC->Roster = &roster_;
  IRC->JoinWanted = [this](const std::string &channel) {
    return joinState_.WantsJoin(channel, clock_->SteadyMs());
  };
  Active = false;

  MainTimer.SetInterval(10000);
  MainTimer.OnTimer = [this] { MainTimerTimer(); };
  PingTimer.OnTimer = [this] { PingTimerTimer(); };
  // What a handler queues leaves before the event loop turns, when a token allows.
  RegainTimer.OnTimer = [this] { ThenSend([this] { RegainTimerTimer(); }); };
  WelcomeTimer.OnTimer = [this] { WelcomeTimerTimer(); };
  CapTimer.OnTimer = [this] { ThenSend([this] { CapTimerTimer(); }); };
  for (std::size_t i = 0; i < Timers.size(); ++i)
    Timers[i]->OnTimer = [this, i] { ThenSend([this, i] { TimerTimer(static_cast<int>(i)); }); };
  Queue.OnQueued = [this] { ArmPacing(); };

  tc_ = options_.connection ? std::move(options_.connection) : MakeTextClientConnection();
  tc_->OnConnect = [this] { ThenSend([this] { TCConnect(); }); };
  tc_->OnTimeOut = [this] { TCTimeOut(); };
  tc_->OnDisconnect = [this] { TCDisconnect(); };
  tc_->OnLineReceived = [this](const std::string &line, bool complete) {
    ThenSend([&] { TCLineReceived(line, complete); });
  };
}

TIRCBot &TfrmMain::bot() {
  if (Bot) return *Bot;
  if (!fallbackBot_) fallbackBot_ = std::make_unique<TIRCBot>(*clock_);
  return *fallbackBot_;
}

void TfrmMain::Log(std::string_view target, std::string_view line) const { log_.Log(target, line); }

}  // namespace tumbler
