#include "platform/eventlog.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/settings.h"

namespace tumbler {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const char *what, const fs::path &file, int err) {
  throw ELogError(std::string("Cannot ") + what + " log file " + file.string() + ": " +
                  std::strerror(err));
}

}  // namespace

TEventLog::TEventLog(const TSettingsStore &settings, fs::path defaultDir)
    : settings_(settings), defaultDir_(std::move(defaultDir)) {}

fs::path TEventLog::DefaultDir() {
  // Relative values are to be ignored, as the XDG rules say.
  if (const char *xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/') {
    return fs::path(xdg) / "tumbler" / "logs";
  }
  fs::path home;
  if (const char *env = std::getenv("HOME"); env != nullptr && *env != '\0') {
    home = env;
  } else {
    home = QFile::encodeName(QDir::homePath()).toStdString();
  }
  return home / ".local" / "state" / "tumbler" / "logs";
}

std::string TEventLog::FileName(std::string_view target) {
  std::string name(target);
  for (char &c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || b < 0x20 || b == 0x7F) c = '_';
  }
  return name + ".txt";
}

// The settings are read again only after they changed, so with the log off
// a line costs a comparison.
bool TEventLog::On() const {
  const std::uint64_t version = settings_.Version();
  if (version != 0 && version == seen_) return on_;
  fs::path dir = defaultDir_;
  bool on = true;
  // Without a key the defaults stand.
  if (settings_.KeyExists(kTumblerKey)) {
    if (const std::optional<TSettingsKey> key = settings_.OpenKey(kTumblerKey, false)) {
      if (std::string logDir = key->ReadString("LogDir"); !logDir.empty()) dir = std::move(logDir);
      // A missing switch is the dialog's default, off; a bad one is an error.
      on = key->ValueExists("Log") && key->ReadBool("Log");
    }
  }
  dir_ = std::move(dir);
  on_ = on;
  seen_ = version;
  return on_;
}

bool TEventLog::Enabled() const {
  if (disabled_) return false;
  if (!sink_) return On();
  try {
    return On();
  } catch (const std::exception &) {
    return true;  // Log tells the failure
  }
}

void TEventLog::Log(std::string_view target, std::string_view line) const {
  if (disabled_) return;
  if (!sink_) {
    if (On()) Write(target, line);
    return;
  }
  try {
    if (On()) Write(target, line);
  } catch (const std::exception &e) {
    if (failure_.empty()) {
      failure_ = e.what();
      sink_("Log line not written, the bot carries on without it: " + failure_);
    }
    return;
  }
  if (!failure_.empty()) {
    const std::string gap = "Log lines were lost before this one: " + failure_;
    failure_.clear();
    try {
      if (On()) Write("!Error", gap);
    } catch (const std::exception &) {
      // Failing again: the next line that fails is told as a new failure.
    }
  }
}

void TEventLog::Write(std::string_view target, std::string_view line) const {
  const fs::path &dir = dir_;
  if (dir == defaultDir_) {
    // Our own default is not there on a fresh system; a chosen folder must be.
    // The logs hold private messages: folders we make are ours alone.
    fs::path made;
    for (const fs::path &part : dir) {
      made /= part;
      if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
        throw ELogError("Cannot create log folder " + dir.string() + ": " + std::strerror(errno));
      }
    }
  }

  const fs::path file = dir / FileName(target);
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) Fail("open", file, errno);

  std::string text(line);
  text += '\n';
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      Fail("write", file, err);
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) Fail("close", file, errno);
}

}  // namespace tumbler
