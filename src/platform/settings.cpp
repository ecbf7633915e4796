#include "platform/settings.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <toml++/toml.h>
#include <utility>

namespace tumbler {

namespace fs = std::filesystem;

namespace {

// Counts the kernel's signals that some watched folder has news. The
// handler only counts, so it is safe to run at any point of the session.
std::atomic<unsigned> gWatchSignals{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

void CountWatchSignal(int) { gWatchSignals.fetch_add(1, std::memory_order_relaxed); }

// Has the kernel signal the calling thread whenever the notification
// descriptor gets an event, so that a look for changes costs no system call
// while nothing changed. False when that cannot be set up (another SIGIO
// handler, SIGIO blocked, a refused fcntl): then every look reads the
// descriptor.
bool SignalOnEvents(int fd) {
  static const bool handled = [] {
    struct sigaction old {};
    if (::sigaction(SIGIO, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) return false;
    struct sigaction action {};
    action.sa_handler = &CountWatchSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGIO, &action, nullptr) == 0;
  }();
  if (!handled) return false;
  // A signal this thread blocks (a mask inherited from the parent) would
  // never be counted.
  sigset_t blocked;
  if (::pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0 || ::sigismember(&blocked, SIGIO) != 0)
    return false;
  // To this thread, not the process: the signal then lands before the thread
  // reads anything that came after the change.
  const f_owner_ex owner{F_OWNER_TID, static_cast<pid_t>(::gettid())};
  if (::fcntl(fd, F_SETOWN_EX, &owner) != 0 || ::fcntl(fd, F_SETSIG, 0) != 0) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_ASYNC) == 0;
}

}  // namespace

struct TSettingsTable {
  toml::table table;
};

// A store's view of Kiv/ through the kernel's change notification. Every
// event there (a rename into place, a write in place, a new or removed file)
// moves the version; a snapshot or key file found under an older version is
// read again when next asked for. The watch is on the folder, not the files,
// because writers replace the files.
struct TSettingsWatch {
  TSettingsWatch(fs::path root, int fd) : root(std::move(root)), folder(this->root / "Kiv"), fd(fd) {}
  TSettingsWatch(const TSettingsWatch &) = delete;
  TSettingsWatch &operator=(const TSettingsWatch &) = delete;
  ~TSettingsWatch() { ::close(fd); }

  // Places the watch on Kiv/, or, while there is none, on the root to see
  // it appear. False when neither can be watched.
  bool Arm();
  // One read of the notifications; the version moves when any came. On the
  // thread the kernel signals, no read while no signal came since the last,
  // unless forced: after our own writes, whose events must go now.
  void Look(bool force = false);
  // Looks unless a hold says the last look still stands; false while
  // nothing can be watched (then every read goes to the file).
  bool Fresh() {
    if (holds == 0) Look();
    return folderWd >= 0 || rootWd >= 0;
  }
  std::shared_ptr<const TSettingsTable> Table(const fs::path &file);

