/*
 * Checks TLS and SASL setting values for the command line and warns when a certificate file
 * exposes a private key. RefuseSecurityValue may rewrite value into its stored form.
 * ExposedKeyWarning only reads the file and never changes it.
 */
#include "session/tlssettings.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "irc/text.h"

namespace tumbler {

std::string RefuseSecurityValue(std::string_view name, std::string &value) {
  if (EqualsNoCase(name, "TlsCaFile") || EqualsNoCase(name, "TlsCertFile")) {
    if (value.empty()) return {};
    std::error_code ec;
    // A missing path, a directory or a filesystem error refuses. If making the path absolute
    // fails, the value stays as typed.
    if (!std::filesystem::is_regular_file(value, ec))
      return std::string(name) + " must name an existing file; '" + value + "' is not one";
    // The bot may run from another folder (a service runs from /).
    if (const auto full = std::filesystem::absolute(value, ec); !ec) value = full.lexically_normal().string();
    return {};
  }
  if (EqualsNoCase(name, "SaslMechanism")) {
    if (value.empty() || EqualsNoCase(value, "PLAIN") || EqualsNoCase(value, "EXTERNAL")) {
      // Only ASCII letters change: "plain" is stored as "PLAIN".
      for (char &c : value)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      return {};
    }
    return "SaslMechanism takes PLAIN, EXTERNAL or nothing (\"\"), not '" + value + "'";
  }
  return {};
}

std::string ExposedKeyWarning(const std::string &certFile) {
  if (certFile.empty()) return {};
  struct stat st {};
  // There is no warning when stat fails, when the file is not regular, or when it has no group or
  // other bits (mode & 077 is 0, as with 0600).
  if (::stat(certFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0) return {};
  // A PEM file is small; a huge one is read no further than a key could be.
  std::ifstream in(certFile, std::ios::binary);
  std::string text(1 << 20, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.find("PRIVATE KEY-----") == std::string::npos) return {};
  char mode[8];
  // Prints four octal digits, so 0644 becomes "0644".
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return "TlsCertFile " + certFile + " holds a private key that others can read (permissions " + mode +
         "); it is used, but anyone on this machine may log in as the bot: chmod 600 it";
}

}  // namespace tumbler
