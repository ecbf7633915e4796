/*
 * Keeps the bot's channels, their members' status symbols, and each member's user, host and
 * account, all keyed by lower-case nick. Feed builds a line's sender from prefix and tags, fills
 * gaps from the stored person, dispatches on the command to the helpers that change channels and
 * members, then writes the sender back through Seen. A person is added only as a member of a kept
 * channel, and Forget drops them once no channel lists them. PREFIX and CHANMODES from 005 decide
 * how NAMES symbols and MODE parameters are read.
 */
#include "irc/roster.h"

#include <algorithm>
#include <array>

#include "irc/text.h"

namespace tumbler {

namespace {

std::string Param(const std::vector<std::string> &params, std::size_t index) {
  return index < params.size() ? params[index] : std::string();
}

// Empty items are dropped: "#a,,#b," gives "#a" and "#b".
std::vector<std::string> CommaList(const std::string &text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= text.size()) {
    const auto comma = text.find(',', at);
    const std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (!item.empty()) out.push_back(item);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return out;
}

}  // namespace

// The first tag whose name before '=' matches wins. Its value is unescaped, so "a=x\sy" gives "x
// y"; an unknown escape gives its letter, and a lone trailing backslash is dropped.
std::string TagValue(std::string_view tags, std::string_view name, bool *found) {
  if (found) *found = false;
  while (!tags.empty()) {
    const auto semi = tags.find(';');
    const std::string_view tag = tags.substr(0, semi);
    const auto eq = tag.find('=');
    if (tag.substr(0, eq) == name) {
      if (found) *found = true;
      std::string value;
      if (eq == std::string_view::npos) return value;
      const std::string_view raw = tag.substr(eq + 1);
      for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
          value += raw[i];
          continue;
        }
        if (++i == raw.size()) break;
        switch (raw[i]) {
          case ':': value += ';'; break;
          case 's': value += ' '; break;
          case 'r': value += '\r'; break;
          case 'n': value += '\n'; break;
          default: value += raw[i]; break;
        }
      }
      return value;
    }
    if (semi == std::string_view::npos) break;
    tags.remove_prefix(semi + 1);
  }
  return {};
}

TRoster::TRoster() { Reset(); }

// These defaults hold until a 005 line replaces them; every new connection returns to them.
void TRoster::Reset() {
  modes_ = "ov";
  symbols_ = "@+";
  always_ = "beIk";
  onSet_ = "l";
  channels_.clear();
  people_.clear();
}

// The commands whose parameters Feed reads, and those that change what
// is known of their sender (or whether they are known at all).
constexpr std::array<std::string_view, 9> kReadParams = {"005",  "353",  "JOIN",    "PART",   "KICK",
                                                         "NICK", "MODE", "ACCOUNT", "CHGHOST"};
constexpr std::array<std::string_view, 8> kChangeSender = {"353",  "JOIN", "PART",    "KICK",
                                                           "QUIT", "NICK", "ACCOUNT", "CHGHOST"};

bool TRoster::ReadsParams(std::string_view command) {
  return std::find(kReadParams.begin(), kReadParams.end(), command) != kReadParams.end();
}

