#include "session/settingscommand.h"

#include <charconv>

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

// Values missing from the key take their defaults first: a handler that
// reads a missing number stops.
TSettingsKey OpenFilled(const TSettingsStore &store) {
  const bool existed = store.KeyExists(kTumblerKey);
  TSettingsKey key = *store.OpenKey(kTumblerKey, true);
  const TTumblerSettings current = existed ? TTumblerSettings::Load(key) : TTumblerSettings::Defaults();
  current.Save(key);
  return key;
}

void Show(const TSettingsKey &key, std::ostream &out) {
  const TTumblerSettings s = TTumblerSettings::Load(key);
  out << "Server=" << s.Server << "\n";
  out << "Servers=" << static_cast<int>(s.servers.size()) - 1 << "\n";
  for (std::size_t i = 0; i < s.servers.size(); ++i) out << "servers" << i << "=" << s.servers[i] << "\n";
  out << "Delay=" << s.Delay << "\nCharNumber=" << s.CharNumber << "\n";
  out << "Password=" << (s.Password.empty() ? "" : "********") << "\n";
  out << "ActiveNickName=" << s.ActiveNickName << "\nPassiveNickName=" << s.PassiveNickName << "\n";
  out << "ActivationPhrase=" << s.ActivationPhrase << "\nPassivePhrase=" << s.PassivePhrase << "\n";
  out << "UserName=" << s.UserName << "\nHostName=" << s.HostName << "\n";
  out << "ServerName=" << s.ServerName << "\nRealName=" << s.RealName << "\n";
  out << "LogDir=" << s.LogDir << "\nLog=" << (s.Log ? 1 : 0) << "\n";
  out << "TlsVerify=" << (s.TlsVerify ? 1 : 0) << "\nTlsCaFile=" << s.TlsCaFile << "\n";
  out << "TlsCertFile=" << s.TlsCertFile << "\nSaslMechanism=" << s.SaslMechanism << "\n";
  out << "SaslUser=" << s.SaslUser << "\nSaslPassword=" << (s.SaslPassword.empty() ? "" : "********") << "\n";
}

}  // namespace

int RunSettingsCommand(const std::vector<std::string> &args, int select, const TSettingsStore &store,
                       std::ostream &out, std::ostream &err) {
  if (args.empty()) return Usage(err, "settings needs a command");
  const std::string &cmd = args[0];

  if (cmd == "init" && args.size() == 1) {
    TSettingsKey key = *store.OpenKey(kTumblerKey, true);
    TTumblerSettings::Defaults().Save(key);
    out << "Settings written to " << key.File().string() << "\n";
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
  if (cmd == "set" && args.size() == 3) {
    const TSettingInfo *info = FindSetting(args[1]);
    if (!info) return Usage(err, "no setting is called '" + args[1] + "'");
    std::string value = args[2];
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
        if (const std::string why = RefuseSecurityValue(info->name, value); !why.empty()) return Usage(err, why);
        break;
    }
    TSettingsKey key = OpenFilled(store);
    switch (info->kind) {
      case TSettingKind::Integer: key.WriteInteger(info->name, number); break;
      case TSettingKind::Flag: key.WriteBool(info->name, flag); break;
      case TSettingKind::Text: key.WriteString(info->name, value); break;
    }
    return 0;
  }
  if (cmd == "servers" && args.size() >= 2) {
    const int count = static_cast<int>(args.size()) - 1;
    if (select < 0 || select >= count)
      return Usage(err, "--select must name one of the " + std::to_string(count) + " servers (0 to " +
                            std::to_string(count - 1) + ")");
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i].empty() || args[i].find_first_of(" \t\r\n") != std::string::npos)
        return Usage(err, "'" + args[i] + "' is not a server name");
      if (std::string why; !TServerEntry::Parse(args[i], &why)) return Usage(err, why);
    }
    TSettingsKey key = OpenFilled(store);
    TTumblerSettings s = TTumblerSettings::Load(key);
    s.servers.assign(args.begin() + 1, args.end());
    s.Server = select;
    s.Save(key);
    return 0;
  }
  return Usage(err, "unknown or incomplete settings command");
}

}  // namespace tumbler
