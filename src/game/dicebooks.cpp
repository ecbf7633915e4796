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
#include <stdexcept>

#include "game/jsonline.h"
#include "irc/random.h"
#include "irc/sha256.h"
#include "platform/eventlog.h"

namespace tumbler {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSeedBytes = 32;
constexpr std::size_t kLongestKey = 100;
constexpr const char *kStateSuffix = ".state";

[[noreturn]] void Fail(const std::string &what, const fs::path &file, int err) {
  throw std::runtime_error("Cannot " + what + " dice book file " + file.string() + ": " +
                           std::strerror(err));
}

void WriteAll(int fd, std::string_view data, const fs::path &file) {
  while (!data.empty()) {
    const ssize_t wrote = ::write(fd, data.data(), data.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      Fail("write", file, err);
    }
    data.remove_prefix(static_cast<std::size_t>(wrote));
  }
  // The number must be on disk before any die drawn under it is shown.
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    Fail("write", file, err);
  }
  if (::close(fd) != 0) Fail("write", file, errno);
}

std::string FileStamp(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &tm);
  return buffer;
}

// The book file ends with its closing line. A close line is short; the tail
// read holds it whatever the target's name.
bool EndsClosed(const fs::path &file) {
  constexpr std::size_t kTail = 8192;
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const auto size = static_cast<std::size_t>(in.tellg());
  const std::size_t start = size > kTail ? size - kTail : 0;
  std::string tail(size - start, '\0');
  in.seekg(static_cast<std::streamoff>(start));
  if (!in.read(tail.data(), static_cast<std::streamsize>(tail.size()))) return false;
  while (!tail.empty() && tail.back() == '\n') tail.pop_back();
  const auto newline = tail.rfind('\n');
  const auto json = ReadJson(newline == std::string::npos ? tail : tail.substr(newline + 1));
  return json && json->StringField("book") == "close";
}

}  // namespace

std::string UtcTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buffer[40];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return buffer;
}

std::string TBookState::Commitment() const { return HexOf(Sha256(seed)); }

std::string BookEntryLine(const TBookEntry &e) {
  std::vector<TJson> dice;
  for (const TDie &die : e.dice)
    dice.push_back(TJson::Arr({TJson::Num(die.sides), TJson::Num(die.face)}));
  std::vector<TJson> replies;
  for (const std::string &r : e.replies) replies.push_back(TJson::Str(r));
  return TJsonLine()
      .Add("n", TJson::Num(static_cast<std::int64_t>(e.n)))
      .Add("time", TJson::Str(UtcTime(e.time)))
      .Add("nick", TJson::Str(e.nick))
      .Add("account", e.account ? TJson::Str(*e.account) : TJson())
      .Add("text", TJson::Str(e.text))
      .Add("dice", TJson::Arr(std::move(dice)))
      .Add("replies", TJson::Arr(std::move(replies)))
      .Text();
}

TDiceBooks::TDiceBooks(fs::path folder, TNow now, TSeedSource seeds)
    : folder_(std::move(folder)), now_(std::move(now)), seeds_(std::move(seeds)) {
  if (!seeds_) seeds_ = &TSecureRandom::SystemSource;
}

fs::path TDiceBooks::DefaultFolder() { return TEventLog::DefaultDir().parent_path() / "books"; }

std::int64_t TDiceBooks::SystemNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string TDiceBooks::KeyOf(const std::string &target) {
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

void TDiceBooks::MakeFolder() const {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) Fail("create the folder of the", folder_, ec.value());
  // The seeds are secrets until their books are revealed.
  ::chmod(folder_.c_str(), 0700);
}

TDiceBooks::TLock::TLock(const fs::path &folder) {
  const fs::path file = folder / ".lock";
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) Fail("open the lock of the", file, errno);
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd_);
    Fail("lock the", file, err);
  }
}

TDiceBooks::TLock::~TLock() { ::close(fd_); }

std::optional<TBookState> TDiceBooks::FindLocked(const std::string &target) const {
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
  TBookState book;
  book.target = field("target");
  if (!ParseHex(field("seed"), book.seed) || book.seed.size() != kSeedBytes || opened < 0 ||
      commands < 0 || name.empty() || name.find('/') != std::string::npos || book.target.empty())
    throw std::runtime_error("The dice book state " + file.string() + " is damaged");
  book.opened = opened;
  book.commands = static_cast<std::uint64_t>(commands);
  book.file = name;
  // A close cut short between its closing line and this file's removal:
  // finished here, so no die is drawn from a seed already written down.
  if (EndsClosed(PathOf(book))) {
    if (::unlink(file.c_str()) != 0) Fail("remove", file, errno);
    return std::nullopt;
  }
  return book;
}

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
  WriteAll(fd, line, temporary);
  if (::rename(temporary.c_str(), file.c_str()) != 0) Fail("write", file, errno);
}

