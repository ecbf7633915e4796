/*
 * Turns an X display name into a local socket path or a host and TCP port, and checks whether
 * anything accepts a connection there within a time limit. ParseDisplay splits at the last colon,
 * drops a screen number after a dot, and picks the endpoint by the form of the host part.
 * DisplayAnswers then tries the path (first as a filesystem name, then as an abstract name) or
 * each address the host resolves to, every attempt a non-blocking connect bounded by poll.
 */
#include "platform/displayprobe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace tumbler {

namespace {

bool AllDigits(std::string_view s) {
  // At most five digits, so the later stoi cannot overflow.
  if (s.empty() || s.size() > 5) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Waits for a non-blocking connect to finish; true when it succeeded.
bool ConnectWithin(int fd, const sockaddr *address, socklen_t length, int timeoutMs) {
  if (::connect(fd, address, length) == 0) return true;
  // Any error other than a connect still in progress counts as no answer.
  if (errno != EINPROGRESS && errno != EAGAIN) return false;
  pollfd p{fd, POLLOUT, 0};
  // A timeout (0) or a poll error both mean no answer; writability alone does not prove success,
  // so SO_ERROR is read.
  if (::poll(&p, 1, timeoutMs) != 1) return false;
  int error = 0;
  socklen_t len = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
}

bool LocalAnswers(const std::string &path, int timeoutMs) {
  sockaddr_un a{};
  // The path and its terminating NUL must fit in sun_path.
  if (path.size() >= sizeof a.sun_path) return false;
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ConnectWithin(fd, reinterpret_cast<sockaddr *>(&a), sizeof a, timeoutMs);
  ::close(fd);
  if (ok) return true;
  // X servers on Linux also listen on the abstract name of the same path.
  a = {};
  a.sun_family = AF_UNIX;
  // An abstract name begins with a NUL byte, which the reset left at sun_path[0]; its length is
  // given exactly below rather than ended by a NUL.
  std::memcpy(a.sun_path + 1, path.c_str(), path.size());
  const int afd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (afd < 0) return false;
  ok = ConnectWithin(afd, reinterpret_cast<sockaddr *>(&a),
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size()), timeoutMs);
  ::close(afd);
  return ok;
}

bool TcpAnswers(const std::string &host, int port, int timeoutMs) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo *found = nullptr;
  // AI_NUMERICSERV with the port as text keeps getaddrinfo from looking up a service name.
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool ok = false;
  // Stops at the first address that connects.
  for (addrinfo *p = found; p && !ok; p = p->ai_next) {
    const int fd = ::socket(p->ai_family, p->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, p->ai_protocol);
    if (fd < 0) continue;
    ok = ConnectWithin(fd, p->ai_addr, p->ai_addrlen, timeoutMs);
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return ok;
}

}  // namespace

TDisplayEndpoint ParseDisplay(std::string_view display, std::string_view socketDir) {
  TDisplayEndpoint e;
  // The last colon, so a host containing colons keeps them: "::1:0" gives host "::1" and number
  // "0".
  const auto colon = display.rfind(':');
  if (colon == std::string_view::npos) return e;
  std::string_view host = display.substr(0, colon);
  std::string_view number = display.substr(colon + 1);
  if (const auto dot = number.find('.'); dot != std::string_view::npos) number = number.substr(0, dot);
  if (!AllDigits(number)) return e;
  // ":1" becomes socketDir + "/X1", while "h:3" becomes host h and port 6003.
  if (host.empty() || host == "unix") {
    e.socketPath = std::string(socketDir) + "/X" + std::string(number);
  } else if (host.front() == '/') {
    e.socketPath = std::string(host);
  } else {
    e.host = std::string(host);
    e.port = 6000 + std::stoi(std::string(number));
  }
  return e;
}

bool DisplayAnswers(const TDisplayEndpoint &endpoint, int timeoutMs) {
  if (!endpoint.socketPath.empty()) return LocalAnswers(endpoint.socketPath, timeoutMs);
  if (endpoint.port != 0) return TcpAnswers(endpoint.host, endpoint.port, timeoutMs);
  return false;
}

}  // namespace tumbler