  const fs::path root, folder;
  const int fd;
  int folderWd = -1, rootWd = -1;
  // Set when the kernel signals `owner` of every event on fd.
  bool signalled = false;
  pthread_t owner{};
  unsigned seen = 0;  // gWatchSignals at the last read
  std::uint64_t version = 1;
  int holds = 0;
  struct TFile {
    std::uint64_t version = 0;
    std::shared_ptr<const TSettingsTable> table;
  };
  std::map<std::string, TFile, std::less<>> files;  // by path
  struct TKey {
    std::uint64_t version = 0;
    std::optional<fs::path> file;
  };
  std::map<std::string, TKey, std::less<>> keys;  // by the name asked for
  // Folders of other callers on the same descriptor (TFolderWatch).
  struct TAlso {
    fs::path folder;
    std::uint32_t events = 0;
    int wd = -1;
    bool lost = false;
    std::vector<std::string> names;
  };
  std::vector<TAlso> also;
};

// File layout: one TOML document per key, one top-level entry per value.
//
//   ActiveNickName = 'RX-2207'      string
//   Delay = 2000                    integer
//   Log = true                      boolean
//   Greeting1 = [ 104, 233, 33 ]    string that is not UTF-8, as its bytes
//   'caf%E9' = 'x'                  name byte 0xE9 (not UTF-8) and '%' as %XX
//
// TOML holds only UTF-8, while names and values are byte strings; the escapes
// above carry the rest without touching the common, readable case.

namespace {

constexpr std::string_view kFileSuffix = ".toml";

std::string ErrnoText(int err) { return std::strerror(err); }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// Length of the well-formed UTF-8 sequence at s[i], or 0 when there is none
// there (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t Utf8SequenceAt(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return len;
}

bool IsUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = Utf8SequenceAt(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

constexpr char kHex[] = "0123456789ABCDEF";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void AppendEscaped(std::string &out, unsigned char b) {
  out += '%';
  out += kHex[b >> 4];
  out += kHex[b & 0x0F];
}

std::string EncodeName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    if (name[i] == '%') {
      AppendEscaped(out, '%');
      ++i;
    } else if (const std::size_t n = Utf8SequenceAt(name, i); n > 0) {
      out.append(name.substr(i, n));
      i += n;
    } else {
      AppendEscaped(out, static_cast<unsigned char>(name[i]));
      ++i;
    }
  }
  return out;
}

// Only the escapes EncodeName makes are undone, so a hand-written "100%41"
// stays as it is.
std::string DecodeName(std::string_view stored) {
  std::string out;
  out.reserve(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] == '%' && i + 2 < stored.size() && HexDigit(stored[i + 1]) >= 0 &&
        HexDigit(stored[i + 2]) >= 0) {
      const int b = HexDigit(stored[i + 1]) * 16 + HexDigit(stored[i + 2]);
      if (b == '%' || b >= 0x80) {
        out += static_cast<char>(b);
        i += 2;
        continue;
      }
    }
    out += stored[i];
  }
  return out;
}

// Raw file contents; a missing file reads as nothing.
std::optional<std::string> ReadWholeFile(const fs::path &file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw ESettingsError("Cannot read settings file " + file.string() + ": " + ErrnoText(errno));
  }
  std::string data;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      data.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int err = errno;
      ::close(fd);
      throw ESettingsError("Cannot read settings file " + file.string() + ": " + ErrnoText(err));
    }
  }
  ::close(fd);
  return data;
}

toml::table Parse(const fs::path &file) {
  const std::optional<std::string> data = ReadWholeFile(file);
  if (!data) return {};
  try {
    return toml::parse(*data);
  } catch (const toml::parse_error &e) {
    throw ESettingsError("Settings file " + file.string() + " is broken at line " +
                         std::to_string(e.source().begin.line) + ": " +
                         std::string(e.description()));
  }
}

// The parsed file as it is on disk now, for a store that does not watch. A
// file is parsed again only when its identity, size or times change, so
// reading a value costs a stat, not a parse; an edit by any writer is seen
// at the next read.
std::shared_ptr<const TSettingsTable> Current(const fs::path &file) {
  struct TEntry {
    struct stat st {};
    std::shared_ptr<const TSettingsTable> table;
  };
  static std::mutex mutex;
  static std::map<std::string, TEntry> cache;

  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::make_shared<const TSettingsTable>();
    throw ESettingsError("Cannot read settings file " + file.string() + ": " + ErrnoText(errno));
  }
  const auto same = [&](const struct stat &o) {
    return o.st_dev == st.st_dev && o.st_ino == st.st_ino && o.st_size == st.st_size &&
           o.st_mtim.tv_sec == st.st_mtim.tv_sec && o.st_mtim.tv_nsec == st.st_mtim.tv_nsec &&
           o.st_ctim.tv_sec == st.st_ctim.tv_sec && o.st_ctim.tv_nsec == st.st_ctim.tv_nsec;
  };
  {
    const std::lock_guard<std::mutex> lock(mutex);
    const auto it = cache.find(file.string());
    if (it != cache.end() && same(it->second.st)) return it->second.table;
  }
  auto table = std::make_shared<const TSettingsTable>(TSettingsTable{Parse(file)});
  const std::lock_guard<std::mutex> lock(mutex);
  cache[file.string()] = TEntry{st, table};
  return table;
}

