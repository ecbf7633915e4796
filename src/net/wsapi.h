#pragma once

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/messagewindow.h"

namespace tumbler {

// Winsock 1.1 as the socket layer knows it, over POSIX sockets. Handles are
// numbers of our own (never reused while the process runs), not descriptors,
// so a late notification for a closed socket can never hit a newer one.
using SOCKET = std::int32_t;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;
using WORD = std::uint16_t;
using u_long = std::uint32_t;
// A look-up request; 0 is never one.
using HASYNC = std::uint32_t;

inline constexpr WORD kWinsockVersion = 0x0101;
// Winsock's number, not the system's: the system's macro gives way to it.
namespace detail {
inline constexpr unsigned long kSystemFionread = FIONREAD;
}
#undef FIONREAD
inline constexpr std::int32_t FIONREAD = 0x4004667F;

inline constexpr long FD_READ = 1;
inline constexpr long FD_WRITE = 2;
inline constexpr long FD_OOB = 4;
inline constexpr long FD_ACCEPT = 8;
inline constexpr long FD_CONNECT = 16;
inline constexpr long FD_CLOSE = 32;

enum : int {
  WSAEINTR = 10004,
  WSAEBADF = 10009,
  WSAEACCES = 10013,
  WSAEFAULT = 10014,
  WSAEINVAL = 10022,
  WSAEMFILE = 10024,
  WSAEWOULDBLOCK = 10035,
  WSAEINPROGRESS = 10036,
  WSAEALREADY = 10037,
  WSAENOTSOCK = 10038,
  WSAEDESTADDRREQ = 10039,
  WSAEMSGSIZE = 10040,
  WSAEPROTOTYPE = 10041,
  WSAENOPROTOOPT = 10042,
  WSAEPROTONOSUPPORT = 10043,
  WSAESOCKTNOSUPPORT = 10044,
  WSAEOPNOTSUPP = 10045,
  WSAEPFNOSUPPORT = 10046,
  WSAEAFNOSUPPORT = 10047,
  WSAEADDRINUSE = 10048,
  WSAEADDRNOTAVAIL = 10049,
  WSAENETDOWN = 10050,
  WSAENETUNREACH = 10051,
  WSAENETRESET = 10052,
  WSAECONNABORTED = 10053,
  WSAECONNRESET = 10054,
  WSAENOBUFS = 10055,
  WSAEISCONN = 10056,
  WSAENOTCONN = 10057,
  WSAESHUTDOWN = 10058,
  WSAETOOMANYREFS = 10059,
  WSAETIMEDOUT = 10060,
  WSAECONNREFUSED = 10061,
  WSAELOOP = 10062,
  WSAENAMETOOLONG = 10063,
  WSAEHOSTDOWN = 10064,
  WSAEHOSTUNREACH = 10065,
  WSAENOTEMPTY = 10066,
  WSAEPROCLIM = 10067,
  WSAEUSERS = 10068,
  WSAEDQUOT = 10069,
  WSAESTALE = 10070,
  WSAEREMOTE = 10071,
  WSASYSNOTREADY = 10091,
  WSAVERNOTSUPPORTED = 10092,
  WSANOTINITIALISED = 10093,
  WSAEDISCON = 10101,
  WSAHOST_NOT_FOUND = 11001,
  WSATRY_AGAIN = 11002,
  WSANO_RECOVERY = 11003,
  WSANO_DATA = 11004,
};

struct WSADATA {
  WORD wVersion = 0;
  WORD wHighVersion = 0;
  char szDescription[257] = {};
  char szSystemStatus[129] = {};
  std::uint16_t iMaxSockets = 0;
  std::uint16_t iMaxUdpDg = 0;
  char *lpVendorInfo = nullptr;
};

// Notification parameters: the event or buffer length in the low word, the
// error in the high word.
constexpr std::intptr_t WSAMAKESELECTREPLY(std::uint16_t low, std::uint16_t error) {
  return static_cast<std::intptr_t>(static_cast<std::uint32_t>(low) | (static_cast<std::uint32_t>(error) << 16));
}
constexpr std::uint16_t WSAGETSELECTEVENT(std::intptr_t lParam) { return static_cast<std::uint16_t>(lParam & 0xFFFF); }
constexpr std::uint16_t WSAGETSELECTERROR(std::intptr_t lParam) {
  return static_cast<std::uint16_t>((lParam >> 16) & 0xFFFF);
}
constexpr std::uint16_t WSAGETASYNCBUFLEN(std::intptr_t lParam) { return WSAGETSELECTEVENT(lParam); }
constexpr std::uint16_t WSAGETASYNCERROR(std::intptr_t lParam) { return WSAGETSELECTERROR(lParam); }

// errno and resolver codes as Winsock numbers them.
int WsaErrorFromErrno(int err);
int WsaErrorFromResolver(int gaiError);

// Resolves a host name to IPv4 addresses (network order); 0 or a Winsock
// code. Runs on a worker thread. A test may put its own in place.
using THostResolver = std::function<int(const std::string &name, std::vector<std::uint32_t> &addrs, std::string &canonical)>;
// Returns the previous one; an empty function restores the system's.
THostResolver SetHostResolver(THostResolver resolver);
// Finds the name of an IPv4 address (network order) the same way.
using TAddrResolver = std::function<int(std::uint32_t addr, std::string &name)>;
TAddrResolver SetAddrResolver(TAddrResolver resolver);
// Resolves a host name to numeric addresses of either family ("::1",
// "127.0.0.1"), in the order they should be tried. Unset, the system's
// resolver is asked (or the IPv4 one above when a test set that).
using TAddressListResolver = std::function<int(const std::string &name, std::vector<std::string> &addrs)>;
TAddressListResolver SetAddressListResolver(TAddressListResolver resolver);
// An address of either family from its numeric text, port 0.
std::optional<sockaddr_storage> EndpointOf(const std::string &numeric);

// Worker threads the look-ups have started; a fixed small bound.
std::size_t ResolverThreadCount();

// The binding: Winsock's entry points, the library-name rules and what
// WSAStartup reported. The entry points are direct calls; the library counts
// as loaded from the first call of any of them, as a run-time binding would be.
class tWinsockAPI {
 public:
  tWinsockAPI() = default;
  tWinsockAPI(const tWinsockAPI &) = delete;
  tWinsockAPI &operator=(const tWinsockAPI &) = delete;

