#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tumbler {

// One entry of the server list, taken apart:
//   host                 plain, 6667
//   host:port            plain
//   host:+port           TLS (the usual IRC way of writing it)
//   irc://host[:port]    plain, 6667
//   ircs://host[:port]   TLS, 6697
// An IPv6 address is written in brackets ([::1], [::1]:+6697); a bare one
// is taken whole with the default port.
struct TServerEntry {
  std::string host;  // without brackets
  std::string port;  // decimal, 1..65535
  bool tls = false;

  static constexpr std::string_view kPlainPort = "6667";
  static constexpr std::string_view kTlsPort = "6697";

  // The entry, or nothing with why in error (a sentence that names the entry).
  static std::optional<TServerEntry> Parse(std::string_view entry, std::string *error = nullptr);
};

}  // namespace tumbler
