#pragma once

#include "net/sockctrl.h"

namespace tumbler {

// A client control: opens one connection and reports its connect, time-out
// and the peer's close.
class TCustomClientSocket : public TSockCtrl {
 public:
  explicit TCustomClientSocket(TCountdown *countdown = nullptr);

  // Starts connecting with a socket of the given class; the outcome comes
  // through OnConnect.
  void Open(const TSocketClass *socketClass);
  template <class T>
  void Open() {
    Open(ClassOf<T>());
  }
  void Close();
  bool Connected() const;

  void SocketEvent(TMessage &msg) override;
  void HandleClose(TSocketBase &socket) override;
  virtual void HandleConnect(TSocketBase &socket);

  TSocketEvent OnConnect;
  TAsyncOptions Options{csoRead, csoWrite};
};

}  // namespace tumbler
