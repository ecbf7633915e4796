#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace tumbler {

class TSettingsStore;

// The command line in place of the configuration dialog:
//   settings init | show | set NAME VALUE | servers HOST[:PORT]... [select N]
// args start after "settings". `set` of a password without VALUE reads it as
// one line of `in`, so it stays out of the process list and shell history.
// Returns the exit code: 0, or 2 for bad usage (a message on err, nothing
// written).
int RunSettingsCommand(const std::vector<std::string> &args, int select, const TSettingsStore &store,
                       std::ostream &out, std::ostream &err, std::istream *in = nullptr);

// `owners list | add ENTRY | remove ENTRY`; args start after "owners".
// An entry that can never match is refused with 2; removing one that is not
// there gives 1.
int RunOwnersCommand(const std::vector<std::string> &args, const TSettingsStore &store, std::ostream &out,
                     std::ostream &err);

// Stores the `help` key listing the chat commands unless one exists (then
// false: it is the operator's). Whatever first creates the settings calls it.
bool AddHelpKey(const TSettingsStore &store);

}  // namespace tumbler
