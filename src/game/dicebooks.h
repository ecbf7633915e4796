#pragma once

#include <sys/inotify.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/botreply.h"
#include "irc/bookdice.h"
#include "irc/sha256.h"
#include "platform/settings.h"

namespace tumbler {

// An open dice book: its secret seed and how many command numbers it has
// given out.
struct TBookState {
  std::string target;          // as the first command for it named it
  std::string seed;            // 32 bytes
  std::int64_t opened = 0;     // seconds since the epoch
  std::uint64_t commands = 0;  // the last number given out
  std::string file;            // the book file, a name in the books folder

  // Lowercase hex SHA-256 of the seed.
  std::string Commitment() const;
};

// One command as the book file records it.
struct TBookEntry {
  std::uint64_t n = 0;
  std::int64_t time = 0;  // seconds since the epoch
  std::string nick;
  // The requester's services account, where the session knows it.
  std::optional<std::string> account;
  std::string text;
  std::vector<TDie> dice;
  std::vector<std::string> replies;
};

// "2026-12-13 11:02:22 UTC".
std::string UtcTime(std::int64_t seconds);

// The dice books of every reply target, in a folder of the state folder:
// per target a small state file (the seed, written once when the book
// opens) and the book file of JSON lines (opening line, one line per
// command, closing line with the seed). Files are the user's alone. Targets
// differing only in the case of a-z share a book.
//
// The running bot keeps the books it rolls from in memory, each with its
// book file open for appending: a command costs one write(), and that line
// (it carries n) is the counter. Opening and closing take the folder's lock
// and flush to disk; the command path does neither, since a process that
// dies after write() returned loses nothing the kernel already has. Another
// process (`tumbler books reveal`) changes a book only under the lock; the
// bot learns of it from a file-change watch on the folder, read once per
// command, and reloads just that target.
class TDiceBooks {
 public:
  using TNow = std::function<std::int64_t()>;  // seconds since the epoch
  using TSeedSource = std::function<void(std::span<std::byte>)>;

  // What the folder's watch reports; a caller with its own watch uses it.
  // Not IN_MODIFY: the bot's own command lines stay silent.
  static constexpr std::uint32_t kWatchEvents =
      IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE;

  explicit TDiceBooks(std::filesystem::path folder, TNow now = &SystemNow, TSeedSource seeds = {});
  ~TDiceBooks();
  TDiceBooks(const TDiceBooks &) = delete;
  TDiceBooks &operator=(const TDiceBooks &) = delete;

  // $XDG_STATE_HOME/tumbler/books, default ~/.local/state/tumbler/books.
  static std::filesystem::path DefaultFolder();
  static std::int64_t SystemNow();

  const std::filesystem::path &Folder() const { return folder_; }
  std::int64_t Now() const { return now_(); }

  // By default the books watch their folder themselves (an inotify
  // descriptor, made when the first book is held). A caller that watches
  // the folder already (with kWatchEvents) calls this once, then FileChanged
  // for each name the watch reports, or FolderChanged when it lost count.
  // The books' own changes come back too; each costs one reload.
  void WatchFromCaller();
  void FileChanged(std::string_view name);
  void FolderChanged();
  // The folder watched on the settings store's descriptor, so that the one
  // look for changes per received line serves the books too. Where the
  // store does not watch, or the folder cannot be watched that way, the
  // books keep their own.
  void WatchWith(const TSettingsStore &settings);
  // The own watch's descriptor, -1 while there is none.
  int WatchFd() const { return watch_; }

  // The open book of the target, if it has one. Throws when its state
  // cannot be read.
  std::optional<TBookState> Find(const std::string &target);
  // The open book, opened first when there is none (then *opened is set),
  // held in memory with its file open for the commands' lines.
  TBookState Open(const std::string &target, bool *opened = nullptr);
  // Writes the closing line with the seed and forgets the book; the next
  // command opens a new one. Nothing when the target has no open book.
  std::optional<TBookState> Close(const std::string &target);
  // Every open book, by file name.
  std::vector<TBookState> List();
  // How often each face of the d6 came up in the target's open book.
  std::array<std::uint64_t, 6> D6Counts(const TBookState &book);
  std::filesystem::path PathOf(const TBookState &book) const { return folder_ / book.file; }

  // Writes the line of command n of the held book (the one Open gave):
  // one write(), after which n is given out whatever happens.
  void Record(const TBookState &book, std::uint64_t n, const std::string &line,
              const std::vector<TDie> &dice);

  // Holds the folder's lock while it lives.
  class TLock {
   public:
    explicit TLock(const std::filesystem::path &folder);
    ~TLock();
    TLock(const TLock &) = delete;
    TLock &operator=(const TLock &) = delete;

   private:
    int fd_ = -1;
  };

  // Creates the folder, the user's alone.
  void MakeFolder() const;

  // The file name every file of the target starts with.
  static std::string KeyOf(std::string_view target);

 private:
  friend class TBookCommand;

  // A book this process rolls from.
  struct THeld {
    TBookState book;
    int fd = -1;  // the book file, appending, flock'd against a second bot
    std::uint64_t size = 0;
    std::array<std::uint64_t, 6> d6{};
    bool newline = false;                 // the file ends inside a line (cut short by a power loss)
    std::shared_ptr<const THmacKey> key;  // the seed's, for every command's dice
    std::uint64_t serial = 0;             // tells this holding from a later one of the file

