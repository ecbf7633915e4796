#include "app/runbot.h"

#include <QCoreApplication>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "app/runningbot.h"
#include "irc/random.h"
#include "platform/displayprobe.h"
#include "platform/programname.h"
#include "session/settingshint.h"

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
  std::cerr << ProgramName() << ": the display " << x << " does not answer; running headless.\n";
  return false;
}

}  // namespace

int RunHeadless(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("Kiv's Tumbler");

  TRunningBot bot;
  bot.session.OnClosed = [] { QCoreApplication::exit(0); };
  if (!bot.session.Settings().KeyExists(kTumblerKey))
    std::cerr << ProgramName() << ": no settings yet; the bot waits until they exist.\n"
              << "Choose a server first (this creates the settings): " << ServersHint(CurrentHintContext()) << "\n";
  bot.Start();
  return app.exec();
}

int RunBot(int argc, char **argv, bool headless, TDesktopRunner desktop) {
  // Players must not be able to work out the next roll from the last ones.
  Random().UseSecure();
  if (headless || desktop == nullptr || !HaveDisplay()) return RunHeadless(argc, argv);
  return desktop(argc, argv);
}

}  // namespace tumbler