TSender TRoster::Feed(std::string_view tags, const std::string &prefix, std::string_view command,
                      const std::vector<std::string> &params, const std::string &own) {
  std::string key;
  bool tagged = false;
  TSender who = FromLine(tags, prefix, key, tagged);
  const auto p = people_.find(key);
  // The stored person supplies the user, host and account that the line left out.
  if (p != people_.end()) FillGaps(who, tagged, p->second);
  // Most lines (PRIVMSG, NOTICE, PING) tell only who sent them: the entry
  // just found takes that, without a second look-up.
  if (!ReadsParams(command) && command != "QUIT") {
    if (p != people_.end()) Note(p->second, who);
    return who;
  }
  // The bot is recognised by its current nick in any case; while own is empty, no sender counts as
  // the bot.
  const bool self = !own.empty() && EqualsNoCase(who.nick, own);
  if (command == "005") {
    ISupport(params);
  } else if (command == "353") {
    Names(params);
  } else if (command == "JOIN") {
    const std::string channel = LowerAscii(Param(params, 0));
    // extended-join: JOIN #channel account :real name
    if (params.size() >= 3) who.account = params[1];
    // The bot's own JOIN creates or resets the channel, keeping its name as sent and clearing its
    // members, unless this is a new channel and kMaxChannels are already kept.
    if (self && (channels_.count(channel) || channels_.size() < kMaxChannels))
      channels_[channel] = TChannel{Param(params, 0), {}};
    // The joiner becomes a member with no status; a JOIN to a channel that is not kept adds
    // nobody.
    Add(channel, key, {});
  } else if (command == "PART") {
    // When the bot parts, each listed channel is dropped whole; when someone else parts, only that
    // person leaves it.
    for (const std::string &channel : CommaList(Param(params, 0))) Drop(channel, self ? std::string() : who.nick);
  } else if (command == "KICK") {
    const std::string kicked = Param(params, 1);
    Drop(Param(params, 0), !own.empty() && EqualsNoCase(kicked, own) ? std::string() : kicked);
  } else if (command == "QUIT") {
    for (auto &[name, channel] : channels_) channel.members.erase(key);
    people_.erase(key);
  } else if (command == "NICK") {
    // Members and person move to the new key before who takes the new nick, so Seen below updates
    // the moved entry.
    Rename(who.nick, Param(params, 0));
    who.nick = Param(params, 0);
  } else if (command == "MODE") {
    Mode(params);
  } else if (command == "ACCOUNT") {
    who.account = Param(params, 0);
  } else if (command == "CHGHOST" && params.size() >= 2) {
    who.user = params[0];
    who.host = params[1];
  }
  Seen(who);
  // Otherwise only the sender's own entry took what the line told, and
  // asking again would find just that.
  if (std::find(kChangeSender.begin(), kChangeSender.end(), command) != kChangeSender.end())
    return SenderOf(tags, prefix);
  return who;
}

// Only people who share a channel with the bot are kept.
void TRoster::Seen(const TSender &who) {
  if (const auto p = people_.find(LowerAscii(who.nick)); p != people_.end()) Note(p->second, who);
}

// The nick is always taken, so a change of case shows; empty fields keep what was known, so a
// bare-nick prefix leaves user and host.
void TRoster::Note(TPerson &person, const TSender &who) {
  person.nick = who.nick;
  if (!who.user.empty()) person.user = who.user;
  if (!who.host.empty()) person.host = who.host;
  if (!who.account.empty()) person.account = who.account;
}

TSender TRoster::SenderOf(std::string_view tags, const std::string &prefix) const {
  std::string key;
  bool tagged = false;
  TSender who = FromLine(tags, prefix, key, tagged);
  if (const auto p = people_.find(key); p != people_.end()) FillGaps(who, tagged, p->second);
  return who;
}

// tagged: the line carried an account tag.
TSender TRoster::FromLine(std::string_view tags, std::string_view prefix, std::string &key, bool &tagged) {
  TSender who = SenderOfPrefix(prefix);
  tagged = false;
  // Most lines carry no tags at all.
  if (!tags.empty()) {
    who.account = TagValue(tags, "account", &tagged);
    TagValue(tags, "bot", &who.bot);
  }
  key.assign(who.nick);
  LowerAsciiInPlace(key);
  return who;
}

void TRoster::FillGaps(TSender &who, bool tagged, const TPerson &person) {
  // Without an account tag the stored account stands in; any tag, even an empty one, outranks it.
  if (!tagged) who.account = person.account;
  if (who.user.empty()) who.user = person.user;
  if (who.host.empty()) who.host = person.host;
}

