#pragma once

#include <string>
#include <string_view>

namespace tumbler {

// Why a text to be saved would break the IRC line it is sent in ("" when it
// would not): a CR or LF ends the line and starts another command, a NUL
// cuts it. Stored texts (settings, key lines, greeting, channel) are refused
// with this reason where they are saved.
inline std::string UnsafeText(std::string_view text) {
  if (text.find('\r') != std::string_view::npos) return "a carriage return (CR)";
  if (text.find('\n') != std::string_view::npos) return "a line feed (LF)";
  if (text.find('\0') != std::string_view::npos) return "a NUL byte";
  return {};
}

inline constexpr std::string_view kNickRule =
    "1 to 30 characters, letters, digits and - [ ] \\ ` _ ^ { | }, not starting with a digit or -";

// The nick grammar of the IRC protocol, with the length servers allow today
// rather than the old limit of 9.
inline bool IsValidNick(std::string_view nick) {
  if (nick.empty() || nick.size() > 30) return false;
  const auto special = [](char c) { return std::string_view("[]\\`_^{|}").find(c) != std::string_view::npos; };
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!letter(nick[0]) && !special(nick[0])) return false;
  for (const char c : nick.substr(1))
    if (!letter(c) && !digit(c) && !special(c) && c != '-') return false;
  return true;
}

}  // namespace tumbler
