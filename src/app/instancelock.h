#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tumbler {

// One bot per settings folder: two would register side by side and share
// one status file. The bot holds a lock on a file in the folder, which
// holds its process id; the kernel lets go of it however the bot ends.
class TInstanceLock {
 public:
  // The lock, or nothing when another process holds it; holder is then its
  // process id (0 when it has not written it yet). A folder or file that
  // cannot be made gives an empty lock rather than no bot.
  static std::optional<TInstanceLock> Acquire(const std::filesystem::path &folder, std::int64_t &holder);
  static std::filesystem::path FileIn(const std::filesystem::path &folder) { return folder / "tumbler.lock"; }

  TInstanceLock(TInstanceLock &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  TInstanceLock &operator=(TInstanceLock &&) = delete;
  ~TInstanceLock();

 private:
  explicit TInstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace tumbler
