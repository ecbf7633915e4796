#include "net/tlssocket.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "net/sockctrl.h"
#include "net/sockerror.h"

namespace tumbler {

namespace {

// The TLS session reads and writes through the Winsock layer, so the
// notifications are re-armed exactly as for a plain socket.
SOCKET SocketOf(BIO *bio) { return static_cast<SOCKET>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio))); }

int BioWrite(BIO *bio, const char *data, int length) {
  BIO_clear_retry_flags(bio);
  auto &api = WinsockAPI();
  const int n = api.send(SocketOf(bio), data, length, 0);
  if (n == SOCKET_ERROR) {
    if (api.WSAGetLastError() == WSAEWOULDBLOCK) BIO_set_retry_write(bio);
    return -1;
  }
  return n;
}

int BioRead(BIO *bio, char *data, int length) {
  BIO_clear_retry_flags(bio);
  auto &api = WinsockAPI();
  const int n = api.recv(SocketOf(bio), data, length, 0);
  if (n == SOCKET_ERROR) {
    if (api.WSAGetLastError() == WSAEWOULDBLOCK) BIO_set_retry_read(bio);
    return -1;
  }
  return n;
}

long BioCtrl(BIO *, int cmd, long, void *) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int BioCreate(BIO *bio) {
  BIO_set_init(bio, 1);
  return 1;
}

BIO_METHOD *WinsockBio() {
  static BIO_METHOD *method = [] {
    BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "winsock");
    BIO_meth_set_write(m, BioWrite);
    BIO_meth_set_read(m, BioRead);
    BIO_meth_set_ctrl(m, BioCtrl);
    BIO_meth_set_create(m, BioCreate);
    return m;
  }();
  return method;
}

// An encrypted key would make the library ask on the terminal; nobody is there.
int NoPassphrase(char *, int, int, void *) { return 0; }

bool IsAddress(const std::string &text) {
  in_addr a4{};
  in6_addr a6{};
  return ::inet_pton(AF_INET, text.c_str(), &a4) == 1 || ::inet_pton(AF_INET6, text.c_str(), &a6) == 1;
}

void CheckReadable(const char *setting, const std::string &path) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error(std::string(setting) + " '" + path + "' cannot be read: " + std::strerror(errno));
  std::fclose(f);
}

std::string LibraryReason() {
  const unsigned long e = ERR_peek_last_error();
  ERR_clear_error();
  if (e == 0) return {};
  const char *reason = ERR_reason_error_string(e);
  return reason ? reason : "TLS error " + std::to_string(ERR_GET_REASON(e));
}

std::string VerifyReason(long result, const std::string &peer) {
  switch (result) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return "host name mismatch (the certificate is not for " + peer + ")";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return std::string("certificate not trusted (") + X509_verify_cert_error_string(result) + ")";
    default:
      return X509_verify_cert_error_string(result);
  }
}

}  // namespace

TTlsLineSocket::TTlsLineSocket(TSockCtrl &owner) : TLineSocket(owner) {}

TTlsLineSocket::~TTlsLineSocket() { FreeSession(); }

void TTlsLineSocket::FreeSession() {
  if (ssl_) SSL_free(ssl_);
  if (ctx_) SSL_CTX_free(ctx_);
  ssl_ = nullptr;
  ctx_ = nullptr;
  handshaking_ = false;
  writeWantsRead_ = false;
}

// The files are read at every connect: a missing or changed one shows at
// once, and the client key is held no longer than the connection.
void TTlsLineSocket::BeforeSelect() {
  TLineSocket::BeforeSelect();
  FreeSession();
  tlsError_.clear();
  ERR_clear_error();
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (!ctx_) throw std::runtime_error("TLS cannot start: " + LibraryReason());
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  SSL_CTX_set_mode(ctx_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_CTX_set_default_passwd_cb(ctx_, NoPassphrase);
  if (Tls.verify) {
    if (Tls.caFile.empty()) {
      if (SSL_CTX_set_default_verify_paths(ctx_) != 1)
        throw std::runtime_error("the system's trusted certificates cannot be read: " + LibraryReason());
    } else {
      CheckReadable("TlsCaFile", Tls.caFile);
      if (SSL_CTX_load_verify_locations(ctx_, Tls.caFile.c_str(), nullptr) != 1)
        throw std::runtime_error("TlsCaFile '" + Tls.caFile + "' holds no usable certificate: " + LibraryReason());
    }
  }
  if (!Tls.certFile.empty()) {
    CheckReadable("TlsCertFile", Tls.certFile);
    if (SSL_CTX_use_certificate_chain_file(ctx_, Tls.certFile.c_str()) != 1)
      throw std::runtime_error("TlsCertFile '" + Tls.certFile + "' holds no usable certificate: " + LibraryReason());
    if (SSL_CTX_use_PrivateKey_file(ctx_, Tls.certFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx_) != 1)
      throw std::runtime_error("TlsCertFile '" + Tls.certFile +
                               "' holds no unencrypted key that matches its certificate: " + LibraryReason());
  }
  ssl_ = SSL_new(ctx_);
  if (!ssl_) throw std::runtime_error("TLS cannot start: " + LibraryReason());
  SSL_set_verify(ssl_, Tls.verify ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
  if (!Tls.peerName.empty()) {
    if (IsAddress(Tls.peerName)) {
      if (Tls.verify) X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), Tls.peerName.c_str());
    } else {
      SSL_set_tlsext_host_name(ssl_, Tls.peerName.c_str());
      if (Tls.verify) SSL_set1_host(ssl_, Tls.peerName.c_str());
    }
  }
  BIO *bio = BIO_new(WinsockBio());
  if (!bio) throw std::runtime_error("TLS cannot start: " + LibraryReason());
  SSL_set_bio(ssl_, bio, bio);
  SSL_set_connect_state(ssl_);
}