// "<me> TOKEN=VALUE ... :are supported by this server"
void TRoster::ISupport(const std::vector<std::string> &params) {
  // The first parameter is the bot's nick and the last is trailing text. "PREFIX=(qaohv)~&@%+"
  // gives modes "qaohv" and symbols "~&@%+"; a malformed or unequal pair keeps the previous ones.
  for (std::size_t i = 1; i + 1 < params.size(); ++i) {
    const std::string &token = params[i];
    if (token.rfind("PREFIX=", 0) == 0) {
      const std::string value = token.substr(7);
      const auto close = value.find(')');
      if (value.empty() || value.front() != '(' || close == std::string::npos) continue;
      const std::string modes = value.substr(1, close - 1), symbols = value.substr(close + 1);
      if (modes.size() != symbols.size() || modes.empty()) continue;
      modes_ = modes;
      symbols_ = symbols;
    } else if (token.rfind("CHANMODES=", 0) == 0) {
      // Empty items are kept so that positions hold: "beI,k,l,imnt" gives always "beIk" and onSet
      // "l"; the fourth kind takes no parameter.
      const std::vector<std::string> kinds = [&] {
        std::vector<std::string> out;
        std::string rest = token.substr(10);
        for (std::size_t at = 0;;) {
          const auto comma = rest.find(',', at);
          out.push_back(rest.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
          if (comma == std::string::npos) break;
          at = comma + 1;
        }
        return out;
      }();
      always_ = Param(kinds, 0) + Param(kinds, 1);
      onSet_ = Param(kinds, 2);
    }
  }
}

// "<me> <type> <channel> :[status...]nick[!user@host] ..."; the type is
// missing on some servers.
void TRoster::Names(const std::vector<std::string> &params) {
  if (params.size() < 3) return;
  // The channel is taken as the second-to-last parameter, so the optional type before it makes no
  // difference.
  const auto c = channels_.find(LowerAscii(params[params.size() - 2]));
  if (c == channels_.end()) return;
  std::string_view names = params.back();
  while (!names.empty()) {
    const auto space = names.find(' ');
    std::string_view word = names.substr(0, space);
    names = space == std::string_view::npos ? std::string_view{} : names.substr(space + 1);
    std::string held;
    // Leading symbols are gathered in PREFIX order: "+@nick!u@h" yields "@+", then a sender with
    // nick, user and host.
    while (!word.empty() && symbols_.find(word.front()) != std::string::npos) {
      Grant(held, word.front(), true);
      word.remove_prefix(1);
    }
    const TSender who = SenderOfPrefix(word);
    if (who.nick.empty()) continue;
    Add(c->first, LowerAscii(who.nick), held);
    Seen(who);
  }
}

void TRoster::Mode(const std::vector<std::string> &params) {
  const auto c = channels_.find(LowerAscii(Param(params, 0)));
  if (c == channels_.end()) return;
  const std::string modes = Param(params, 1);
  // Parameters are taken in turn from the third. For "+o-v a b", 'o' grants '@' to a and 'v' takes
  // '+' from b; always_ modes consume one, onSet_ modes only when set, the others none. A status
  // mode for an unlisted nick still consumes its parameter.
  std::size_t arg = 2;
  bool on = true;
  for (const char m : modes) {
    if (m == '+' || m == '-') {
      on = m == '+';
      continue;
    }
    if (const auto rank = modes_.find(m); rank != std::string::npos) {
      const std::string nick = LowerAscii(Param(params, arg++));
      if (const auto member = c->second.members.find(nick); member != c->second.members.end())
        Grant(member->second, symbols_[rank], on);
    } else if (always_.find(m) != std::string::npos || (on && onSet_.find(m) != std::string::npos)) {
      ++arg;
    }
  }
}

void TRoster::Add(const std::string &channel, const std::string &nick, const std::string &held) {
  const auto c = channels_.find(channel);
  if (c == channels_.end() || nick.empty()) return;
  // The cap stops only new people; someone already known can still be added to more channels.
  if (!people_.count(nick) && people_.size() >= kMaxPeople) return;
  people_.try_emplace(nick);
  // Assigning replaces any status held, so a JOIN sets it back to none.
  c->second.members[nick] = held;
}

// Keeps the symbols in PREFIX order, highest first.
void TRoster::Grant(std::string &held, char symbol, bool on) const {
  const auto at = held.find(symbol);
  if (!on) {
    if (at != std::string::npos) held.erase(at, 1);
    return;
  }
  if (at != std::string::npos) return;
  held += symbol;
  // Symbols are ordered by their position in PREFIX: holding "+" and granting '@' gives "@+".
  std::sort(held.begin(), held.end(), [this](char a, char b) { return symbols_.find(a) < symbols_.find(b); });
}

// An empty nick: the bot itself left, and the channel goes.
void TRoster::Drop(const std::string &channel, const std::string &nick) {
  const auto c = channels_.find(LowerAscii(channel));
  if (c == channels_.end()) return;
  if (nick.empty()) {
    // Members are copied before the channel is erased, so that Forget, which searches the
    // remaining channels, removes only people left in none.
    std::vector<std::string> members;
    for (const auto &[member, held] : c->second.members) members.push_back(member);
    channels_.erase(c);
    for (const std::string &member : members) Forget(member);
  } else {
    c->second.members.erase(LowerAscii(nick));
    Forget(nick);
  }
}

void TRoster::Forget(const std::string &nick) {
  const std::string key = LowerAscii(nick);
  for (const auto &[name, channel] : channels_)
    if (channel.members.count(key)) return;
  people_.erase(key);
}

void TRoster::Rename(const std::string &from, const std::string &to) {
  const std::string a = LowerAscii(from), b = LowerAscii(to);
  // A change of case keeps the same key and is left to Note; an empty new nick changes nothing.
  if (to.empty() || a == b) return;
  for (auto &[name, channel] : channels_) {
    if (const auto member = channel.members.find(a); member != channel.members.end()) {
      std::string held = member->second;
      channel.members.erase(member);
      // Status moves with the nick, and an entry already under the new key is overwritten.
      channel.members[b] = held;
    }
  }
  if (const auto p = people_.find(a); p != people_.end()) {
    TPerson person = p->second;
    people_.erase(p);
    person.nick = to;
    people_[b] = person;
  }
}

std::string TRoster::Status(const std::string &nick, const std::string &channel) const {
  const auto c = channels_.find(LowerAscii(channel));
  if (c == channels_.end()) return {};
  const auto member = c->second.members.find(LowerAscii(nick));
  return member == c->second.members.end() ? std::string() : member->second;
}

bool TRoster::IsOperator(const std::string &nick, const std::string &channel) const {
  const std::string held = Status(nick, channel);
  if (held.empty()) return false;
  // Grant keeps the highest symbol first, so only it is compared with the rank of 'o': with
  // "~&@%+", "&" is an operator and "%+" is not. Without 'o' in PREFIX, only the top symbol
  // counts.
  const auto op = modes_.find('o');
  const std::size_t lowest = op == std::string::npos ? 0 : op;
  return symbols_.find(held.front()) <= lowest;
}

bool TRoster::InChannel(const std::string &channel) const { return channels_.count(LowerAscii(channel)) != 0; }

std::vector<std::string> TRoster::Channels() const {
  std::vector<std::string> out;
  // Names come back as sent in the bot's JOIN, ordered by lower-case key.
  for (const auto &[key, channel] : channels_) out.push_back(channel.name);
  return out;
}

std::string TRoster::AccountOf(const std::string &nick) const {
  const auto p = people_.find(LowerAscii(nick));
  return p == people_.end() ? std::string() : p->second.account;
}

}  // namespace tumbler
