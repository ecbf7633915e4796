#pragma once

#include "app/reporter.h"
#include "app/signals.h"
#include "game/dicebooks.h"
#include "game/mektrabot.h"
#include "session/tfrmmain.h"

namespace tumbler {

// The session with its game bot, its reporter (stderr, status file, service
// manager) and its signals, wired the same way for both programs. Make it
// after the application object; it lives until the loop has ended.
class TRunningBot {
 public:
  TRunningBot();
  ~TRunningBot();
  TRunningBot(const TRunningBot &) = delete;
  TRunningBot &operator=(const TRunningBot &) = delete;

  // The first connection attempt is scheduled, then the service manager is
  // told the bot is ready.
  void Start();

  TfrmMain session;

 private:
  TDiceBooks books_;
  TMektraBot bot_;
  TReporter reporter_;
  TSignalWatcher watcher_;
};

}  // namespace tumbler
