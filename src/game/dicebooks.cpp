/*
 * Keeps the dice books of every target in one folder. Each open book has a state file, named from
 * KeyOf(target) plus ".state", holding its target, seed in hex, open time, command count and book
 * file name. The book file itself is append-only JSON lines: an open line with the SHA-256
 * commitment of the seed, one line per command with its dice and replies, and a close line that
 * reveals the seed. Loading, closing, finding and listing run under a flock on the folder's .lock
 * file, and each open book file holds its own exclusive flock. Loaded books are cached in held_,
 * and inotify events drop cache entries other processes change; Settle then repairs books closed
 * meanwhile. A TBookCommand holds its book on its first Draw, numbers the command one past the
 * count, and Finish appends the command's line with one write.
 */
#include "game/dicebooks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "game/jsonline.h"
#include "irc/random.h"
#include "irc/sha256.h"
#include "platform/eventlog.h"

namespace tumbler {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

namespace {

// A state file whose seed does not decode to exactly this many bytes is refused as damaged.
constexpr std::size_t kSeedBytes = 32;
// KeyOf shortens longer keys to 60 bytes, a '~' and 16 hex digits, which is 77 bytes. That leaves
// room for the suffixes of the state and book file names within one 255-byte file name.
constexpr std::size_t kLongestKey = 100;
constexpr const char *kStateSuffix = ".state";

// Gives messages such as "Cannot write dice book file F: reason".
[[noreturn]] void Fail(const std::string &what, const fs::path &file, int err) {
  throw std::runtime_error("Cannot " + what + " dice book file " + file.string() + ": " +
                           std::strerror(err));
}

// Writes all of data: 0, or the errno that stopped it, with the bytes
// written so far in wrote.
int WriteFully(int fd, std::string_view data, std::size_t &wrote) {
  // A write cut short by a signal is retried, and a partial write goes on from where it stopped.
  // wrote lets the caller undo a partial line.
  wrote = 0;
  while (wrote < data.size()) {
    const ssize_t n = ::write(fd, data.data() + wrote, data.size() - wrote);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    wrote += static_cast<std::size_t>(n);
  }
  return 0;
}

// Writes all of data. Throws on failure.
void WriteAll(int fd, std::string_view data, const fs::path &file) {
  std::size_t wrote = 0;
  if (const int err = WriteFully(fd, data, wrote); err != 0) Fail("write", file, err);
}

void SyncFile(int fd, const fs::path &file) {
  if (::fsync(fd) != 0) Fail("write", file, errno);
}

// The UTC time in book file names; for example, 0 gives "19700101-000000".
std::string FileStamp(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &tm);
  return buffer;
}

// What a book file holds, read whole (only when a book is loaded, closed
// or counted, never per command).
struct TScan {
  std::vector<std::string> lines;
  std::optional<std::size_t> close;  // index of the closing line
  std::uint64_t last = 0;            // the highest command number
  std::array<std::uint64_t, 6> d6{};
  std::uint64_t size = 0;
  bool endsInLine = false;  // no newline after the last byte
};

// A missing or unreadable file gives an empty scan. Every non-empty line is kept in order,
// including lines that do not parse as JSON. Command numbers count only when positive. A die
// counts toward d6 only in the form [6,face] with a face from 1 to 6, the same rule Write uses.
TScan ScanBook(const fs::path &file) {
  TScan scan;
  std::ifstream in(file, std::ios::binary);
  if (!in) return scan;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  scan.size = text.size();
  // A last byte that is not a newline marks a line cut short. Write and Close then start with a
  // newline so their line does not join it.
  scan.endsInLine = !text.empty() && text.back() != '\n';
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    if (const auto json = ReadJson(line)) {
      if (json->StringField("book") == "close") {
        // Only the first closing line is remembered.
        if (!scan.close) scan.close = scan.lines.size();
      } else if (const auto n = json->NumberField("n"); n && *n > 0) {
        scan.last = std::max(scan.last, static_cast<std::uint64_t>(*n));
        if (const TJson *dice = json->Field("dice")) {
          for (const TJson &die : dice->items) {
            if (die.items.size() != 2 || die.items[0].number != 6) continue;
            const std::int64_t face = die.items[1].number;
            if (face >= 1 && face <= 6) ++scan.d6[static_cast<std::size_t>(face - 1)];
          }
        }
      }
    }
    scan.lines.push_back(std::move(line));
  }
  return scan;
}

