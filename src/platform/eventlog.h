#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tumbler {

class TSettingsStore;

// A log line that could not be written; it abandons the handler.
class ELogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One text file per target in the log folder, opened and closed per line.
// Reads LogDir and Log from the Tumbler settings key at every call.
class TEventLog {
 public:
  // defaultDir stands in for an empty or missing LogDir.
  TEventLog(const TSettingsStore &settings, std::filesystem::path defaultDir);
  // $XDG_STATE_HOME/tumbler/logs, default ~/.local/state/tumbler/logs.
  static std::filesystem::path DefaultDir();

  // Appends line + "\n" to the target's file when logging is on; throws
  // ELogError when it cannot.
  void Log(std::string_view target, std::string_view line) const;

  // The file name for a target: the target with path separators and control
  // characters made harmless, plus ".txt".
  static std::string FileName(std::string_view target);

  // Turns every later Log into a no-op, whatever the settings say; for runs
  // that must leave no trace on disk.
  void Disable() { disabled_ = true; }

 private:
  bool disabled_ = false;
  const TSettingsStore &settings_;
  std::filesystem::path defaultDir_;
};

}  // namespace tumbler
