#include "net/wsapi.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "net/sockerror.h"

namespace tumbler {

// Kept with the socket core: drops the deferred notifications.
void ClearSocketEventQueue();

namespace {

thread_local int tLastError = 0;

// The most a notifier's read takes ahead of recv.
constexpr int kLargestStage = 65536;

// What WSAAsyncSelect needs to know about one socket to post Winsock's
// notifications: each is sent once and re-armed only by the call Winsock
// names (recv for FD_READ, accept for FD_ACCEPT, a send that would block for
// FD_WRITE).
struct TSockEntry {
  int fd = -1;
  bool stream = true;
  bool listening = false;
  bool connecting = false;
  bool connected = false;
  bool closeSeen = false;
  int connectError = 0;
  bool readArmed = true;
  bool writeArmed = true;
  HWND window = 0;
  std::uint32_t msg = 0;
  long events = 0;
  std::unique_ptr<QSocketNotifier> reader;
  std::unique_ptr<QSocketNotifier> writer;
  // Stream bytes read to learn what a readable descriptor has to say (data,
  // an end or an error) and not yet taken by recv: the read that tells is
  // the read that takes, one system call instead of a peek and a read.
  std::vector<char> stage;
  std::size_t staged = 0;  // held at the front of stage
  int lastAsk = 1024;      // what recv was last asked for: the next read's size
  bool owed = false;       // a recv left bytes: FD_READ is due again
};

struct TSockTable {
  std::unordered_map<SOCKET, std::unique_ptr<TSockEntry>> entries;
  SOCKET next = 1;
  // The entry found last: a notification and the reads it leads to ask for
  // the same socket again and again. Forgotten when that socket closes.
  SOCKET lastFound = INVALID_SOCKET;
  TSockEntry *lastEntry = nullptr;
};

TSockTable &Sockets() {
  static TSockTable table;
  return table;
}

TSockEntry *Find(SOCKET s) {
  auto &t = Sockets();
  if (s == t.lastFound && s != INVALID_SOCKET) return t.lastEntry;
  auto it = t.entries.find(s);
  if (it == t.entries.end()) return nullptr;
  t.lastFound = s;
  t.lastEntry = it->second.get();
  return t.lastEntry;
}

SOCKET AddEntry(int fd, bool stream) {
  auto &t = Sockets();
  while (t.entries.count(t.next) || t.next <= 0) {
    t.next = t.next <= 0 ? 1 : t.next + 1;
  }
  SOCKET s = t.next++;
  auto e = std::make_unique<TSockEntry>();
  e->fd = fd;
  e->stream = stream;
  t.entries.emplace(s, std::move(e));
  return s;
}

int Fail(int wsaError) {
  tLastError = wsaError;
  return SOCKET_ERROR;
}

int FailErrno() { return Fail(WsaErrorFromErrno(errno)); }

// Posts the notification, or (now set: from the loop's own notifier call)
// handles it at once: posted to be handled on the next pass it would cost
// the loop a wake-up and a pass of its own. DeliverMessage still posts when
// other messages wait, so it queues behind them.
void Notify(SOCKET s, const TSockEntry &e, long event, int error, bool now = false) {
  if (!(e.events & event) || !e.window) return;
  (now ? DeliverMessage : PostMessage)(
      e.window, e.msg, static_cast<std::uintptr_t>(s),
      WSAMAKESELECTREPLY(static_cast<std::uint16_t>(event), static_cast<std::uint16_t>(error)));
}

void OnReadable(SOCKET s);
void OnWritable(SOCKET s);

// Read notifiers whose signal is being handled (a handler may run the loop
// again, so several), and those closed meanwhile: not deleted under their
// own signal, only once the outermost handler has returned.
std::vector<QSocketNotifier *> gActiveReaders;
std::vector<std::unique_ptr<QSocketNotifier>> gRetired;
// The sockets whose FD_READ is being handled at once, innermost last.
std::vector<SOCKET> gDelivering;

void Retire(std::unique_ptr<QSocketNotifier> notifier) {
  if (!notifier) return;
  if (std::find(gActiveReaders.begin(), gActiveReaders.end(), notifier.get()) ==
      gActiveReaders.end())
    return;
  notifier->setEnabled(false);
  gRetired.push_back(std::move(notifier));
}

// Watches only what can produce a notification now, so an idle socket costs
// nothing and unread data never spins the loop.
void Update(SOCKET s, TSockEntry &e) {
  bool registered = e.window != 0 && e.events != 0;
  bool wantRead = registered && e.readArmed && !e.closeSeen && (e.listening || e.connected || !e.stream);
  bool wantWrite = registered && (e.connecting || (e.writeArmed && (e.connected || !e.stream)));
  if (wantRead && !e.reader) {
    e.reader = std::make_unique<QSocketNotifier>(e.fd, QSocketNotifier::Read);
    QObject::connect(e.reader.get(), &QSocketNotifier::activated, [s] { OnReadable(s); });
  }
  if (wantWrite && !e.writer) {
    e.writer = std::make_unique<QSocketNotifier>(e.fd, QSocketNotifier::Write);
    QObject::connect(e.writer.get(), &QSocketNotifier::activated, [s] { OnWritable(s); });
  }
  // A notifier already set as wanted returns at once.
  if (e.reader) e.reader->setEnabled(wantRead);
  if (e.writer) e.writer->setEnabled(wantWrite);
}

// A send that would block arms FD_WRITE again; no other send does.
int SendResult(SOCKET s, TSockEntry &e, ssize_t n) {
  if (n < 0) {
    int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK) {
      e.writeArmed = true;
      Update(s, e);
    }
    return Fail(WsaErrorFromErrno(err));
  }
  return static_cast<int>(n);
}

void OnReadable(SOCKET s) {
  TSockEntry *e = Find(s);
  if (!e) return;
  // Left on through a handler that runs the loop again before its recv:
  // nothing is due yet, so it goes off now.
  if (!e->readArmed) {
    Update(s, *e);
    return;
  }
  if (e->listening) {
    e->readArmed = false;
    Notify(s, *e, FD_ACCEPT, 0);
  } else if (!e->stream) {
    e->readArmed = false;
    Notify(s, *e, FD_READ, 0);
  } else {
    ssize_t n = static_cast<ssize_t>(e->staged);
    if (n == 0) {
      e->stage.resize(static_cast<std::size_t>(e->lastAsk));
      n = ::recv(e->fd, e->stage.data(), e->stage.size(), MSG_DONTWAIT);
      if (n > 0) e->staged = static_cast<std::size_t>(n);
    }
    const int err = errno;
    if (n > 0) {
      // The notifier stays on meanwhile: the handler's recv nearly always
      // arms it again, and turning it off and on costs the loop a
      // registration each time. It is settled once the handler is done.
      e->readArmed = false;
      gActiveReaders.push_back(e->reader.get());
      gDelivering.push_back(s);
      struct TLeave {
        ~TLeave() {
          gDelivering.pop_back();
          gActiveReaders.pop_back();
          if (gActiveReaders.empty()) gRetired.clear();
        }
      } leave;
      // The entry may be gone after this (the handler closed the socket).
      Notify(s, *e, FD_READ, 0, true);
      // A handler that left bytes behind hears of them again, as from a
      // recv outside the handler; one that read to the end does not.
      if (TSockEntry *still = Find(s)) {
        Update(s, *still);
        if (still->owed) {
          still->owed = false;
          if (still->staged > 0) Notify(s, *still, FD_READ, 0);
        }
      }
      return;
    }
    if (n == 0) {
      e->closeSeen = true;
      Notify(s, *e, FD_CLOSE, 0);
    } else if (err != EAGAIN && err != EWOULDBLOCK && err != EINTR) {
      e->closeSeen = true;
      Notify(s, *e, FD_CLOSE, WsaErrorFromErrno(err));
    }
  }
  Update(s, *e);
}

void OnWritable(SOCKET s) {
  TSockEntry *e = Find(s);
  if (!e) return;
  if (e->connecting) {
    int err = e->connectError;
    if (err == 0) {
      int soError = 0;
      socklen_t len = sizeof soError;
      if (::getsockopt(e->fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
      err = soError;
    }
    e->connecting = false;
    e->connectError = 0;
    if (err == 0) {
      e->connected = true;
      Notify(s, *e, FD_CONNECT, 0);
      if (e->writeArmed) {
        e->writeArmed = false;
        Notify(s, *e, FD_WRITE, 0);
      }
    } else {
      Notify(s, *e, FD_CONNECT, WsaErrorFromErrno(err));
    }
  } else if (e->writeArmed) {
    e->writeArmed = false;
    Notify(s, *e, FD_WRITE, 0);
  }
  Update(s, *e);
}

struct TErrnoMap {
  int err;
  int wsa;
};

constexpr TErrnoMap kErrnoMap[] = {
    {EINTR, WSAEINTR},
    {EBADF, WSAENOTSOCK},
    {EACCES, WSAEACCES},
    {EPERM, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {ENFILE, WSAEMFILE},
    {EAGAIN, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEWOULDBLOCK},
    {EALREADY, WSAEALREADY},
    {ENOTSOCK, WSAENOTSOCK},
    {EDESTADDRREQ, WSAEDESTADDRREQ},
    {EMSGSIZE, WSAEMSGSIZE},
    {EPROTOTYPE, WSAEPROTOTYPE},
    {ENOPROTOOPT, WSAENOPROTOOPT},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT},
    {EOPNOTSUPP, WSAEOPNOTSUPP},
    {EPFNOSUPPORT, WSAEPFNOSUPPORT},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    // Only a vanished peer gets us here: we never shut a socket down ourselves.
    {EPIPE, WSAECONNRESET},
    {ENOBUFS, WSAENOBUFS},
    {ENOMEM, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {ESHUTDOWN, WSAESHUTDOWN},
    {ETOOMANYREFS, WSAETOOMANYREFS},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {ELOOP, WSAELOOP},
    {ENAMETOOLONG, WSAENAMETOOLONG},
    {EHOSTDOWN, WSAEHOSTDOWN},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
    {ENOTEMPTY, WSAENOTEMPTY},
    {EUSERS, WSAEUSERS},
    {EDQUOT, WSAEDQUOT},
    {ESTALE, WSAESTALE},
    {EREMOTE, WSAEREMOTE},
};

}  // namespace

int WsaErrorFromErrno(int err) {
  if (err == 0) return 0;
  if (err == EWOULDBLOCK) return WSAEWOULDBLOCK;
  for (const auto &m : kErrnoMap) {
    if (m.err == err) return m.wsa;
  }
  return WSAEINVAL;
}

void tWinsockAPI::SetLibraryName(const std::string &name) {
  if (loaded_) RaiseSocketError(0, sockErrLibraryLoaded);
  auto lower = [](std::string s) {
    for (char &c : s) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
  };
  if (!libraryName_.empty() && lower(libraryName_) == lower(name)) return;
  if (name.empty()) {
    libraryName_.clear();
    return;
  }
  libraryName_ = name;
  if (libraryName_.find('.') == std::string::npos) libraryName_ += ".DLL";
}

int tWinsockAPI::WSAStartup(WORD version, WSADATA *data) {
  Touch();
  int result = 0;
  if ((version & 0xFF) < 1) {
    result = WSAVERNOTSUPPORTED;
  } else if (!data) {
    result = WSAEFAULT;
  } else {
    *data = WSADATA{};
    data->wVersion = kWinsockVersion;
    data->wHighVersion = kWinsockVersion;
    std::strncpy(data->szDescription, "POSIX sockets", sizeof data->szDescription - 1);
    std::strncpy(data->szSystemStatus, "Running", sizeof data->szSystemStatus - 1);
    rlimit files{};
    rlim_t maxFiles = ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 1024;
    data->iMaxSockets = static_cast<std::uint16_t>(maxFiles > 0xFFFF ? 0xFFFF : maxFiles);
    // The largest IPv4 UDP payload.
    data->iMaxUdpDg = 65507;
    wVersion_ = data->wVersion;
    wHighVersion_ = data->wHighVersion;
    iMaxSockets_ = data->iMaxSockets;
    iMaxUdpDg_ = data->iMaxUdpDg;
    description_ = data->szDescription;
    systemStatus_ = data->szSystemStatus;
  }
  started_ = result == 0;
  return result;
}

int tWinsockAPI::WSACleanup() {
  Touch();
  int result = started_ ? 0 : SOCKET_ERROR;
  if (result != 0) tLastError = WSANOTINITIALISED;
  started_ = result != 0;
  return result;
}

int tWinsockAPI::WSAGetLastError() {
  Touch();
  return tLastError;
}

void tWinsockAPI::WSASetLastError(int error) {
  Touch();
  tLastError = error;
}

// Nothing here ever blocks.
bool tWinsockAPI::WSAIsBlocking() {
  Touch();
  return false;
}

int tWinsockAPI::WSACancelBlockingCall() {
  Touch();
  return Fail(WSAEINVAL);
}

SOCKET tWinsockAPI::socket(int af, int type, int protocol) {
  Touch();
  if (!started_) return Fail(WSANOTINITIALISED);
  int fd = ::socket(af, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
  if (fd < 0) return FailErrno();
  return AddEntry(fd, type == SOCK_STREAM);
}

int tWinsockAPI::bind(SOCKET s, const sockaddr *name, int namelen) {
  Touch();
  TSockEntry *e = Find(s);
  if (!e) return Fail(WSAENOTSOCK);
  if (::bind(e->fd, name, static_cast<socklen_t>(namelen)) != 0) return FailErrno();
  return 0;
}

int tWinsockAPI::listen(SOCKET s, int backlog) {
  Touch();
  TSockEntry *e = Find(s);
  if (!e) return Fail(WSAENOTSOCK);
  if (!e->stream) return Fail(WSAEOPNOTSUPP);
  if (::listen(e->fd, backlog) != 0) return FailErrno();
  e->listening = true;
  Update(s, *e);
  return 0;
}

SOCKET tWinsockAPI::accept(SOCKET s, sockaddr *addr, int *addrlen) {
  Touch();
  TSockEntry *e = Find(s);
  if (!e) return Fail(WSAENOTSOCK);
  if (!e->listening) return Fail(WSAEINVAL);
  sockaddr_storage from{};
  socklen_t len = sizeof from;
  int fd = ::accept4(e->fd, reinterpret_cast<sockaddr *>(&from), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  int err = errno;
  e->readArmed = true;
  Update(s, *e);
  if (fd < 0) return Fail(WsaErrorFromErrno(err));
  if (addr && addrlen) {
    int n = std::min<int>(*addrlen, static_cast<int>(len));
    if (n > 0) std::memcpy(addr, &from, static_cast<std::size_t>(n));
    *addrlen = static_cast<int>(len);
  }
  SOCKET accepted = AddEntry(fd, true);
  Find(accepted)->connected = true;
  return accepted;
}

int tWinsockAPI::connect(SOCKET s, const sockaddr *name, int namelen) {
  Touch();
  TSockEntry *e = Find(s);
  if (!e) return Fail(WSAENOTSOCK);
  if (e->stream && e->connected) return Fail(WSAEISCONN);
  if (e->stream && e->connecting) return Fail(WSAEALREADY);
  int r = ::connect(e->fd, name, static_cast<socklen_t>(namelen));
  int err = r == 0 ? 0 : errno;
  if (!e->stream) {
    if (r != 0) return Fail(WsaErrorFromErrno(err));
    e->connected = true;
    return 0;
  }
  // A stream connect always completes through FD_CONNECT, also when the
  // system knew the answer at once.
  switch (err) {
    case 0:
    case EINPROGRESS:
      break;
    case ECONNREFUSED:
    case ETIMEDOUT:
    case ENETUNREACH:
    case EHOSTUNREACH:
      e->connectError = err;
      break;
    default:
      return Fail(WsaErrorFromErrno(err));
  }
  e->connecting = true;
  Update(s, *e);
  return Fail(WSAEWOULDBLOCK);
}

int tWinsockAPI::closesocket(SOCKET s) {
  Touch();
  auto &t = Sockets();
  auto it = t.entries.find(s);
  if (it == t.entries.end()) return Fail(WSAENOTSOCK);
  std::unique_ptr<TSockEntry> e = std::move(it->second);
  t.entries.erase(it);
  if (t.lastFound == s) {
    t.lastFound = INVALID_SOCKET;
    t.lastEntry = nullptr;
  }
  Retire(std::move(e->reader));
  e->writer.reset();
  if (e->stream && e->connected) {
    // A close with unread bytes makes the system answer with a reset, and a
    // peer that sees the reset may drop what we sent last (a QUIT, say).
    // Closing is graceful here: our side ends first, unread input is
    // dropped, then the descriptor goes.
    ::shutdown(e->fd, SHUT_WR);
    char sink[4096];
    for (int i = 0; i < 256 && ::recv(e->fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
    }
  }
  ::close(e->fd);
  return 0;
}

int tWinsockAPI::send(SOCKET s, const char *buf, int len, int flags) {
  Touch();
  TSockEntry *e = Find(s);
  if (!e) return Fail(WSAENOTSOCK);
  if (e->stream && !e->connected) return Fail(WSAENOTCONN);
  return SendResult(s, *e, ::send(e->fd, buf, static_cast<std::size_t>(len < 0 ? 0 : len), flags | MSG_NOSIGNAL));
}


int tWinsockAPI::recv(SOCKET s, char *buf, int len, int flags) {
  Touch();
  TSockEntry *e = Find(s);
  if (!e) return Fail(WSAENOTSOCK);
  if (e->stream && !e->connected) return Fail(WSAENOTCONN);
  if (len > 0) e->lastAsk = std::min(len, kLargestStage);
  if (e->staged > 0) {
    // What the notifier's read took comes first, and alone: a short count
    // tells the caller the descriptor had no more just now.
    const std::size_t n = std::min(e->staged, static_cast<std::size_t>(len < 0 ? 0 : len));
    std::memcpy(buf, e->stage.data(), n);
    if ((flags & MSG_PEEK) == 0) {
      e->staged -= n;
      std::memmove(e->stage.data(), e->stage.data() + n, e->staged);
    }
    if (e->staged > 0) {
      // Held bytes the descriptor's notifier cannot see: told again as
      // Winsock tells of data left after a recv (once the handler that
      // reads now is done, if it is one: it may read on).
      if (std::find(gDelivering.begin(), gDelivering.end(), s) != gDelivering.end()) {
        e->owed = true;
      } else {
        Notify(s, *e, FD_READ, 0);
      }
    } else {
      e->readArmed = true;
      Update(s, *e);
    }
    return static_cast<int>(n);
  }
  ssize_t n = ::recv(e->fd, buf, static_cast<std::size_t>(len < 0 ? 0 : len), flags);
  int err = errno;
  e->readArmed = true;
  Update(s, *e);
  if (n < 0) return Fail(WsaErrorFromErrno(err));
  return static_cast<int>(n);
}

int tWinsockAPI::sendto(SOCKET s, const char *buf, int len, int flags, const sockaddr *to, int tolen) {
  Touch();
  TSockEntry *e = Find(s);
  if (!e) return Fail(WSAENOTSOCK);
  return SendResult(s, *e,
                    ::sendto(e->fd, buf, static_cast<std::size_t>(len < 0 ? 0 : len), flags | MSG_NOSIGNAL, to,
                             static_cast<socklen_t>(tolen)));
}

int tWinsockAPI::recvfrom(SOCKET s, char *buf, int len, int flags, sockaddr *from, int *fromlen) {
  Touch();
  TSockEntry *e = Find(s);
  if (!e) return Fail(WSAENOTSOCK);
  sockaddr_storage src{};
  socklen_t srcLen = sizeof src;
  ssize_t n = ::recvfrom(e->fd, buf, static_cast<std::size_t>(len < 0 ? 0 : len), flags,
                         reinterpret_cast<sockaddr *>(&src), &srcLen);
  int err = errno;
  e->readArmed = true;
  Update(s, *e);
  if (n < 0) return Fail(WsaErrorFromErrno(err));
  if (from && fromlen) {
    int c = std::min<int>(*fromlen, static_cast<int>(srcLen));
    if (c > 0) std::memcpy(from, &src, static_cast<std::size_t>(c));
    *fromlen = static_cast<int>(srcLen);
  }
  return static_cast<int>(n);
}

int tWinsockAPI::ioctlsocket(SOCKET s, std::int32_t cmd, u_long *argp) {
  Touch();
  TSockEntry *e = Find(s);
  if (!e) return Fail(WSAENOTSOCK);
  if (cmd != FIONREAD || !argp) return Fail(WSAEINVAL);
  int n = 0;
  if (e->listening) {
    *argp = 0;
    return 0;
  }
  if (::ioctl(e->fd, detail::kSystemFionread, &n) != 0) return FailErrno();
  *argp = static_cast<u_long>(n < 0 ? 0 : n) + static_cast<u_long>(e->staged);
  return 0;
}

int tWinsockAPI::getsockname(SOCKET s, sockaddr *name, int *namelen) {
  Touch();
  TSockEntry *e = Find(s);
  if (!e) return Fail(WSAENOTSOCK);
  if (!name || !namelen) return Fail(WSAEFAULT);
  socklen_t len = static_cast<socklen_t>(*namelen);
  if (::getsockname(e->fd, name, &len) != 0) return FailErrno();
  *namelen = static_cast<int>(len);
  return 0;
}

std::uint32_t tWinsockAPI::inet_addr(const char *cp) {
  Touch();
  if (!cp) return INADDR_NONE;
  return ::inet_addr(cp);
}

const char *tWinsockAPI::inet_ntoa(in_addr in) {
  Touch();
  thread_local char text[INET_ADDRSTRLEN];
  if (!::inet_ntop(AF_INET, &in, text, sizeof text)) text[0] = '\0';
  return text;
}

int tWinsockAPI::WSAAsyncSelect(SOCKET s, HWND window, std::uint32_t msg, long events) {
  Touch();
  TSockEntry *e = Find(s);
  if (!e) return Fail(WSAENOTSOCK);
  e->window = window;
  e->msg = msg;
  e->events = events;
  // A new registration reports again what is ready now.
  e->readArmed = e->staged == 0;
  e->writeArmed = true;
  if (e->staged > 0) Notify(s, *e, FD_READ, 0);
  if (e->stream && !e->connecting && !e->listening && !e->connected) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    e->connected = ::getpeername(e->fd, reinterpret_cast<sockaddr *>(&peer), &len) == 0;
  }
  Update(s, *e);
  return 0;
}

bool tWinsockAPI::IsDottedAddress(std::string_view text) {
  std::string head(text.substr(0, 101));
  return inet_addr(head.c_str()) != INADDR_NONE;
}

bool tWinsockAPI::IsNumericPort(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return false;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
    if (value > 2147483648LL) return false;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return false;
  return value != -1;
}

std::string tWinsockAPI::PeerAddress(const sockaddr_in &address) { return inet_ntoa(address.sin_addr); }

namespace {
std::unique_ptr<tWinsockAPI> &Binding() {
  static std::unique_ptr<tWinsockAPI> binding;
  return binding;
}
}  // namespace

tWinsockAPI &WinsockAPI() {
  if (!Binding()) Binding() = std::make_unique<tWinsockAPI>();
  return *Binding();
}

bool WinsockBindingExists() { return Binding() != nullptr; }

bool WinsockStarted() { return WinsockAPI().Started(); }

WSADATA &WinsockData() {
  static WSADATA data;
  return data;
}

void StartWinsock() {
  if (WinsockStarted()) return;
  ClearSocketEventQueue();
  int r = WinsockAPI().WSAStartup(kWinsockVersion, &WinsockData());
  if (r != 0) RaiseSocketError(r, sockErrStartup);
}

void StopWinsock() {
  if (Binding() && Binding()->Started()) {
    if (Binding()->WSAIsBlocking()) Binding()->WSACancelBlockingCall();
    Binding()->WSACleanup();
  }
  ClearSocketEventQueue();
  // Nothing is in flight that a pause would let settle, so none is taken.
  Binding().reset();
}

int OpenSocketCount() { return static_cast<int>(Sockets().entries.size()); }

}  // namespace tumbler
