// The four asynchronous look-ups of the binding. Each runs the system
// resolver or services database on a worker thread; the answer comes back to
// the main thread through a relay window, is written into the caller's buffer
// there (so a cancelled request never touches memory its caller has freed)
// and is then posted to the caller's window.
#include <arpa/inet.h>
#include <netdb.h>

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>
#include <thread>
#include <unordered_map>

#include "net/wsapi.h"

namespace tumbler {

namespace {

// The kind picks the branch in Resolve, the reply layout in WriteReply and the pool in PoolFor.
enum class TLookupKind { HostByName, HostByAddr, ServByName, ServByPort, AddrInfo };

// One request is shared by the main thread (Start, Relay, WSACancelAsyncRequest) and a worker. The
// shared_ptr keeps it alive for a worker even after pending has dropped it. The main thread reads
// the answer fields only after kLookupDone arrives.
struct TLookup {
  // Zero until Start assigns it. It is the key in pending and the wParam of both posted messages.
  HASYNC handle = 0;
  TLookupKind kind = TLookupKind::HostByName;
  HWND window = 0;
  std::uint32_t msg = 0;
  // Only Relay, on the main thread, writes through this pointer; the worker never does.
  char *buf = nullptr;
  int buflen = 0;
  // Copied under gResolverLock when the request is made, so a later Set*Resolver call does not
  // change a look-up already under way. Only the one its kind uses is filled.
  THostResolver resolver;
  TAddrResolver addrResolver;
  TAddressListResolver listResolver;
  // Holds at most kMaxEndpoints records.
  std::vector<sockaddr_storage> endpoints;
  // Set when the caller gave up; a worker that has not begun skips it.
  std::atomic<bool> cancelled = false;
  // Request.
  std::string name;
  // Empty means any protocol: Resolve passes null for it.
  std::string proto;
  std::uint32_t addr = 0;
  // Handed unchanged to getservbyport_r, which expects network byte order.
  int port = 0;
  // Answer, written by the worker before it posts.
  int error = 0;
  std::string replyName;
  // For HostByAddr this holds only the queried address.
  std::vector<std::uint32_t> addrs;
  int replyPort = 0;
  std::string replyProto;
};

// Posted by a worker to the relay window, with the request handle as wParam.
constexpr std::uint32_t kLookupDone = WM_USER + 1;
// Enough to try every address a name has in practice.
constexpr std::size_t kMaxEndpoints = 32;

// Guards the three slots below. It is held only to copy or swap a slot, never while resolving. An
// empty slot means the system's resolver.
std::mutex gResolverLock;
THostResolver gResolver;
TAddrResolver gAddrResolver;
TAddressListResolver gListResolver;

// Tests swap the resolvers while look-ups may be running.
template <class T>
T SwapResolver(T &slot, T next) {
  std::lock_guard guard(gResolverLock);
  return std::exchange(slot, std::move(next));
}

// Asks only for IPv4 addresses. It keeps the first occurrence of each address in the resolver's
// order, and returns WSANO_DATA when none is found.
int SystemResolve(const std::string &name, std::vector<std::uint32_t> &addrs, std::string &canonical) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo *res = nullptr;
  int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &res);
  if (rc != 0) return WsaErrorFromResolver(rc);
  for (addrinfo *p = res; p; p = p->ai_next) {
    if (p->ai_family != AF_INET) continue;
    std::uint32_t a = reinterpret_cast<sockaddr_in *>(p->ai_addr)->sin_addr.s_addr;
    if (std::find(addrs.begin(), addrs.end(), a) == addrs.end()) addrs.push_back(a);
  }
  // With AI_CANONNAME the canonical name is on the first record. Without one, the name asked for
  // is used.
  canonical = res && res->ai_canonname ? res->ai_canonname : name;
  ::freeaddrinfo(res);
  return addrs.empty() ? WSANO_DATA : 0;
}

// Every address of the name, IPv6 and IPv4, in the order the system's
// resolver prefers them.
int SystemResolveAll(const std::string &name, std::vector<std::string> &addrs) {
  addrinfo hints{};
  // AF_UNSPEC brings both families; the SOCK_STREAM hint keeps to one record per address and
  // protocol.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *res = nullptr;
  const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &res);
  if (rc != 0) return WsaErrorFromResolver(rc);
  for (addrinfo *p = res; p; p = p->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void *raw = p->ai_family == AF_INET6
                          ? static_cast<const void *>(&reinterpret_cast<sockaddr_in6 *>(p->ai_addr)->sin6_addr)
                          : static_cast<const void *>(&reinterpret_cast<sockaddr_in *>(p->ai_addr)->sin_addr);
    if (p->ai_family != AF_INET && p->ai_family != AF_INET6) continue;
    if (!::inet_ntop(p->ai_family, raw, text, sizeof text)) continue;
    // Dropping repeats while keeping first-seen order preserves the resolver's preference.
    if (std::find(addrs.begin(), addrs.end(), text) == addrs.end()) addrs.emplace_back(text);
  }
  ::freeaddrinfo(res);
  return addrs.empty() ? WSANO_DATA : 0;
}

