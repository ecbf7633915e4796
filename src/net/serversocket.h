#pragma once

#include <memory>
#include <vector>

#include "net/sockctrl.h"

namespace tumbler {

using TSocketList = std::vector<std::unique_ptr<TSocketBase>>;

// A server control: listens, accepts connections into Connections and
// refuses them by count or by address mask.
class TCustomBasicServerSocket : public TSockCtrl {
 public:
  explicit TCustomBasicServerSocket(TCountdown *countdown = nullptr);
  ~TCustomBasicServerSocket() override;

  // Listens on Address/Port with sockets of the given class; Port then shows
  // the port actually bound.
  void Open(const TSocketClass *socketClass);
  template <class T>
  void Open() {
    Open(ClassOf<T>());
  }
  // Closes the listening socket and every connection.
  void Close();
  bool Listening() const;

  const TSocketList &Connections() const { return connections_; }

  void SocketClosed(TSocketBase *socket) override;
  void SocketEvent(TMessage &msg) override;
  void HandleClose(TSocketBase &socket) override;
  virtual void AcceptConnection();
  virtual void RejectConnection(TSocketBase &socket);
  virtual bool AddressMatches(const std::string &address);

  TSocketEvent OnAccept;
  TSocketEvent OnReject;
  std::int32_t MaxConnections = 16;
  TAsyncOptions ServerOptions{csoRead, csoWrite};
  std::int32_t Backlog = 5;
  std::vector<std::string> AddressMasks;
  // 1: a matching address is refused; anything else: only matching ones are let in.
  std::uint8_t MaskMode = 1;
  bool ResolvePeerNames = false;

 private:
  TSocketList connections_;
};

}  // namespace tumbler
