#pragma once

#include <QObject>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "irc/tirc.h"
#include "session/backoff.h"
#include "session/connection.h"
#include "session/sessionobserver.h"
#include "session/tokenbucket.h"
#include "session/errordigest.h"
#include "session/ircline.h"
#include "session/joinstate.h"
#include "session/keepalive.h"
#include "session/saslnegotiation.h"
#include "irc/roster.h"
#include "session/unitrandom.h"
#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/settings.h"
#include "platform/timer.h"
#include "session/botsettings.h"

namespace tumbler {

class TIRCBot;

// What the session needs from outside; tests replace each part.
struct TSessionOptions {
  std::filesystem::path settingsRoot = TSettingsStore::DefaultRoot();
  std::filesystem::path logDir = TEventLog::DefaultDir();
  const TClock *clock = &TClock::System();
  // Timers that only tick when a test calls Tick().
  bool manualTimers = false;
  // The server connection; the text client when not given.
  std::unique_ptr<TConnection> connection;
  // Jitter and substitute nicks; the system's entropy when not given.
  TUnitRandom random;
};

// The IRC session: owns the outgoing queue, the command interface, the
// timers and the log, and turns every received line into bot events.
// Never a widget: it runs headless and in tests without a display.
class TfrmMain : public QObject {
  Q_OBJECT

 public:
  explicit TfrmMain(TSessionOptions options = {}, QObject *parent = nullptr);
  ~TfrmMain() override;

  // The bot that receives every event; not owned.
  TIRCBot *Bot = nullptr;
  TQueue Queue;
  std::unique_ptr<TIRC> IRC;
  bool Started = false;
  bool Active = false;
  std::string ActiveNick, PassiveNick, ActivationPhrase, PassivePhrase;

  TTimer MainTimer;
  // Wakes to check the server still talks, and to ask for the wanted nick
  // back while registered under a substitute.
  TTimer PingTimer;
  TTimer RegainTimer;
  // Gives up a connection whose server never finishes the registration.
  TTimer WelcomeTimer;
  // Ends a capability negotiation the server does not answer.
  TTimer CapTimer;
  static constexpr int kCapWaitMs = 5000;
  // The nick the server last confirmed (welcome, NICK echo); empty before.
  std::string CurrentNick;
  std::array<std::unique_ptr<TTimer>, 8> Timers;

  // The session's own connection.
  TConnection &TC() { return *tc_; }

  // Starts the heartbeat: the first tick, 10 s from now, connects.
  void Start();
  void MainTimerTimer();
  // Sends the next line the queue gives; true when one left.
  bool ParseLine();
  // With a Burst: sends what the tokens allow now and sets MainTimer for
  // the next token while lines wait; no wake-up while nothing does.
  void SendWaiting();
  void TCConnect();
  void TCTimeOut();
  void TCDisconnect();
  // Tray menu "Resart": close, and connect again one second later.
  void mnuResartClick();
  // Tray menu "Exit": QUIT, send what is queued, close, then OnClosed.
  void mnuExitClick();
  // Runs once the exit sequence has closed the session.
  std::function<void()> OnClosed;
  // Told of every change of the connection; not owned.
  TSessionObserver *Observer = nullptr;

  // One received line, without its line end. A partial line is parsed like
  // a whole one.
  void TCLineReceived(const std::string &Line, bool Complete = true);
  void PrivMsg(const std::string &prefix, const std::string &parameters);
  void Log(std::string_view target, std::string_view line) const;

  // Told to a requester whose earlier answers are still waiting.
  static constexpr std::string_view kRefusalText =
      "Your earlier answers are still being sent; please wait for them before asking again.";

  const TSettingsStore &Settings() const { return settings_; }
  const TEventLog &EventLog() const { return log_; }
  const TClock &Clock() const { return *clock_; }
  const TRoster &Roster() const { return roster_; }

