#pragma once

#include "app/runbot.h"

namespace tumbler {

// Every subcommand, and the bot itself when there is none. The desktop
// program passes its runner; the daemon passes none.
int RunCommandLine(int argc, char **argv, TDesktopRunner desktop);

}  // namespace tumbler
