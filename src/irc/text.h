#pragma once

#include <string>
#include <string_view>

namespace tumbler {

// IRC letter case: only a-z and A-Z change; every other byte stays as it is.
inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

inline std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char &c : out) c = UpperAscii(c);
  return out;
}

// True when text begins with prefix, ignoring the case of a-z. An empty
// prefix never matches: an unset phrase must not switch anything.
inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (prefix.empty() || prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (UpperAscii(text[i]) != UpperAscii(prefix[i])) return false;
  return true;
}

// Equal but for the case of a-z: how value and key names match.
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

// The nick of a sender prefix: up to the first '!', or all of it.
inline std::string_view NickViewOf(std::string_view prefix) {
  return prefix.substr(0, prefix.find('!'));
}
inline std::string NickOf(std::string_view prefix) { return std::string(NickViewOf(prefix)); }

}  // namespace tumbler
