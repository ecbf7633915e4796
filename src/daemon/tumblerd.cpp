// The daemon: the shared command line without windows; it links no
// desktop library at all.
#include <cstdlib>

#include "app/commandline.h"

int main(int argc, char **argv) {
  // Qt's plain unix event dispatcher: the daemon has no use for the glib
  // main loop, and leaving it idle keeps glib's pages out of memory. A value
  // the user set is left as it is.
  ::setenv("QT_NO_GLIB", "1", 0);
  return tumbler::RunCommandLine(argc, argv, nullptr);
}
