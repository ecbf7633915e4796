#pragma once

#include <QObject>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "irc/tirc.h"
#include "session/connection.h"
#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/settings.h"
#include "platform/timer.h"

namespace tumbler {

class TIRCBot;
class TSaslNegotiation;

// What the session needs from outside; tests replace each part.
struct TSessionOptions {
  std::filesystem::path settingsRoot = TSettingsStore::DefaultRoot();
  std::filesystem::path logDir = TEventLog::DefaultDir();
  const TClock *clock = &TClock::System();
  // Timers that only tick when a test calls Tick().
  bool manualTimers = false;
  // The server connection; the text client when not given.
  std::unique_ptr<TConnection> connection;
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
  std::array<std::unique_ptr<TTimer>, 8> Timers;

  // The session's own connection.
  TConnection &TC() { return *tc_; }

  // Starts the heartbeat: the first tick, 10 s from now, connects.
  void Start();
  void MainTimerTimer();
  void ParseLine();
  void TCConnect();
  void TCTimeOut();
  void TCDisconnect();
  // Tray menu "Resart": close, and connect again one second later.
  void mnuResartClick();
  // Tray menu "Exit": QUIT, send what is queued, close, then OnClosed.
  void mnuExitClick();
  // Runs once the exit sequence has closed the session.
  std::function<void()> OnClosed;

  // One received line, without its line end. A partial line is parsed like
  // a whole one.
  void TCLineReceived(const std::string &Line, bool Complete = true);
  void PrivMsg(const std::string &prefix, const std::string &parameters);
  void Log(std::string_view target, std::string_view line) const;

  const TSettingsStore &Settings() const { return settings_; }
  const TEventLog &EventLog() const { return log_; }
  const TClock &Clock() const { return *clock_; }

 private:
  void FormCreate();
  void ConnectionStart();
  void RestartAfter(const std::function<void()> &step);
  void TimerTimer(int index);
  TIRCBot &bot();
  // CAP/SASL lines in, lines out, while a login runs at registration.
  void FeedSasl(const std::string &command, const std::string &params);

  TSessionOptions options_;
  const TClock *clock_;
  TSettingsStore settings_;
  TEventLog log_;
  std::unique_ptr<TIRCBot> fallbackBot_;
  std::unique_ptr<TConnection> tc_;
  std::unique_ptr<TSaslNegotiation> sasl_;
};

}  // namespace tumbler
