/*
 * Implements the `settings` and `owners` command-line subcommands, which read and write the
 * Tumbler key through a TSettingsStore. Each writing path first checks its arguments, and on bad
 * usage returns 2 through Usage with nothing written. It then builds a TSettingsBatch that starts
 * from MissingDefaults, adds its own writes or deletions, and applies it to the key opened for
 * creation. Whether the key existed is checked just before that apply, so whichever command
 * creates the settings also stores the `help` key through SayHelpKey. `init` instead saves the
 * whole defaults directly, and `show` prints every value with both passwords masked.
 */
#include "session/settingscommand.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "game/keystore.h"
#include "irc/rights.h"
#include "irc/savedtext.h"
#include "irc/text.h"
#include "platform/programname.h"
#include "platform/settings.h"
#include "session/serverentry.h"
#include "session/settingshint.h"
#include "session/tlssettings.h"
#include "session/tumblersettings.h"

namespace tumbler {

namespace {

constexpr const char *kUsage =
    "usage: tumbler settings init\n"
    "       tumbler settings show\n"
    "       tumbler settings set NAME VALUE\n"
    "       tumbler settings set Password | SaslPassword   (the value from standard input)\n"
    "       tumbler settings servers HOST[:[+]PORT]... [--select N]\n";

// Prints the reason and then the usage text passed through WithProgramName. It always returns 2,
// so callers return its result as their exit code.
int Usage(std::ostream &err, const std::string &why) {
  err << ProgramName() << ": " << why << "\n" << WithProgramName(kUsage);
  return 2;
}

// Picks the singular only for exactly one: 1 gives "1 server", while 0 and 3 give "0 servers" and
// "3 servers".
std::string Servers(std::size_t count) { return std::to_string(count) + (count == 1 ? " server" : " servers"); }

// A number alone is a port that lost its colon ("127.0.0.1 16667"), not a
// host any server has.
bool AllDigits(std::string_view text) {
  // Empty text counts as not a number: "16667" is true, while "irc1" and "" are false.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The server entries the key holds from index `from` on: a shorter list
// must not leave the old ones behind.
std::vector<std::string> EntriesFrom(const TSettingsStore &store, std::size_t from) {
  // Example: a key holding servers0 to servers4 with `from` 2 yields servers2, servers3 and
  // servers4, which the servers command then deletes.
  std::vector<std::string> names;
  // Opened without creating it; when there is no key there is nothing to leave behind, so the list
  // stays empty.
  const auto key = store.OpenKey(kTumblerKey, false);
  if (!key) return names;
  for (const std::string &name : key->ValueNames()) {
    // Names of seven characters or fewer are skipped, which keeps the count value "Servers" itself
    // out; the "servers" prefix is matched in any letter case.
    if (!IsKnownValueName(name) || name.size() <= 7 || !EqualsNoCase(name.substr(0, 7), "servers")) continue;
    // An index longer than nine digits is taken without being parsed, so stoul only sees indexes
    // of up to nine digits.
    const std::string_view index = std::string_view(name).substr(7);
    // Longer than any list: certainly past it.
    if (index.size() > 9 || static_cast<std::size_t>(std::stoul(std::string(index))) >= from) names.push_back(name);
  }
  return names;
}

// The whole text must be consumed: "12x", " 12" and "+5" fail, and a value outside the int32 range
// fails through a non-zero errc.
bool ParseInt(const std::string &text, std::int32_t &out) {
  const char *end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && !text.empty();
}

// Case-insensitive: "Yes" and "ON" give true, "off" gives false. Any other text returns false and
// leaves `out` unchanged.
bool ParseFlag(std::string text, bool &out) {
  // Cast to unsigned char first, since tolower is undefined for negative char values.
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (text == "1" || text == "true" || text == "on" || text == "yes") return out = true, true;
  if (text == "0" || text == "false" || text == "off" || text == "no") return out = false, true;
  return false;
}

// The defaults of the values the key lacks. They are decided under the
// key's lock as the write happens, so a value another process wrote
// meanwhile is never overwritten; a handler that reads a missing number
// would stop.
TSettingsBatch MissingDefaults() {
  // Every value is written with Fill*, so only names the key lacks get these defaults, at the
  // moment the batch is applied.
  const TTumblerSettings d = TTumblerSettings::Defaults();
  TSettingsBatch batch;
  batch.FillInteger("Server", d.Server);
  // The entries before their count: the count guards them.
  for (std::size_t i = 0; i < d.servers.size(); ++i)
    batch.FillString("servers" + std::to_string(i), d.servers[i], "Servers");
  // "Servers" holds the last index, not the length: three default entries store 2.
  batch.FillInteger("Servers", static_cast<std::int32_t>(d.servers.size()) - 1)
      .FillInteger("Delay", d.Delay)
      .FillInteger("CharNumber", d.CharNumber);
  // Each identity text is read from the defaults through its member pointer.
  for (const TTextSetting &t : kIdentityTexts) batch.FillString(t.name, d.*t.value);
  batch.FillString("LogDir", d.LogDir)
      .FillBool("Log", d.Log);
  return batch;
}

// Matched in any letter case, so only these two settings get the nick check.
bool IsNickSetting(std::string_view name) {
  return EqualsNoCase(name, "ActiveNickName") || EqualsNoCase(name, "PassiveNickName");
}

// What `#help` (and `#` alone) answers on a fresh install: the greeting
// example tells players to type it.
constexpr std::array<std::string_view, 14> kHelpLines = {
    "Commands (at the start of a message, any letter case):",
    "ROLL [n*][dice]d[sides][+|-mod] - roll dice (default 2d6)",
    "HIT [front|left|right|rear] [count] - mech hit location",
    "PUNCH [arc] [count] - punch location",
    "KICK [left|right] [count] - kick location",
    "ASLOC [fore|aft|left|right] - aerospace hit location",
    "MISSILE [size] [Artemis|NARC] - cluster hits",
    "AMS [incoming] [C|L] - anti-missile fire",
    "CRIT [n] - critical chance",
    "SLOT [H|LA|RA|LT|CT|RT|LL|RL] - critical slot",
    "INIT name name ... - initiative order",
    "#key - recite a stored text",
    "LEAVE #channel - the bot leaves that channel",
    "The bot answers once activated with its activation phrase.",
};

// Whichever command creates the settings gives a fresh install its `#help`.
void SayHelpKey(const TSettingsStore &store, std::ostream &out) {
  // Prints a line only when AddHelpKey actually stored a new key.
  if (AddHelpKey(store)) out << "Stored key help written (the bot's answer to #help)\n";
}

// The server list as it stands, or the defaults' when there is no key yet.
std::vector<std::string> CurrentServers(const TSettingsStore &store) {
  // Without a key the defaults' list is returned and no key is created.
  if (!store.KeyExists(kTumblerKey)) return TTumblerSettings::Defaults().servers;
  return TTumblerSettings::Load(*store.OpenKey(kTumblerKey, false)).servers;
}

// Loads the settings through TTumblerSettings::Load and prints one NAME=VALUE line per setting,
// with each server entry numbered from 0.
void Show(const TSettingsKey &key, std::ostream &out) {
  const TTumblerSettings s = TTumblerSettings::Load(key);
  out << "Server=" << s.Server << "\n";
  for (std::size_t i = 0; i < s.servers.size(); ++i) out << "servers" << i << "=" << s.servers[i] << "\n";
  out << "Delay=" << s.Delay << "\nBurst=" << s.Burst << "\nCharNumber=" << s.CharNumber << "\n";
  // A set password is shown as a fixed eight asterisks, so neither its value nor its length shows;
  // an unset one is shown empty.
  out << "Password=" << (s.Password.empty() ? "" : "********") << "\n";
  out << "ActiveNickName=" << s.ActiveNickName << "\nPassiveNickName=" << s.PassiveNickName << "\n";
  out << "ActivationPhrase=" << s.ActivationPhrase << "\nPassivePhrase=" << s.PassivePhrase << "\n";
  out << "UserName=" << s.UserName << "\nHostName=" << s.HostName << "\n";
  out << "ServerName=" << s.ServerName << "\nRealName=" << s.RealName << "\n";
  out << "LogDir=" << s.LogDir << "\nLog=" << (s.Log ? 1 : 0) << "\n";
  out << "PingInterval=" << s.PingInterval << "\nPingTimeout=" << s.PingTimeout << "\n";
  out << "TlsVerify=" << (s.TlsVerify ? 1 : 0) << "\nTlsCaFile=" << s.TlsCaFile << "\n";
  out << "TlsCertFile=" << s.TlsCertFile << "\nSaslMechanism=" << s.SaslMechanism << "\n";
  out << "SaslUser=" << s.SaslUser << "\nSaslPassword=" << (s.SaslPassword.empty() ? "" : "********") << "\n";
  out << "Owners=" << s.Owners << "\nInvites=" << s.Invites << "\nMaxChannels=" << s.MaxChannels << "\n";
}

// Printed as it stands by the owners usage lambda, without WithProgramName.
constexpr const char *kOwnersUsage =
    "usage: tumbler owners list\n"
    "       tumbler owners add ENTRY      (account:NAME, or a nick!user@host mask with * and ?)\n"
    "       tumbler owners remove ENTRY\n";

}  // namespace

// False when a help key is there already: it is the operator's.
bool AddHelpKey(const TSettingsStore &store) {
  // An existing help key is left untouched whatever it holds.
  TKeyStore keys(store);
  if (keys.ReadKey("help")) return false;
  keys.AddKey("help", std::vector<std::string>(kHelpLines.begin(), kHelpLines.end()));
  return true;
}

int RunOwnersCommand(const std::vector<std::string> &args, const TSettingsStore &store, std::ostream &out,
                     std::ostream &err) {
  const auto usage = [&err](const std::string &why) {
    err << "tumbler: " << why << "\n" << kOwnersUsage;
    return 2;
  };
  std::vector<std::string> owners;
  // The owners are read only when both the key and its Owners value exist; otherwise the list is
  // empty and `list` reports no owners.
  if (auto key = store.OpenKey(kTumblerKey, false); key && key->ValueExists("Owners"))
    owners = SplitOwners(key->ReadString("Owners"));
  if (args.size() == 1 && args[0] == "list") {
    if (owners.empty()) out << "No owners: only channel operators can make the bot leave.\n";
    for (const std::string &entry : owners) out << entry << "\n";
    return 0;
  }
  // Any shape other than `list` alone, or add/remove with exactly one entry, is a usage error.
  if (args.size() != 2 || (args[0] != "add" && args[0] != "remove")) return usage("owners takes list, add ENTRY or remove ENTRY");
  const std::string &entry = args[1];
  // Matched in any letter case, so "Account:Bob" finds a stored "account:bob".
  const auto found = std::find_if(owners.begin(), owners.end(), [&](const std::string &e) { return EqualsNoCase(e, entry); });
  if (args[0] == "add") {
    // Only additions are checked, so removal accepts any text and an entry stored earlier can
    // still be removed by its text.
    if (const std::string why = OwnerEntryProblem(entry); !why.empty()) return usage(why);
    // Adding a duplicate succeeds with 0 and writes nothing.
    if (found != owners.end()) {
      out << entry << " is an owner already.\n";
      return 0;
    }
    owners.push_back(entry);
  } else {
    if (found == owners.end()) {
      err << "tumbler: '" << entry << "' is not among the owners\n";
      return 1;
    }
    owners.erase(found);
  }
  std::string joined;
  // The owners are stored as one space-separated value: {"a", "b"} becomes "a b".
  for (const std::string &e : owners) joined += (joined.empty() ? "" : " ") + e;
  // The defaults fill only what is missing, so a key created by this write is complete.
  TSettingsBatch batch = MissingDefaults();
  batch.WriteString("Owners", joined);
  // Checked before the apply, because opening with creation makes the key exist.
  const bool creating = !store.KeyExists(kTumblerKey);
  store.OpenKey(kTumblerKey, true)->Apply(batch);
  out << entry << (args[0] == "add" ? " added to" : " removed from") << " the owners.\n";
  if (creating) SayHelpKey(store, out);
  return 0;
}

int RunSettingsCommand(const std::vector<std::string> &args, int select, const TSettingsStore &store,
                       std::ostream &out, std::ostream &err, std::istream *in) {
  if (args.empty()) return Usage(err, "settings needs a command");
  const std::string &cmd = args[0];

  // Only `init` with no further argument reaches this branch; `init extra` falls through to the
  // final usage error.
  if (cmd == "init" && args.size() == 1) {
    TSettingsKey key = *store.OpenKey(kTumblerKey, true);
    TTumblerSettings::Defaults().Save(key);
    out << "Settings written to " << key.File().string() << "\n";
    SayHelpKey(store, out);
    return 0;
  }
  if (cmd == "show" && args.size() == 1) {
    const auto key = store.OpenKey(kTumblerKey, false);
    // Without a key nothing is written; the hint names the servers command that would create the
    // key, shaped for this process's context, and the exit code is 1.
    if (!key) {
      err << ProgramName() << ": no settings yet; choose a server (this creates them): "
          << ServersHint(CurrentHintContext()) << "\n";
      return 1;
    }
    Show(*key, out);
    return 0;
  }
  // Null when the second argument names no setting, or when there is no second argument.
  const TSettingInfo *info = args.size() >= 2 ? FindSetting(args[1]) : nullptr;
  // `set Password` with no value reads the value from `in` only for a secret setting; a non-secret
  // setting given without a value falls through to the final usage error.
  const bool secretFromInput = args.size() == 2 && in != nullptr && info != nullptr && info->secret;
  if (cmd == "set" && (args.size() == 3 || secretFromInput)) {
    // A value name that is known but has no setting info, such as a server entry, is pointed to
    // the servers command instead.
    if (!info && IsKnownValueName(args[1]))
      return Usage(err, "the server list is set with: " + ProgramName() + " settings servers HOST[:[+]PORT]...");
    if (!info) {
      const std::string nearest = NearestSetting(args[1]);
      return Usage(err, "no setting is called '" + args[1] + "'" + (nearest.empty() ? "" : "; did you mean " + nearest + "?"));
    }
    std::string value;
    if (args.size() == 3) {
      value = args[2];
    } else if (!std::getline(*in, value)) {
      return Usage(err, std::string(info->name) + ": no value on standard input");
    } else if (!value.empty() && value.back() == '\r') {
      value.pop_back();
    }
    // These stay 0 and false for the kinds that do not parse them; the Server check below reads
    // `number`.
    std::int32_t number = 0;
    bool flag = false;
    switch (info->kind) {
      case TSettingKind::Integer:
        if (!ParseInt(value, number))
          return Usage(err, std::string(info->name) + " takes a whole number, not '" + value + "'");
        // The range is inclusive at both ends.
        if (number < info->min || number > info->max)
          return Usage(err, std::string(info->name) + " must be from " + std::to_string(info->min) +
                                " to " + std::to_string(info->max));
        break;
      case TSettingKind::Flag:
        if (!ParseFlag(value, flag)) return Usage(err, std::string(info->name) + " takes 1 or 0, not '" + value + "'");
        break;
      case TSettingKind::Text:
        if (const std::string why = UnsafeText(value); !why.empty())
          return Usage(err, std::string(info->name) + " cannot hold " + why);
        if (IsNickSetting(info->name) && !IsValidNick(value))
          return Usage(err, std::string(info->name) + " '" + value + "' is not a valid IRC nick: " +
                                std::string(kNickRule));
        if (const std::string why = RefuseSecurityValue(info->name, value); !why.empty()) return Usage(err, why);
        if (const std::string why = RefuseRightsValue(info->name, value); !why.empty()) return Usage(err, why);
        break;
    }
    // Checked against the current list, or the defaults' list when no key exists: with three
    // entries, Server=3 gives "Server must be from 0 to 2: there are 3 servers".
    if (EqualsNoCase(info->name, "Server")) {
      // Only an entry that exists can be the one to use (-1: none chosen).
      const auto count = static_cast<std::int32_t>(CurrentServers(store).size());
      if (number >= count)
        return Usage(err, "Server must be from 0 to " + std::to_string(count - 1) + ": there " +
                              (count == 1 ? "is " : "are ") + Servers(static_cast<std::size_t>(count)));
    }
    TSettingsBatch batch = MissingDefaults();
    switch (info->kind) {
      case TSettingKind::Integer: batch.WriteInteger(info->name, number); break;
      case TSettingKind::Flag: batch.WriteBool(info->name, flag); break;
      case TSettingKind::Text: batch.WriteString(info->name, value); break;
    }
    const bool creating = !store.KeyExists(kTumblerKey);
    store.OpenKey(kTumblerKey, true)->Apply(batch);
    // A secret gets only "set.", so its value is never echoed.
    if (info->secret)
      out << info->name << " set.\n";
    else if (info->kind == TSettingKind::Flag)
      out << info->name << " set to " << (flag ? 1 : 0) << ".\n";
    else if (info->kind == TSettingKind::Integer)
      out << info->name << " set to " << number << ".\n";
    else
      out << info->name << " set to '" << value << "'.\n";
    if (creating) SayHelpKey(store, out);
    return 0;
  }
  if (cmd == "servers" && args.size() >= 2) {
    // The number of hosts, since args[0] is "servers".
    const int count = static_cast<int>(args.size()) - 1;
    // --select must index one of the hosts given: with two hosts, 2 is refused with "must be from
    // 0 to 1".
    if (select < 0 || select >= count)
      return Usage(err, "--select must be from 0 to " + std::to_string(count - 1) + ": there " +
                            (count == 1 ? "is " : "are ") + Servers(static_cast<std::size_t>(count)));
    // Refuses empty names and names containing a space, tab, CR, LF or NUL. The five-character
    // string_view keeps the NUL in the set, where a plain literal would end before it.
    for (std::size_t i = 1; i < args.size(); ++i)
      if (args[i].empty() || args[i].find_first_of(std::string_view(" \t\r\n\0", 5)) != std::string::npos)
        return Usage(err, "'" + args[i] + "' is not a server name");
    for (std::size_t i = 1; i < args.size(); ++i) {
      std::string why;
      // Each argument must parse as HOST[:[+]PORT]; the parser's reason becomes the usage message.
      const auto entry = TServerEntry::Parse(args[i], &why);
      if (!entry) return Usage(err, why);
      if (AllDigits(entry->host))
        return Usage(err, "'" + args[i] + "' is not a host name; a port follows its host after a colon: HOST:PORT" +
                              (i > 1 && args[i - 1].find(':') == std::string::npos
                                   ? " (" + args[i - 1] + ":" + args[i] + ")"
                                   : std::string()));
    }
    TSettingsBatch batch = MissingDefaults();
    // "Servers" again stores the last index, count - 1.
    batch.WriteInteger("Server", select).WriteInteger("Servers", count - 1);
    for (int i = 0; i < count; ++i)
      batch.WriteString("servers" + std::to_string(i), args[static_cast<std::size_t>(i) + 1]);
    // The defaults' entries too, when this creates the settings.
    for (std::size_t i = static_cast<std::size_t>(count); i < TTumblerSettings::Defaults().servers.size(); ++i)
      batch.DeleteValue("servers" + std::to_string(i));
    // Removes the entries the existing key holds beyond the new list: servers0 to servers4 with
    // two hosts given deletes servers2 to servers4.
    for (const std::string &name : EntriesFrom(store, static_cast<std::size_t>(count))) batch.DeleteValue(name);
    const bool creating = !store.KeyExists(kTumblerKey);
    store.OpenKey(kTumblerKey, true)->Apply(batch);
    out << Servers(static_cast<std::size_t>(count)) << " saved; the bot uses entry " << select
        << ": " << args[static_cast<std::size_t>(select) + 1] << ".\n";
    if (creating) SayHelpKey(store, out);
    return 0;
  }
  // Reached by unknown commands and by known ones with the wrong number of arguments.
  return Usage(err, "unknown or incomplete settings command");
}

}  // namespace tumbler