// A reveal from another process that met a command line on its way: the
// line landed after the closing line, or the closing line counts one
// command short. The command was drawn before the seed could be read from
// anywhere but this file, so it belongs to the book: the closing line goes
// last again, with the right count.
void MendClosed(const fs::path &file, TScan &scan) {
  // Example: the closing line says 7 commands but a line with n 8 follows it. The file is written
  // again without that closing line, and a new one with commands 8 is added at the end. The seed,
  // target and time are copied from the old closing line. A closing line that does not parse is
  // left alone.
  const std::size_t at = *scan.close;
  const auto close = ReadJson(scan.lines[at]);
  if (!close) return;
  const std::int64_t counted = close->NumberField("commands").value_or(0);
  if (at + 1 == scan.lines.size() && counted >= static_cast<std::int64_t>(scan.last)) return;
  std::string text;
  for (std::size_t i = 0; i < scan.lines.size(); ++i)
    if (i != at) text += scan.lines[i] + "\n";
  text += TJsonLine()
              .Add("book", TJson::Str("close"))
              .Add("target", TJson::Str(close->StringField("target").value_or("")))
              .Add("commands", TJson::Num(std::max(counted, static_cast<std::int64_t>(scan.last))))
              .Add("seed", TJson::Str(close->StringField("seed").value_or("")))
              .Add("time", TJson::Str(close->StringField("time").value_or("")))
              .Text() +
          "\n";
  // The new text goes to the file name plus ".new", is synced, and then renamed over the book. The
  // book is therefore replaced in one step, and a failure before the rename leaves the old file in
  // place.
  const fs::path temporary = fs::path(file).concat(".new");
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) Fail("write", temporary, errno);
  try {
    WriteAll(fd, text, temporary);
    SyncFile(fd, temporary);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  if (::rename(temporary.c_str(), file.c_str()) != 0) Fail("write", file, errno);
}

// Room for a command's line, newlines around it included, whatever its
// texts need escaping: the fixed text and the numbers fit in kLineRoom.
constexpr std::size_t kLineRoom = 160;
// One die at most: the separating comma, the brackets, the comma between the numbers, and two
// numbers of kJsonNumberRoom each.
constexpr std::size_t kDieRoom = 2 * kJsonNumberRoom + 4;  // ,[6,3]

// An upper bound for the head of a command's line. WriteEntryHead and Put write without checking
// bounds, so this total must cover the longest escaped form of every text. Any excess is cut off
// once the line is written.
std::size_t HeadRoom(std::string_view time, std::string_view nick, const std::string *account,
                     std::string_view text, std::size_t dice) {
  return kLineRoom + time.size() + JsonStringRoom(nick.size()) +
         (account != nullptr ? JsonStringRoom(account->size()) : 0) + JsonStringRoom(text.size()) +
         dice * kDieRoom;
}

// The escaped reply plus the comma that may come before it.
std::size_t ReplyRoom(std::string_view reply) { return JsonStringRoom(reply.size()) + 1; }

// Writes no terminator and checks no bounds; the caller has made the room.
char *Put(char *out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// A command's line up to its replies, written at out (room made):
//   {"n":1,"time":"…","nick":"…","account":null,"text":"…","dice":[[6,3],[6,5]],"replies":[
// The replies, then "]}", finish it.
char *WriteEntryHead(char *out, std::uint64_t n, std::string_view time, std::string_view nick,
                     const std::string *account, std::string_view text,
                     const std::vector<TDie> &dice) {
  out = Put(out, "{\"n\":"sv);
  out = WriteJsonNumber(out, static_cast<std::int64_t>(n));
  // The time is ours, digits and the like: nothing in it to escape.
  out = Put(out, ",\"time\":\""sv);
  out = Put(out, time);
  out = Put(out, "\",\"nick\":"sv);
  out = WriteJsonString(out, nick);
  out = Put(out, ",\"account\":"sv);
  // A user without an account is written as JSON null rather than an empty string.
  out = account != nullptr ? WriteJsonString(out, *account) : Put(out, "null"sv);
  out = Put(out, ",\"text\":"sv);
  out = WriteJsonString(out, text);
  out = Put(out, ",\"dice\":["sv);
  for (std::size_t i = 0; i < dice.size(); ++i) {
    if (i > 0) *out++ = ',';
    *out++ = '[';
    out = WriteJsonNumber(out, dice[i].sides);
    *out++ = ',';
    out = WriteJsonNumber(out, dice[i].face);
    *out++ = ']';
  }
  return Put(out, "],\"replies\":["sv);
}

// Every reply but the first is preceded by a comma.
char *WriteReply(char *out, std::string_view reply, bool first) {
  if (!first) *out++ = ',';
  return WriteJsonString(out, reply);
}

// "2026-12-13 11:02:22 UTC" into buffer; its length. *calendar tells
// whether the calendar could place the time (far beyond it, the text is fixed).
std::size_t FormatUtc(char (&buffer)[40], std::int64_t seconds, bool *calendar = nullptr) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  const bool placed = ::gmtime_r(&t, &tm) != nullptr;
  if (calendar != nullptr) *calendar = placed;
  return std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S UTC", &tm);
}

}  // namespace

