#pragma once

#include <cstdint>
#include <string>

#include "net/linesocket.h"

struct ssl_st;
struct ssl_ctx_st;

namespace tumbler {

// How one TLS connection checks its server and shows itself.
struct TTlsOptions {
  // The server as the user named it: checked against the certificate (a
  // host name or an IP address) and sent as SNI when it is a name.
  std::string peerName;
  bool verify = true;
  // PEM files; empty: the system's trusted certificates, no client certificate.
  std::string caFile;
  std::string certFile;  // the client certificate and its key
};

// A line socket whose bytes pass through a TLS session on their way between
// the descriptor and the buffers. The handshake runs on the socket's own
// notifications after the TCP connect, inside the connect time-out; the
// control hears of the connect (OnConnect) only once it is done. A failed
// handshake is reported as a failed connect with TlsError() saying why.
class TTlsLineSocket : public TLineSocket {
 public:
  explicit TTlsLineSocket(TSockCtrl &owner);
  ~TTlsLineSocket() override;

  TTlsOptions Tls;
  // Why the last handshake failed, in words; empty when none did.
  const std::string &TlsError() const { return tlsError_; }

  bool Connected() const override { return TLineSocket::Connected() && !handshaking_; }
  bool HandshakeAhead() const override { return handshaking_ || (ssl_ && LastError == 0); }
  void BeforeSelect() override;
  void DoConnect() override;
  void DoRead() override;
  void DoWrite() override;
  void DoDisconnect() override;
  void Close() override;
  // A record read whole may leave the next one in the library's hands.
  bool ShortReadDrains() const override { return false; }

 protected:
  std::int32_t SendRaw(const void *buffer, std::int32_t count) override;
  std::int32_t ReceiveRaw(void *buffer, std::int32_t count) override;

 private:
  void Handshake();
  void FailHandshake(const std::string &why);
  void KeepCounting();
  // Throws the reset a broken session amounts to.
  [[noreturn]] void Broken(std::int32_t message);
  void FreeSession();

  ssl_ctx_st *ctx_ = nullptr;
  ssl_st *ssl_ = nullptr;
  bool handshaking_ = false;
  bool writeWantsRead_ = false;
  std::string tlsError_;
};

}  // namespace tumbler
