#pragma once

#include <set>
#include <string>
#include <vector>

#include "session/tumblersettings.h"

namespace tumbler {

class TSettingsKey;

// The Tumbler key as the running bot reads it: a value that is missing or
// cannot be used (a Delay of 0, a boolean CharNumber, a Server that names no
// entry) takes the dialog's default, so a hand-edited key that `settings show`
// accepts also connects. Each such value is named in `problems`.
struct TBotSettingsRead {
  TTumblerSettings values;
  std::vector<std::string> problems;
};
TBotSettingsRead ReadBotSettings(const TSettingsKey &key);

// Remembers which problems were already told, so each is said once per run
// and not at every connection attempt.
class TSettingsNotices {
 public:
  // The problems not told before.
  std::vector<std::string> Fresh(const std::vector<std::string> &problems);

 private:
  std::set<std::string> told_;
};

}  // namespace tumbler