// The first entry whose name matches, in the table's (sorted) order.
toml::table::iterator Find(toml::table &table, std::string_view name) {
  return std::find_if(table.begin(), table.end(),
                      [&](const auto &entry) { return SameName(DecodeName(entry.first.str()), name); });
}

const toml::node *FindNode(const toml::table &table, std::string_view name) {
  for (const auto &[key, node] : table) {
    if (SameName(DecodeName(key.str()), name)) return &node;
  }
  return nullptr;
}

// The file is written here rather than by the library's formatter, which
// leaves some names bare that its own parser refuses (a quote, a tab) and
// drops a leading tab. Every name that is not plain A-Za-z0-9_- is quoted,
// every string is escaped, so whatever bytes a value or name holds, the file
// reads back to the same table.
bool IsBareName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

// A literal string holds no quote and no control character but the tab.
bool FitsLiteral(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return c == '\'' || (b < 0x20 && c != '\t') || b == 0x7F;
  });
}

// text is UTF-8 (names are encoded, other strings are byte arrays).
void AppendString(std::string &out, std::string_view text) {
  if (FitsLiteral(text)) {
    out += '\'';
    out += text;
    out += '\'';
    return;
  }
  out += '"';
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (b < 0x20 || b == 0x7F) {
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 0x0F];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void AppendName(std::string &out, std::string_view name) {
  if (IsBareName(name)) {
    out += name;
  } else {
    AppendString(out, name);
  }
}

void AppendNode(std::string &out, const toml::node &node) {
  if (const auto *s = node.as_string()) {
    AppendString(out, s->get());
  } else if (const auto *n = node.as_integer()) {
    out += std::to_string(n->get());
  } else if (const auto *b = node.as_boolean()) {
    out += b->get() ? "true" : "false";
  } else if (const auto *a = node.as_array()) {
    out += "[ ";
    bool first = true;
    for (const toml::node &item : *a) {
      if (!first) out += ", ";
      first = false;
      AppendNode(out, item);
    }
    out += a->empty() ? "]" : " ]";
  } else if (const auto *t = node.as_table()) {
    // Sections from hand editing come back as inline tables.
    out += "{ ";
    bool first = true;
    for (const auto &[k, v] : *t) {
      if (!first) out += ", ";
      first = false;
      AppendName(out, k.str());
      out += " = ";
      AppendNode(out, v);
    }
    out += t->empty() ? "}" : " }";
  } else {
    // Floats, dates and times: the library's own spelling reads back.
    std::ostringstream text;
    node.visit([&](const auto &value) { text << value; });
    out += text.str();
  }
}

std::string Serialize(const toml::table &table) {
  std::string out;
  for (const auto &[name, node] : table) {
    AppendName(out, name.str());
    out += " = ";
    AppendNode(out, node);
    out += '\n';
  }
  return out;
}

void WriteAll(int fd, std::string_view data, const fs::path &file) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ESettingsError("Cannot write settings file " + file.string() + ": " + ErrnoText(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Replaces the file through a temporary twin and a rename, so a reader sees
// either the old or the new contents, never half of them.
void ReplaceFile(const fs::path &file, std::string_view data) {
  std::string tmpl = file.string() + ".XXXXXX";
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    throw ESettingsError("Cannot write settings file " + file.string() + ": " + ErrnoText(errno));
  }
  try {
    WriteAll(fd, data, file);
    if (::fsync(fd) != 0) {
      throw ESettingsError("Cannot write settings file " + file.string() + ": " +
                           ErrnoText(errno));
    }
  } catch (...) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    throw;
  }
  if (::close(fd) != 0 || ::rename(tmpl.c_str(), file.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmpl.c_str());
    throw ESettingsError("Cannot write settings file " + file.string() + ": " + ErrnoText(err));
  }
}

// Holds an exclusive lock on <file>.lock for the lifetime of the object. The
// kernel drops it if the process dies, so no stale lock survives a crash.
class TFileLock {
 public:
  explicit TFileLock(const fs::path &file) {
    const fs::path lock = file.string() + ".lock";
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      throw ESettingsError("Cannot lock settings file " + file.string() + ": " +
                           ErrnoText(errno));
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        const int err = errno;
        ::close(fd_);
        throw ESettingsError("Cannot lock settings file " + file.string() + ": " +
                             ErrnoText(err));
      }
    }
  }
  TFileLock(const TFileLock &) = delete;
  TFileLock &operator=(const TFileLock &) = delete;
  ~TFileLock() { ::close(fd_); }

 private:
  int fd_ = -1;
};

