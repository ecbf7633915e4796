#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "irc/bookdice.h"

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
// per target a small state file (seed and counter, rewritten whole) and the
// book file of JSON lines (opening line, one line per command, closing line
// with the seed). Files are the user's alone. Every call reads the files
// afresh under a lock, so `tumbler books` and the running bot can share the
// folder. Targets differing only in the case of a-z share a book.
class TDiceBooks {
 public:
  using TNow = std::function<std::int64_t()>;  // seconds since the epoch
  using TSeedSource = std::function<void(std::span<std::byte>)>;

  explicit TDiceBooks(std::filesystem::path folder, TNow now = &SystemNow, TSeedSource seeds = {});

  // $XDG_STATE_HOME/tumbler/books, default ~/.local/state/tumbler/books.
  static std::filesystem::path DefaultFolder();
  static std::int64_t SystemNow();

  const std::filesystem::path &Folder() const { return folder_; }
  std::int64_t Now() const { return now_(); }

  // The open book of the target, if it has one. Throws when its state
  // cannot be read.
  std::optional<TBookState> Find(const std::string &target) const;
  // The open book, opened first when there is none (then *opened is set).
  TBookState Open(const std::string &target, bool *opened = nullptr);
  // Writes the closing line with the seed and forgets the book; the next
  // command opens a new one. Nothing when the target has no open book.
  std::optional<TBookState> Close(const std::string &target);
  // Every open book, by file name.
  std::vector<TBookState> List() const;
  // How often each face of the d6 came up in the book.
  std::array<std::uint64_t, 6> D6Counts(const TBookState &book) const;
  std::filesystem::path PathOf(const TBookState &book) const { return folder_ / book.file; }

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

  // The unlocked steps, for a caller holding the lock.
  std::optional<TBookState> FindLocked(const std::string &target) const;
  TBookState OpenLocked(const std::string &target, bool *opened);
  void Save(const TBookState &book) const;
  void Append(const TBookState &book, const std::string &line) const;

  // Creates the folder, the user's alone.
  void MakeFolder() const;

  // The file name every file of the target starts with.
  static std::string KeyOf(const std::string &target);

 private:
  std::filesystem::path folder_;
  TNow now_;
  TSeedSource seeds_;
};

// The dice of one command for one target. The first die takes the book's
// next number, written to the state file before the die is given, so a
// crash after it never hands out that number again; the command's later
// dice share it. A command that draws nothing takes no number and opens no
// book. The folder stays locked from the first die to Finish.
class TBookCommand : public TDiceSource {
 public:
  TBookCommand(TDiceBooks &books, std::string target) : books_(books), target_(std::move(target)) {}

  std::uint32_t Draw(std::uint32_t n) override;

  bool Drew() const { return dice_.has_value(); }
  // The first die opened the book: its notice is due before the replies.
  bool Opened() const { return opened_; }
  const TBookState &Book() const { return book_; }
  const std::vector<TDie> &Dice() const;

  // Writes the command's line (number, time and dice filled in here) to the
  // book file; nothing when no die was drawn.
  void Finish(TBookEntry entry);

 private:
  TDiceBooks &books_;
  std::string target_;
  std::optional<TDiceBooks::TLock> lock_;
  std::optional<TBookDice> dice_;
  TBookState book_;
  bool opened_ = false;
};

// The line of a command as the book file holds it.
std::string BookEntryLine(const TBookEntry &entry);

}  // namespace tumbler
