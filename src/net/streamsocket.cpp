#include "net/streamsocket.h"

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
  Handle = WinsockAPI().socket(AF_INET, SocketType, 0);
  if (Handle == INVALID_SOCKET) CheckError(SOCKET_ERROR, 0, sockErrCreate);
}

std::int32_t TStreamSocket::Connect(const std::string &hostName, TAsyncOptions options, std::uint16_t port,
                                    const std::string &serviceName, std::string &address) {
  if (!WinsockStarted()) RaiseSocketError(WSANOTINITIALISED, 0);
  if (Connected()) RaiseSocketError(WSAEISCONN, 0);
  NewHandle();
  try {
    DoInfo(siLookingUp);
    ResolveAddress(hostName, port, serviceName, address);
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
      CheckError(api.connect(Handle, reinterpret_cast<const sockaddr *>(&SockAddr), sizeof SockAddr),
                 WSAEWOULDBLOCK, sockErrConnect);
    } catch (const ESockError &) {
      if (Handle != INVALID_SOCKET) Close();
      throw;
    }
    return 0;
  } catch (...) {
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