void TTlsLineSocket::DoConnect() {
  // Notifications that arrive while the handshake runs come this way too.
  if (handshaking_) {
    Handshake();
    return;
  }
  if (LastError != 0 || State != ssConnected || !ssl_) {
    TLineSocket::DoConnect();
    return;
  }
  // The handle that connected is the one the session talks through.
  BIO_set_data(SSL_get_rbio(ssl_), reinterpret_cast<void *>(static_cast<std::intptr_t>(Handle)));
  handshaking_ = true;
  Handshake();
}

// The connect stopped the count; the handshake goes on with what is left
// of it, and a notification that stops it again does not add time.
void TTlsLineSocket::KeepCounting() {
  if (Owner().Counting()) return;
  const std::int32_t left = Owner().Countdown;
  Owner().StartTimeOut();
  if (left > 0) Owner().Countdown = left;
}

void TTlsLineSocket::Handshake() {
  ERR_clear_error();
  const int result = SSL_do_handshake(ssl_);
  if (result == 1) {
    handshaking_ = false;
    Owner().StopTimeOut();
    TLineSocket::DoConnect();
    // What was written while the handshake ran goes now.
    if (ssl_ && Handle != INVALID_SOCKET && WriteCount() > 0) FlushWriteBuffer();
    return;
  }
  const int error = SSL_get_error(ssl_, result);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
    KeepCounting();
    return;
  }
  std::string why;
  if (Tls.verify) {
    if (const long verified = SSL_get_verify_result(ssl_); verified != X509_V_OK)
      why = VerifyReason(verified, Tls.peerName);
  }
  const bool cut = error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN ||
                   ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
  if (why.empty() && cut) why = "the server closed the connection";
  if (why.empty()) why = LibraryReason();
  if (why.empty()) why = "the server closed the connection";
  FailHandshake(why);
}

void TTlsLineSocket::FailHandshake(const std::string &why) {
  handshaking_ = false;
  Owner().StopTimeOut();
  tlsError_ = "TLS handshake with " + Tls.peerName + " failed: " + why;
  LastError = WSAECONNABORTED;
  // Not connected: the control's owner sees a connect that failed.
  State = ssClosed;
  TLineSocket::DoConnect();
}

void TTlsLineSocket::DoRead() {
  if (handshaking_) {
    Handshake();
    return;
  }
  // Closing still reads what is left, as a plain socket does.
  if (!ssl_ || Handle == INVALID_SOCKET || (State != ssConnected && State != ssClosing)) return;
  TLineSocket::DoRead();
  if (writeWantsRead_ && ssl_ && Handle != INVALID_SOCKET) FlushWriteBuffer();
}

void TTlsLineSocket::DoWrite() {
  if (handshaking_) {
    Handshake();
    return;
  }
  if (!ssl_ || Handle == INVALID_SOCKET || State != ssConnected) return;
  TLineSocket::DoWrite();
}

void TTlsLineSocket::DoDisconnect() {
  if (handshaking_) {
    FailHandshake("the server closed the connection");
    return;
  }
  TLineSocket::DoDisconnect();
}

void TTlsLineSocket::Close() {
  // close_notify is a courtesy: sent if the socket takes it now, never waited for.
  if (ssl_ && !handshaking_ && State == ssConnected && Handle != INVALID_SOCKET) {
    ERR_clear_error();
    SSL_shutdown(ssl_);
    ERR_clear_error();
  }
  try {
    TLineSocket::Close();
  } catch (...) {
    FreeSession();
    throw;
  }
  FreeSession();
}

void TTlsLineSocket::Broken(std::int32_t message) {
  ERR_clear_error();
  // A broken session must not be shut down: closing just drops it.
  if (ssl_) SSL_set_shutdown(ssl_, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
  // The line socket treats a reset as the peer going away: a drop, no error.
  WinsockAPI().WSASetLastError(WSAECONNRESET);
  CheckError(SOCKET_ERROR, 0, message);
  throw std::logic_error("unreachable");
}

std::int32_t TTlsLineSocket::SendRaw(const void *buffer, std::int32_t count) {
  if (!ssl_ || handshaking_ || count <= 0) return 0;
  ERR_clear_error();
  writeWantsRead_ = false;
  const int n = SSL_write(ssl_, buffer, count);
  if (n > 0) {
    LastError = 0;
    return n;
  }
  const int error = SSL_get_error(ssl_, n);
  if (error == SSL_ERROR_WANT_WRITE) return LastError = WSAEWOULDBLOCK, 0;
  if (error == SSL_ERROR_WANT_READ) {
    writeWantsRead_ = true;
    return LastError = WSAEWOULDBLOCK, 0;
  }
  Broken(sockErrSend);
}

std::int32_t TTlsLineSocket::ReceiveRaw(void *buffer, std::int32_t count) {
  if (!ssl_ || handshaking_ || count <= 0) return 0;
  ERR_clear_error();
  const int n = SSL_read(ssl_, buffer, count);
  if (n > 0) {
    LastError = 0;
    return n;
  }
  const int error = SSL_get_error(ssl_, n);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return LastError = WSAEWOULDBLOCK, 0;
  // close_notify, a cut inside a record, a broken record: the connection is over.
  Broken(sockErrRecv);
}

}  // namespace tumbler
