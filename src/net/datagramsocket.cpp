/*
 * Runs a UDP socket for its owning control through the Winsock-style API, so reads, writes,
 * connects and binds all use one datagram handle. The constructor creates that handle at once, and
 * Close releases it and makes a new one while Winsock is started, so the object keeps a usable
 * handle across closes. Connect and Listen both resolve the address into SockAddr and register the
 * handle with the owner's window for WM_SOCKETEVENT messages. Connect fixes a default peer for
 * Write and Read. SendTo and SendToPort resolve a destination on every call instead, and CheckSize
 * keeps each datagram within the reported maximum.
 */
#include "net/datagramsocket.h"

#include "net/sockctrl.h"
#include "net/sockerror.h"

namespace tumbler {

TDatagramSocket::TDatagramSocket(TSockCtrl &owner) : TSocketBase(owner) {
  // SocketType must be set before EnsureHandle, because the socket call reads it.
  SocketType = SOCK_DGRAM;
  if (!WinsockStarted()) RaiseSocketError(WSANOTINITIALISED, 0);
  EnsureHandle();
}

// Does nothing while a handle exists, so calling it again never leaks or replaces a live handle.
void TDatagramSocket::EnsureHandle() {
  if (Handle != INVALID_SOCKET) return;
  Handle = WinsockAPI().socket(AF_INET, SocketType, 0);
  if (Handle == INVALID_SOCKET) CheckError(SOCKET_ERROR, 0, sockErrCreate);
}

void TDatagramSocket::CheckSize(std::int32_t count) {
  // A maximum of 0 means no limit is known. With 8192, a count of 8192 passes and 9000 raises
  // sockErrDatagramSize.
  std::uint16_t max = WinsockData().iMaxUdpDg;
  if (max != 0 && count > max) RaiseSocketError(0, sockErrDatagramSize);
}

std::int32_t TDatagramSocket::Connect(const std::string &hostName, TAsyncOptions options, std::uint16_t port,
                                      const std::string &serviceName, std::string &address) {
  if (!WinsockStarted()) RaiseSocketError(WSANOTINITIALISED, 0);
  if (Connected()) RaiseSocketError(WSAEISCONN, 0);
  EnsureHandle();
  Owner().SocketInfo(*this, siLookingUp);
  ResolveAddress(hostName, port, serviceName, address);
  BeforeSelect();
  auto &api = WinsockAPI();
  // FD_CONNECT and FD_CLOSE are always added to the caller's options, so the control hears about
  // the connect and the close whatever options it was given.
  api.WSAAsyncSelect(Handle, Owner().Window().Handle(), WM_SOCKETEVENT, options.Bits() + FD_CONNECT + FD_CLOSE);
  // If connecting raises, the handle is closed before the error is rethrown; Close then makes a
  // fresh handle, so a later Connect can try again.
  try {
    Owner().SocketInfo(*this, siConnecting);
    CheckError(api.connect(Handle, reinterpret_cast<const sockaddr *>(&SockAddr), sizeof SockAddr), WSAEWOULDBLOCK,
               sockErrConnect);
    // The state is set right after connect returns, with no wait for FD_CONNECT, since for UDP
    // connect only records the peer.
    State = ssConnected;
  } catch (const ESockError &) {
    if (Handle != INVALID_SOCKET) Close();
    throw;
  }
  return 0;
}

std::int32_t TDatagramSocket::Listen(const std::string &hostName, std::int32_t, std::uint16_t port,
                                     const std::string &serviceName, std::string &address) {
  if (!WinsockStarted()) RaiseSocketError(WSANOTINITIALISED, 0);
  EnsureHandle();
  ResolveAddress(hostName, port, serviceName, address);
  BeforeSelect();
  auto &api = WinsockAPI();
  BindToAddress();
  // Only read and write are selected, because a datagram socket has no accept or close to report.
  api.WSAAsyncSelect(Handle, Owner().Window().Handle(), WM_SOCKETEVENT, FD_READ + FD_WRITE);
  return 0;
}

std::int32_t TDatagramSocket::Write(const void *buffer, std::int32_t count) {
  // send goes to the peer fixed by Connect, so there must be one.
  if (!Connected()) RaiseSocketError(0, sockErrNotOpen);
  Owner().SocketInfo(*this, siSending);
  // Without a handle the write reports 0 bytes rather than raising.
  if (Handle == INVALID_SOCKET) return 0;
  CheckSize(count);
  return CheckError(WinsockAPI().send(Handle, static_cast<const char *>(buffer), count, 0), WSAEWOULDBLOCK,
                    sockErrSend);
}

std::int32_t TDatagramSocket::Read(void *buffer, std::int32_t count) {
  DoInfo(siReceiving);
  if (Handle == INVALID_SOCKET) RaiseSocketError(0, sockErrNotOpen);
  return CheckError(WinsockAPI().recv(Handle, static_cast<char *>(buffer), count, 0), WSAEWOULDBLOCK, sockErrRecv);
}

std::int32_t TDatagramSocket::SendToPort(const std::string &address, std::uint16_t port, const void *buffer,
                                         std::int32_t count) {
  Owner().SocketInfo(*this, siSending);
  CheckSize(count);
  std::string hostName;
  std::string text;
  // A dotted address is passed in the address slot and a name in the host-name slot, with the
  // other left empty.
  if (WinsockAPI().IsDottedAddress(address)) {
    text = address;
  } else {
    hostName = address;
  }
  ResolveAddress(hostName, port, std::string(), text);
  // SockAddr is overwritten on every call by the address resolved for this destination.
  return CheckError(WinsockAPI().sendto(Handle, static_cast<const char *>(buffer), count, 0,
                                        reinterpret_cast<const sockaddr *>(&SockAddr), sizeof SockAddr),
                    WSAEWOULDBLOCK, sockErrSend);
}

std::int32_t TDatagramSocket::SendTo(const std::string &address, const void *buffer, std::int32_t count) {
  // PortNumber is the number SetPort derived from the control's Port text.
  return SendToPort(address, Owner().PortNumber, buffer, count);
}

std::int32_t TDatagramSocket::ReceiveFrom(void *buffer, std::int32_t count, sockaddr *from, int *fromLength) {
  DoInfo(siReceiving);
  return CheckError(WinsockAPI().recvfrom(Handle, static_cast<char *>(buffer), count, 0, from, fromLength),
                    WSAEWOULDBLOCK, sockErrRecv);
}

void TDatagramSocket::Close() {
  TSocketBase::Close();
  if (WinsockStarted()) EnsureHandle();
}

}  // namespace tumbler