    THeld() = default;
    THeld(THeld &&other) noexcept;
    THeld &operator=(THeld &&other) noexcept;
    ~THeld();
  };

  // Open without the copy: the held book, valid until held_ changes.
  THeld &Hold(std::string_view target, bool *opened);
  // Hold's part under the lock: the book read, or opened when there is none.
  THeld &Load(const std::string &key, std::string_view target, bool *opened);
  // The held book a command drew from (changes as the command saw it), or
  // nullptr when it was let go of since.
  THeld *Still(std::string_view target, THeld *held, std::uint64_t changes, std::uint64_t serial);
  // Writes line (a newline, the line, a newline) as the line of command n:
  // the leading newline only when the file ends inside a line.
  void Write(THeld &held, std::uint64_t n, std::string_view line, const std::vector<TDie> &dice);
  // Room for a line of that many bytes at the start of line_.
  char *LineRoom(std::size_t bytes);
  // "2026-12-13 11:02:22 UTC" of the clock's second, worked out once a
  // second; the date once a day.
  const std::string &TimeText(std::int64_t seconds);

  // The target's book as its files hold it, caller holding the lock.
  std::optional<THeld> ReadLocked(std::string_view target) const;
  void Save(const TBookState &book) const;
  // Reads what the watch queued; forgets the targets it names. A shared
  // watch is read again when look is set, else it may answer from the
  // received line's look.
  void Sync(bool look = false);
  // Whether the shared watch is on the folder (made first when missing);
  // the own one is closed then.
  bool SharedWatch();
  // Sync, then mends the books dropped since, caller holding the lock.
  void Settle();
  // Drops what the watch queued, caller holding the lock: our own changes.
  void DropOwnEvents();

  std::filesystem::path folder_;
  TNow now_;
  TSeedSource seeds_;
  std::map<std::string, THeld> held_;  // by KeyOf
  // Moves whenever held_ gains or loses a book: a pointer into it taken
  // before is stale then.
  std::uint64_t changes_ = 0;
  // The target of the last command and its held book, while changes_ stays
  // at lastChanges_: a run of commands for one target skips KeyOf and the map.
  std::string lastTarget_;
  THeld *last_ = nullptr;
  std::uint64_t lastChanges_ = 0;
  // Where a command's line is written; its size is its room, kept from
  // command to command up to kKeptLineRoom.
  std::string line_;
  static constexpr std::size_t kKeptLineRoom = 64 * 1024;
  std::vector<TDie> spareDice_;  // the last command's dice vector, kept for its room
  std::optional<std::int64_t> timeSecond_;
  std::string timeText_;    // UtcTime(*timeSecond_)
  bool timeByDay_ = false;  // its date is the calendar's: the day's seconds only change digits
  std::vector<std::string> dropped_;  // book files let go of on a change
  int watch_ = -1;
  bool callerWatches_ = false;
  std::optional<TFolderWatch> shared_;
  // What Sync hands the shared watch, made once rather than per command.
  std::function<void(std::string_view)> fileChanged_;
  std::function<void()> folderChanged_;
};

// The dice of one command for one target. The first die takes the book's
// next number n; the command's later dice share it. A command that draws
// nothing takes no number and opens no book. Finish writes the command's
// line, which gives n out for good: a crash before it showed nothing, so n
// may come again; after it n never does.
class TBookCommand : public TDiceSource {
 public:
  // The target is the caller's and must outlive the command.
  TBookCommand(TDiceBooks &books, std::string_view target) : books_(books), target_(target) {}
  // Hands the room of its dice back to the books, for the next command.
  ~TBookCommand();
  TBookCommand(const TBookCommand &) = delete;
  TBookCommand &operator=(const TBookCommand &) = delete;

  std::uint32_t Draw(std::uint32_t n) override;

  bool Drew() const { return dice_.has_value(); }
  // The first die opened the book: its notice is due before the replies.
  bool Opened() const { return opened_; }
  // The book, its commands counting this one.
  TBookState Book() const;
  const std::vector<TDie> &Dice() const;

  // Writes the command's line (number, time and dice filled in here) to the
  // book file; nothing when no die was drawn.
  void Finish(const TBookEntry &entry);
  // The same for the bot, without copies: account nullptr for none; of the
  // replies, the lines said are recorded.
  void Finish(std::string_view nick, const std::string *account, std::string_view text,
              std::span<const TBotReply> replies);

 private:
  // The held book drawn from; throws when it was closed since.
  TDiceBooks::THeld &Held() const;
  // Starts the line in the books' buffer, up to the replies' opening
  // bracket, with room for replies that need replyRoom; returns where they go.
  char *BeginLine(std::string_view nick, const std::string *account, std::string_view text,
                  std::size_t replyRoom);
  // Ends the line at out and writes it.
  void EndLine(char *out);

  TDiceBooks &books_;
  std::string_view target_;
  std::optional<TBookDice> dice_;
  TDiceBooks::THeld *held_ = nullptr;
  std::uint64_t changes_ = 0;  // the books' changes when the book was taken
  std::uint64_t serial_ = 0;
  std::uint64_t n_ = 0;  // this command's number
  bool opened_ = false;
};

// The line of a command as the book file holds it.
std::string BookEntryLine(const TBookEntry &entry);

}  // namespace tumbler
