#pragma once

#include <vector>

#include "net/socketbase.h"

namespace tumbler {

// A TCP socket: connects asynchronously (the control hears the outcome
// through FD_CONNECT) or listens.
class TStreamSocket : public TSocketBase {
 public:
  explicit TStreamSocket(TSockCtrl &owner);

  void SetSocketType(std::int32_t type) override;
  std::int32_t Write(const void *buffer, std::int32_t count) override;
  std::int32_t Read(void *buffer, std::int32_t count) override;
  std::int32_t Listen(const std::string &hostName, std::int32_t queueLength, std::uint16_t port,
                      const std::string &serviceName, std::string &address) override;
  std::int32_t Connect(const std::string &hostName, TAsyncOptions options, std::uint16_t port,
                       const std::string &serviceName, std::string &address) override;
  void Close() override;
  // After a failed connect: starts connecting to the next address the host
  // look-up gave, on the same time-out. False when none is left.
  bool TryNextAddress();
  // Whether a read that gave less than asked took all there was just then.
  // So on a plain descriptor; not where a layer between keeps bytes the
  // descriptor's notifier cannot see.
  virtual bool ShortReadDrains() const { return true; }

 protected:
  // The bytes on the wire. A socket that puts a TLS session between the
  // descriptor and its buffers replaces these two; nothing above notices.
  virtual std::int32_t SendRaw(const void *buffer, std::int32_t count);
  virtual std::int32_t ReceiveRaw(void *buffer, std::int32_t count);

 private:
  // Connects the present handle to the address being tried.
  void ConnectCurrent();
  void ResolveCandidates(const std::string &hostName, std::uint16_t port, const std::string &serviceName,
                         std::string &address);
  // A handle of the family of the address being tried, when it is not one.
  void MatchFamily();

  std::vector<sockaddr_storage> candidates_;
  std::size_t current_ = 0;
  TAsyncOptions options_;
  int family_ = AF_INET;

  // A handle left by an earlier failed attempt is closed before a new one is made.
  void NewHandle();
};

}  // namespace tumbler
