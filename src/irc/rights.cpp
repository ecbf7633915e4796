/*
 * Splits the owner text into entries, checks each entry's form, and decides whether a sender is an
 * owner, by account or by a wildcard mask matched in any case; IsOwner skips any entry
 * OwnerEntryProblem rejects. The rest builds refusal texts.
 */
#include "irc/rights.h"

#include "irc/text.h"

namespace tumbler {

// Runs of spaces and tabs separate entries, and no entry comes out empty: " a  b\t" gives "a" and
// "b".
std::vector<std::string> SplitOwners(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    const auto end = text.find_first_of(" \t");
    out.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end);
  }
  return out;
}

std::string OwnerEntryProblem(std::string_view entry) {
  if (entry.empty()) return "an owner entry cannot be empty";
  // The explicit length keeps the NUL byte in the set; a plain literal would end before it.
  if (entry.find_first_of(std::string_view(" \t\r\n\0", 5)) != std::string_view::npos)
    return "an owner entry cannot hold spaces or control characters";
  if (StartsWithNoCase(entry, "account:")) {
    // Eight is the prefix's length; the prefix matches in any case, and a bare "*" is refused as
    // naming no account.
    const std::string_view name = entry.substr(8);
    if (name.empty() || name == "*") return "'" + std::string(entry) + "' names no account";
    return {};
  }
  const auto bang = entry.find('!');
  // The '@' is searched for only after the '!', so a mask needs a nick and a host: "a!b@" and
  // "!b@h" are both refused.
  const auto at = entry.find('@', bang == std::string_view::npos ? 0 : bang);
  if (bang == std::string_view::npos || at == std::string_view::npos || bang == 0 || at + 1 == entry.size())
    return "'" + std::string(entry) + "' is neither account:NAME nor a nick!user@host mask";
  return {};
}

bool MaskMatches(std::string_view mask, std::string_view text) {
  // Greedy with one back-track point: linear enough for masks of a line.
  std::size_t m = 0, t = 0, star = std::string_view::npos, retry = 0;
  while (t < text.size()) {
    if (m < mask.size() && (mask[m] == '?' || UpperAscii(mask[m]) == UpperAscii(text[t]))) {
      ++m;
      ++t;
    } else if (m < mask.size() && mask[m] == '*') {
      star = m++;
      retry = t;
    } else if (star != std::string_view::npos) {
      m = star + 1;
      t = ++retry;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

bool IsOwner(const std::vector<std::string> &owners, const TSender &who) {
  if (who.nick.empty()) return false;
  for (const std::string &entry : owners) {
    if (!OwnerEntryProblem(entry).empty()) continue;
    if (StartsWithNoCase(entry, "account:")) {
      if (who.LoggedIn() && EqualsNoCase(std::string_view(entry).substr(8), who.account)) return true;
    } else if (MaskMatches(entry, who.Mask())) {
      return true;
    }
  }
  return false;
}

std::string LeaveRefusal(const std::string &channel) {
  return "Only an operator of " + channel + " or an owner can make me leave.";
}

std::string RevealRefusalText(const std::string &channel) {
  return "Only an operator of " + channel + " or an owner can reveal its dice book.";
}

std::string InviteOverLimit(int maxChannels) {
  return "I am already in " + std::to_string(maxChannels) + " channels I was invited to; I cannot join more.";
}

}  // namespace tumbler