std::string UtcTime(std::int64_t seconds) {
  char buffer[40];
  return std::string(buffer, FormatUtc(buffer, seconds));
}

// The hex SHA-256 of the seed. It goes out in the open line and notice while the seed stays
// secret, and the seed in the closing line lets anyone check it against the commitment.
std::string TBookState::Commitment() const { return HexOf(Sha256(seed)); }

// Builds a command's line, without newlines around it, in a string sized by the room bound and
// then cut to what was written.
std::string BookEntryLine(const TBookEntry &e) {
  const std::string time = UtcTime(e.time);
  const std::string *account = e.account ? &*e.account : nullptr;
  std::size_t room = HeadRoom(time, e.nick, account, e.text, e.dice.size());
  for (const std::string &reply : e.replies) room += ReplyRoom(reply);
  std::string line(room, '\0');
  char *out = WriteEntryHead(line.data(), e.n, time, e.nick, account, e.text, e.dice);
  for (std::size_t i = 0; i < e.replies.size(); ++i) out = WriteReply(out, e.replies[i], i == 0);
  out = Put(out, "]}"sv);
  line.resize(static_cast<std::size_t>(out - line.data()));
  return line;
}

// The two callbacks let a shared watch report into this object. Without a seed source, seeds come
// from the system's secure random source.
TDiceBooks::TDiceBooks(fs::path folder, TNow now, TSeedSource seeds)
    : folder_(std::move(folder)),
      now_(std::move(now)),
      seeds_(std::move(seeds)),
      fileChanged_([this](std::string_view name) { FileChanged(name); }),
      folderChanged_([this] { FolderChanged(); }) {
  // The system's secure random source is used when the caller gives none.
  if (!seeds_) seeds_ = &TSecureRandom::SystemSource;
}

TDiceBooks::~TDiceBooks() {
  // Clearing held_ destroys each THeld, which closes its book file and so releases that file's
  // flock.
  held_.clear();
  if (watch_ >= 0) ::close(watch_);
}

// The moved-from object's descriptor becomes -1, so only one object closes the file.
TDiceBooks::THeld::THeld(THeld &&other) noexcept
    : book(std::move(other.book)),
      fd(std::exchange(other.fd, -1)),
      size(other.size),
      d6(other.d6),
      newline(other.newline),
      key(std::move(other.key)),
      serial(other.serial) {}

TDiceBooks::THeld &TDiceBooks::THeld::operator=(THeld &&other) noexcept {
  if (this != &other) {
    // The descriptor this object held is closed before it takes the other's.
    if (fd >= 0) ::close(fd);
    book = std::move(other.book);
    fd = std::exchange(other.fd, -1);
    size = other.size;
    d6 = other.d6;
    newline = other.newline;
    key = std::move(other.key);
    serial = other.serial;
  }
  return *this;
}

TDiceBooks::THeld::~THeld() {
  if (fd >= 0) ::close(fd);
}

fs::path TDiceBooks::DefaultFolder() { return TEventLog::DefaultDir().parent_path() / "books"; }

std::int64_t TDiceBooks::SystemNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Lowers ASCII letters and turns '/', '\\', control bytes and DEL into '_', so the key is a single
// file name component. For example, "#Games/X" gives "#games_x". Targets that differ only in ASCII
// case share one key and so one book.
std::string TDiceBooks::KeyOf(std::string_view target) {
  std::string key;
  for (char c : target) {
    const auto b = static_cast<unsigned char>(c);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '/' || c == '\\' || b < 0x20 || b == 0x7F) c = '_';
    key.push_back(c);
  }
  // A file name has room for 255 bytes; a longer target keeps its start
  // and a digest of the whole.
  if (key.size() > kLongestKey) key = key.substr(0, 60) + "~" + HexOf(Sha256(key)).substr(0, 16);
  return key;
}

// The folder mode is reset to 0700 on every call, whatever the folder's mode was; the result of
// chmod is not checked.
void TDiceBooks::MakeFolder() const {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) Fail("create the folder of the", folder_, ec.value());
  // The seeds are secrets until their books are revealed.
  ::chmod(folder_.c_str(), 0700);
}

// Waits, retrying after signals, until this process has the folder's lock. The lock is held until
// the object is destroyed, which serializes Load, Close, Find and List across processes.
TDiceBooks::TLock::TLock(const fs::path &folder) {
  const fs::path file = folder / ".lock";
  // Read-only: closing it leaves no event on the folder's watch.
  fd_ = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) Fail("open the lock of the", file, errno);
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd_);
    Fail("lock the", file, err);
  }
}

TDiceBooks::TLock::~TLock() { ::close(fd_); }

