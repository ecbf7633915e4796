#include "session/serverentry.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

namespace tumbler {

namespace {

bool IsIPv6(const std::string &text) {
  // inet_pton stops at a NUL and would take what follows it for nothing.
  if (text.find('\0') != std::string::npos) return false;
  in6_addr a{};
  return ::inet_pton(AF_INET6, text.c_str(), &a) == 1;
}

bool ValidPort(std::string_view text) {
  // Five digits at most keeps from_chars within unsigned, and the range check then refuses "0" and
  // "65536"; leading zeros pass, so "06667" is kept as written.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  unsigned value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value >= 1 && value <= 65535;
}

bool ValidHostName(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host) {
    // Only the characters are checked, not how dots and hyphens are placed.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<TServerEntry> Refuse(std::string_view entry, const std::string &why, std::string *error) {
  if (error) *error = "'" + std::string(entry) + "': " + why;
  return std::nullopt;
}

}  // namespace

std::optional<TServerEntry> TServerEntry::Parse(std::string_view entry, std::string *error) {
  std::string_view rest = entry;
  TServerEntry out;
  bool url = false;
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    const std::string_view name = rest.substr(0, scheme);
    if (name == "ircs") {
      out.tls = true;
    } else if (name != "irc") {
      return Refuse(entry, "only irc:// and ircs:// addresses are understood", error);
    }
    url = true;
    rest.remove_prefix(scheme + 3);
    // A trailing slash is part of how such addresses are often written.
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest.find('/') != std::string_view::npos)
      return Refuse(entry, "a server address names no channel or path", error);
  }
  out.port = std::string(out.tls ? kTlsPort : kPlainPort);

  std::string_view portText;
  bool hasPort = false;
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return Refuse(entry, "the IPv6 address has no closing ']'", error);
    // For "[::1]:6697" this takes "::1", and the rest after ']' must be empty or ":port".
    out.host = std::string(rest.substr(1, close - 1));
    if (!IsIPv6(out.host)) return Refuse(entry, "'" + out.host + "' is not an IPv6 address", error);
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return Refuse(entry, "only ':port' may follow the IPv6 address", error);
      portText = after.substr(1);
      hasPort = true;
    }
  } else if (std::count(rest.begin(), rest.end(), ':') > 1) {
    // With two or more colons and no brackets the whole text is the host, so no port can be
    // written and the default is used.
    out.host = std::string(rest);
    if (!IsIPv6(out.host))
      return Refuse(entry, "write an IPv6 address in brackets, with the port after them: [::1]:6667", error);
  } else {
    const auto colon = rest.find(':');
    out.host = std::string(rest.substr(0, colon));
    if (colon != std::string_view::npos) {
      portText = rest.substr(colon + 1);
      // "host:" leaves an empty portText with hasPort set, which ValidPort then refuses.
      hasPort = true;
    }
    if (out.host.empty()) return Refuse(entry, "the server name is missing", error);
    if (!ValidHostName(out.host)) return Refuse(entry, "'" + out.host + "' is not a server name", error);
  }

  if (hasPort) {
    if (!url && !portText.empty() && portText.front() == '+') {
      out.tls = true;
      portText.remove_prefix(1);
    }
    if (!ValidPort(portText)) return Refuse(entry, "the port must be a number from 1 to 65535", error);
    out.port = std::string(portText);
  } else if (!url && out.tls) {
    out.port = std::string(kTlsPort);
  }
  return out;
}

}  // namespace tumbler
