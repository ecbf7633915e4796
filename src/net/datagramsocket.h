#pragma once

#include "net/socketbase.h"

namespace tumbler {

// A UDP socket: it has a handle from its creation and again right after
// every Close; Connect only fixes the peer.
class TDatagramSocket : public TSocketBase {
 public:
  explicit TDatagramSocket(TSockCtrl &owner);

  std::int32_t Write(const void *buffer, std::int32_t count) override;
  std::int32_t Read(void *buffer, std::int32_t count) override;
  // Binds only.
  std::int32_t Listen(const std::string &hostName, std::int32_t queueLength, std::uint16_t port,
                      const std::string &serviceName, std::string &address) override;
  std::int32_t Connect(const std::string &hostName, TAsyncOptions options, std::uint16_t port,
                       const std::string &serviceName, std::string &address) override;
  void Close() override;

  // To the control's PortNumber.
  std::int32_t SendTo(const std::string &address, const void *buffer, std::int32_t count);
  std::int32_t SendToPort(const std::string &address, std::uint16_t port, const void *buffer, std::int32_t count);
  std::int32_t ReceiveFrom(void *buffer, std::int32_t count, sockaddr *from, int *fromLength);

 private:
  void EnsureHandle();
  void CheckSize(std::int32_t count);
};

}  // namespace tumbler