// Sync then returns at once, and Hold makes no watch of its own.
void TDiceBooks::WatchFromCaller() {
  callerWatches_ = true;
  if (watch_ >= 0) ::close(watch_);
  watch_ = -1;
}

void TDiceBooks::WatchWith(const TSettingsStore &settings) {
  shared_ = settings.WatchFolder(folder_, kWatchEvents);
}

// True when the shared watch is on the folder. A folder that does not exist yet is created for a
// second try. Once the shared watch is placed, any own inotify watch is closed.
bool TDiceBooks::SharedWatch() {
  if (!shared_) return false;
  if (!shared_->Place()) {
    MakeFolder();
    if (!shared_->Place()) return false;
  }
  if (watch_ >= 0) {
    // The shared watch reports a lost count when placed: nothing the own
    // one had left unread is missed.
    ::close(watch_);
    watch_ = -1;
  }
  return true;
}

// A change to "<key>.state" drops the held book of that key. Any other name drops the held book
// whose file it is. Dropped files wait in dropped_ for Settle, and the rise of changes_ tells Hold
// and Still that cached pointers may be stale.
void TDiceBooks::FileChanged(std::string_view name) {
  if (name.ends_with(kStateSuffix)) {
    const auto found =
        held_.find(std::string(name.substr(0, name.size() - std::strlen(kStateSuffix))));
    if (found != held_.end()) {
      dropped_.push_back(found->second.book.file);
      held_.erase(found);
      ++changes_;
    }
    return;
  }
  const auto erased = std::erase_if(held_, [&](const auto &entry) {
    if (entry.second.book.file != name) return false;
    dropped_.push_back(entry.second.book.file);
    return true;
  });
  if (erased > 0) ++changes_;
}

// Drops every held book, used whenever events may have been lost.
void TDiceBooks::FolderChanged() {
  for (const auto &[key, held] : held_) dropped_.push_back(held.book.file);
  held_.clear();
  ++changes_;
}

void TDiceBooks::Settle() {
  // Under the lock: what another process did before it must be seen now,
  // or the drop of our own changes would take it too.
  Sync(true);
  // A moved-from vector is only valid, not known to be empty, hence the clear.
  auto dropped = std::move(dropped_);
  dropped_.clear();
  for (const std::string &name : dropped) {
    const bool still = std::any_of(held_.begin(), held_.end(),
                                   [&](const auto &e) { return e.second.book.file == name; });
    if (still) continue;
    // A book dropped and not held again may have been closed by another process while a command
    // line was being added. MendClosed puts its closing line last again.
    TScan scan = ScanBook(folder_ / name);
    if (scan.close) MendClosed(folder_ / name, scan);
  }
}

// Takes pending changes in one of four ways. When the caller watches, it does nothing. A shared
// watch hands its events to FileChanged and FolderChanged. With no watch at all, everything is
// dropped on each call. With an own inotify watch, it reads until the nonblocking descriptor
// reports EAGAIN.
void TDiceBooks::Sync(bool look) {
  if (callerWatches_) return;
  if (shared_ && watch_ < 0) {
    shared_->Take(look, fileChanged_, folderChanged_);
    // Not on the folder (yet, or since it went): nothing held may be trusted.
    if (!shared_->Placed()) FolderChanged();
    return;
  }
  if (watch_ < 0) {
    // No watch (none could be made): nothing held may be trusted.
    FolderChanged();
    return;
  }
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(watch_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return;  // the usual answer: nothing changed
    // End of file or any other read error: what changed is unknown, so everything is dropped.
    if (got <= 0) return FolderChanged();
    // Events have variable length: the header plus len bytes of name.
    for (ssize_t at = 0; at < got;) {
      const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // The kernel lost events, so nothing held can be trusted. The loop then goes on with the
      // rest of the buffer.
      if (event->mask & IN_Q_OVERFLOW) {
        FolderChanged();
      } else if (event->mask & IN_IGNORED) {
        // The folder itself went: watch it again when it is back.
        ::close(watch_);
        watch_ = -1;
        FolderChanged();
        return;
      } else if (event->len > 0) {
        FileChanged(event->name);
      }
    }
  }
}

// Called under the folder lock after this process's own writes, once Settle has taken the earlier
// events. The events still pending are taken as its own and thrown away, so its own writes do not
// drop its books. A lost or removed watch still drops everything.
void TDiceBooks::DropOwnEvents() {
  if (shared_ && watch_ < 0 && !callerWatches_) {
    shared_->Drop();
    return;
  }
  if (watch_ < 0) return;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(watch_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED)) {
        ::close(watch_);
        watch_ = -1;
        FolderChanged();
        return;
      }
    }
  }
}

