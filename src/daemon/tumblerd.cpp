// The daemon: the shared command line without windows; it links no
// desktop library at all.
#include "app/commandline.h"

int main(int argc, char **argv) { return tumbler::RunCommandLine(argc, argv, nullptr); }