// The settings hold the server password: the folder we make is ours alone.
void CreateFolder(const fs::path &folder) {
  std::error_code ec;
  const bool made = fs::create_directories(folder, ec);
  if (!ec && made) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) {
    throw ESettingsError("Cannot create settings folder " + folder.string() + ": " + ec.message());
  }
}

// Re-reads the file under the lock and applies one change to what is there
// now, so values written by another process meanwhile are kept. The change
// returns false when it left the table as it was.
template <typename Change>
bool Update(const fs::path &file, Change change) {
  CreateFolder(file.parent_path());
  TFileLock lock(file);
  toml::table table = Parse(file);
  if (!change(table)) return false;
  ReplaceFile(file, Serialize(table));
  return true;
}

// Sets a value, keeping the spelling already in the file; other entries that
// differ from it only in case go, so the name means one value again.
template <typename Value>
void AssignIn(toml::table &table, std::string_view name, Value &&value) {
  auto it = Find(table, name);
  const std::string stored = it != table.end() ? std::string(it->first.str()) : EncodeName(name);
  for (auto other = table.begin(); other != table.end();) {
    if (other->first.str() != stored && SameName(DecodeName(other->first.str()), name)) {
      other = table.erase(other);
    } else {
      ++other;
    }
  }
  table.insert_or_assign(stored, std::forward<Value>(value));
}

// TOML strings are UTF-8; other bytes are kept as an array of 0..255.
void AssignText(toml::table &table, std::string_view name, std::string_view value) {
  if (IsUtf8(value)) {
    AssignIn(table, name, std::string(value));
    return;
  }
  toml::array bytes;
  for (const char c : value) bytes.push_back(static_cast<std::int64_t>(static_cast<unsigned char>(c)));
  AssignIn(table, name, std::move(bytes));
}

// Removes every spelling of the name; false when there was none.
bool DeleteIn(toml::table &table, std::string_view name) {
  bool found = false;
  for (auto it = table.begin(); it != table.end();) {
    if (SameName(DecodeName(it->first.str()), name)) {
      it = table.erase(it);
      found = true;
    } else {
      ++it;
    }
  }
  return found;
}

std::string Quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

// Bytes of a string that is not UTF-8, kept as an array of 0..255.
std::optional<std::string> BytesOf(const toml::array &array) {
  std::string out;
  for (const toml::node &item : array) {
    const auto *n = item.as_integer();
    if (n == nullptr || n->get() < 0 || n->get() > 255) return std::nullopt;
    out += static_cast<char>(static_cast<unsigned char>(n->get()));
  }
  return out;
}

bool ValidKeyName(std::string_view key) {
  return !key.empty() && key.find('/') == std::string_view::npos &&
         key.find('\0') == std::string_view::npos;
}

fs::path HomeFolder() {
  if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  return QFile::encodeName(QDir::homePath()).toStdString();
}

}  // namespace

