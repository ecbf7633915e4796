// The bot as the command line runs it, with a name server that never answers
// for hosts under "stall.test": end-to-end tests use it to stop and restart
// the bot while a host look-up hangs, with no outside network.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/runbot.h"
#include "net/wsapi.h"

int main(int argc, char **argv) {
  using namespace tumbler;
  SetHostResolver([](const std::string &name, std::vector<std::uint32_t> &, std::string &) {
    constexpr std::string_view kStalled = ".stall.test";
    if (name.size() >= kStalled.size() && name.compare(name.size() - kStalled.size(), kStalled.size(), kStalled) == 0) {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    return WSAHOST_NOT_FOUND;
  });
  return RunBot(argc, argv, true, nullptr);
}
