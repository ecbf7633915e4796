#include "session/tumblersettings.h"

#include <algorithm>
#include <array>

#include "irc/text.h"
#include "platform/eventlog.h"
#include "platform/settings.h"

namespace tumbler {

namespace {

constexpr std::array<std::string_view, 6> kDefaultServers = {
    "irc.libera.chat:+6697",    "irc.eu.libera.chat:+6697", "irc.us.libera.chat:+6697",
    "irc.ea.libera.chat:+6697", "irc.au.libera.chat:+6697", "irc.ipv4.libera.chat:+6697"};

}  // namespace

TTumblerSettings TTumblerSettings::Defaults() {
  TTumblerSettings s;
  s.servers.assign(kDefaultServers.begin(), kDefaultServers.end());
  s.ServerName = "libera.chat";
  s.LogDir = TEventLog::DefaultDir().string();
  return s;
}

TTumblerSettings TTumblerSettings::Load(const TSettingsKey &key) {
  TTumblerSettings s = Defaults();
  auto integer = [&](std::string_view name, std::int32_t &out) {
    if (key.ValueExists(name)) out = key.ReadInteger(name);
  };
  auto text = [&](std::string_view name, std::string &out) {
    if (key.ValueExists(name)) out = key.ReadString(name);
  };
  integer("Server", s.Server);
  if (key.ValueExists("Servers")) {
    s.servers.clear();
    // The servers are the entries that exist: a hand-edited count of a
    // million with six entries is six servers, not six and fifteen empty.
    const std::int32_t last = key.ReadInteger("Servers");
    for (std::int32_t i = 0; i <= last && key.ValueExists("servers" + std::to_string(i)); ++i)
      s.servers.push_back(key.ReadString("servers" + std::to_string(i)));
  }
  integer("Delay", s.Delay);
  integer("Burst", s.Burst);
  integer("CharNumber", s.CharNumber);
  for (const TTextSetting &t : kIdentityTexts) text(t.name, s.*t.value);
  text("LogDir", s.LogDir);
  if (key.ValueExists("Log")) s.Log = key.ReadBool("Log");
  integer("PingInterval", s.PingInterval);
  integer("PingTimeout", s.PingTimeout);
  if (key.ValueExists("TlsVerify")) s.TlsVerify = key.ReadBool("TlsVerify");
  text("TlsCaFile", s.TlsCaFile);
  text("TlsCertFile", s.TlsCertFile);
  text("SaslMechanism", s.SaslMechanism);
  text("SaslUser", s.SaslUser);
  text("SaslPassword", s.SaslPassword);
  return s;
}

void TTumblerSettings::Save(TSettingsKey &key) const {
  TSettingsBatch batch;
  batch.WriteInteger("Server", Server);
  batch.WriteInteger("Servers", static_cast<std::int32_t>(servers.size()) - 1);
  for (std::size_t i = 0; i < servers.size(); ++i) batch.WriteString("servers" + std::to_string(i), servers[i]);
  batch.WriteInteger("Delay", Delay)
      .WriteInteger("Burst", Burst)
      .WriteInteger("CharNumber", CharNumber);
  for (const TTextSetting &t : kIdentityTexts) batch.WriteString(t.name, this->*t.value);
  batch.WriteString("LogDir", LogDir)
      .WriteBool("Log", Log)
      .WriteInteger("PingInterval", PingInterval)
      .WriteInteger("PingTimeout", PingTimeout)
      .WriteBool("TlsVerify", TlsVerify)
      .WriteString("TlsCaFile", TlsCaFile)
      .WriteString("TlsCertFile", TlsCertFile)
      .WriteString("SaslMechanism", SaslMechanism)
      .WriteString("SaslUser", SaslUser)
      .WriteString("SaslPassword", SaslPassword);
  // One replace: the running bot never reads half a save.
  key.Apply(batch);
}

const std::vector<TSettingInfo> &AllSettings() {
  static const std::vector<TSettingInfo> all = {
      {"Server", TSettingKind::Integer, -1, 1 << 30},
      {"Delay", TSettingKind::Integer, kDelayMin, kDelayMax},
      {"Burst", TSettingKind::Integer, kBurstMin, kBurstMax},
      {"CharNumber", TSettingKind::Integer, kCharNumberMin, kCharNumberMax},
      {"Password", TSettingKind::Text, 0, 0, true},
      {"ActiveNickName", TSettingKind::Text},
      {"PassiveNickName", TSettingKind::Text},
      {"ActivationPhrase", TSettingKind::Text},
      {"PassivePhrase", TSettingKind::Text},
      {"UserName", TSettingKind::Text},
      {"HostName", TSettingKind::Text},
      {"ServerName", TSettingKind::Text},
      {"RealName", TSettingKind::Text},
      {"LogDir", TSettingKind::Text},
      {"Log", TSettingKind::Flag},
      {"PingInterval", TSettingKind::Integer, kPingIntervalMin, kPingIntervalMax},
      {"PingTimeout", TSettingKind::Integer, kPingTimeoutMin, kPingTimeoutMax},
      {"TlsVerify", TSettingKind::Flag},
      {"TlsCaFile", TSettingKind::Text},
      {"TlsCertFile", TSettingKind::Text},
      {"SaslMechanism", TSettingKind::Text},
      {"SaslUser", TSettingKind::Text},
      {"SaslPassword", TSettingKind::Text, 0, 0, true},
  };
  return all;
}

void ReadKeepAliveSettings(const TSettingsKey &key, std::int32_t &intervalS, std::int32_t &timeoutS) {
  const TTumblerSettings defaults;
  intervalS = defaults.PingInterval;
  timeoutS = defaults.PingTimeout;
  // A hand-edited value that is no number keeps the default, as a missing
  // one does: the keep-alive must never be what stops a connection attempt.
  const auto read = [&key](std::string_view name, std::int32_t &out, std::int32_t lowest, std::int32_t highest) {
    if (!key.ValueExists(name)) return;
    try {
      out = std::clamp(key.ReadInteger(name), lowest, highest);
    } catch (const ESettingsError &) {
    }
  };
  read("PingInterval", intervalS, kPingIntervalMin, kPingIntervalMax);
  read("PingTimeout", timeoutS, kPingTimeoutMin, kPingTimeoutMax);
}

const TSettingInfo *FindSetting(std::string_view name) {
  for (const TSettingInfo &info : AllSettings())
    if (EqualsNoCase(info.name, name)) return &info;
  return nullptr;
}

}  // namespace tumbler
