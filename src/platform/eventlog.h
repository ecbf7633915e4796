#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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
// LogDir and Log come from the Tumbler settings key, read again whenever the
// store says it changed (at every call for a store that does not watch).
class TEventLog {
 public:
  // defaultDir stands in for an empty or missing LogDir.
  TEventLog(const TSettingsStore &settings, std::filesystem::path defaultDir);
  // $XDG_STATE_HOME/tumbler/logs, default ~/.local/state/tumbler/logs.
  static std::filesystem::path DefaultDir();

  // Appends line + "\n" to the target's file when logging is on; throws
  // ELogError when it cannot.
  void Log(std::string_view target, std::string_view line) const;
  // Whether Log would write now; callers check it before they build a line.
  // Throws like Log when the settings cannot be read and no sink is set.
  bool Enabled() const;

  // The file name for a target: the target with path separators and control
  // characters made harmless, plus ".txt".
  static std::string FileName(std::string_view target);

  // Turns every later Log into a no-op, whatever the settings say; for runs
  // that must leave no trace on disk.
  void Disable() { disabled_ = true; }

  // From now on a line that cannot be written (folder gone or full, file
  // too big, settings unreadable) is not thrown but told to the sink, once
  // until the log works again; the first line written after that notes the
  // gap in "!Error". The running bot must never stop for its record.
  void ReportFailuresTo(std::function<void(const std::string &)> sink) { sink_ = std::move(sink); }

 private:
  void Write(std::string_view target, std::string_view line) const;
  bool On() const;

  bool disabled_ = false;
  // The switch and folder as last read, and the store's version then.
  mutable std::uint64_t seen_ = 0;
  mutable bool on_ = false;
  mutable std::filesystem::path dir_;
  std::function<void(const std::string &)> sink_;
  mutable std::string failure_;  // what went wrong; empty while the log works
  const TSettingsStore &settings_;
  std::filesystem::path defaultDir_;
};

}  // namespace tumbler
