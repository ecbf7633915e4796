/*
 * Provides the base socket control that client and server build on. Each control owns a message
 * window whose WindowProc dispatches socket events, close notices, async-request completions and
 * look-up replies, and it owns one socket made on first use from socketClass_. Look-ups are async
 * requests that WaitForAsync turns into blocking calls by pumping messages. While any wait runs
 * anywhere, socket events from every control go into one shared queue and are replayed one per
 * message afterwards, driven by WM_DRAINQUEUE. Time-outs come from a shared countdown that calls
 * CountdownTick. The first control started and the last one destroyed bracket Winsock's start and
 * stop. The address, port and protocol setters each derive a numeric form and a name form from one
 * text.
 */
#include "net/sockctrl.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <array>
#include <cstring>
#include <deque>
#include <iterator>
#include <vector>

#include "net/sockerror.h"
#include "net/streamsocket.h"
#include "platform/appservices.h"

namespace tumbler {

namespace {

// A WM_SOCKETEVENT held back while a look-up waits; ctrl is cleared when its
// socket closes (or the control goes) so the event is dropped.
struct TQueuedEvent {
  TMessage msg;
  // Null means the event is skipped when its turn comes.
  TSockCtrl *ctrl;
};

// One queue for all controls keeps events in arrival order across controls.
std::deque<TQueuedEvent> gQueue;
// How many WaitForAsync calls are in progress, nested, across all controls.
int gWaitDepth = 0;
// Live controls; when the last one goes, Winsock is stopped.
int gControlCount = 0;

constexpr std::size_t kReplyBufferSize = 1024;
constexpr std::size_t kAddressListBufferSize = 8192;

struct TProtocolEntry {
  std::string_view name;
  std::int32_t number;
};

// Lets SetProtocol map a name to its number and back; a name or number not listed gives -1 or an
// empty name.
constexpr std::array<TProtocolEntry, 9> kProtocols = {{
    {"IP", 0},
    {"ICMP", 1},
    {"GGP", 2},
    {"TCP", 6},
    {"PUP", 12},
    {"UDP", 17},
    {"IDP", 22},
    {"ND", 77},
    {"RAW", 255},
}};

std::string Cut255(std::string s) {
  if (s.size() > 255) s.resize(255);
  return s;
}

// Entries are nulled rather than erased, so the queue order stays and the drain step just skips
// them. Every event of the control goes, not only those of one socket.
void DropEventsOf(TSockCtrl *ctrl) {
  for (auto &n : gQueue) {
    if (n.ctrl == ctrl) n.ctrl = nullptr;
  }
}

}  // namespace

void ClearSocketEventQueue() {
  gQueue.clear();
  // The depth is reset along with the queue, so events are handled directly again.
  gWaitDepth = 0;
}

int QueuedSocketEvents() { return static_cast<int>(gQueue.size()); }
int WaitDepth() { return gWaitDepth; }
int ControlCount() { return gControlCount; }

TSockCtrl::TSockCtrl(TCountdown *countdown)
    : window_([this](TMessage &m) { return WindowProc(m); }),
      countdownTimer_(countdown ? countdown : &TCountdown::Shared()) {
  StartWinsock();
  SetProtocol("tcp");
  socketClass_ = ClassOf<TStreamSocket>();
  // Counted only after StartWinsock, matching the stop in the destructor when the count reaches
  // zero.
  ++gControlCount;
}

TSockCtrl::~TSockCtrl() {
  // The count is stopped before the control is freed, so the countdown keeps no pointer to it. Its
  // queued events are dropped so the queue never calls a freed control.
  StopTimeOut();
  socket_.reset();
  AsyncRequests.clear();
  DropEventsOf(this);
  if (--gControlCount <= 0) {
    gControlCount = 0;
    StopWinsock();
  }
}

std::intptr_t TSockCtrl::WindowProc(TMessage &msg) {
  // After termination only close notices are handled, so sockets can still leave their server's
  // list.
  if (TAppServices::Terminated() && msg.Msg != WM_SOCKETCLOSED) return TMessageWindow::DefWindowProc(msg);
  try {
    switch (msg.Msg) {
      case WM_SOCKETEVENT:
        // An event is queued during any wait, and also while older events wait, so it never
        // overtakes them.
        if (gWaitDepth != 0 || !gQueue.empty()) {
          gQueue.push_back({msg, this});
        } else {
          SocketEvent(msg);
        }
        break;
      case WM_SOCKETCLOSED:
        SocketClosed(reinterpret_cast<TSocketBase *>(msg.LParam));
        break;
      case WM_ASYNCREQUEST:
        AsyncComplete(msg);
        break;
      case WM_LOOKUPREPLY:
        // Every wait with this request handle is marked; WaitForAsync reads the reply once its
        // loop ends.
        for (auto &[handle, reply] : waits_) {
          if (handle != static_cast<HASYNC>(msg.WParam)) continue;
          reply.arrived = true;
          reply.error = WSAGETASYNCERROR(msg.LParam);
          reply.bufLen = WSAGETASYNCBUFLEN(msg.LParam);
        }
        break;
      default:
        break;
    }
  } catch (const std::exception &e) {
    TAppServices::HandleException(e);
  }
  // One deferred event per message keeps them in order behind each other.
  if (gWaitDepth == 0 && !gQueue.empty()) {
    TQueuedEvent node = gQueue.front();
    gQueue.pop_front();
    HWND self = window_.Handle();
    struct TRepost {
      HWND window;
      ~TRepost() {
        if (!gQueue.empty()) PostMessage(window, WM_DRAINQUEUE, 0, 0);
      }
    } repost{self};
    if (node.ctrl) node.ctrl->SocketEvent(node.msg);
  }
  return TMessageWindow::DefWindowProc(msg);
}

TSocketBase &TSockCtrl::Socket() {
  if (!socket_) socket_ = CreateSocket();
  return *socket_;
}

void TSockCtrl::SetSocketClass(const TSocketClass *socketClass) {
  // Choosing the same class keeps the existing socket; a new class discards it and Socket() makes
  // one of the new class.
  if (socketClass != socketClass_) {
    socket_.reset();
    socketClass_ = socketClass;
  }
  Socket();
}

std::unique_ptr<TSocketBase> TSockCtrl::CreateSocket() {
  if (!socketClass_) RaiseSocketError(0, sockErrNoClass);
  return socketClass_->Create(*this);
}

void TSockCtrl::SetAddress(const std::string &value) {
  WinsockAPI();
  address_ = Cut255(value);
  if (WinsockAPI().IsDottedAddress(address_)) {
    NumericAddress = address_;
    HostName.clear();
  } else {
    HostName = address_;
    NumericAddress.clear();
  }
}

void TSockCtrl::SetPort(const std::string &value) {
  WinsockAPI();
  port_ = Cut255(value);
  if (tWinsockAPI::IsNumericPort(port_)) {
    // Only the low 16 bits are kept: "70000" gives 4464.
    PortNumber = static_cast<std::uint16_t>(std::stol(port_) & 0xFFFF);
    ServiceName.clear();
    if (WinsockStarted()) {
      try {
        // The service name is looked up only once Winsock runs; a failure leaves it empty.
        ServiceName = LookupServiceByPort(PortNumber);
      } catch (const ESockError &) {
        ServiceName.clear();
      }
    }
  } else {
    ServiceName = port_;
    // A name that cannot be resolved leaves PortNumber at 0.
    PortNumber = 0;
    if (WinsockStarted()) {
      try {
        PortNumber = LookupServiceByName(port_);
      } catch (const ESockError &) {
        PortNumber = 0;
      }
    }
  }
}

void TSockCtrl::SetProtocol(const std::string &value) {
  protocol_ = Cut255(value);
  if (!tWinsockAPI::IsNumericPort(protocol_)) {
    ProtocolName = protocol_;
    ProtocolNumber = -1;
    std::string upper = protocol_;
    // Upper-casing matches the table, so "udp" gives 17; an unlisted name keeps -1.
    for (char &c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    for (const auto &p : kProtocols) {
      if (p.name == upper) ProtocolNumber = p.number;
    }
  } else {
    // "6" gives 6 and the name "TCP"; a number not in the table leaves the name empty.
    // ProtocolName is then passed to the service look-ups.
    ProtocolNumber = static_cast<std::int32_t>(std::stol(protocol_));
    ProtocolName.clear();
    for (const auto &p : kProtocols) {
      if (p.number == ProtocolNumber) ProtocolName = std::string(p.name);
    }
  }
}

void TSockCtrl::SetCountdownTimer(TCountdown &countdown) {
  // StopTimeOut removes the control from countdownTimer_, so it must run before the pointer
  // changes.
  if (inList_) StopTimeOut();
  countdownTimer_ = &countdown;
}

void TSockCtrl::StartTimeOut() {
  // With no time-out or no handler nothing counts, so a wait ends only on a reply or by giving up.
  if (timeOut_ == 0 || !OnTimeOut) return;
  // Starting again while counting restarts the count in place.
  if (!inList_) countdownTimer_->Insert(*this);
  inList_ = true;
  // Clearing TimedOut keeps an earlier time-out from ending the next wait at once.
  Countdown = timeOut_;
  TimedOut = false;
}

void TSockCtrl::StopTimeOut() {
  if (!inList_) return;
  countdownTimer_->Remove(*this);
  inList_ = false;
}

void TSockCtrl::CountdownTick() {
  if (Countdown > 0) --Countdown;
  // This also fires when Countdown was already 0. The time-out goes to the main socket, which
  // Socket() creates if it is missing.
  if (Countdown == 0) {
    StopTimeOut();
    TSocketBase &s = Socket();
    SocketInfo(s, siTimedOut);
    HandleTimeOut(s);
  }
}

void TSockCtrl::SocketClosed(TSocketBase *) { DropEventsOf(this); }

void TSockCtrl::AsyncComplete(TMessage &msg) {
  // Only the first request with this handle is completed. It is erased and the loop returns at
  // once, so the erased iterator is never advanced.
  for (auto it = AsyncRequests.begin(); it != AsyncRequests.end(); ++it) {
    if (it->Handle != static_cast<HASYNC>(msg.WParam)) continue;
    StopTimeOut();
    it->Error = WSAGETASYNCERROR(msg.LParam);
    if (OnAsyncComplete) OnAsyncComplete(*this, *it);
    AsyncRequests.erase(it);
    return;
  }
}

int TSockCtrl::WaitForAsync(HASYNC request) {
  // Raised before pumping, so socket events that arrive during the wait are queued.
  ++gWaitDepth;
  AsyncHandle = 0;
  AsyncError = 0;
  AsyncBufLen = 0;
  waits_.emplace_back(request, TReply{});
  // Nested waits started while messages are pumped add their own entries after this one and remove
  // them before they return.
  const auto mine = std::prev(waits_.end());
  // The wait gives up if cancelGeneration_ changes while it runs.
  const unsigned generation = cancelGeneration_;
  const auto givenUp = [&] {
    return (socket_ && socket_->State == ssClosing) || TAppServices::Terminated() ||
           cancelGeneration_ != generation;
  };
  // Checked before each pass too: a wait that starts when the program is
  // already terminating must not sleep until some message comes.
  while (!mine->second.arrived && !TimedOut) {
    if (givenUp()) {
      Countdown = 0;
      WinsockAPI().WSACancelAsyncRequest(request);
      break;
    }
    TAppServices::ProcessMessages();
  }
  // The reply is copied before its entry is erased.
  const TReply reply = mine->second;
  waits_.erase(mine);
  // When the outermost wait ends, WM_DRAINQUEUE restarts delivery of the events held back.
  if (--gWaitDepth <= 0) {
    gWaitDepth = 0;
    PostMessage(window_.Handle(), WM_DRAINQUEUE, 0, 0);
  }
  // A reply gives its own error; a time-out gives WSAETIMEDOUT and cancels the request; giving up
  // gives WSAEINTR. Any non-zero result is a failure.
  if (reply.arrived) {
    AsyncHandle = request;
    AsyncError = reply.error;
    AsyncBufLen = reply.bufLen;
  } else if (TimedOut) {
    AsyncError = WSAETIMEDOUT;
    WinsockAPI().WSACancelAsyncRequest(request);
  } else {
    // Given up without an answer: the reply buffer holds nothing.
    AsyncError = WSAEINTR;
  }
  return AsyncError;
}

namespace {

// The reply buffer and the countdown of one look-up, released on every way out.
class TLookupScope {
 public:
  explicit TLookupScope(TSockCtrl &ctrl, std::size_t size = kReplyBufferSize)
      : ctrl_(ctrl), buffer_((size + sizeof(sockaddr_storage) - 1) / sizeof(sockaddr_storage)) {
    // The count covers the whole look-up, and the destructor stops it on every way out, including
    // a raise.
    ctrl_.StartTimeOut();
  }
  ~TLookupScope() { ctrl_.StopTimeOut(); }
  char *Buffer() { return reinterpret_cast<char *>(buffer_.data()); }
  int Size() const { return static_cast<int>(buffer_.size() * sizeof(sockaddr_storage)); }

 private:
  TSockCtrl &ctrl_;
  // Aligned for the address records a reply may hold.
  std::vector<sockaddr_storage> buffer_;
};

}  // namespace

std::uint32_t TSockCtrl::LookupHostByName(const std::string &hostName) {
  TLookupScope scope(*this);
  auto &api = WinsockAPI();
  HASYNC h =
      api.WSAAsyncGetHostByName(window_.Handle(), WM_LOOKUPREPLY, hostName.c_str(), scope.Buffer(), scope.Size());
  // A zero handle means the request never started.
  if (h == 0) RaiseSocketError(api.WSAGetLastError(), sockErrCallGetHostByName);
  int err = WaitForAsync(h);
  if (err != 0) RaiseSocketError(err, sockErrFindAddress);
  const auto *host = reinterpret_cast<const hostent *>(scope.Buffer());
  std::uint32_t a = 0;
  // Only the first address is returned, as 4 bytes in network order.
  std::memcpy(&a, host->h_addr_list[0], 4);
  return a;
}

std::vector<sockaddr_storage> TSockCtrl::LookupHostAddresses(const std::string &hostName) {
  TLookupScope scope(*this, kAddressListBufferSize);
  auto &api = WinsockAPI();
  HASYNC h = api.WSAAsyncGetAddrInfo(window_.Handle(), WM_LOOKUPREPLY, hostName.c_str(), scope.Buffer(), scope.Size());
  if (h == 0) RaiseSocketError(api.WSAGetLastError(), sockErrCallGetHostByName);
  int err = WaitForAsync(h);
  if (err != 0) RaiseSocketError(err, sockErrFindAddress);
  std::int32_t count = 0;
  // The reply holds an int32 count, padding up to the record alignment, and then the records. With
  // 8-byte alignment the records start at offset 8.
  std::memcpy(&count, scope.Buffer(), sizeof count);
  std::vector<sockaddr_storage> found(static_cast<std::size_t>(count));
  const std::size_t offset = (sizeof count + alignof(sockaddr_storage) - 1) / alignof(sockaddr_storage) *
                             alignof(sockaddr_storage);
  std::memcpy(found.data(), scope.Buffer() + offset, found.size() * sizeof(sockaddr_storage));
  return found;
}

std::string TSockCtrl::LookupHostByAddr(const std::string &address) {
  auto &api = WinsockAPI();
  std::uint32_t a = api.inet_addr(address.c_str());
  // An address that converts to 0 is refused before any request is made.
  if (a == 0) RaiseSocketError(0, sockErrReverseZero);
  TLookupScope scope(*this);
  HASYNC h = api.WSAAsyncGetHostByAddr(window_.Handle(), WM_LOOKUPREPLY, reinterpret_cast<const char *>(&a), 4,
                                       AF_INET, scope.Buffer(), scope.Size());
  if (h == 0) RaiseSocketError(api.WSAGetLastError(), sockErrCallGetHostByAddr);
  int err = WaitForAsync(h);
  if (err != 0) RaiseSocketError(AsyncError, sockErrFindHost);
  return Cut255(reinterpret_cast<const hostent *>(scope.Buffer())->h_name);
}

std::uint16_t TSockCtrl::LookupServiceByName(const std::string &serviceName) {
  TLookupScope scope(*this);
  auto &api = WinsockAPI();
  HASYNC h = api.WSAAsyncGetServByName(window_.Handle(), WM_LOOKUPREPLY, serviceName.c_str(), ProtocolName.c_str(),
                                       scope.Buffer(), scope.Size());
  if (h == 0) RaiseSocketError(api.WSAGetLastError(), sockErrCallGetServByName);
  // A failed wait returns 0 instead of raising, so only a request that cannot start raises.
  if (WaitForAsync(h) != 0) return 0;
  return ntohs(static_cast<std::uint16_t>(reinterpret_cast<const servent *>(scope.Buffer())->s_port));
}

std::string TSockCtrl::LookupServiceByPort(std::uint16_t port) {
  TLookupScope scope(*this);
  auto &api = WinsockAPI();
  HASYNC h = api.WSAAsyncGetServByPort(window_.Handle(), WM_LOOKUPREPLY, htons(port), ProtocolName.c_str(),
                                       scope.Buffer(), scope.Size());
  if (h == 0) RaiseSocketError(api.WSAGetLastError(), sockErrCallGetServByPort);
  if (WaitForAsync(h) != 0) return {};
  return reinterpret_cast<const servent *>(scope.Buffer())->s_name;
}

void TSockCtrl::HandleClose(TSocketBase &socket) { socket.DoDisconnect(); }

void TSockCtrl::SocketInfo(TSocketBase &socket, TSockInfo code) { socket.DoInfo(code); }

void TSockCtrl::HandleRead(TSocketBase &socket) { socket.DoRead(); }

void TSockCtrl::HandleWrite(TSocketBase &socket) { socket.DoWrite(); }

void TSockCtrl::HandleTimeOut(TSocketBase &socket) {
  // Set before DoTimeOut, so a WaitForAsync pumping messages sees it and ends with WSAETIMEDOUT.
  TimedOut = true;
  socket.DoTimeOut();
}

}  // namespace tumbler