// --- TSettingsKey ---

TSettingsKey::TSettingsKey(fs::path file, std::string name)
    : file_(std::move(file)), name_(std::move(name)) {}

std::shared_ptr<const TSettingsTable> TSettingsKey::Table() const {
  if (watch_ && watch_->Fresh()) return watch_->Table(file_);
  return Current(file_);
}

void TSettingsKey::Written() const {
  if (!watch_) return;
  ++watch_->version;
  watch_->Look(true);  // our own events, so they do not move it again later
}

bool TSettingsKey::ValueExists(std::string_view name) const {
  return FindNode(Table()->table, name) != nullptr;
}

std::string TSettingsKey::ReadString(std::string_view name) const {
  const auto snapshot = Table();
  const toml::table &table = snapshot->table;
  const toml::node *node = FindNode(table, name);
  if (node == nullptr) return {};
  if (const auto *s = node->as_string()) return s->get();
  if (const auto *a = node->as_array()) {
    if (std::optional<std::string> bytes = BytesOf(*a)) return *bytes;
  }
  throw ESettingsError("Value " + Quoted(name) + " of key " + name_ + " is not a string");
}

std::int32_t TSettingsKey::ReadInteger(std::string_view name) const {
  const auto snapshot = Table();
  const toml::table &table = snapshot->table;
  const toml::node *node = FindNode(table, name);
  if (node == nullptr) {
    throw ESettingsError("Value " + Quoted(name) + " of key " + name_ + " is missing");
  }
  if (const auto *b = node->as_boolean()) return b->get() ? 1 : 0;
  if (const auto *n = node->as_integer()) {
    if (n->get() >= std::numeric_limits<std::int32_t>::min() &&
        n->get() <= std::numeric_limits<std::int32_t>::max()) {
      return static_cast<std::int32_t>(n->get());
    }
  }
  throw ESettingsError("Value " + Quoted(name) + " of key " + name_ + " is not an integer");
}

bool TSettingsKey::ReadBool(std::string_view name) const {
  const auto snapshot = Table();
  const toml::table &table = snapshot->table;
  const toml::node *node = FindNode(table, name);
  if (node == nullptr) {
    throw ESettingsError("Value " + Quoted(name) + " of key " + name_ + " is missing");
  }
  if (const auto *b = node->as_boolean()) return b->get();
  if (const auto *n = node->as_integer(); n != nullptr && (n->get() == 0 || n->get() == 1)) {
    return n->get() == 1;
  }
  throw ESettingsError("Value " + Quoted(name) + " of key " + name_ + " is not a boolean");
}

void TSettingsKey::WriteString(std::string_view name, std::string_view value) {
  Apply(TSettingsBatch().WriteString(name, value));
}

void TSettingsKey::WriteInteger(std::string_view name, std::int32_t value) {
  Apply(TSettingsBatch().WriteInteger(name, value));
}

void TSettingsKey::WriteBool(std::string_view name, bool value) {
  Apply(TSettingsBatch().WriteBool(name, value));
}

bool TSettingsKey::DeleteValue(std::string_view name) {
  // A key removed meanwhile has nothing to delete; do not bring it back.
  std::error_code ec;
  if (!fs::exists(file_, ec)) return false;
  const bool deleted = Update(file_, [&](toml::table &table) { return DeleteIn(table, name); });
  Written();
  return deleted;
}

void TSettingsKey::Apply(const TSettingsBatch &batch) {
  if (batch.Empty()) return;
  Update(file_, [&](toml::table &table) {
    for (const TSettingsBatch::TChange &c : batch.changes_) {
      if (c.fill && FindNode(table, c.guard.empty() ? c.name : c.guard) != nullptr) continue;
      switch (c.kind) {
        case TSettingsBatch::TKind::String: AssignText(table, c.name, c.text); break;
        case TSettingsBatch::TKind::Integer: AssignIn(table, c.name, static_cast<std::int64_t>(c.number)); break;
        case TSettingsBatch::TKind::Bool: AssignIn(table, c.name, c.number != 0); break;
        case TSettingsBatch::TKind::Delete: DeleteIn(table, c.name); break;
      }
    }
    return true;
  });
  Written();
}

