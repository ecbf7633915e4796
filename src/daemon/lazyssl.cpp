// The daemon loads the TLS libraries when it first uses them rather than at
// start-up: loading them costs well over a megabyte of resident memory (their
// relocations and symbol tables), which a bot on a plain connection never
// needs. These definitions take the place of the libraries' own at link
// time, so the daemon does not list them as needed (--as-needed); each one
// forwards to the library's function, looked up once.
#include <dlfcn.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

void *Library() {
  static void *handle = nullptr;
  static std::string failure;
  static std::once_flag once;
  std::call_once(once, [] {
    // libssl brings libcrypto with it.
    handle = ::dlopen("libssl.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char *why = ::dlerror();
      failure = why ? why : "libssl.so.3 not found";
    }
  });
  if (!handle) throw std::runtime_error("TLS is not available: " + failure);
  return handle;
}

template <class F>
F Resolve(const char *name) {
  void *f = ::dlsym(Library(), name);
  if (!f) throw std::runtime_error(std::string("TLS is not available: no ") + name);
  return reinterpret_cast<F>(f);
}

}  // namespace

// One forwarder: the pointer is resolved on the first call and kept.
#define TUMBLER_LAZY(ret, name, params, args)                   \
  extern "C" ret name params {                                  \
    static const auto real = Resolve<decltype(&::name)>(#name); \
    return real args;                                           \
  }

TUMBLER_LAZY(void, BIO_clear_flags, (BIO * b, int flags), (b, flags))
TUMBLER_LAZY(void *, BIO_get_data, (BIO * a), (a))
TUMBLER_LAZY(int, BIO_get_new_index, (void), ())
TUMBLER_LAZY(BIO_METHOD *, BIO_meth_new, (int type, const char *name), (type, name))
TUMBLER_LAZY(int, BIO_meth_set_create, (BIO_METHOD * b, int (*create)(BIO *)), (b, create))
TUMBLER_LAZY(int, BIO_meth_set_ctrl, (BIO_METHOD * b, long (*ctrl)(BIO *, int, long, void *)),
             (b, ctrl))
TUMBLER_LAZY(int, BIO_meth_set_read, (BIO_METHOD * b, int (*read)(BIO *, char *, int)), (b, read))
TUMBLER_LAZY(int, BIO_meth_set_write, (BIO_METHOD * b, int (*write)(BIO *, const char *, int)),
             (b, write))
TUMBLER_LAZY(BIO *, BIO_new, (const BIO_METHOD *type), (type))
TUMBLER_LAZY(void, BIO_set_data, (BIO * a, void *ptr), (a, ptr))
TUMBLER_LAZY(void, BIO_set_flags, (BIO * b, int flags), (b, flags))
TUMBLER_LAZY(void, BIO_set_init, (BIO * a, int init), (a, init))
TUMBLER_LAZY(void, ERR_clear_error, (void), ())
TUMBLER_LAZY(unsigned long, ERR_peek_last_error, (void), ())
TUMBLER_LAZY(const char *, ERR_reason_error_string, (unsigned long e), (e))
TUMBLER_LAZY(int, EVP_EncodeBlock, (unsigned char *t, const unsigned char *f, int n), (t, f, n))
// Wiping runs in destructors, so it must work even where the library cannot
// be loaded.
extern "C" void OPENSSL_cleanse(void *ptr, size_t len) { ::explicit_bzero(ptr, len); }
TUMBLER_LAZY(int, SSL_CTX_check_private_key, (const SSL_CTX *ctx), (ctx))
TUMBLER_LAZY(long, SSL_CTX_ctrl, (SSL_CTX * ctx, int cmd, long larg, void *parg),
             (ctx, cmd, larg, parg))
TUMBLER_LAZY(void, SSL_CTX_free, (SSL_CTX * ctx), (ctx))
TUMBLER_LAZY(int, SSL_CTX_load_verify_locations,
             (SSL_CTX * ctx, const char *file, const char *path), (ctx, file, path))
TUMBLER_LAZY(SSL_CTX *, SSL_CTX_new, (const SSL_METHOD *meth), (meth))
TUMBLER_LAZY(void, SSL_CTX_set_default_passwd_cb, (SSL_CTX * ctx, pem_password_cb *cb), (ctx, cb))
TUMBLER_LAZY(int, SSL_CTX_set_default_verify_paths, (SSL_CTX * ctx), (ctx))
TUMBLER_LAZY(int, SSL_CTX_use_PrivateKey_file, (SSL_CTX * ctx, const char *file, int type),
             (ctx, file, type))
TUMBLER_LAZY(int, SSL_CTX_use_certificate_chain_file, (SSL_CTX * ctx, const char *file),
             (ctx, file))
TUMBLER_LAZY(long, SSL_ctrl, (SSL * ssl, int cmd, long larg, void *parg), (ssl, cmd, larg, parg))
TUMBLER_LAZY(int, SSL_do_handshake, (SSL * s), (s))
TUMBLER_LAZY(void, SSL_free, (SSL * ssl), (ssl))
TUMBLER_LAZY(X509_VERIFY_PARAM *, SSL_get0_param, (SSL * ssl), (ssl))
TUMBLER_LAZY(int, SSL_get_error, (const SSL *s, int ret_code), (s, ret_code))
TUMBLER_LAZY(BIO *, SSL_get_rbio, (const SSL *s), (s))
TUMBLER_LAZY(long, SSL_get_verify_result, (const SSL *ssl), (ssl))
TUMBLER_LAZY(SSL *, SSL_new, (SSL_CTX * ctx), (ctx))
TUMBLER_LAZY(int, SSL_read, (SSL * ssl, void *buf, int num), (ssl, buf, num))
TUMBLER_LAZY(int, SSL_set1_host, (SSL * s, const char *hostname), (s, hostname))
TUMBLER_LAZY(void, SSL_set_bio, (SSL * s, BIO *rbio, BIO *wbio), (s, rbio, wbio))
TUMBLER_LAZY(void, SSL_set_connect_state, (SSL * s), (s))
TUMBLER_LAZY(void, SSL_set_shutdown, (SSL * ssl, int mode), (ssl, mode))
TUMBLER_LAZY(void, SSL_set_verify, (SSL * s, int mode, SSL_verify_cb callback), (s, mode, callback))
TUMBLER_LAZY(int, SSL_shutdown, (SSL * s), (s))
TUMBLER_LAZY(int, SSL_write, (SSL * ssl, const void *buf, int num), (ssl, buf, num))
TUMBLER_LAZY(const SSL_METHOD *, TLS_client_method, (void), ())
TUMBLER_LAZY(int, X509_VERIFY_PARAM_set1_ip_asc, (X509_VERIFY_PARAM * param, const char *ipasc),
             (param, ipasc))
TUMBLER_LAZY(const char *, X509_verify_cert_error_string, (long n), (n))
