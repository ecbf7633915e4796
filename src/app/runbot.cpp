#include "app/runbot.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "app/signals.h"
#include "game/mektrabot.h"
#include "irc/random.h"
#include "platform/appservices.h"
#include "platform/clock.h"
#include "platform/displayprobe.h"
#include "session/tfrmmain.h"
#include "ui/desktop.h"

namespace tumbler {

namespace {

constexpr int kDisplayProbeMs = 2000;

bool HaveDisplay() {
  const char *x = std::getenv("DISPLAY");
  const char *wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) return true;
  if (!x || !*x) return false;
  // The toolkit aborts when its X display does not answer; only the X
  // platform needs one.
  const char *platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform && std::string_view(platform).rfind("xcb", 0) != 0) return true;
  if (DisplayAnswers(ParseDisplay(x), kDisplayProbeMs)) return true;
  std::cerr << "tumbler: the display " << x << " does not answer; running headless.\n";
  return false;
}

int RunDesktopMode(int argc, char **argv) {
  QApplication app(argc, argv);
  TfrmMain session;
  TMektraBot bot(TClock::System());
  session.Bot = &bot;
  TAppServices::SetErrorSink([&session](std::string_view message) { session.Log("!Error", message); });
  // A terminal's Ctrl-C or a service manager's stop ends the desktop
  // program the same way as the menu's Exit.
  TSignalWatcher watcher;
  watcher.OnTerminate = [&session] { session.mnuExitClick(); };
  watcher.OnHangUp = [&session] { session.mnuResartClick(); };
  session.Start();
  const int code = RunDesktop(app, session);
  TAppServices::SetErrorSink(nullptr);
  return code;
}

int RunHeadless(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("Kiv's Tumbler");

  TfrmMain session;
  TMektraBot bot(TClock::System());
  session.Bot = &bot;
  session.OnClosed = [] { QCoreApplication::exit(0); };
  TAppServices::SetErrorSink([&session](std::string_view message) { session.Log("!Error", message); });

  TSignalWatcher watcher;
  watcher.OnTerminate = [&session] { session.mnuExitClick(); };
  watcher.OnHangUp = [&session] { session.mnuResartClick(); };

  if (!session.Settings().KeyExists(kTumblerKey))
    std::cerr << "tumbler: no settings yet; the bot waits until they exist.\n"
                 "Create them with: tumbler settings init\n"
                 "then choose a server: tumbler settings servers HOST[:PORT]\n";
  session.Start();
  const int code = app.exec();
  TAppServices::SetErrorSink(nullptr);
  return code;
}

}  // namespace

int RunBot(int argc, char **argv, bool headless) {
  // Players must not be able to work out the next roll from the last ones.
  Random().UseSecure();
  if (headless || !HaveDisplay()) return RunHeadless(argc, argv);
  return RunDesktopMode(argc, argv);
}

}  // namespace tumbler
