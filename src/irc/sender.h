#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tumbler {

// Who sent a received line. The account is the services account as the
// network told it: empty when it did not say, "*" when the sender is
// logged out.
struct TSender {
  std::string nick, user, host, account;
  // The line carried the `bot` message tag.
  bool bot = false;

  bool LoggedIn() const { return !account.empty() && account != "*"; }
  // The person behind the nick, for fairness: the account when known, else
  // user@host, else the nick. A new nick keeps the same person.
  std::string Person() const;
  // The same, written into out (whose room is reused); returns out.
  std::string &Person(std::string &out) const;
  // nick!user@host, as a mask is matched against it.
  std::string Mask() const { return nick + "!" + user + "@" + host; }
};

// nick!user@host taken apart; a prefix without '!' or '@' is all nick
// (or a server name).
TSender SenderOfPrefix(std::string_view prefix);

// a-z folded to lower case, nothing else touched.
std::string LowerAscii(std::string_view text);
void LowerAsciiInPlace(std::string &text, std::size_t from = 0);

}  // namespace tumbler
