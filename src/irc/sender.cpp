/*
 * Builds who sent a line and a key for them. SenderOfPrefix splits a nick!user@host prefix into a
 * TSender, and Person turns it into a key that survives a nick change: the account, else
 * user@host, else the nick.
 */
#include "irc/sender.h"

namespace tumbler {

void LowerAsciiInPlace(std::string &text, std::size_t from) {
  if (from >= text.size()) return;
  // Every byte written, through a pointer: a loop the compiler can widen.
  for (char *c = text.data() + from, *end = text.data() + text.size(); c != end; ++c)
    *c = static_cast<char>(*c + (*c >= 'A' && *c <= 'Z' ? 32 : 0));
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  LowerAsciiInPlace(out);
  return out;
}

std::string TSender::Person() const {
  std::string out;
  Person(out);
  return out;
}

std::string &TSender::Person(std::string &out) const {
  if (LoggedIn()) {
    out.assign("account:").append(account);
    // Only the part after the 8-byte "account:" label is folded, so "account:Bob" becomes
    // "account:bob".
    LowerAsciiInPlace(out, 8);
  } else if (!user.empty() && !host.empty()) {
    out.assign(user).append(1, '@').append(host);
    LowerAsciiInPlace(out);
  } else {
    // A nick alone is kept as written, not folded.
    out.assign(nick);
  }
  return out;
}

// Each part built in place, not assigned into an empty one.
TSender SenderOfPrefix(std::string_view prefix) {
  const auto at = prefix.find('@');
  // With no '@', at is npos, so front is the whole prefix and the host stays empty.
  const std::string_view front = prefix.substr(0, at);
  const auto bang = front.find('!');
  constexpr auto npos = std::string_view::npos;
  return TSender{std::string(front.substr(0, bang)),
                 bang == npos ? std::string() : std::string(front.substr(bang + 1)),
                 at == npos ? std::string() : std::string(prefix.substr(at + 1)),
                 {},
                 false};
}

}  // namespace tumbler
