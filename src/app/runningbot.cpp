#include "app/runningbot.h"

#include <sys/prctl.h>

#include <iostream>
#include <string_view>

#include "platform/appservices.h"
#include "platform/clock.h"

namespace tumbler {

TRunningBot::TRunningBot()
    : books_(TDiceBooks::DefaultFolder()),
      bot_(TClock::System()),
      reporter_(session, TStatusFile(TStatusFile::DefaultPath()), TServiceNotifier::FromEnvironment(), std::cerr) {
  // The bot holds the server and SASL passwords and a client key: no core
  // file, and no other process of the same user reading its memory.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  bot_.UseDiceBooks(&books_);
  // The settings' look for changes, once per received line, serves the
  // books too: one read instead of two per dice command.
  books_.WatchWith(session.Settings());
  session.Bot = &bot_;
  TAppServices::SetErrorSink([this](std::string_view message) { session.Log("!Error", message); });
  // A terminal's Ctrl-C or a service manager's stop ends the program the
  // same way as the menu's Exit; a hang-up is its Resart.
  watcher_.OnTerminate = [this] {
    reporter_.Stopping();
    session.mnuExitClick();
  };
  watcher_.OnHangUp = [this] {
    reporter_.Reloading();
    session.mnuResartClick();
    reporter_.Reloaded();
  };
}

TRunningBot::~TRunningBot() { TAppServices::SetErrorSink(nullptr); }

void TRunningBot::Start() {
  session.Start();
  reporter_.Ready();
}

}  // namespace tumbler