 private:
  void FormCreate();
  void ConnectionStart();
  // The Tumbler key with defaults for what is missing or unusable; each
  // such value is told once (stderr and "!Error").
  TTumblerSettings BotSettings(const TSettingsKey &key);
  void RestartAfter(const std::function<void()> &step, int delayMs);
  void TimerTimer(int index);
  // Runs a handler that may queue lines, then lets them leave in the same turn.
  template <class F>
  void ThenSend(const F &handler);
  // Sets MainTimer for the next line that waits for a token; never sends.
  void ArmPacing();
  // What sending the next line came to.
  enum class TSent { Nothing, Line, Refused };
  // logIdle: the queue's drops are logged even when no line may leave.
  TSent SendNext(bool logIdle);
  bool Bursting() const { return Started && burst_ > 0; }
  void LogQueueDrops();
  // knownPerson: who's person when the caller has it already, as the
  // received line is charged to it.
  bool Refused(const TSender &who, const std::string *knownPerson, const std::string &target,
               const std::string &message);
  // The same as the public one, with the sender (and their person) the
  // received line's handling found, when it has them.
  void PrivMsg(const std::string &prefix, const std::string &parameters, const TSender *knownSender,
               const std::string *knownPerson);
  TIRCBot &bot();
  TSessionObserver &observer() { return Observer ? *Observer : TSessionObserver::None(); }

  // Keeping the session alive unattended: failures, back-off, the ping
  // check and taken nicks.
  // status: what the service manager and stderr are told, when it differs
  // from the logged reason.
  void AttemptFailed(const std::string &reason, const std::string &status = {});
  void Dropped(const std::string &reason);
  void Restart(int delayMs);
  void LogError(const std::string &text);
  void FlushErrors();
  void StartRegistration();
  void NoteLineReceived(const std::string &prefix, std::string_view command, const std::string &params);
  void NoteNumeric(std::int32_t number, const std::string &line);
  void NoteNickChange(const std::string &prefix, const std::string &params);
  void PingTimerTimer();
  void RegainTimerTimer();
  void WelcomeTimerTimer();
  // The next entry of the list becomes the one to try.
  void AdvanceServer();
  std::string WantedNick() const;
  // CAP/SASL lines in, lines out, while a login runs at registration.
  void FeedSasl(const std::string &command, const std::string &params);
  // The spoken switches and the nicks they set, from the settings.
  struct TPhrases {
    std::string activation, passive, activeNick, passiveNick;
  };
  const TPhrases &Phrases();
  void TakeCapStep(TSaslNegotiation::TStep step);
  void CapTimerTimer();

  TSessionOptions options_;
  const TClock *clock_;
  TSettingsStore settings_;
  TEventLog log_;
  std::unique_ptr<TIRCBot> fallbackBot_;
  std::unique_ptr<TConnection> tc_;
  TSettingsNotices settingsNotices_;

  TUnitRandom random_;
  TBackoff backoff_;
  TKeepAlive keepAlive_;
  TErrorDigest errors_;
  TJoinState joinState_;
  // One failure, one advance: a second report of an attempt already
  // counted as failed is dropped.
  std::uint64_t attempt_ = 0, failedAttempt_ = 0;
  bool registered_ = false;
  std::int64_t registeredAtMs_ = 0;
  int nickRefusals_ = 0;
  std::string regainAsked_;
  std::size_t nickLen_ = 9;
  std::int32_t pingIntervalS_ = 120, pingTimeoutS_ = 60;
  std::unique_ptr<TSaslNegotiation> sasl_;
  TPhrases phrases_;
  std::uint64_t phrasesSeen_ = 0;
  // Who is where with which status, and their accounts; the rights ask it.
  TRoster roster_;
  // Room for the received line's prefix and parameters and its sender's
  // person, reused.
  TIrcLine lineParts_;
  bool lineInUse_ = false;
  std::string person_;
  // Room for the line on its way out, reused, and whether it is in use.
  TQueue::TOutgoing outgoing_;
  bool writing_ = false;
  bool botModeSet_ = false;
  // Pacing: Burst 0 is one line per MainTimer tick; above 0 the bucket
  // decides. Both are taken when an attempt starts, as Delay is.
  std::int32_t burst_ = 0;
  std::int32_t delayMs_ = 2000;
  TTokenBucket bucket_;
  // Handlers under way that send what they queued when they end: no timer
  // is armed for their lines meanwhile.
  int handling_ = 0;
};

template <class F>
void TfrmMain::ThenSend(const F &handler) {
  ++handling_;
  try {
    handler();
  } catch (...) {
    // What was queued before the error still goes, at the next wake-up.
    --handling_;
    ArmPacing();
    throw;
  }
  --handling_;
  SendWaiting();
}

}  // namespace tumbler
