#include "session/tlssettings.h"

#include <filesystem>

#include "irc/text.h"

namespace tumbler {

std::string RefuseSecurityValue(std::string_view name, std::string &value) {
  if (EqualsNoCase(name, "TlsCaFile") || EqualsNoCase(name, "TlsCertFile")) {
    if (value.empty()) return {};
    std::error_code ec;
    if (!std::filesystem::is_regular_file(value, ec))
      return std::string(name) + " must name an existing file; '" + value + "' is not one";
    // The bot may run from another folder (a service runs from /).
    if (const auto full = std::filesystem::absolute(value, ec); !ec) value = full.lexically_normal().string();
    return {};
  }
  if (EqualsNoCase(name, "SaslMechanism")) {
    if (value.empty() || EqualsNoCase(value, "PLAIN") || EqualsNoCase(value, "EXTERNAL")) {
      for (char &c : value)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      return {};
    }
    return "SaslMechanism takes PLAIN, EXTERNAL or nothing (\"\"), not '" + value + "'";
  }
  return {};
}

}  // namespace tumbler
