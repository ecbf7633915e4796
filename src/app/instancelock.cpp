/*
 * Takes an exclusive, non-blocking flock on the lock file in the settings folder, creating the
 * folder and file when absent. When another process holds it, the result is empty and that
 * process's id is read from the file. Any other failure gives a lock with no descriptor, and
 * success writes this process's id. The destructor closes the descriptor, which lets the lock go.
 */
#include "app/instancelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace fs = std::filesystem;

namespace tumbler {

std::optional<TInstanceLock> TInstanceLock::Acquire(const fs::path &folder, std::int64_t &holder) {
  holder = 0;
  std::error_code ec;
  // Only a folder made here is narrowed to its owner.
  if (fs::create_directories(folder, ec) && !ec) fs::permissions(folder, fs::perms::owner_all, ec);
  const int fd = ::open(FileIn(folder).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return TInstanceLock(-1);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    if (held) {
      char text[32] = {};
      const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
      if (n > 0) holder = std::strtoll(text, nullptr, 10);
    }
    ::close(fd);
    if (held) return std::nullopt;
    return TInstanceLock(-1);
  }
  // A number that cannot be written leaves the lock held all the same: the
  // next bot is refused, only without it.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) < 0) holder = 0;
  return TInstanceLock(fd);
}

TInstanceLock::~TInstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tumbler
