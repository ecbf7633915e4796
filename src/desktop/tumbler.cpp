// The desktop program: the shared command line, plus the tray icon and
// windows when there is a display.
#include <QApplication>

#include "app/commandline.h"
#include "app/runningbot.h"
#include "ui/desktop.h"

namespace {

int RunDesktopMode(int argc, char **argv) {
  using namespace tumbler;
  QApplication app(argc, argv);
  TRunningBot bot;
  bot.Start();
  return RunDesktop(app, bot.session);
}

}  // namespace

int main(int argc, char **argv) { return tumbler::RunCommandLine(argc, argv, &RunDesktopMode); }
