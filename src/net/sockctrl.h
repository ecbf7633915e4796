#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "net/socketbase.h"
#include "platform/countdown.h"
#include "platform/messagewindow.h"

namespace tumbler {

class TStreamSocket;
class TDatagramSocket;

inline constexpr std::uint32_t WM_SOCKETEVENT = WM_USER + 1111;
inline constexpr std::uint32_t WM_SOCKETCLOSED = WM_USER + 1112;
inline constexpr std::uint32_t WM_ASYNCREQUEST = WM_USER + 1113;
inline constexpr std::uint32_t WM_LOOKUPREPLY = WM_USER + 1114;
inline constexpr std::uint32_t WM_DRAINQUEUE = WM_USER + 1115;

// The kind of socket a control makes: one per class, compared by identity.
struct TSocketClass {
  std::unique_ptr<TSocketBase> (*Create)(TSockCtrl &owner);
  bool Stream;    // TStreamSocket or derived
  bool Datagram;  // TDatagramSocket or derived
};

template <class T>
const TSocketClass *ClassOf() {
  static_assert(std::is_base_of_v<TSocketBase, T>);
  static const TSocketClass c{[](TSockCtrl &owner) -> std::unique_ptr<TSocketBase> {
                                return std::make_unique<T>(owner);
                              },
                              std::is_base_of_v<TStreamSocket, T>, std::is_base_of_v<TDatagramSocket, T>};
  return &c;
}

// A socket control: owns the notification window and its socket, routes
// Winsock's notifications to it, waits for look-ups and counts time-outs
// down. Time-outs tick on a countdown shared by the process unless one is
// given (tests give a manual one and tick it by hand).
class TSockCtrl : public TCountdownNode {
 public:
  explicit TSockCtrl(TCountdown *countdown = nullptr);
  ~TSockCtrl() override;
  TSockCtrl(const TSockCtrl &) = delete;
  TSockCtrl &operator=(const TSockCtrl &) = delete;

  TMessageWindow &Window() { return window_; }

  // The socket, made on first use.
  TSocketBase &Socket();
  bool HasSocket() const { return socket_ != nullptr; }
  const TSocketClass *SocketClass() const { return socketClass_; }
  // Another class frees the present socket; the socket then exists.
  void SetSocketClass(const TSocketClass *socketClass);

  // Connection properties.
  const std::string &Address() const { return address_; }
  void SetAddress(const std::string &value);
  const std::string &Port() const { return port_; }
  void SetPort(const std::string &value);
  const std::string &Protocol() const { return protocol_; }
  void SetProtocol(const std::string &value);
  std::int32_t TimeOut() const { return timeOut_; }
  void SetTimeOut(std::int32_t value) { timeOut_ = value < 0 ? 0 : value; }

  // The countdown must not be swapped while this control is counting.
  TCountdown &CountdownTimer() { return *countdownTimer_; }
  void SetCountdownTimer(TCountdown &countdown);
  void StartTimeOut();
  void StopTimeOut();
  bool Counting() const { return inList_; }

  std::uint32_t LookupHostByName(const std::string &hostName);
  // Every address of the name, IPv6 and IPv4, in the order to try them.
  std::vector<sockaddr_storage> LookupHostAddresses(const std::string &hostName);
  std::string LookupHostByAddr(const std::string &address);
  std::uint16_t LookupServiceByName(const std::string &serviceName);
  std::string LookupServiceByPort(std::uint16_t port);

  virtual void SocketClosed(TSocketBase *socket);
  virtual void SocketEvent(TMessage &msg) = 0;
  virtual void AsyncComplete(TMessage &msg);
  // 0, or the error that ended the wait: 10060 on a time-out, 10004 when the
  // wait was given up (socket closing, application terminating).
  virtual int WaitForAsync(HASYNC request);
  // Ends every look-up wait of this control at its next pass: the control is
  // closing, so nobody wants the answer any more.
  void CancelWaits() { ++cancelGeneration_; }
  // Whether a look-up of this control is waiting for its reply.
  bool Waiting() const { return !waits_.empty(); }
  virtual std::unique_ptr<TSocketBase> CreateSocket();
  virtual void HandleClose(TSocketBase &socket);
  virtual void SocketInfo(TSocketBase &socket, TSockInfo code);
  virtual void HandleRead(TSocketBase &socket);
  virtual void HandleWrite(TSocketBase &socket);
  virtual void HandleTimeOut(TSocketBase &socket);

  void CountdownTick() override;

  TSockInfoEvent OnInfo;
  TSocketEvent OnDisconnect;
  TSocketEvent OnRead;
  TSocketEvent OnWrite;
  TSocketEvent OnTimeOut;
  TSockeTAsyncEvent OnAsyncComplete;

  bool TimedOut = false;
  std::int32_t Countdown = 0;
  std::list<TAsyncInfo> AsyncRequests;
  std::string HostName;
  std::string NumericAddress = "0.0.0.0";
  std::string ServiceName;
  std::uint16_t PortNumber = 0;
  std::int32_t ProtocolNumber = 6;
  std::string ProtocolName = "tcp";
  HASYNC AsyncHandle = 0;
  std::uint16_t AsyncError = 0;
  std::uint16_t AsyncBufLen = 0;

 protected:
  std::intptr_t WindowProc(TMessage &msg);

  std::unique_ptr<TSocketBase> socket_;

 private:
  TMessageWindow window_;
  const TSocketClass *socketClass_ = nullptr;
  TCountdown *countdownTimer_;
  bool inList_ = false;
  std::string address_;
  std::string port_;
  std::string protocol_;
  std::int32_t timeOut_ = 0;
  // The replies each running wait is owed, by request: a nested wait never
  // takes an outer one's reply, and a reply nobody waits for is dropped.
  struct TReply {
    bool arrived = false;
    std::uint16_t error = 0;
    std::uint16_t bufLen = 0;
  };
  std::list<std::pair<HASYNC, TReply>> waits_;
  unsigned cancelGeneration_ = 0;
};

// Notifications held back during look-up waits, and their count.
int QueuedSocketEvents();
int WaitDepth();
int ControlCount();

}  // namespace tumbler