// The same through the IPv4 resolver a test has put in place.
TAddressListResolver FromHostResolver(THostResolver resolver) {
  // Captures its own copy of the resolver. Each IPv4 address becomes dotted text and the canonical
  // name is dropped. The resolver's code is returned as it came, whatever addresses it gave.
  return [resolver](const std::string &name, std::vector<std::string> &addrs) {
    std::vector<std::uint32_t> v4;
    std::string canonical;
    const int rc = resolver(name, v4, canonical);
    for (std::uint32_t a : v4) {
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &a, text, sizeof text);
      addrs.emplace_back(text);
    }
    return rc;
  };
}

// NI_NAMEREQD makes an address with no known name fail instead of coming back as numeric text.
int SystemReverseResolve(std::uint32_t addr, std::string &name) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = addr;
  char host[NI_MAXHOST];
  const int rc =
      ::getnameinfo(reinterpret_cast<sockaddr *>(&sa), sizeof sa, host, sizeof host, nullptr, 0, NI_NAMEREQD);
  if (rc != 0) return WsaErrorFromResolver(rc);
  name = host;
  return 0;
}

// ASCII-only and independent of locale, so a caller's "TCP" becomes "tcp" before the services
// database is asked.
std::string LowerCase(std::string s) {
  for (char &c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Runs on the worker thread.
void Resolve(TLookup &q) {
  // Runs without any lock and writes only into q's answer fields.
  switch (q.kind) {
    case TLookupKind::HostByName:
      q.error = q.resolver(q.name, q.addrs, q.replyName);
      break;
    case TLookupKind::AddrInfo: {
      std::vector<std::string> texts;
      q.error = q.listResolver(q.name, texts);
      for (const std::string &t : texts) {
        // Addresses past the cap are dropped, and texts EndpointOf cannot parse are skipped.
        if (q.endpoints.size() >= kMaxEndpoints) break;
        if (const auto e = EndpointOf(t)) q.endpoints.push_back(*e);
      }
      // A resolver that succeeds but yields nothing usable still ends as WSANO_DATA.
      if (q.error == 0 && q.endpoints.empty()) q.error = WSANO_DATA;
      break;
    }
    case TLookupKind::HostByAddr:
      q.error = q.addrResolver(q.addr, q.replyName);
      if (q.error == 0) q.addrs.push_back(q.addr);
      break;
    case TLookupKind::ServByName:
    case TLookupKind::ServByPort: {
      servent entry{};
      servent *found = nullptr;
      // Storage for the strings of the reentrant calls. Both "not found" and a failed call leave
      // found null, so either one becomes WSANO_DATA.
      char scratch[4096];
      std::string proto = LowerCase(q.proto);
      const char *p = proto.empty() ? nullptr : proto.c_str();
      if (q.kind == TLookupKind::ServByName) {
        ::getservbyname_r(q.name.c_str(), p, &entry, scratch, sizeof scratch, &found);
      } else {
        ::getservbyport_r(q.port, p, &entry, scratch, sizeof scratch, &found);
      }
      if (!found) {
        q.error = WSANO_DATA;
      } else {
        q.replyName = found->s_name;
        // Left in network byte order, as the database gives it.
        q.replyPort = found->s_port;
        q.replyProto = found->s_proto ? found->s_proto : "";
      }
      break;
    }
  }
}

// Lays a reply out in the caller's buffer the way Winsock does: the record
// first, then its pointer lists and texts.
class TReplyWriter {
 public:
  // A negative length counts as no room at all.
  TReplyWriter(char *buf, int len) : buf_(buf), cap_(len < 0 ? 0 : static_cast<std::size_t>(len)) {}

  template <class T>
  T *Take(std::size_t count) {
    // Rounds the offset up to T's alignment: used_ 5 with alignof 4 becomes 8.
    used_ = (used_ + alignof(T) - 1) / alignof(T) * alignof(T);
    std::size_t bytes = count * sizeof(T);
    T *p = nullptr;
    // Gives null when the piece does not fit but still advances used_. After every Take, Used() is
    // the total size the reply needs.
    if (used_ + bytes <= cap_) p = reinterpret_cast<T *>(buf_ + used_);
    used_ += bytes;
    return p;
  }
  char *Text(const std::string &s) {
    char *p = Take<char>(s.size() + 1);
    if (p) std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
  }
  bool Fits() const { return used_ <= cap_; }
  std::size_t Used() const { return used_; }

 private:
  char *buf_;
  std::size_t cap_;
  std::size_t used_ = 0;
};

// Returns the reply length; 0 with error set when it did not fit.
std::size_t WriteReply(TLookup &q) {
  // Reserves every piece first and writes nothing unless all of them fit. When they don't, the
  // length returned exceeds buflen, and Relay turns that into WSAENOBUFS.
  TReplyWriter w(q.buf, q.buflen);
  if (q.kind == TLookupKind::AddrInfo) {
    auto *count = w.Take<std::int32_t>(1);
    // Where sockaddr_storage is 128 bytes aligned to 8, three endpoints need 8 + 3 × 128 = 392
    // bytes.
    auto *list = w.Take<sockaddr_storage>(q.endpoints.size());
    if (!w.Fits()) return w.Used();
    *count = static_cast<std::int32_t>(q.endpoints.size());
    std::copy(q.endpoints.begin(), q.endpoints.end(), list);
    return w.Used();
  }
  if (q.kind == TLookupKind::HostByName || q.kind == TLookupKind::HostByAddr) {
    // Layout: the hostent, an alias list holding only its terminator, the address pointers plus a
    // null terminator, the addresses themselves, then the name. Every pointer points back into the
    // caller's buffer.
    auto *h = w.Take<hostent>(1);
    auto **aliases = w.Take<char *>(1);
    auto **list = w.Take<char *>(q.addrs.size() + 1);
    auto *raw = w.Take<std::uint32_t>(q.addrs.size());
    char *name = w.Text(q.replyName);
    if (!w.Fits()) return w.Used();
    aliases[0] = nullptr;
    for (std::size_t i = 0; i < q.addrs.size(); ++i) {
      raw[i] = q.addrs[i];
      // Each list entry points at its own copy of the address inside the same buffer.
      list[i] = reinterpret_cast<char *>(&raw[i]);
    }
    list[q.addrs.size()] = nullptr;
    h->h_name = name;
    h->h_aliases = aliases;
    h->h_addrtype = AF_INET;
    h->h_length = 4;
    h->h_addr_list = list;
  } else {
    auto *s = w.Take<servent>(1);
    auto **aliases = w.Take<char *>(1);
    char *name = w.Text(q.replyName);
    char *proto = w.Text(q.replyProto);
    if (!w.Fits()) return w.Used();
    aliases[0] = nullptr;
    s->s_name = name;
    s->s_aliases = aliases;
    s->s_port = q.replyPort;
    s->s_proto = proto;
  }
  return w.Used();
}

// A fixed set of worker threads fed from one queue. A resolver that never
// answers holds a worker for good, so the count must not grow with each
// look-up given up on; the workers live as long as the process (a hung
// one must not hold up its exit).
class TWorkerPool {
 public:
  // The size caps the number of threads, which are started on demand and never stopped.
  explicit TWorkerPool(std::size_t size) : size_(size) {}

  // When no worker is idle and the cap is not reached, a new thread starts; otherwise an idle one
  // is woken. At the cap with every worker busy, the job waits in the queue.
  void Run(std::shared_ptr<TLookup> q, HWND relay) {
    std::lock_guard guard(lock_);
    jobs_.push_back({std::move(q), relay});
    if (idle_ == 0 && threads_ < size_) {
      // Detached; PoolFor never frees the pool, so this stays valid for the thread's whole life.
      std::thread([this] { Work(); }).detach();
      ++threads_;
    } else {
      wake_.notify_one();
    }
  }
  std::size_t Threads() {
    std::lock_guard guard(lock_);
    return threads_;
  }

 private:
  struct TJob {
    std::shared_ptr<TLookup> q;
    HWND relay;
  };
  void Work() {
    std::unique_lock lock(lock_);
    for (;;) {
      // idle_ counts waiting workers under the same lock that Run reads it with.
      ++idle_;
      wake_.wait(lock, [this] { return !jobs_.empty(); });
      --idle_;
      TJob job = std::move(jobs_.front());
      jobs_.pop_front();
      // Only requests cancelled before they start are skipped. One cancelled while resolving still
      // posts, and Relay drops that reply because its handle has left pending.
      if (job.q->cancelled) continue;
      // Unlocked while resolving, so Run and other workers go on meanwhile.
      lock.unlock();
      Resolve(*job.q);
      PostMessage(job.relay, kLookupDone, job.q->handle, 0);
      // Drops this thread's reference before it waits again, so an idle worker does not keep a
      // finished request alive.
      job = {};
      lock.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<TJob> jobs_;
  std::size_t size_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
};

constexpr std::size_t kHostWorkers = 4;
constexpr std::size_t kServiceWorkers = 1;

// Host and service look-ups in pools of their own: the services database
// answers at once, and a hung name server must not keep it waiting.
TWorkerPool &PoolFor(TLookupKind kind) {
  // Never deleted: detached workers refer to the pools for good, and no destructor at exit waits
  // on a hung worker.
  static auto *hosts = new TWorkerPool(kHostWorkers);
  static auto *services = new TWorkerPool(kServiceWorkers);
  return kind == TLookupKind::ServByName || kind == TLookupKind::ServByPort ? *services : *hosts;
}

// Main-thread state only. A handle missing from pending was either answered or cancelled. The
// QPointer becomes null if the relay window is destroyed, and Start then makes a new one.
struct TLookups {
  std::unordered_map<HASYNC, std::shared_ptr<TLookup>> pending;
  HASYNC next = 1;
  QPointer<TMessageWindow> relay;
};

TLookups &Lookups() {
  static TLookups lookups;
  return lookups;
}

// Runs on the main thread for the relay window and ignores every other message.
std::intptr_t Relay(TMessage &m) {
  if (m.Msg != kLookupDone) return 0;
  auto &l = Lookups();
  auto it = l.pending.find(static_cast<HASYNC>(m.WParam));
  if (it == l.pending.end()) return 0;  // cancelled meanwhile
  std::shared_ptr<TLookup> q = it->second;
  l.pending.erase(it);
  std::size_t len = 0;
  int error = q->error;
  if (error == 0) {
    len = WriteReply(*q);
    // Buffer 64 bytes, reply 100: the error becomes WSAENOBUFS and the length sent is 100, the
    // size that was needed.
    if (len > static_cast<std::size_t>(q->buflen)) error = WSAENOBUFS;
  }
  // wParam is the handle; lParam holds the length, clamped to 0xFFFF, in the low word and the
  // error in the high word.
  PostMessage(q->window, q->msg, q->handle,
              WSAMAKESELECTREPLY(static_cast<std::uint16_t>(std::min<std::size_t>(len, 0xFFFF)),
                                 static_cast<std::uint16_t>(error)));
  return 0;
}


// Errors are reported at once with handle 0. The relay window is created on first use and parented
// to the application.
HASYNC Start(tWinsockAPI &api, std::shared_ptr<TLookup> q) {
  if (!api.Started()) {
    api.WSASetLastError(WSANOTINITIALISED);
    return 0;
  }
  if (!q->buf || q->buflen <= 0) {
    api.WSASetLastError(WSAEFAULT);
    return 0;
  }
  auto &l = Lookups();
  if (!l.relay) {
    l.relay = new TMessageWindow(Relay);
    l.relay->setParent(QCoreApplication::instance());
  }
  while (l.next == 0 || l.pending.count(l.next)) ++l.next;
  q->handle = l.next++;
  HWND relay = l.relay->Handle();
  try {
    PoolFor(q->kind).Run(q, relay);
  } catch (const std::system_error &) {
    api.WSASetLastError(WSAENOBUFS);
    return 0;
  }
  // kLookupDone is handled on this same thread, so the reply cannot be processed before this entry
  // exists.
  l.pending.emplace(q->handle, q);
  return q->handle;
}

// The fields set here are common to every kind; each caller adds its own request data.
std::shared_ptr<TLookup> NewLookup(TLookupKind kind, HWND window, std::uint32_t msg, char *buf, int buflen) {
  auto q = std::make_shared<TLookup>();
  q->kind = kind;
  q->window = window;
  q->msg = msg;
  q->buf = buf;
  q->buflen = buflen;
  return q;
}

}  // namespace

// Unknown codes become WSANO_RECOVERY; EAI_SYSTEM takes the code from errno.
int WsaErrorFromResolver(int gaiError) {
  switch (gaiError) {
    case 0:
      return 0;
    case EAI_NONAME:
      return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
      return WSATRY_AGAIN;
    case EAI_FAIL:
      return WSANO_RECOVERY;
#ifdef EAI_NODATA
    // Present only where the platform defines it. Like EAI_FAMILY, it means the name has no
    // address of the family asked for, hence WSANO_DATA.
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
    case EAI_FAMILY:
      return WSANO_DATA;
    case EAI_MEMORY:
      return WSAENOBUFS;
    case EAI_SYSTEM:
      return WsaErrorFromErrno(errno);
    default:
      return WSANO_RECOVERY;
  }
}

std::optional<sockaddr_storage> EndpointOf(const std::string &numeric) {
  sockaddr_storage s{};
  auto *v4 = reinterpret_cast<sockaddr_in *>(&s);
  auto *v6 = reinterpret_cast<sockaddr_in6 *>(&s);
  if (::inet_pton(AF_INET, numeric.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    return s;
  }
  if (::inet_pton(AF_INET6, numeric.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    return s;
  }
  return std::nullopt;
}

TAddressListResolver SetAddressListResolver(TAddressListResolver resolver) { return SwapResolver(gListResolver, std::move(resolver)); }

// Resolver precedence: a list resolver, then a test's IPv4 resolver wrapped as text, then the
// system's.
HASYNC tWinsockAPI::WSAAsyncGetAddrInfo(HWND window, std::uint32_t msg, const char *name, char *buf, int buflen) {
  Touch();
  auto q = NewLookup(TLookupKind::AddrInfo, window, msg, buf, buflen);
  q->name = name ? name : "";
  {
    std::lock_guard guard(gResolverLock);
    if (gListResolver) {
      q->listResolver = gListResolver;
    } else if (gResolver) {
      q->listResolver = FromHostResolver(gResolver);
    } else {
      q->listResolver = SystemResolveAll;
    }
  }
  return Start(*this, q);
}

TAddrResolver SetAddrResolver(TAddrResolver resolver) { return SwapResolver(gAddrResolver, std::move(resolver)); }

std::size_t ResolverThreadCount() {
  return PoolFor(TLookupKind::HostByName).Threads() + PoolFor(TLookupKind::ServByName).Threads();
}

THostResolver SetHostResolver(THostResolver resolver) { return SwapResolver(gResolver, std::move(resolver)); }

HASYNC tWinsockAPI::WSAAsyncGetHostByName(HWND window, std::uint32_t msg, const char *name, char *buf, int buflen) {
  Touch();
  auto q = NewLookup(TLookupKind::HostByName, window, msg, buf, buflen);
  q->name = name ? name : "";
  {
    std::lock_guard guard(gResolverLock);
    q->resolver = gResolver ? gResolver : THostResolver(SystemResolve);
  }
  return Start(*this, q);
}

HASYNC tWinsockAPI::WSAAsyncGetHostByAddr(HWND window, std::uint32_t msg, const char *addr, int len, int type,
                                          char *buf, int buflen) {
  Touch();
  // Only a four-byte AF_INET address is accepted. Anything else fails at once with handle 0.
  if (!addr || len != 4 || type != AF_INET) {
    WSASetLastError(WSAEAFNOSUPPORT);
    return 0;
  }
  auto q = NewLookup(TLookupKind::HostByAddr, window, msg, buf, buflen);
  // Copied byte for byte, so it stays in the caller's network order.
  std::memcpy(&q->addr, addr, 4);
  {
    std::lock_guard guard(gResolverLock);
    q->addrResolver = gAddrResolver ? gAddrResolver : TAddrResolver(SystemReverseResolve);
  }
  return Start(*this, q);
}

HASYNC tWinsockAPI::WSAAsyncGetServByName(HWND window, std::uint32_t msg, const char *name, const char *proto,
                                          char *buf, int buflen) {
  Touch();
  auto q = NewLookup(TLookupKind::ServByName, window, msg, buf, buflen);
  q->name = name ? name : "";
  q->proto = proto ? proto : "";
  return Start(*this, q);
}

HASYNC tWinsockAPI::WSAAsyncGetServByPort(HWND window, std::uint32_t msg, int port, const char *proto, char *buf,
                                          int buflen) {
  Touch();
  auto q = NewLookup(TLookupKind::ServByPort, window, msg, buf, buflen);
  q->port = port;
  q->proto = proto ? proto : "";
  return Start(*this, q);
}

// Erasing the handle makes Relay drop any late reply, so the caller's buffer is never written. The
// flag lets a worker that has not begun skip the request. An unknown or already-answered handle
// gives WSAEINVAL.
int tWinsockAPI::WSACancelAsyncRequest(HASYNC request) {
  Touch();
  auto &pending = Lookups().pending;
  const auto it = pending.find(request);
  if (it == pending.end()) {
    WSASetLastError(WSAEINVAL);
    return SOCKET_ERROR;
  }
  it->second->cancelled = true;
  pending.erase(it);
  return 0;
}

}  // namespace tumbler