// --- TSettingsBatch ---

TSettingsBatch &TSettingsBatch::Fill(TChange change, std::string_view guard) {
  change.fill = true;
  change.guard = std::string(guard);
  changes_.push_back(std::move(change));
  return *this;
}

TSettingsBatch &TSettingsBatch::FillString(std::string_view name, std::string_view value,
                                           std::string_view guard) {
  return Fill({TKind::String, std::string(name), std::string(value)}, guard);
}

TSettingsBatch &TSettingsBatch::FillInteger(std::string_view name, std::int32_t value,
                                            std::string_view guard) {
  return Fill({TKind::Integer, std::string(name), {}, value}, guard);
}

TSettingsBatch &TSettingsBatch::FillBool(std::string_view name, bool value, std::string_view guard) {
  return Fill({TKind::Bool, std::string(name), {}, value ? 1 : 0}, guard);
}

TSettingsBatch &TSettingsBatch::WriteString(std::string_view name, std::string_view value) {
  changes_.push_back({TKind::String, std::string(name), std::string(value)});
  return *this;
}

TSettingsBatch &TSettingsBatch::WriteInteger(std::string_view name, std::int32_t value) {
  changes_.push_back({TKind::Integer, std::string(name), {}, value});
  return *this;
}

TSettingsBatch &TSettingsBatch::WriteBool(std::string_view name, bool value) {
  changes_.push_back({TKind::Bool, std::string(name), {}, value ? 1 : 0});
  return *this;
}

TSettingsBatch &TSettingsBatch::DeleteValue(std::string_view name) {
  changes_.push_back({TKind::Delete, std::string(name), {}});
  return *this;
}

std::vector<std::string> TSettingsKey::ValueNames() const {
  std::vector<std::string> names;
  for (const auto &entry : Table()->table) names.push_back(DecodeName(entry.first.str()));
  return names;
}

std::vector<TSettingsKey::TStoredValue> TSettingsKey::Values() const {
  const auto snapshot = Table();
  std::vector<TStoredValue> values;
  values.reserve(snapshot->table.size());
  for (const auto &[name, node] : snapshot->table) {
    TStoredValue v{DecodeName(name.str()), std::nullopt, std::nullopt, std::nullopt};
    if (const auto *s = node.as_string()) {
      v.text = s->get();
    } else if (const auto *a = node.as_array()) {
      v.text = BytesOf(*a);
    } else if (const auto *n = node.as_integer()) {
      v.integer = n->get();
    } else if (const auto *b = node.as_boolean()) {
      v.boolean = b->get();
    }
    values.push_back(std::move(v));
  }
  return values;
}

// --- TSettingsStore ---

TSettingsStore::TSettingsStore(fs::path root) : root_(std::move(root)) {}

fs::path TSettingsStore::DefaultRoot() {
  // Relative values are to be ignored, as the XDG rules say.
  if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') return xdg;
  return HomeFolder() / ".config";
}

namespace {

// The file of a key, found without regard to the case of a-z so the spelling
// it was created with is kept; nothing when there is none.
std::optional<fs::path> FindKeyFile(const fs::path &folder, std::string_view key) {
  std::error_code ec;
  const fs::path exact = folder / (std::string(key) + std::string(kFileSuffix));
  if (fs::is_regular_file(exact, ec)) return exact;
  std::optional<fs::path> found;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    if (file.size() != key.size() + kFileSuffix.size() || !file.ends_with(kFileSuffix)) continue;
    if (!SameName(std::string_view(file).substr(0, key.size()), key)) continue;
    if (!it->is_regular_file(ec)) continue;
    // Several spellings only come from hand work; take the same one each time.
    if (!found || it->path() < *found) found = it->path();
  }
  return found;
}

}  // namespace

