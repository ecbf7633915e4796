#include "irc/sender.h"

namespace tumbler {

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string TSender::Person() const {
  if (LoggedIn()) return "account:" + LowerAscii(account);
  if (!user.empty() && !host.empty()) return LowerAscii(user + "@" + host);
  return nick;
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
