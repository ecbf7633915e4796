#include "session/settingscommand.h"

#include <array>
#include <charconv>

#include "game/keystore.h"
#include "irc/savedtext.h"
#include "irc/text.h"
#include "platform/settings.h"
#include "session/serverentry.h"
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

int Usage(std::ostream &err, const std::string &why) {
  err << "tumbler: " << why << "\n" << kUsage;
  return 2;
}

bool ParseInt(const std::string &text, std::int32_t &out) {
  const char *end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && !text.empty();
}

bool ParseFlag(std::string text, bool &out) {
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
  const TTumblerSettings d = TTumblerSettings::Defaults();
  TSettingsBatch batch;
  batch.FillInteger("Server", d.Server);
  // The entries before their count: the count guards them.
  for (std::size_t i = 0; i < d.servers.size(); ++i)
    batch.FillString("servers" + std::to_string(i), d.servers[i], "Servers");
  batch.FillInteger("Servers", static_cast<std::int32_t>(d.servers.size()) - 1)
      .FillInteger("Delay", d.Delay)
      .FillInteger("CharNumber", d.CharNumber);
  for (const TTextSetting &t : kIdentityTexts) batch.FillString(t.name, d.*t.value);
  batch.FillString("LogDir", d.LogDir)
      .FillBool("Log", d.Log);
  return batch;
}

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
  if (AddHelpKey(store)) out << "Stored key help written (the bot's answer to #help)\n";
}

// The server list as it stands, or the defaults' when there is no key yet.
std::vector<std::string> CurrentServers(const TSettingsStore &store) {
  if (!store.KeyExists(kTumblerKey)) return TTumblerSettings::Defaults().servers;
  return TTumblerSettings::Load(*store.OpenKey(kTumblerKey, false)).servers;
}

void Show(const TSettingsKey &key, std::ostream &out) {
  const TTumblerSettings s = TTumblerSettings::Load(key);
  out << "Server=" << s.Server << "\n";
  for (std::size_t i = 0; i < s.servers.size(); ++i) out << "servers" << i << "=" << s.servers[i] << "\n";
  out << "Delay=" << s.Delay << "\nBurst=" << s.Burst << "\nCharNumber=" << s.CharNumber << "\n";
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
}

}  // namespace

// False when a help key is there already: it is the operator's.
bool AddHelpKey(const TSettingsStore &store) {
  TKeyStore keys(store);
  if (keys.ReadKey("help")) return false;
  keys.AddKey("help", std::vector<std::string>(kHelpLines.begin(), kHelpLines.end()));
  return true;
}

int RunSettingsCommand(const std::vector<std::string> &args, int select, const TSettingsStore &store,
                       std::ostream &out, std::ostream &err, std::istream *in) {
  if (args.empty()) return Usage(err, "settings needs a command");
  const std::string &cmd = args[0];

  if (cmd == "init" && args.size() == 1) {
    TSettingsKey key = *store.OpenKey(kTumblerKey, true);
    TTumblerSettings::Defaults().Save(key);
    out << "Settings written to " << key.File().string() << "\n";
    SayHelpKey(store, out);
    return 0;
  }
  if (cmd == "show" && args.size() == 1) {
    const auto key = store.OpenKey(kTumblerKey, false);
    if (!key) {
      err << "tumbler: no settings yet; create them with: tumbler settings init\n";
      return 1;
    }
    Show(*key, out);
    return 0;
  }
  const TSettingInfo *info = args.size() >= 2 ? FindSetting(args[1]) : nullptr;
  const bool secretFromInput = args.size() == 2 && in != nullptr && info != nullptr && info->secret;
  if (cmd == "set" && (args.size() == 3 || secretFromInput)) {
    if (!info) return Usage(err, "no setting is called '" + args[1] + "'");
    std::string value;
    if (args.size() == 3) {
      value = args[2];
    } else if (!std::getline(*in, value)) {
      return Usage(err, std::string(info->name) + ": no value on standard input");
    } else if (!value.empty() && value.back() == '\r') {
      value.pop_back();
    }
    std::int32_t number = 0;
    bool flag = false;
    switch (info->kind) {
      case TSettingKind::Integer:
        if (!ParseInt(value, number))
          return Usage(err, std::string(info->name) + " takes a whole number, not '" + value + "'");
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
        break;
    }
    if (EqualsNoCase(info->name, "Server")) {
      // Only an entry that exists can be the one to use (-1: none chosen).
      const auto count = static_cast<std::int32_t>(CurrentServers(store).size());
      if (number >= count)
        return Usage(err, "Server must be from 0 to " + std::to_string(count - 1) + ": there are " +
                              std::to_string(count) + " servers");
    }
    TSettingsBatch batch = MissingDefaults();
    switch (info->kind) {
      case TSettingKind::Integer: batch.WriteInteger(info->name, number); break;
      case TSettingKind::Flag: batch.WriteBool(info->name, flag); break;
      case TSettingKind::Text: batch.WriteString(info->name, value); break;
    }
    const bool creating = !store.KeyExists(kTumblerKey);
    store.OpenKey(kTumblerKey, true)->Apply(batch);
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
    const int count = static_cast<int>(args.size()) - 1;
    if (select < 0 || select >= count)
      return Usage(err, "--select must name one of the " + std::to_string(count) + " servers (0 to " +
                            std::to_string(count - 1) + ")");
    for (std::size_t i = 1; i < args.size(); ++i)
      if (args[i].empty() || args[i].find_first_of(std::string_view(" \t\r\n\0", 5)) != std::string::npos)
        return Usage(err, "'" + args[i] + "' is not a server name");
    for (std::size_t i = 1; i < args.size(); ++i)
      if (std::string why; !TServerEntry::Parse(args[i], &why)) return Usage(err, why);
    TSettingsBatch batch = MissingDefaults();
    batch.WriteInteger("Server", select).WriteInteger("Servers", count - 1);
    for (int i = 0; i < count; ++i)
      batch.WriteString("servers" + std::to_string(i), args[static_cast<std::size_t>(i) + 1]);
    const bool creating = !store.KeyExists(kTumblerKey);
    store.OpenKey(kTumblerKey, true)->Apply(batch);
    out << count << (count == 1 ? " server" : " servers") << " saved; the bot uses entry " << select
        << ": " << args[static_cast<std::size_t>(select) + 1] << ".\n";
    if (creating) SayHelpKey(store, out);
    return 0;
  }
  return Usage(err, "unknown or incomplete settings command");
}

}  // namespace tumbler
