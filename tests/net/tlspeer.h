#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <string>

#include "netsupport.h"

namespace tumbler::testing {

// The server end of a TLS connection, driven by hand: it reads from the
// descriptor but everything it writes waits in memory until Flush (or
// Seal, which hands back the encrypted bytes for the test to cut up).
class TTlsPeer {
 public:
  TTlsPeer(TRawPeer raw, const std::string &cert, const std::string &key) : raw_(std::move(raw)) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(ctx_, cert.c_str());
    SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM);
    ssl_ = SSL_new(ctx_);
    out_ = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl_, BIO_new_socket(raw_.Fd(), BIO_NOCLOSE), out_);
    // Ask for a client certificate, take any: the test looks at it itself.
    SSL_set_verify(ssl_, SSL_VERIFY_PEER, [](int, X509_STORE_CTX *) { return 1; });
    SSL_set_accept_state(ssl_);
  }
  ~TTlsPeer() {
    SSL_free(ssl_);
    SSL_CTX_free(ctx_);
  }
  TTlsPeer(const TTlsPeer &) = delete;
  TTlsPeer &operator=(const TTlsPeer &) = delete;

  TRawPeer &Raw() { return raw_; }

  // Runs the loop until the handshake is done (true) or has failed.
  bool Handshake() {
    bool done = false;
    RunUntil([&] {
      const int r = SSL_do_handshake(ssl_);
      Flush();
      if (r == 1) return done = true;
      const int e = SSL_get_error(ssl_, r);
      if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return true;
      return false;
    });
    ERR_clear_error();
    return done;
  }
  // The host name the client asked for.
  std::string Sni() const {
    const char *name = SSL_get_servername(ssl_, TLSEXT_NAMETYPE_host_name);
    return name ? name : "";
  }
  // The subject of the client's certificate, one line; empty without one.
  std::string ClientSubject() const {
    X509 *cert = SSL_get1_peer_certificate(ssl_);
    if (!cert) return {};
    BIO *b = BIO_new(BIO_s_mem());
    X509_NAME_print_ex(b, X509_get_subject_name(cert), 0, XN_FLAG_ONELINE);
    char buf[256];
    const int n = BIO_read(b, buf, sizeof buf);
    BIO_free(b);
    X509_free(cert);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }
  // The encrypted record carrying these bytes, not sent.
  std::string Seal(const std::string &bytes) {
    SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
    return Pending();
  }
  void Send(const std::string &bytes) { raw_.Send(Seal(bytes)); }
  void Flush() { raw_.Send(Pending()); }
  // Runs the loop until count decrypted bytes have come, or the client closed.
  std::string Receive(std::size_t count) {
    std::string got;
    RunUntil([&] {
      char buf[4096];
      const int n = SSL_read(ssl_, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
      Flush();
      ERR_clear_error();
      return got.size() >= count || (n <= 0 && SSL_get_error(ssl_, n) != SSL_ERROR_WANT_READ);
    });
    return got;
  }

 private:
  std::string Pending() {
    std::string bytes;
    char buf[4096];
    for (int n; (n = BIO_read(out_, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<std::size_t>(n));
    return bytes;
  }

  TRawPeer raw_;
  SSL_CTX *ctx_ = nullptr;
  SSL *ssl_ = nullptr;
  BIO *out_ = nullptr;
};

}  // namespace tumbler::testing