// Must run under the folder lock. A missing state file gives nothing. A state with a bad seed, a
// negative or missing open time or count, an empty target, or a file name that is empty or holds
// '/' throws as damaged.
std::optional<TDiceBooks::THeld> TDiceBooks::ReadLocked(std::string_view target) const {
  const fs::path file = folder_ / (KeyOf(target) + kStateSuffix);
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read dice book file " + file.string());
  std::string line;
  std::getline(in, line);
  const auto json = ReadJson(line);
  const auto field = [&](const char *name) {
    return json ? json->StringField(name).value_or("") : std::string();
  };
  const std::int64_t opened = json ? json->NumberField("opened").value_or(-1) : -1;
  const std::int64_t commands = json ? json->NumberField("commands").value_or(-1) : -1;
  const std::string name = field("file");
  THeld held;
  TBookState &book = held.book;
  book.target = field("target");
  if (!ParseHex(field("seed"), book.seed) || book.seed.size() != kSeedBytes || opened < 0 ||
      commands < 0 || name.empty() || name.find('/') != std::string::npos || book.target.empty())
    throw std::runtime_error("The dice book state " + file.string() + " is damaged");
  book.opened = opened;
  book.file = name;
  // Reading the whole book here also gives its size, its d6 counts and whether it ends mid-line,
  // for later Writes.
  TScan scan = ScanBook(PathOf(book));
  // A close cut short between its closing line and this file's removal:
  // finished here, so no die is drawn from a seed already written down.
  if (scan.close) {
    MendClosed(PathOf(book), scan);
    if (::unlink(file.c_str()) != 0) Fail("remove", file, errno);
    return std::nullopt;
  }
  // The state file has the count as the book opened; the book's last line
  // has every number given out since.
  book.commands = std::max(static_cast<std::uint64_t>(commands), scan.last);
  held.size = scan.size;
  held.d6 = scan.d6;
  held.newline = scan.endsInLine;
  return held;
}

// Written to "<key>.state.new", synced and renamed over the state file, so readers see the whole
// old state or the whole new one.
void TDiceBooks::Save(const TBookState &book) const {
  const fs::path file = folder_ / (KeyOf(book.target) + kStateSuffix);
  const fs::path temporary = folder_ / (KeyOf(book.target) + kStateSuffix + ".new");
  const std::string line =
      TJsonLine()
          .Add("target", TJson::Str(book.target))
          .Add("seed", TJson::Str(HexOf(book.seed)))
          .Add("opened", TJson::Num(book.opened))
          .Add("commands", TJson::Num(static_cast<std::int64_t>(book.commands)))
          .Add("file", TJson::Str(book.file))
          .Text() +
      "\n";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) Fail("write", temporary, errno);
  try {
    WriteAll(fd, line, temporary);
    SyncFile(fd, temporary);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) Fail("write", temporary, errno);
  if (::rename(temporary.c_str(), file.c_str()) != 0) Fail("write", file, errno);
}

// Returns a copy; later commands do not change it.
TBookState TDiceBooks::Open(const std::string &target, bool *opened) {
  return Hold(target, opened).book;
}

// The first call without any watch makes a nonblocking inotify watch on the folder. If that fails,
// watch_ stays -1 and Sync drops everything on each call, so each Hold then reloads under the
// lock.
TDiceBooks::THeld &TDiceBooks::Hold(std::string_view target, bool *opened) {
  if (opened != nullptr) *opened = false;
  if (!callerWatches_ && !SharedWatch() && watch_ < 0) {
    MakeFolder();
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0 && ::inotify_add_watch(fd, folder_.c_str(), kWatchEvents) >= 0) {
      watch_ = fd;
    } else if (fd >= 0) {
      ::close(fd);
    }
  }
  Sync();
  // changes_ rises whenever held_ gains or loses an entry. An unchanged count with nothing dropped
  // and the same target means last_ still points at the entry it was taken from.
  if (last_ != nullptr && lastChanges_ == changes_ && dropped_.empty() && target == lastTarget_)
    return *last_;
  const std::string key = KeyOf(target);
  THeld *held = nullptr;
  // With drops pending, Load runs so that Settle can finish any book closed elsewhere.
  if (const auto found = held_.find(key); found != held_.end() && dropped_.empty()) {
    held = &found->second;
  } else {
    held = &Load(key, target, opened);
  }
  last_ = held;
  lastTarget_.assign(target);
  lastChanges_ = changes_;
  return *held;
}

