#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "net/wsapi.h"

namespace tumbler {

class TSockCtrl;
class TSocketBase;

// What a socket is doing, as OnInfo reports it.
enum TSockInfo : std::uint8_t {
  siInactive,
  siLookingUp,
  siConnecting,
  siConnected,
  siListening,
  siReceiving,
  siSending,
  siClosed,
  siTimedOut,
  siAccepting,
  siNoSuchSocket,
  siRejecting,
  siDisconnected,
};

extern const std::array<std::string_view, 13> SockInfoText;

enum TSocketState : std::uint8_t { ssClosed, ssConnected, ssClosing, ssListening };

// A small set of enumeration values kept as bits of one byte, as the
// component properties store them.
template <class E>
class TByteSet {
 public:
  constexpr TByteSet() = default;
  constexpr TByteSet(std::initializer_list<E> items) {
    for (E e : items) Include(e);
  }
  static constexpr TByteSet FromBits(std::uint8_t bits) {
    TByteSet s;
    s.bits_ = bits;
    return s;
  }
  constexpr bool Has(E e) const { return (bits_ >> static_cast<unsigned>(e)) & 1u; }
  constexpr void Include(E e) { bits_ = static_cast<std::uint8_t>(bits_ | (1u << static_cast<unsigned>(e))); }
  constexpr void Exclude(E e) { bits_ = static_cast<std::uint8_t>(bits_ & ~(1u << static_cast<unsigned>(e))); }
  constexpr std::uint8_t Bits() const { return bits_; }
  constexpr bool operator==(const TByteSet &) const = default;

 private:
  std::uint8_t bits_ = 0;
};

// The notifications asked for besides the ones every socket gets; the bits
// are Winsock's FD_READ, FD_WRITE and FD_OOB.
enum TAsyncOptionsType : std::uint8_t { csoRead, csoWrite, csoOOB };
using TAsyncOptions = TByteSet<TAsyncOptionsType>;

// An outstanding request of the control's own; its error comes with the reply.
struct TAsyncInfo {
  HASYNC Handle = 0;
  std::uint16_t Error = 0;
};

using TSockInfoEvent = std::function<void(TSockCtrl &sender, TSockInfo icode, TSocketBase *socket)>;
using TSocketEvent = std::function<void(TSockCtrl &sender, TSocketBase &socket)>;
using TSockeTAsyncEvent = std::function<void(TSockCtrl &sender, TAsyncInfo &info)>;

// One socket of a control. The control routes Winsock's notifications here;
// the socket raises the control's events.
class TSocketBase {
 public:
  explicit TSocketBase(TSockCtrl &owner);
  virtual ~TSocketBase();
  TSocketBase(const TSocketBase &) = delete;
  TSocketBase &operator=(const TSocketBase &) = delete;

  virtual void DoRead();
  virtual void DoWrite();
  virtual void DoAccept();
  virtual void DoConnect();
  // siDisconnected, OnDisconnect, then Close.
  virtual void DoDisconnect();
  virtual void DoInfo(TSockInfo code);
  virtual void DoTimeOut();
  virtual void DoReject();
  // "socket0", "socket1", ... in the order sockets are first asked.
  virtual std::string GetName();
  virtual bool Connected() const { return State == ssConnected; }
  // Whether a connect that succeeds still has a handshake to run before it
  // is reported; it runs inside the same connect time-out.
  virtual bool HandshakeAhead() const { return false; }
  virtual void SetSocketType(std::int32_t type) { SocketType = type; }
  virtual std::int32_t Write(const void *buffer, std::int32_t count) = 0;
  virtual std::int32_t Read(void *buffer, std::int32_t count) = 0;
  // Called once the address is resolved, before the socket is registered.
  virtual void BeforeSelect() {}
  virtual std::int32_t Listen(const std::string &hostName, std::int32_t queueLength, std::uint16_t port,
                              const std::string &serviceName, std::string &address) = 0;
  virtual std::int32_t Connect(const std::string &hostName, TAsyncOptions options, std::uint16_t port,
                               const std::string &serviceName, std::string &address) = 0;
  virtual void Close();

  // A Winsock result: SOCKET_ERROR raises the message unless the error is
  // the tolerated one (then 0); anything else clears LastError and passes.
  std::int32_t CheckError(std::int32_t result, std::int32_t tolerated, std::int32_t message);
  // Low 16 bits of the bytes waiting.
  std::int32_t BytesAvailable();
  std::uint16_t LocalPort();
  // Binds to SockAddr and publishes the port the system gave; a failed bind
  // closes the socket before the error goes on.
  void BindToAddress();
  // Fills SockAddr; a host name wins over the address text, a service over
  // the port. address receives the resolved dotted address.
  void ResolveAddress(const std::string &hostName, std::uint16_t &port, const std::string &serviceName,
                      std::string &address);

  TSockCtrl &Owner() const { return owner_; }

  std::int32_t LastError = 0;
  SOCKET Handle = INVALID_SOCKET;
  sockaddr_in SockAddr{};
  TSocketState State = ssClosed;
  std::int32_t SocketType = 1;
  std::string Name;

 protected:
  // Closes the handle without a word: no info, no message.
  void DropHandle();

 private:
  TSockCtrl &owner_;
};

}  // namespace tumbler
