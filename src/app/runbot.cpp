#include "app/runbot.h"

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>

#include "app/instancelock.h"
#include "app/runningbot.h"
#include "irc/random.h"
#include "platform/displayprobe.h"
#include "platform/eventdispatcher.h"
#include "platform/programname.h"
#include "platform/settings.h"
#include "session/settingshint.h"

namespace fs = std::filesystem;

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
  // A lighter loop than Qt's for a program that only has sockets and timers;
  // the application takes it over.
  auto dispatcher = std::make_unique<TEventDispatcher>();
  if (dispatcher->Ok()) QCoreApplication::setEventDispatcher(dispatcher.release());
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
  // Checked before anything is written: the running bot's status file stays its own.
  std::int64_t holder = 0;
  const fs::path folder = TSettingsStore::DefaultRoot() / "Kiv";
  const std::optional<TInstanceLock> lock = TInstanceLock::Acquire(folder, holder);
  if (!lock) {
    std::cerr << ProgramName() << ": a bot already runs with the settings in " << folder.string();
    if (holder > 0) std::cerr << " (process " << holder << ")";
    std::cerr << "; this one does not start.\n";
    return 1;
  }
  // Players must not be able to work out the next roll from the last ones.
  Random().UseSecure();
  if (headless || desktop == nullptr || !HaveDisplay()) return RunHeadless(argc, argv);
  return desktop(argc, argv);
}

}  // namespace tumbler