// Another process may have loaded or closed the book since the last Sync. Hence the lock, the
// Settle and the second look in held_.
TDiceBooks::THeld &TDiceBooks::Load(const std::string &key, std::string_view target, bool *opened) {
  MakeFolder();
  const TLock lock(folder_);
  Settle();
  if (const auto again = held_.find(key); again != held_.end()) {
    DropOwnEvents();
    return again->second;
  }
  // No state file, or one whose book was closed, means a new book: a fresh seed and the file
  // "<key>-<UTC stamp>-<first 8 hex digits of the commitment>.jsonl".
  std::optional<THeld> held = ReadLocked(target);
  bool fresh = false;
  if (!held) {
    held.emplace();
    fresh = true;
    std::array<std::byte, kSeedBytes> bytes{};
    seeds_(bytes);
    TBookState &book = held->book;
    book.target = std::string(target);
    book.seed.assign(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    book.opened = Now();
    book.file =
        key + "-" + FileStamp(book.opened) + "-" + book.Commitment().substr(0, 8) + ".jsonl";
  }
  const fs::path file = PathOf(held->book);
  // Appends go to the end even if the file grew elsewhere. A new book's file is truncated, so a
  // stale file of that name cannot come before its open line.
  held->fd =
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (fresh ? O_TRUNC : 0), 0600);
  if (held->fd < 0) Fail("write", file, errno);
  // One writer per book: a second bot on the same folder is refused.
  if (::flock(held->fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      throw std::runtime_error("The dice book file " + file.string() +
                               " is in use by another process");
    Fail("lock the", file, errno);
  }
  if (fresh) {
    const std::string line = TJsonLine()
                                 .Add("book", TJson::Str("open"))
                                 .Add("target", TJson::Str(std::string(target)))
                                 .Add("commitment", TJson::Str(held->book.Commitment()))
                                 .Add("time", TJson::Str(UtcTime(held->book.opened)))
                                 .Text() +
                             "\n";
    WriteAll(held->fd, line, file);
    // Opening and closing are the only flushes: the commitment is out
    // once the notice goes.
    SyncFile(held->fd, file);
    held->size = line.size();
    // The state file is written only after the open line is synced.
    Save(held->book);
    if (opened != nullptr) *opened = true;
  }
  DropOwnEvents();
  // The key for this book's dice is made from the seed once per load and shared with the commands
  // that draw from it.
  held->key = std::make_shared<const THmacKey>(held->book.seed);
  // emplace does not replace an existing entry, so the old one is removed first.
  held_.erase(key);
  THeld &kept = held_.emplace(key, std::move(*held)).first->second;
  // The serial is the count at loading; Still compares it to tell this entry from a later reload
  // of the same key.
  kept.serial = ++changes_;
  return kept;
}

// A held book is answered from the cache without the lock. Otherwise the state file is read under
// the lock. No book is ever opened here, but a book found closed is finished and reported as none.
std::optional<TBookState> TDiceBooks::Find(const std::string &target) {
  Sync();
  if (const auto found = held_.find(KeyOf(target)); found != held_.end()) return found->second.book;
  MakeFolder();
  const TLock lock(folder_);
  Settle();
  const auto held = ReadLocked(target);
  DropOwnEvents();
  if (!held) return std::nullopt;
  return held->book;
}

std::optional<TBookState> TDiceBooks::Close(const std::string &target) {
  MakeFolder();
  const TLock lock(folder_);
  Settle();
  const std::string key = KeyOf(target);
  std::optional<THeld> held;
  // Moving the entry out means the book file closes, and its flock is released, when held goes out
  // of scope at return.
  if (auto found = held_.find(key); found != held_.end()) {
    held.emplace(std::move(found->second));
    held_.erase(found);
    ++changes_;
  } else {
    held = ReadLocked(target);
  }
  if (!held) return std::nullopt;
  const fs::path file = PathOf(held->book);
  if (held->fd < 0) {
    // A book this process did not hold is appended to without taking the book's flock.
    held->fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (held->fd < 0) Fail("write", file, errno);
  }
  const std::string line =
      std::string(held->newline ? "\n" : "") +
      TJsonLine()
          .Add("book", TJson::Str("close"))
          .Add("target", TJson::Str(held->book.target))
          .Add("commands", TJson::Num(static_cast<std::int64_t>(held->book.commands)))
          .Add("seed", TJson::Str(HexOf(held->book.seed)))
          .Add("time", TJson::Str(UtcTime(Now())))
          .Text() +
      "\n";
  // The closing line, with the seed, is synced before the state file goes. If the process dies
  // between the two, ReadLocked finishes the close next time.
  WriteAll(held->fd, line, file);
  SyncFile(held->fd, file);
  const fs::path state = folder_ / (key + kStateSuffix);
  if (::unlink(state.c_str()) != 0) Fail("remove", state, errno);
  DropOwnEvents();
  return held->book;
}

// A missing folder gives an empty list without creating it. The name must be longer than ".state",
// so a file named only ".state" is left out. A state file whose first line gives no target is
// skipped, and ReadLocked may finish and leave out books closed meanwhile.
std::vector<TBookState> TDiceBooks::List() {
  std::vector<TBookState> books;
  std::error_code ec;
  if (!fs::is_directory(folder_, ec)) return books;
  const TLock lock(folder_);
  Settle();
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(folder_, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > std::strlen(kStateSuffix) && name.ends_with(kStateSuffix))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) {
    std::ifstream in(folder_ / name, std::ios::binary);
    std::string line;
    std::getline(in, line);
    const auto json = ReadJson(line);
    const auto target = json ? json->StringField("target") : std::nullopt;
    if (!target) continue;
    if (const auto found = held_.find(KeyOf(*target)); found != held_.end()) {
      books.push_back(found->second.book);
    } else if (const auto held = ReadLocked(*target)) {
      books.push_back(held->book);
    }
  }
  DropOwnEvents();
  return books;
}

