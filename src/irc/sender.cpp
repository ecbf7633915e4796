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
    LowerAsciiInPlace(out, 8);
  } else if (!user.empty() && !host.empty()) {
    out.assign(user).append(1, '@').append(host);
    LowerAsciiInPlace(out);
  } else {
    out.assign(nick);
  }
  return out;
}

TSender SenderOfPrefix(std::string_view prefix) {
  TSender s;
  const auto at = prefix.find('@');
  std::string_view front = prefix.substr(0, at);
  if (at != std::string_view::npos) s.host = prefix.substr(at + 1);
  const auto bang = front.find('!');
  s.nick = front.substr(0, bang);
  if (bang != std::string_view::npos) s.user = front.substr(bang + 1);
  return s;
}

}  // namespace tumbler