std::optional<fs::path> TSettingsStore::KeyFile(std::string_view key) const {
  if (!watch_ || !watch_->Fresh()) return FindKeyFile(root_ / "Kiv", key);
  auto it = watch_->keys.find(key);
  if (it == watch_->keys.end()) it = watch_->keys.emplace(std::string(key), TSettingsWatch::TKey{}).first;
  if (it->second.version != watch_->version) {
    it->second.file = FindKeyFile(watch_->folder, key);
    it->second.version = watch_->version;
  }
  return it->second.file;
}

bool TSettingsStore::KeyExists(std::string_view key) const {
  return ValidKeyName(key) && KeyFile(key).has_value();
}

std::optional<TSettingsKey> TSettingsStore::OpenKey(std::string_view key, bool create) const {
  if (!ValidKeyName(key)) {
    throw ESettingsError("Invalid settings key name " + Quoted(key));
  }
  const fs::path folder = root_ / "Kiv";
  std::optional<fs::path> file = KeyFile(key);
  if (!file) {
    if (!create) return std::nullopt;
    CreateFolder(folder);
    file = folder / (std::string(key) + std::string(kFileSuffix));
    // O_EXCL: when another process created it first, its contents stay.
    const int fd = ::open(file->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
    } else if (errno != EEXIST) {
      throw ESettingsError("Cannot create settings file " + file->string() + ": " +
                           ErrnoText(errno));
    }
    if (watch_) {
      ++watch_->version;
      watch_->Look(true);
    }
  }
  TSettingsKey opened(*file, std::string(key));
  opened.watch_ = watch_;
  opened.Table();  // a broken file is reported when the key is opened
  return opened;
}

// --- the change watch ---

namespace {

// What any writer does to a key file: a rename into place, a write in place,
// a new or removed file, or the folder itself going.
constexpr std::uint32_t kFolderEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                        IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                        IN_ONLYDIR;
constexpr std::uint32_t kRootEvents = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;
// Names kept for a caller's folder before they count as lost.
constexpr std::size_t kMostNames = 256;

}  // namespace

bool TSettingsWatch::Arm() {
  if (folderWd < 0) folderWd = ::inotify_add_watch(fd, folder.c_str(), kFolderEvents);
  if (folderWd >= 0) {
    if (rootWd >= 0) ::inotify_rm_watch(fd, rootWd);
    rootWd = -1;
    return true;
  }
  if (rootWd < 0) {
    rootWd = ::inotify_add_watch(fd, root.c_str(), kRootEvents);
    // Kiv/ may have come between the two.
    if (rootWd >= 0 && (folderWd = ::inotify_add_watch(fd, folder.c_str(), kFolderEvents)) >= 0) {
      ::inotify_rm_watch(fd, rootWd);
      rootWd = -1;
    }
  }
  return folderWd >= 0 || rootWd >= 0;
}

