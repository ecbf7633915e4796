/*
 * Runs the server control. Open picks the socket class and listens. Each FD_ACCEPT creates a
 * socket with CreateSocket, accepts into it and adds it to connections_, which owns it until its
 * WM_SOCKETCLOSED removes it in SocketClosed. Later socket events are sent to the connection with
 * the matching handle (stream classes) or to the listening socket (datagram classes). A new
 * connection is refused when the count is over MaxConnections, when an optional reverse look-up
 * finds no name, or by the address masks, which TakeComponent and SameComponents compare one
 * dot-separated component at a time.
 */
#include "net/serversocket.h"

#include <algorithm>

#include "net/sockerror.h"

namespace tumbler {

namespace {

// Takes the first dot-separated component off text; both parts lose their
// leading and trailing dots.
std::string TakeComponent(std::string &text) {
  // All dots, or an empty string, gives an empty result.
  auto strip = [](std::string s) {
    std::size_t b = s.find_first_not_of('.');
    if (b == std::string::npos) return std::string();
    std::size_t e = s.find_last_not_of('.');
    return s.substr(b, e - b + 1);
  };
  // For "10.0.*.5" this returns "10" and leaves "0.*.5" in text.
  std::size_t dot = text.find('.');
  std::string head = dot == std::string::npos ? text : text.substr(0, dot);
  std::string rest = dot == std::string::npos ? std::string() : text.substr(dot + 1);
  text = strip(rest);
  return strip(head);
}

bool IsWholeNumber(const std::string &s) {
  // Up to nine digits, no sign; an empty component is not a number.
  if (s.empty() || s.size() > 9) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Compares component by component until the rest is equal or either side is
// used up; "*" takes any one component.
bool SameComponents(std::string mask, std::string text, bool *numeric) {
  bool matched = true;
  while ((!numeric || *numeric) && mask != text && !mask.empty() && !text.empty()) {
    std::string m = TakeComponent(mask);
    std::string t = TakeComponent(text);
    if (numeric) *numeric = m == "*" || IsWholeNumber(m);
    // Once a component differs, the result stays false for the rest of the loop.
    if (m != t && m != "*") matched = false;
  }
  return matched;
}

}  // namespace

TCustomBasicServerSocket::TCustomBasicServerSocket(TCountdown *countdown) : TSockCtrl(countdown) {}

// Frees every connection socket in the body, before the base destructor releases the listening
// socket and drops queued events.
TCustomBasicServerSocket::~TCustomBasicServerSocket() { connections_.clear(); }

void TCustomBasicServerSocket::Open(const TSocketClass *socketClass) {
  SetSocketClass(socketClass);
  // With a numeric Port the service name is passed empty, so only PortNumber names the port.
  const std::string service = tWinsockAPI::IsNumericPort(Port()) ? std::string() : ServiceName;
  Socket().Listen(HostName, Backlog, PortNumber, service, NumericAddress);
}

void TCustomBasicServerSocket::Close() {
  CancelWaits();
  if (socket_) socket_->Close();
  // Each connection leaves the list when its WM_SOCKETCLOSED arrives.
  std::vector<TSocketBase *> open;
  // Pointers are copied out first, so the loop walks a fixed list even if connections_ changes
  // during a Close.
  for (auto &c : connections_) open.push_back(c.get());
  for (TSocketBase *s : open) s->Close();
}

bool TCustomBasicServerSocket::Listening() const { return socket_ && socket_->State == ssListening; }

void TCustomBasicServerSocket::SocketClosed(TSocketBase *socket) {
  TSockCtrl::SocketClosed(socket);
  // The listening socket is not in connections_. The base call above drops queued events for this
  // whole control, not only for this socket.
  if (socket == socket_.get()) return;
  auto it = std::find_if(connections_.begin(), connections_.end(),
                         [socket](const std::unique_ptr<TSocketBase> &c) { return c.get() == socket; });
  // Erasing destroys the socket; a pointer that is not in the list is ignored.
  if (it != connections_.end()) connections_.erase(it);
}

void TCustomBasicServerSocket::SocketEvent(TMessage &msg) {
  auto handle = static_cast<SOCKET>(msg.WParam);
  long event = WSAGETSELECTEVENT(msg.LParam);
  int error = WSAGETSELECTERROR(msg.LParam);
  // Accept concerns the listening socket, so it is handled before any search by handle.
  if (event == FD_ACCEPT) {
    AcceptConnection();
    return;
  }
  TSocketBase *s = nullptr;
  // Stream events are routed by handle; an unknown handle is reported with no socket. Every
  // datagram event goes to the one socket. Without a class the event is dropped.
  if (SocketClass() && SocketClass()->Stream) {
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [handle](const std::unique_ptr<TSocketBase> &c) { return c->Handle == handle; });
    if (it == connections_.end()) {
      if (OnInfo) OnInfo(*this, siNoSuchSocket, nullptr);
      return;
    }
    s = it->get();
  } else if (SocketClass() && SocketClass()->Datagram) {
    s = &Socket();
  } else {
    return;
  }
  // Set before dispatch so the handler sees this event's error.
  s->LastError = error;
  switch (event) {
    case FD_READ:
      HandleRead(*s);
      break;
    case FD_WRITE:
      HandleWrite(*s);
      break;
    case FD_CLOSE:
      HandleClose(*s);
      break;
    default:
      break;
  }
}

void TCustomBasicServerSocket::HandleClose(TSocketBase &socket) {
  // Only a socket that is still connected is handled. The time-out count is stopped first.
  if (!socket.Connected()) return;
  StopTimeOut();
  socket.DoDisconnect();
}

void TCustomBasicServerSocket::AcceptConnection() {
  // The socket is made first so accept writes the peer address straight into its SockAddr. If
  // accept fails, the socket is freed on return and the error code is read and discarded.
  std::unique_ptr<TSocketBase> owned = CreateSocket();
  auto &api = WinsockAPI();
  int len = sizeof owned->SockAddr;
  SOCKET h = api.accept(Socket().Handle, reinterpret_cast<sockaddr *>(&owned->SockAddr), &len);
  owned->Handle = h;
  if (h == INVALID_SOCKET) {
    api.WSAGetLastError();
    return;
  }
  TSocketBase &s = *owned;
  // The socket joins the list and gets its events before the checks, so a refused one leaves the
  // list like any other on its WM_SOCKETCLOSED.
  connections_.push_back(std::move(owned));
  api.WSAAsyncSelect(h, Window().Handle(), WM_SOCKETEVENT, ServerOptions.Bits() + FD_CLOSE);
  s.State = ssConnected;

  // The count includes the new socket: with MaxConnections 16, the 16th is accepted and the 17th
  // (size 17 > 16) is refused.
  bool refuse = static_cast<std::int64_t>(connections_.size()) > MaxConnections;
  // Each look-up below runs the message loop, where the server (and with it
  // this connection) may be closed and freed.
  const auto stillOurs = [this, &s, h] {
    return std::any_of(connections_.begin(), connections_.end(),
                       [&s, h](const std::unique_ptr<TSocketBase> &c) { return c.get() == &s && c->Handle == h; });
  };
  if (!refuse) {
    std::string text = api.PeerAddress(s.SockAddr);
    if (ResolvePeerNames) {
      try {
        // A peer with no name, or a look-up that fails, is refused.
        refuse = LookupHostByAddr(text).empty();
      } catch (const ESockError &) {
        refuse = true;
      }
      if (!stillOurs()) return;
    }
    if (!refuse) {
      try {
        bool match = AddressMatches(text);
        // With no masks AddressMatches is false, so MaskMode 1 lets everyone in and any other mode
        // refuses everyone.
        refuse = MaskMode == 1 ? match : !match;
      } catch (const ESockError &) {
        // A name mask that cannot be checked lets nobody in.
        refuse = true;
      }
      if (!stillOurs()) return;
    }
  }
  if (refuse) {
    SocketInfo(s, siRejecting);
    // The refused socket stays listed until its close message arrives.
    RejectConnection(s);
  } else {
    SocketInfo(s, siAccepting);
    s.DoAccept();
  }
}

void TCustomBasicServerSocket::RejectConnection(TSocketBase &socket) {
  socket.DoReject();
  socket.Close();
}

bool TCustomBasicServerSocket::AddressMatches(const std::string &address) {
  for (const std::string &mask : AddressMasks) {
    bool numeric = true;
    bool matched = SameComponents(mask, address, &numeric);
    if (!numeric) {
      std::string host = LookupHostByAddr(address);
      matched = SameComponents(mask, host, nullptr);
    }
    // The first matching mask decides; the order of masks matters only for how many look-ups run.
    if (matched) return true;
  }
  return false;
}

}  // namespace tumbler
