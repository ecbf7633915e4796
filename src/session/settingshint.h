#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tumbler {

// Who reads the hint and how they reach the bot's settings.
struct THintContext {
  // Started by the system's service manager (not a user's): the reader is
  // another user and must act as the service's.
  bool systemService = false;
  std::string user;  // the bot's user
  bool root = false;
  // HOME and the XDG folders as the bot sees them, those that are set.
  std::vector<std::pair<std::string, std::string>> folders;
};

// The command that creates the settings by choosing a server. Never
// `settings init`: its list is a public network the bot would join at once.
std::string ServersHint(const THintContext &context);
// This process's context.
THintContext CurrentHintContext();

}  // namespace tumbler
