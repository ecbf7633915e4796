#pragma once

namespace tumbler {

// Runs the bot with its tray icon and windows; only the desktop program has one.
using TDesktopRunner = int (*)(int argc, char **argv);

// Runs the bot until it exits: on the desktop when there is a display, a
// desktop runner and headless is not asked for, else as a daemon.
int RunBot(int argc, char **argv, bool headless, TDesktopRunner desktop);

// Runs the bot without windows until SIGTERM or SIGINT.
int RunHeadless(int argc, char **argv);

}  // namespace tumbler
