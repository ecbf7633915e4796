#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/appservices.h"
#include "support/freeport.h"

namespace tumbler::testing {

// Runs the event loop until cond holds or the guard expires; blocks while
// idle. False on expiry.
inline bool RunUntil(const std::function<bool()> &cond, int guardMs = 10000) {
  bool expired = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] { expired = true; });
  guard.start(guardMs);
  bool met = cond();
  while (!met && !expired) {
    TAppServices::ProcessMessages();
    met = cond();
  }
  return met;
}

// Lets everything already posted run, without waiting for anything new.
inline void Settle() {
  for (int i = 0; i < 20; ++i) {
    QAbstractEventDispatcher::instance(QThread::currentThread())->processEvents(QEventLoop::AllEvents);
  }
}

inline int OpenFdCount() {
  int n = 0;
  if (DIR *d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

// The descriptor count once the resolver's worker threads, which finish on
// their own after their answer is posted, have let go of theirs. Gives up
// after two seconds and returns what it sees then.
inline int SettledFdCount(int expected) {
  int n = OpenFdCount();
  for (int i = 0; i < 200 && n != expected; ++i) {
    ::usleep(10000);
    n = OpenFdCount();
  }
  return n;
}

// The far end of a connection, in plain POSIX, non-blocking.
class TRawPeer {
 public:
  TRawPeer() = default;
  explicit TRawPeer(int fd) : fd_(fd) {}
  TRawPeer(TRawPeer &&o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  TRawPeer &operator=(TRawPeer &&o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~TRawPeer() { Close(); }

  bool Valid() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Close with RST instead of FIN.
  void Reset() {
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close();
  }
  void Send(const std::string &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 5000) <= 0) return;
      }
    }
  }
  // Appends whatever has arrived; false when the peer has closed.
  bool Drain(std::string &into) {
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        into.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  // Runs the loop until `count` bytes have come in.
  std::string Receive(std::size_t count) {
    std::string got;
    RunUntil([&] {
      Drain(got);
      return got.size() >= count;
    });
    return got;
  }

 private:
  int fd_ = -1;
};

// A plain listening socket on 127.0.0.1 with a port of the system's choice.
class TRawListener {
 public:
  explicit TRawListener(int backlog = 16) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(fd_, backlog);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~TRawListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  TRawListener(const TRawListener &) = delete;
  TRawListener &operator=(const TRawListener &) = delete;

  int Port() const { return port_; }
  std::string PortText() const { return std::to_string(port_); }
  // Runs the loop until a connection can be taken.
  TRawPeer Accept() {
    int fd = -1;
    RunUntil([&] {
      fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      return fd >= 0;
    });
    return TRawPeer(fd);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Tests that name services need the services database (netbase) to know ircd.
inline bool KnowsIrcdService() { return ::getservbyname("ircd", "tcp") != nullptr; }

// A port nobody listens on (bound, then closed again).
inline int RefusingPort() { return FreePort(); }

// A plain client connection to 127.0.0.1:port, completed.
inline TRawPeer RawConnect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    ::close(fd);
    return TRawPeer();
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return TRawPeer(fd);
}

}  // namespace tumbler::testing
