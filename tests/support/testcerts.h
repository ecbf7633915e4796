#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace tumbler::testing {

// A test CA and the certificates it signs, made with the openssl command in
// a folder of the test's own (EC keys: quick to make).
//   ca.pem                  the CA
//   server.pem/.key         for localhost and 127.0.0.1
//   other.pem/.key          for other.test only
//   expired.pem/.key        for localhost and 127.0.0.1, ended yesterday
//   client.pem              a client certificate with its key, for CertFP
//   selfsigned.pem/.key     for localhost and 127.0.0.1, signed by nobody
class TTestCerts {
 public:
  explicit TTestCerts(std::string dir) : dir_(std::move(dir)) {
    ok_ = Run("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem"
              " -days 2 -subj /CN=Tumbler-Test-CA -addext basicConstraints=critical,CA:TRUE"
              " -addext keyUsage=critical,keyCertSign,cRLSign") &&
          Leaf("server", "localhost", "DNS:localhost,IP:127.0.0.1", "serverAuth") &&
          Leaf("other", "other.test", "DNS:other.test", "serverAuth") &&
          Leaf("client", "tumbler-bot", "DNS:tumbler-bot", "clientAuth") &&
          Leaf("expired", "localhost", "DNS:localhost,IP:127.0.0.1", "serverAuth", -1) &&
          Run("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout selfsigned.key"
              " -out selfsigned.pem -days 2 -subj /CN=localhost"
              " -addext subjectAltName=DNS:localhost,IP:127.0.0.1");
    // The client certificate file carries its key, as TlsCertFile wants it.
    if (ok_) {
      std::ifstream key(Path("client.key"));
      std::ofstream(Path("client.pem"), std::ios::app) << key.rdbuf();
    }
  }

  bool Ok() const { return ok_; }
  std::string Path(const std::string &name) const { return dir_ + "/" + name; }

 private:
  bool Run(const std::string &args) {
    const std::string cmd = "cd '" + dir_ + "' && openssl " + args + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }
  bool Leaf(const std::string &name, const std::string &cn, const std::string &san, const std::string &usage,
            int days = 2) {
    std::ofstream(Path(name + ".ext")) << "subjectAltName=" << san << "\nextendedKeyUsage=" << usage << "\n";
    return Run("req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + name + ".key -out " + name +
               ".csr -subj /CN=" + cn) &&
           Run("x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days " +
               std::to_string(days) + " -out " + name + ".pem -extfile " + name + ".ext");
  }

  std::string dir_;
  bool ok_ = false;
};

}  // namespace tumbler::testing
