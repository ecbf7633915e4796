// The desktop program: the shared command line, plus the tray icon and
// windows when there is a display.
#include <QApplication>
#include <iostream>

#include "app/commandline.h"
#include "app/reporter.h"
#include "app/signals.h"
#include "game/mektrabot.h"
#include "platform/appservices.h"
#include "platform/clock.h"
#include "session/tfrmmain.h"
#include "ui/desktop.h"

namespace {

int RunDesktopMode(int argc, char **argv) {
  using namespace tumbler;
  QApplication app(argc, argv);
  TfrmMain session;
  TMektraBot bot(TClock::System());
  session.Bot = &bot;
  TAppServices::SetErrorSink([&session](std::string_view message) { session.Log("!Error", message); });
  TReporter reporter(session, TStatusFile(TStatusFile::DefaultPath()), TServiceNotifier::FromEnvironment(),
                     std::cerr);
  // A terminal's Ctrl-C or a service manager's stop ends the desktop
  // program the same way as the menu's Exit.
  TSignalWatcher watcher;
  watcher.OnTerminate = [&session, &reporter] {
    reporter.Stopping();
    session.mnuExitClick();
  };
  watcher.OnHangUp = [&session, &reporter] {
    reporter.Reloading();
    session.mnuResartClick();
    reporter.Reloaded();
  };
  session.Start();
  reporter.Ready();
  const int code = RunDesktop(app, session);
  TAppServices::SetErrorSink(nullptr);
  return code;
}

}  // namespace

int main(int argc, char **argv) { return tumbler::RunCommandLine(argc, argv, &RunDesktopMode); }