  std::string LibraryName() const { return libraryName_; }
  void SetLibraryName(const std::string &name);
  bool Loaded() const { return loaded_; }

  bool Started() const { return started_; }
  WORD Version() const { return wVersion_; }
  WORD HighVersion() const { return wHighVersion_; }
  std::uint16_t MaxSockets() const { return iMaxSockets_; }
  std::uint16_t MaxUdpDg() const { return iMaxUdpDg_; }
  const std::string &Description() const { return description_; }
  const std::string &SystemStatus() const { return systemStatus_; }

  int WSAStartup(WORD version, WSADATA *data);
  int WSACleanup();
  int WSAGetLastError();
  void WSASetLastError(int error);
  bool WSAIsBlocking();
  int WSACancelBlockingCall();

  SOCKET socket(int af, int type, int protocol);
  int bind(SOCKET s, const sockaddr *name, int namelen);
  int listen(SOCKET s, int backlog);
  SOCKET accept(SOCKET s, sockaddr *addr, int *addrlen);
  int connect(SOCKET s, const sockaddr *name, int namelen);
  int closesocket(SOCKET s);
  int send(SOCKET s, const char *buf, int len, int flags);
  int recv(SOCKET s, char *buf, int len, int flags);
  int sendto(SOCKET s, const char *buf, int len, int flags, const sockaddr *to, int tolen);
  int recvfrom(SOCKET s, char *buf, int len, int flags, sockaddr *from, int *fromlen);
  int ioctlsocket(SOCKET s, std::int32_t cmd, u_long *argp);
  int getsockname(SOCKET s, sockaddr *name, int *namelen);
  std::uint32_t inet_addr(const char *cp);
  // Valid until the next call on this thread.
  const char *inet_ntoa(in_addr in);

  int WSAAsyncSelect(SOCKET s, HWND window, std::uint32_t msg, long events);
  HASYNC WSAAsyncGetHostByName(HWND window, std::uint32_t msg, const char *name, char *buf, int buflen);
  HASYNC WSAAsyncGetHostByAddr(HWND window, std::uint32_t msg, const char *addr, int len, int type, char *buf,
                               int buflen);
  HASYNC WSAAsyncGetServByName(HWND window, std::uint32_t msg, const char *name, const char *proto, char *buf,
                               int buflen);
  // port in network byte order
  HASYNC WSAAsyncGetServByPort(HWND window, std::uint32_t msg, int port, const char *proto, char *buf, int buflen);
  int WSACancelAsyncRequest(HASYNC request);
  // Beside the IPv4-only host look-up: every address of a name, IPv6 and
  // IPv4, in the resolver's order. The reply is an int32 count followed by
  // that many sockaddr_storage records.
  HASYNC WSAAsyncGetAddrInfo(HWND window, std::uint32_t msg, const char *name, char *buf, int buflen);

  bool IsDottedAddress(std::string_view text);
  static bool IsNumericPort(std::string_view text);
  std::string PeerAddress(const sockaddr_in &address);

 private:
  void Touch() { loaded_ = true; }

  std::string libraryName_;
  bool loaded_ = false;
  bool started_ = false;
  WORD wVersion_ = 0;
  WORD wHighVersion_ = 0;
  std::uint16_t iMaxSockets_ = 0;
  std::uint16_t iMaxUdpDg_ = 0;
  std::string description_;
  std::string systemStatus_;
};

// The process's binding, created on demand.
tWinsockAPI &WinsockAPI();
// Whether a binding exists (without making one).
bool WinsockBindingExists();
// Makes the binding exist, then tells whether Winsock is started.
bool WinsockStarted();
void StartWinsock();
void StopWinsock();
// The record StartWinsock filled.
WSADATA &WinsockData();

// Number of descriptors the layer holds open; tests check it for leaks.
int OpenSocketCount();

}  // namespace tumbler
