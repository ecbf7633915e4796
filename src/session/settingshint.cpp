/*
 * Builds the command a reader should run to create the settings by choosing a server.
 * CurrentHintContext reads this process's environment and user, and ServersHint adds a runuser and
 * env prefix to the plain command only for a system service.
 */
#include "session/settingshint.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/programname.h"

namespace tumbler {

std::string ServersHint(const THintContext &context) {
  std::string command = ProgramName() + " settings servers HOST[:PORT]";
  if (!context.systemService) return command;
  std::string prefix;
  // A non-root reader must act as the bot's user; with an empty user name no runuser prefix is
  // added.
  if (!context.root && !context.user.empty()) prefix = "runuser -u " + context.user + " -- ";
  if (!context.folders.empty()) {
    prefix += "env";
    // Each set folder is passed on so the command finds the same settings, for example "env
    // HOME=/srv/bot ".
    for (const auto &[name, value] : context.folders) prefix += " " + name + "=" + value;
    prefix += " ";
  }
  return prefix + command;
}

THintContext CurrentHintContext() {
  THintContext context;
  // Every service has an invocation id; only a user's manager sets its pid.
  context.systemService = std::getenv("INVOCATION_ID") != nullptr && std::getenv("MANAGERPID") == nullptr;
  context.root = ::geteuid() == 0;
  // When getpwuid finds no entry the user stays empty.
  if (const passwd *pw = ::getpwuid(::geteuid())) context.user = pw->pw_name;
  for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
    if (const char *value = std::getenv(name); value && *value) context.folders.emplace_back(name, value);
  return context;
}

}  // namespace tumbler
