/*
 * Holds the behaviour every socket shares. The Do methods raise the owning control's events;
 * accept, reject and connect reach only controls that dynamic_cast finds to be of the server or
 * client kind. Close drains readable data through the control, closes the handle, reports siClosed
 * and posts WM_SOCKETCLOSED to the control's window. CheckError turns Winsock results into
 * ESockError, and ResolveAddress and BindToAddress fill and bind SockAddr for the derived sockets.
 */
#include "net/socketbase.h"

#include <arpa/inet.h>

#include <exception>

#include "net/clientsocket.h"
#include "net/serversocket.h"
#include "net/sockctrl.h"
#include "net/sockerror.h"

namespace tumbler {

const std::array<std::string_view, 13> SockInfoText = {
    "Inactive",       "Looking-up a host name", "Connecting",           "Connection",
    "Listening",      "Receiving Data",         "Sending Data",         "Closed",
    "Connection timed out", "Accepting connection", "Error: No such socket", "Rejecting Connection",
    "Disconnected",
};

namespace {
// One counter is shared by every socket in the process, and a number is taken only when GetName is
// first called on a socket that has no name.
int gNameCounter = 0;
}

TSocketBase::TSocketBase(TSockCtrl &owner) : owner_(owner) {
  SockAddr.sin_family = AF_INET;
}

TSocketBase::~TSocketBase() {
  if (Handle != INVALID_SOCKET) {
    // A socket destroyed with its handle open closes it through DropHandle, so no siClosed info
    // and no WM_SOCKETCLOSED message naming this object is raised.
    owner_.Countdown = 0;
    DropHandle();
  }
}

void TSocketBase::DropHandle() {
  if (Handle == INVALID_SOCKET) return;
  WinsockAPI().closesocket(Handle);
  Handle = INVALID_SOCKET;
}

void TSocketBase::DoRead() {
  if (owner_.OnRead) owner_.OnRead(owner_, *this);
}

void TSocketBase::DoWrite() {
  if (owner_.OnWrite) owner_.OnWrite(owner_, *this);
}

void TSocketBase::DoAccept() {
  auto *server = dynamic_cast<TCustomBasicServerSocket *>(&owner_);
  if (server && server->OnAccept) server->OnAccept(owner_, *this);
}

void TSocketBase::DoConnect() {
  auto *client = dynamic_cast<TCustomClientSocket *>(&owner_);
  if (client && client->OnConnect) client->OnConnect(owner_, *this);
}

void TSocketBase::DoDisconnect() {
  DoInfo(siDisconnected);
  if (owner_.OnDisconnect) owner_.OnDisconnect(owner_, *this);
  Close();
}

void TSocketBase::DoInfo(TSockInfo code) {
  // Only these two codes change State; every other code is only reported.
  if (code == siListening) State = ssListening;
  if (code == siClosed) State = ssClosed;
  if (owner_.OnInfo) owner_.OnInfo(owner_, code, this);
}

void TSocketBase::DoTimeOut() {
  if (owner_.OnTimeOut) owner_.OnTimeOut(owner_, *this);
}

void TSocketBase::DoReject() {
  auto *server = dynamic_cast<TCustomBasicServerSocket *>(&owner_);
  if (server && server->OnReject) server->OnReject(owner_, *this);
}

std::string TSocketBase::GetName() {
  if (Name.empty()) Name = "socket" + std::to_string(gNameCounter++);
  return Name;
}

void TSocketBase::Close() {
  if (!WinsockStarted() || Handle == INVALID_SOCKET) return;
  owner_.Countdown = 0;
  TSocketState previous = State;
  // ssClosing lets a stream socket's Read keep receiving while the drain below runs.
  State = ssClosing;
  // A reader that fails or takes nothing (a full buffer) must not keep the
  // handle open: the close goes through and the error is raised after it.
  std::exception_ptr failure;
  if (previous == ssConnected && owner_.OnRead) {
    try {
      // Reads go on only while the waiting count strictly falls. With 100 bytes waiting, a read
      // that takes 60 leaves 40 and the loop continues; if the next read takes none, 40 remains
      // and the loop stops.
      for (std::int32_t left = BytesAvailable(); left > 0 && Handle != INVALID_SOCKET;) {
        owner_.HandleRead(*this);
        if (Handle == INVALID_SOCKET) break;
        std::int32_t now = BytesAvailable();
        if (now >= left) break;
        left = now;
      }
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // The reader may have closed the socket itself, and that close already reported it, so nothing
  // is closed or posted a second time.
  if (Handle == INVALID_SOCKET) {
    if (failure) std::rethrow_exception(failure);
    return;
  }
  WinsockAPI().closesocket(Handle);
  DoInfo(siClosed);
  Handle = INVALID_SOCKET;
  // The message carries this socket's address in lParam and is handled later from the control's
  // message loop, not inside this call.
  PostMessage(owner_.Window().Handle(), WM_SOCKETCLOSED, 0, reinterpret_cast<std::intptr_t>(this));
  if (failure) std::rethrow_exception(failure);
}

std::int32_t TSocketBase::CheckError(std::int32_t result, std::int32_t tolerated, std::int32_t message) {
  if (result == SOCKET_ERROR) {
    int e = WinsockAPI().WSAGetLastError();
    LastError = e;
    // LastError keeps the tolerated error too, so after a 0 result a caller can still see which
    // case it was.
    if (e == tolerated) return 0;
    RaiseSocketError(e, message);
  }
  LastError = 0;
  return result;
}

void TSocketBase::BindToAddress() {
  try {
    CheckError(WinsockAPI().bind(Handle, reinterpret_cast<const sockaddr *>(&SockAddr), sizeof SockAddr), 0,
               sockErrBind);
    // The bound port is read back, so binding to port 0 publishes the port the system chose, both
    // as PortNumber and as the Port text.
    Owner().PortNumber = LocalPort();
    Owner().SetPort(std::to_string(Owner().PortNumber));
  } catch (const ESockError &) {
    Close();
    throw;
  }
}

std::int32_t TSocketBase::BytesAvailable() {
  u_long n = 0;
  CheckError(WinsockAPI().ioctlsocket(Handle, FIONREAD, &n), 0, sockErrBytesAvailable);
  return static_cast<std::int32_t>(n & 0xFFFF);
}

std::uint16_t TSocketBase::LocalPort() {
  if (Handle == INVALID_SOCKET) return 0;
  try {
    sockaddr_in a{};
    int len = sizeof a;
    CheckError(WinsockAPI().getsockname(Handle, reinterpret_cast<sockaddr *>(&a), &len), 0, sockErrGetSockName);
    return ntohs(a.sin_port);
  } catch (const ESockError &) {
    // A failure gives port 0 instead of an exception, while LastError still holds the Winsock
    // error.
    return 0;
  }
}

void TSocketBase::ResolveAddress(const std::string &hostName, std::uint16_t &port, const std::string &serviceName,
                                 std::string &address) {
  if (!hostName.empty()) {
    std::uint32_t a = owner_.LookupHostByName(hostName);
    SockAddr.sin_addr.s_addr = a;
    in_addr in{};
    in.s_addr = a;
    address = WinsockAPI().inet_ntoa(in);
    if (address.size() > 255) address.resize(255);
  } else {
    // With neither a host name nor address text there is nothing to use. The error part is 0, so
    // the text is just "No address specified".
    if (address.empty()) RaiseSocketError(0, sockErrNoAddress);
    SockAddr.sin_addr.s_addr = 0;
    if (address != "0.0.0.0") SockAddr.sin_addr.s_addr = WinsockAPI().inet_addr(address.c_str());
  }
  // A service name overrides the given port, and the caller's port variable receives the number
  // that was looked up.
  if (!serviceName.empty()) port = owner_.LookupServiceByName(serviceName);
  SockAddr.sin_port = htons(port);
}

}  // namespace tumbler
