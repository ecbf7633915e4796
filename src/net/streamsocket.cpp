/*
 * Implements a TCP socket on top of the base. Connect resolves a host name into candidate
 * addresses and makes a handle of the first candidate's family. It registers that handle for
 * FD_CONNECT, FD_CLOSE and the requested options, starts the control's time-out and begins a
 * non-blocking connect whose outcome arrives later. After a failure, TryNextAddress moves on to
 * the next candidate within the same time-out. Listen binds, registers for FD_ACCEPT and FD_CLOSE,
 * then listens. Close stops the time-out on both its normal and its throwing path.
 */
#include "net/streamsocket.h"

#include <arpa/inet.h>

#include "net/sockctrl.h"
#include "net/sockerror.h"

namespace tumbler {

TStreamSocket::TStreamSocket(TSockCtrl &owner) : TSocketBase(owner) {}

void TStreamSocket::SetSocketType(std::int32_t type) {
  if (type != SOCK_STREAM) RaiseSocketError(0, sockErrStreamType);
  SocketType = type;
}

void TStreamSocket::NewHandle() {
  DropHandle();
  State = ssClosed;
  family_ = AF_INET;
  Handle = WinsockAPI().socket(AF_INET, SocketType, 0);
  // The new handle is always IPv4. A connect by host name replaces it in MatchFamily when the
  // first candidate is IPv6.
  if (Handle == INVALID_SOCKET) CheckError(SOCKET_ERROR, 0, sockErrCreate);
}

namespace {

std::string NumericText(const sockaddr_storage &a) {
  char text[INET6_ADDRSTRLEN] = {};
  const void *raw = a.ss_family == AF_INET6
                        ? static_cast<const void *>(&reinterpret_cast<const sockaddr_in6 &>(a).sin6_addr)
                        : static_cast<const void *>(&reinterpret_cast<const sockaddr_in &>(a).sin_addr);
  ::inet_ntop(a.ss_family, raw, text, sizeof text);
  return text;
}

}  // namespace

// Looks a host name up for every family; the IPv4-only record (SockAddr)
// keeps the first IPv4 address for whoever reads it.
void TStreamSocket::ResolveCandidates(const std::string &hostName, std::uint16_t port, const std::string &serviceName,
                                      std::string &address) {
  candidates_ = Owner().LookupHostAddresses(hostName);
  if (!serviceName.empty()) port = Owner().LookupServiceByName(serviceName);
  bool haveV4 = false;
  for (sockaddr_storage &a : candidates_) {
    if (a.ss_family == AF_INET6) {
      // port is a copy here, so a looked-up service number reaches the candidates and SockAddr but
      // not the caller.
      reinterpret_cast<sockaddr_in6 &>(a).sin6_port = htons(port);
    } else {
      auto &v4 = reinterpret_cast<sockaddr_in &>(a);
      v4.sin_port = htons(port);
      // Only the first IPv4 candidate is copied into SockAddr. If there is none, SockAddr keeps
      // its old address and only its port is set below.
      if (!haveV4) SockAddr = v4;
      haveV4 = true;
    }
  }
  SockAddr.sin_port = htons(port);
  current_ = 0;
  address = NumericText(candidates_.front());
  if (address.size() > 255) address.resize(255);
}

void TStreamSocket::MatchFamily() {
  const int family = candidates_.empty() ? AF_INET : candidates_[current_].ss_family;
  // With candidates [IPv6, IPv4], the first call replaces the IPv4 handle from NewHandle with an
  // IPv6 one, and moving on to the IPv4 candidate replaces it again.
  if (family == family_ && Handle != INVALID_SOCKET) return;
  DropHandle();
  family_ = family;
  Handle = WinsockAPI().socket(family, SocketType, 0);
  if (Handle == INVALID_SOCKET) CheckError(SOCKET_ERROR, 0, sockErrCreate);
}

void TStreamSocket::ConnectCurrent() {
  auto &api = WinsockAPI();
  const sockaddr *target = reinterpret_cast<const sockaddr *>(&SockAddr);
  int length = sizeof SockAddr;
  if (!candidates_.empty()) {
    target = reinterpret_cast<const sockaddr *>(&candidates_[current_]);
    // connect is given the length of the family's own structure, not that of the larger
    // sockaddr_storage.
    length = candidates_[current_].ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  }
  // WSAEWOULDBLOCK means the non-blocking connect is under way; its result arrives with
  // FD_CONNECT.
  CheckError(api.connect(Handle, target, length), WSAEWOULDBLOCK, sockErrConnect);
}

bool TStreamSocket::TryNextAddress() {
  if (current_ + 1 >= candidates_.size() || State == ssConnected) return false;
  ++current_;
  try {
    MatchFamily();
    State = ssClosed;
    if (candidates_[current_].ss_family == AF_INET) SockAddr = reinterpret_cast<const sockaddr_in &>(candidates_[current_]);
    Owner().NumericAddress = NumericText(candidates_[current_]);
    BeforeSelect();
    // The selection belongs to a handle, so a replaced handle must be registered again.
    WinsockAPI().WSAAsyncSelect(Handle, Owner().Window().Handle(), WM_SOCKETEVENT,
                                options_.Bits() + FD_CONNECT + FD_CLOSE);
    ConnectCurrent();
  } catch (const ESockError &) {
    // This one cannot even start: on to the one after it.
    return TryNextAddress();
  }
  return true;
}

std::int32_t TStreamSocket::Connect(const std::string &hostName, TAsyncOptions options, std::uint16_t port,
                                    const std::string &serviceName, std::string &address) {
  if (!WinsockStarted()) RaiseSocketError(WSANOTINITIALISED, 0);
  if (Connected()) RaiseSocketError(WSAEISCONN, 0);
  NewHandle();
  candidates_.clear();
  current_ = 0;
  options_ = options;
  try {
    DoInfo(siLookingUp);
    if (hostName.empty()) {
      ResolveAddress(hostName, port, serviceName, address);
    } else {
      ResolveCandidates(hostName, port, serviceName, address);
      // A connect with no host name skips this step: candidates_ stays empty and ConnectCurrent
      // uses SockAddr.
      MatchFamily();
    }
    BeforeSelect();
  } catch (...) {
    // The handle was never announced; it goes without a word.
    DropHandle();
    throw;
  }
  auto &api = WinsockAPI();
  api.WSAAsyncSelect(Handle, Owner().Window().Handle(), WM_SOCKETEVENT, options.Bits() + FD_CONNECT + FD_CLOSE);
  try {
    Owner().StartTimeOut();
    DoInfo(siConnecting);
    try {
      ConnectCurrent();
    } catch (const ESockError &) {
      // By this point the handle is registered, so Close reports siClosed and posts
      // WM_SOCKETCLOSED.
      if (Handle != INVALID_SOCKET) Close();
      throw;
    }
    return 0;
  } catch (...) {
    // Any failure after the time-out has started, including one thrown from an OnInfo handler,
    // stops the time-out again.
    Owner().StopTimeOut();
    throw;
  }
}

std::int32_t TStreamSocket::Listen(const std::string &hostName, std::int32_t queueLength, std::uint16_t port,
                                   const std::string &serviceName, std::string &address) {
  if (!WinsockStarted()) RaiseSocketError(WSANOTINITIALISED, 0);
  NewHandle();
  try {
    ResolveAddress(hostName, port, serviceName, address);
    BeforeSelect();
  } catch (...) {
    DropHandle();
    throw;
  }
  auto &api = WinsockAPI();
  // This call sits outside the try because a failed bind already closes the socket itself.
  BindToAddress();
  api.WSAAsyncSelect(Handle, Owner().Window().Handle(), WM_SOCKETEVENT, FD_ACCEPT + FD_CLOSE);
  try {
    CheckError(api.listen(Handle, queueLength), 0, sockErrListen);
    DoInfo(siListening);
  } catch (const ESockError &) {
    if (Handle != INVALID_SOCKET) Close();
    throw;
  }
  return 0;
}

std::int32_t TStreamSocket::Write(const void *buffer, std::int32_t count) {
  if (count == 0) return 0;
  DoInfo(siSending);
  // siSending is reported even when nothing is sent; a closed or unconnected socket gives 0
  // instead of an error.
  if (Handle == INVALID_SOCKET || !Connected()) return 0;
  return SendRaw(buffer, count);
}

std::int32_t TStreamSocket::SendRaw(const void *buffer, std::int32_t count) {
  return CheckError(WinsockAPI().send(Handle, static_cast<const char *>(buffer), count, 0), WSAEWOULDBLOCK,
                    sockErrSend);
}

std::int32_t TStreamSocket::ReceiveRaw(void *buffer, std::int32_t count) {
  return CheckError(WinsockAPI().recv(Handle, static_cast<char *>(buffer), count, 0), WSAEWOULDBLOCK,
                    sockErrRecv);
}

std::int32_t TStreamSocket::Read(void *buffer, std::int32_t count) {
  DoInfo(siReceiving);
  // ssClosing is accepted so that the drain in TSocketBase::Close can still read.
  if (Handle != INVALID_SOCKET && (State == ssConnected || State == ssClosing)) return ReceiveRaw(buffer, count);
  RaiseSocketError(0, sockErrNotOpen);
}

void TStreamSocket::Close() {
  try {
    TSocketBase::Close();
  } catch (...) {
    Owner().StopTimeOut();
    throw;
  }
  Owner().StopTimeOut();
}

}  // namespace tumbler