void TDiceBooks::Append(const TBookState &book, const std::string &line) const {
  const fs::path file = PathOf(book);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) Fail("write", file, errno);
  WriteAll(fd, line + "\n", file);
}

TBookState TDiceBooks::OpenLocked(const std::string &target, bool *opened) {
  if (auto book = FindLocked(target)) {
    if (opened != nullptr) *opened = false;
    return *book;
  }
  std::array<std::byte, kSeedBytes> bytes{};
  seeds_(bytes);
  TBookState book;
  book.target = target;
  book.seed.assign(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  book.opened = now_();
  book.file = KeyOf(target) + "-" + FileStamp(book.opened) + "-" + book.Commitment().substr(0, 8) +
              ".jsonl";
  Append(book, TJsonLine()
                   .Add("book", TJson::Str("open"))
                   .Add("target", TJson::Str(target))
                   .Add("commitment", TJson::Str(book.Commitment()))
                   .Add("time", TJson::Str(UtcTime(book.opened)))
                   .Text());
  Save(book);
  if (opened != nullptr) *opened = true;
  return book;
}

std::optional<TBookState> TDiceBooks::Find(const std::string &target) const {
  MakeFolder();
  const TLock lock(folder_);
  return FindLocked(target);
}

TBookState TDiceBooks::Open(const std::string &target, bool *opened) {
  MakeFolder();
  const TLock lock(folder_);
  return OpenLocked(target, opened);
}

std::optional<TBookState> TDiceBooks::Close(const std::string &target) {
  MakeFolder();
  const TLock lock(folder_);
  auto book = FindLocked(target);
  if (!book) return std::nullopt;
  Append(*book, TJsonLine()
                    .Add("book", TJson::Str("close"))
                    .Add("target", TJson::Str(book->target))
                    .Add("commands", TJson::Num(static_cast<std::int64_t>(book->commands)))
                    .Add("seed", TJson::Str(HexOf(book->seed)))
                    .Add("time", TJson::Str(UtcTime(now_())))
                    .Text());
  const fs::path state = folder_ / (KeyOf(target) + kStateSuffix);
  if (::unlink(state.c_str()) != 0) Fail("remove", state, errno);
  return book;
}

std::vector<TBookState> TDiceBooks::List() const {
  std::vector<TBookState> books;
  std::error_code ec;
  if (!fs::is_directory(folder_, ec)) return books;
  const TLock lock(folder_);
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
    if (auto book = FindLocked(*target)) books.push_back(*book);
  }
  return books;
}

std::array<std::uint64_t, 6> TDiceBooks::D6Counts(const TBookState &book) const {
  std::array<std::uint64_t, 6> counts{};
  std::ifstream in(PathOf(book), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const auto json = ReadJson(line);
    const TJson *dice = json ? json->Field("dice") : nullptr;
    if (dice == nullptr) continue;
    for (const TJson &die : dice->items) {
      if (die.items.size() != 2 || die.items[0].number != 6) continue;
      const std::int64_t face = die.items[1].number;
      if (face >= 1 && face <= 6) ++counts[static_cast<std::size_t>(face - 1)];
    }
  }
  return counts;
}

std::uint32_t TBookCommand::Draw(std::uint32_t n) {
  if (!dice_) {
    books_.MakeFolder();
    lock_.emplace(books_.Folder());
    book_ = books_.OpenLocked(target_, &opened_);
    ++book_.commands;
    books_.Save(book_);
    dice_.emplace(book_.seed, book_.commands);
  }
  return dice_->Draw(n);
}

const std::vector<TDie> &TBookCommand::Dice() const {
  static const std::vector<TDie> kNone;
  return dice_ ? dice_->Drawn() : kNone;
}

void TBookCommand::Finish(TBookEntry entry) {
  if (!dice_) return;
  entry.n = book_.commands;
  entry.time = books_.Now();
  entry.dice = dice_->Drawn();
  books_.Append(book_, BookEntryLine(entry));
  lock_.reset();
}

}  // namespace tumbler
