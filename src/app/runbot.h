#pragma once

namespace tumbler {

// Runs the bot until it exits: with the tray icon and windows when there is
// a display and headless is not asked for, else as a daemon.
int RunBot(int argc, char **argv, bool headless);

}  // namespace tumbler