// For the held book with the same file, the counts Write keeps up to date. For any other book,
// such as one just closed, the counts come from reading its file again.
std::array<std::uint64_t, 6> TDiceBooks::D6Counts(const TBookState &book) {
  Sync();
  const auto found = held_.find(KeyOf(book.target));
  if (found != held_.end() && found->second.book.file == book.file) return found->second.d6;
  return ScanBook(PathOf(book)).d6;
}

// Throws when the book is no longer held, or is held with another file, as after a close and
// reopen.
void TDiceBooks::Record(const TBookState &book, std::uint64_t n, const std::string &line,
                        const std::vector<TDie> &dice) {
  const auto found = held_.find(KeyOf(book.target));
  if (found == held_.end() || found->second.book.file != book.file)
    throw std::runtime_error("The dice book for " + book.target + " was closed during a command");
  // The line is written with a newline on each side; Write drops the first one unless the previous
  // line was cut short.
  char *const begin = LineRoom(line.size() + 2);
  char *out = begin;
  *out++ = '\n';
  out = Put(out, line);
  *out++ = '\n';
  Write(found->second, n, std::string_view(begin, static_cast<std::size_t>(out - begin)), dice);
}

// Returns at least bytes of room in line_. What it held before is written over, not cleared.
char *TDiceBooks::LineRoom(std::size_t bytes) {
  // Grown, never emptied: a line is written over the last one, so a command
  // costs no clearing.
  if (line_.size() < bytes) line_.resize(bytes);
  return line_.data();
}

void TDiceBooks::Write(THeld &held, std::uint64_t n, std::string_view line,
                       const std::vector<TDie> &dice) {
  // The one system call of a command: the line carries n, so once it is
  // written n is given out, and a process that dies now loses nothing the
  // kernel has. No flush: power loss is the only thing it would guard.
  const std::string_view data = line.substr(held.newline ? 0 : 1);
  // The count rises before the write, so n stays used even when the write fails.
  held.book.commands = std::max(held.book.commands, n);
  std::size_t wrote = 0;
  if (const int err = WriteFully(held.fd, data, wrote); err != 0) {
    // A line cut short would spoil the next; take it back when we can.
    if (wrote > 0 && ::ftruncate(held.fd, static_cast<off_t>(held.size)) != 0) held.newline = true;
    Fail("write", PathOf(held.book), err);
  }
  held.size += data.size();
  held.newline = false;
  // The same d6 rule as ScanBook, so the kept counts match a reread of the file.
  for (const TDie &die : dice)
    if (die.sides == 6 && die.face >= 1 && die.face <= 6) ++held.d6[die.face - 1];
  // A rare huge command does not keep its room.
  if (line_.size() > kKeptLineRoom) line_ = std::string();
}

// With changes_ unchanged, the pointer still points at a live entry. Otherwise the key is looked
// up again, and only the entry loaded at that serial is accepted. A book closed or reloaded since
// gives null.
TDiceBooks::THeld *TDiceBooks::Still(std::string_view target, THeld *held, std::uint64_t changes,
                                     std::uint64_t serial) {
  if (changes == changes_) return held;
  const auto found = held_.find(KeyOf(target));
  if (found == held_.end() || found->second.serial != serial) return nullptr;
  return &found->second;
}

