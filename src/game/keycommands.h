#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace tumbler {

class TSettingsStore;

// Whether a command line's first word is one RunKeysCommand handles.
bool IsKeysCommand(std::string_view word);

// The headless key editor. args are the words after the program name:
//
//   keys list               the stored keys' names, one a line
//   keys show NAME          the key's lines
//   keys add NAME           stores the lines of `in` as the key, replacing it
//   keys delete NAME        removes the key and its lines
//   greeting                stores the lines of `in` as the greeting
//   greeting show           the greeting's lines
//   channel                 the default channel
//   channel NAME            sets the default channel
//
// Returns 0; 2 for bad usage (nothing written); 1 when the key does not
// exist, the name would overwrite another key's lines, or the settings cannot
// be read or written. Messages go to err.
int RunKeysCommand(const std::vector<std::string> &args, const TSettingsStore &settings,
                   std::istream &in, std::ostream &out, std::ostream &err);

}  // namespace tumbler
