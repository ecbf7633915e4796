#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

#include "session/sessionstatus.h"

namespace tumbler {

// The small file a running bot keeps in its state folder so that
// `tumbler status` can tell what it is doing. Rewritten whole (a new file
// renamed over the old one), readable by the bot's user alone.
struct TStatusRecord {
  TStatusSnapshot snapshot;
  std::int64_t pid = 0;
  // The process's start in clock ticks since boot: a pid taken over by
  // another process after a crash does not pass for the bot.
  std::string processStart;
  std::int64_t started = 0;  // seconds since the epoch
  // What to do about the state, when its reader has something to do.
  std::string hint;
};

class TStatusFile {
 public:
  explicit TStatusFile(std::filesystem::path file) : file_(std::move(file)) {}
  // $XDG_STATE_HOME/tumbler/status, default ~/.local/state/tumbler/status.
  static std::filesystem::path DefaultPath();

  const std::filesystem::path &Path() const { return file_; }
  // Throws std::runtime_error when the folder or file cannot be written.
  void Write(const TStatusRecord &record) const;
  void Remove() const;
  // Nothing when there is no file; throws when it cannot be read.
  std::optional<TStatusRecord> Read() const;

  static std::string Format(const TStatusRecord &record);
  static TStatusRecord Parse(const std::string &text);
  // This process's start as the status file stores it; empty without /proc.
  static std::string ProcessStart(std::int64_t pid);
  // The process that wrote the record still runs.
  static bool Alive(const TStatusRecord &record);

 private:
  std::filesystem::path file_;
};

// `tumbler status`: prints the record; 0 when the bot is connected, 3 when
// it runs but is not connected, 4 when no bot runs, 1 when the file cannot
// be read.
int RunStatusCommand(const TStatusFile &file, std::int64_t now, std::ostream &out, std::ostream &err);

}  // namespace tumbler
