#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tumbler {

class TSettingsStore;

// The command line in place of the configuration dialog:
//   settings init | show | set NAME VALUE | servers HOST[:PORT]... [select N]
// args start after "settings". Returns the exit code: 0, or 2 for bad usage
// (a message on err, nothing written).
int RunSettingsCommand(const std::vector<std::string> &args, int select, const TSettingsStore &store,
                       std::ostream &out, std::ostream &err);

}  // namespace tumbler