void TSettingsWatch::Look(bool force) {
  bool rearm = folderWd < 0 && rootWd < 0;
  if (signalled && !force && !rearm && ::pthread_equal(::pthread_self(), owner)) {
    const unsigned now = gWatchSignals.load(std::memory_order_relaxed);
    if (now == seen) return;
  }
  // Taken before the read: an event after it signals again.
  if (signalled) seen = gWatchSignals.load(std::memory_order_relaxed);
  alignas(inotify_event) char buffer[4096];
  bool moved = false;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(n);) {
      const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
      at += sizeof(inotify_event) + event->len;
      if (event->mask & IN_Q_OVERFLOW) {
        for (TAlso &other : also) other.lost = true;
        moved = true;
        continue;
      }
      // Another caller's folder: its names wait for it, and the keys'
      // snapshots stay good.
      const auto other = std::find_if(
          also.begin(), also.end(), [&](const TAlso &a) { return a.wd >= 0 && a.wd == event->wd; });
      if (other != also.end()) {
        if (event->mask & IN_IGNORED) {
          other->wd = -1;
          other->lost = true;
        } else if (event->len > 0 && !other->lost) {
          // A caller that never takes them must not grow this for ever.
          if (other->names.size() >= kMostNames) {
            other->names.clear();
            other->lost = true;
          } else {
            other->names.emplace_back(event->name);
          }
        }
        if (event->wd != folderWd && event->wd != rootWd) continue;
      }
      moved = true;
      if (event->wd == rootWd) rearm = true;
      if (event->wd == folderWd && (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
        if ((event->mask & IN_IGNORED) == 0) ::inotify_rm_watch(fd, folderWd);
        folderWd = -1;
        rearm = true;
      }
    }
    // A buffer with room left held every event there was.
    if (static_cast<std::size_t>(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer) break;
  }
  if (moved) ++version;
  if (rearm) {
    ++version;
    Arm();
  }
}

std::shared_ptr<const TSettingsTable> TSettingsWatch::Table(const fs::path &file) {
  auto it = files.find(file.native());
  if (it != files.end() && it->second.version == version) return it->second.table;
  auto table = std::make_shared<const TSettingsTable>(TSettingsTable{Parse(file)});
  files[file.native()] = TFile{version, table};
  return table;
}

void TSettingsStore::Watch() {
  if (watch_) return;
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return;  // out of watches: every read looks at the file
  auto watch = std::make_shared<TSettingsWatch>(root_, fd);
  if (!watch->Arm()) return;
  if (SignalOnEvents(fd)) {
    watch->signalled = true;
    watch->owner = ::pthread_self();
    // What came before the signals were on is read at the first look.
    watch->seen = gWatchSignals.load(std::memory_order_relaxed) - 1;
  }
  watch_ = std::move(watch);
}

std::uint64_t TSettingsStore::Version() const {
  return watch_ && watch_->Fresh() ? watch_->version : 0;
}

std::optional<TFolderWatch> TSettingsStore::WatchFolder(fs::path folder,
                                                        std::uint32_t events) const {
  if (!watch_) return std::nullopt;
  TSettingsWatch::TAlso also;
  also.folder = std::move(folder);
  also.events = events;
  watch_->also.push_back(std::move(also));
  return TFolderWatch(watch_, watch_->also.size() - 1);
}

bool TFolderWatch::Place() {
  TSettingsWatch::TAlso &folder = watch_->also[index_];
  if (folder.wd >= 0) return true;
  // IN_MASK_CREATE: a folder the store watches already keeps its own mask.
  folder.wd = ::inotify_add_watch(watch_->fd, folder.folder.c_str(),
                                  folder.events | IN_ONLYDIR | IN_MASK_CREATE);
  if (folder.wd < 0) return false;
  folder.lost = true;
  folder.names.clear();
  return true;
}

bool TFolderWatch::Placed() const { return watch_->also[index_].wd >= 0; }

void TFolderWatch::Take(bool look, const std::function<void(std::string_view)> &changed,
                        const std::function<void()> &lost) {
  if (look || watch_->holds == 0) watch_->Look(look);
  TSettingsWatch::TAlso &folder = watch_->also[index_];
  if (folder.lost) {
    folder.lost = false;
    folder.names.clear();
    lost();
    return;
  }
  // Swapped out first: a handler may look again.
  std::vector<std::string> names;
  names.swap(folder.names);
  for (const std::string &name : names) changed(name);
}

void TFolderWatch::Drop() {
  watch_->Look(true);
  watch_->also[index_].names.clear();
}

TSettingsStore::THold::THold(const TSettingsStore &store) : watch_(store.watch_.get()) {
  if (watch_ == nullptr) return;
  watch_->Look();
  ++watch_->holds;
}

TSettingsStore::THold::~THold() {
  if (watch_ != nullptr) --watch_->holds;
}

}  // namespace tumbler