// The text is cached by second. Within one UTC day only the digits of "HH:MM:SS" are written in
// place. For example, 86399 gives clock 23:59:59 on day 0, while 86400 starts day 1 and is
// formatted whole. dayOf rounds down for times before the epoch. A time the calendar could not
// place is always formatted whole.
const std::string &TDiceBooks::TimeText(std::int64_t seconds) {
  if (timeSecond_ == seconds) return timeText_;
  constexpr std::int64_t kDay = 86400;
  const auto dayOf = [](std::int64_t s) { return s / kDay - (s % kDay < 0 ? 1 : 0); };
  constexpr std::size_t kClock = 12;  // "HH:MM:SS UTC" ends the text
  if (timeSecond_ && timeByDay_ && dayOf(*timeSecond_) == dayOf(seconds) &&
      timeText_.size() >= kClock) {
    // Within the day of the text held only the clock's digits change.
    const std::int64_t clock = seconds - dayOf(seconds) * kDay;
    // kClock is the 12 characters of "HH:MM:SS UTC", so at points at the hour; the minutes start 3
    // characters later and the seconds 6.
    char *at = timeText_.data() + timeText_.size() - kClock;
    const auto two = [](char *p, std::int64_t v) {
      p[0] = static_cast<char>('0' + v / 10);
      p[1] = static_cast<char>('0' + v % 10);
    };
    two(at, clock / 3600);
    two(at + 3, clock / 60 % 60);
    two(at + 6, clock % 60);
  } else {
    char buffer[40];
    timeText_.assign(buffer, FormatUtc(buffer, seconds, &timeByDay_));
  }
  timeSecond_ = seconds;
  return timeText_;
}

// Only the first draw of a command holds the book and fixes its number, one past the book's count.
// The count changes only when Write records the line, so a command that draws nothing leaves the
// book untouched.
std::uint32_t TBookCommand::Draw(std::uint32_t n) {
  if (!dice_) {
    TDiceBooks::THeld &held = books_.Hold(target_, &opened_);
    held_ = &held;
    changes_ = books_.changes_;
    serial_ = held.serial;
    n_ = held.book.commands + 1;
    // The dice storage of the previous command is handed on so it can be reused.
    dice_.emplace(held.key, n_, std::move(books_.spareDice_));
  }
  return dice_->Draw(n);
}

TBookCommand::~TBookCommand() {
  // The drawn dice go back to the books as the spare for the next command.
  if (dice_) books_.spareDice_ = dice_->TakeDrawn();
}

// Throws when the book held at the first draw has since been closed or reloaded.
TDiceBooks::THeld &TBookCommand::Held() const {
  TDiceBooks::THeld *held = books_.Still(target_, held_, changes_, serial_);
  if (held == nullptr)
    throw std::runtime_error("The dice book for " + std::string(target_) +
                             " was closed during a command");
  return *held;
}

TBookState TBookCommand::Book() const {
  if (!dice_) return {};
  TBookState book = Held().book;
  // The count given is this command's own number, as it will be after its line is written.
  book.commands = n_;
  return book;
}

const std::vector<TDie> &TBookCommand::Dice() const {
  static const std::vector<TDie> kNone;
  return dice_ ? dice_->Drawn() : kNone;
}

// Room covers the head, the reply room the caller counted, and the closing "]}" with newlines,
// which kLineRoom includes. The line starts with a newline in line_.
char *TBookCommand::BeginLine(std::string_view nick, const std::string *account,
                              std::string_view text, std::size_t replyRoom) {
  const std::string &time = books_.TimeText(books_.Now());
  const std::vector<TDie> &dice = dice_->Drawn();
  char *out = books_.LineRoom(HeadRoom(time, nick, account, text, dice.size()) + replyRoom);
  *out++ = '\n';
  return WriteEntryHead(out, n_, time, nick, account, text, dice);
}

void TBookCommand::EndLine(char *out) {
  out = Put(out, "]}\n"sv);
  // The whole line from the start of line_ is handed over, leading newline included, for Write to
  // keep or skip.
  const char *const begin = books_.line_.data();
  books_.Write(Held(), n_, std::string_view(begin, static_cast<std::size_t>(out - begin)),
               dice_->Drawn());
}

void TBookCommand::Finish(const TBookEntry &entry) {
  if (!dice_) return;
  std::size_t room = 0;
  for (const std::string &reply : entry.replies) room += ReplyRoom(reply);
  char *out = BeginLine(entry.nick, entry.account ? &*entry.account : nullptr, entry.text, room);
  for (std::size_t i = 0; i < entry.replies.size(); ++i)
    out = WriteReply(out, entry.replies[i], i == 0);
  EndLine(out);
}

void TBookCommand::Finish(std::string_view nick, const std::string *account, std::string_view text,
                          std::span<const TBotReply> replies) {
  if (!dice_) return;
  std::size_t room = 0;
  for (const TBotReply &reply : replies)
    if (reply.kind == TBotReply::Kind::Say) room += ReplyRoom(reply.text);
  char *out = BeginLine(nick, account, text, room);
  bool first = true;
  for (const TBotReply &reply : replies) {
    if (reply.kind != TBotReply::Kind::Say) continue;
    out = WriteReply(out, reply.text, first);
    first = false;
  }
  EndLine(out);
}

}  // namespace tumbler
