#include "app/servicenotifier.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace tumbler {

namespace {

std::string Env(const char *name) {
  const char *value = std::getenv(name);
  return value ? value : "";
}

// A whole decimal number, or -1.
std::int64_t Number(const std::string &text) {
  std::int64_t value = -1;
  const char *end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty() ? value : -1;
}

}  // namespace

TServiceNotifier TServiceNotifier::FromEnvironment() {
  std::int64_t usec = Number(Env("WATCHDOG_USEC"));
  // The watchdog is meant for one process only; a child that inherited the
  // variable must not feed it.
  if (const std::string pid = Env("WATCHDOG_PID"); !pid.empty() && Number(pid) != ::getpid()) usec = -1;
  return TServiceNotifier(Env("NOTIFY_SOCKET"), usec);
}

TServiceNotifier::TServiceNotifier(std::string socket, std::int64_t watchdogUsec)
    : socket_(std::move(socket)), watchdogUsec_(watchdogUsec) {
  // Only a path or an abstract name is a socket address.
  if (!socket_.empty() && socket_.front() != '/' && socket_.front() != '@') socket_.clear();
}

bool TServiceNotifier::Send(std::string_view message) const {
  if (!Enabled()) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socket_.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, socket_.data(), socket_.size());
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket_.size());
  if (socket_.front() == '@')
    addr.sun_path[0] = '\0';  // abstract: the name's length counts, no terminator
  else
    ++length;
  // A manager that stops reading must not freeze the daemon: a datagram that
  // does not fit is dropped.
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const ssize_t sent = ::sendto(fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                                reinterpret_cast<const sockaddr *>(&addr), length);
  ::close(fd);
  return sent == static_cast<ssize_t>(message.size());
}

int TServiceNotifier::WatchdogIntervalMs() const {
  if (watchdogUsec_ <= 0) return 0;
  const std::int64_t ms = watchdogUsec_ / 2000;
  return ms < 1 ? 1 : ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
}

}  // namespace tumbler
