#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tumbler {

class TSettingsKey;
class TSettingsStore;

// Every value of the Tumbler settings key, as the configuration dialog and
// the command line write them.
struct TTumblerSettings {
  std::int32_t Server = 1;  // the second entry, as a first start offers it
  std::vector<std::string> servers;
  std::int32_t Delay = 2000;
  // Lines that may leave at once before the Delay paces them; 0 paces
  // every line, one per Delay.
  std::int32_t Burst = 4;
  std::int32_t CharNumber = 250;
  std::string Password;
  std::string ActiveNickName = "RX-2207";
  std::string PassiveNickName = "Bot-off";
  std::string ActivationPhrase = "Uvl Ap";
  std::string PassivePhrase = "Zba Mke";
  std::string UserName = "Bot";
  std::string HostName = "tarvik";
  std::string ServerName;
  std::string RealName = "Arlo Tarvik's Bot";
  std::string LogDir;
  bool Log = false;
  // Seconds of silence from the server before the bot asks it (PING), and
  // seconds it then waits for any line before it counts the server dead.
  std::int32_t PingInterval = 120;
  std::int32_t PingTimeout = 60;
  // TLS and SASL: verification on unless a lab server needs it off; empty
  // files mean the system's trusted certificates and no client certificate.
  bool TlsVerify = true;
  std::string TlsCaFile;
  std::string TlsCertFile;
  std::string SaslMechanism;  // empty, PLAIN or EXTERNAL
  std::string SaslUser;
  std::string SaslPassword;
  // Who steers the bot: owner entries (account:NAME or nick!user@host masks)
  // separated by spaces; who may invite it (anyone or owners) and into how
  // many channels besides its own.
  std::string Owners;
  std::string Invites = "anyone";
  std::int32_t MaxChannels = 10;

  // What a first start offers.
  static TTumblerSettings Defaults();
  // Reads every value; a value that is missing takes its default.
  static TTumblerSettings Load(const TSettingsKey &key);
  // Writes every value in the dialog's order: Server, Servers, servers0...,
  // Delay, Burst, CharNumber, the texts, LogDir, Log, then the TLS and SASL values.
  void Save(TSettingsKey &key) const;
};

// The texts that say who the bot is and where it goes, in the order the
// dialog saves them: one list for every reader and writer of the key.
struct TTextSetting {
  std::string_view name;
  std::string TTumblerSettings::*value;
};
inline constexpr std::array<TTextSetting, 9> kIdentityTexts = {{
    {"Password", &TTumblerSettings::Password},
    {"ActiveNickName", &TTumblerSettings::ActiveNickName},
    {"PassiveNickName", &TTumblerSettings::PassiveNickName},
    {"ActivationPhrase", &TTumblerSettings::ActivationPhrase},
    {"PassivePhrase", &TTumblerSettings::PassivePhrase},
    {"UserName", &TTumblerSettings::UserName},
    {"HostName", &TTumblerSettings::HostName},
    {"ServerName", &TTumblerSettings::ServerName},
    {"RealName", &TTumblerSettings::RealName},
}};

inline constexpr std::int32_t kDelayMin = 100, kDelayMax = 5000, kDelayStep = 10;
inline constexpr std::int32_t kBurstMin = 0, kBurstMax = 10;
inline constexpr std::int32_t kCharNumberMin = 100, kCharNumberMax = 500;
inline constexpr std::int32_t kPingIntervalMin = 10, kPingIntervalMax = 3600;
inline constexpr std::int32_t kPingTimeoutMin = 5, kPingTimeoutMax = 600;

// PingInterval and PingTimeout for the running bot: a value that is missing
// keeps the default, one out of range is brought inside it.
void ReadKeepAliveSettings(const TSettingsKey &key, std::int32_t &intervalS, std::int32_t &timeoutS);

// One settable value for the command line: its name as the dialog writes it
// and whether it is a number, a flag or a text.
enum class TSettingKind { Text, Integer, Flag };
struct TSettingInfo {
  std::string_view name;
  TSettingKind kind;
  std::int32_t min = 0, max = 0;
  bool secret = false;
};
// Why a value of Owners or Invites cannot be taken; empty when it can.
std::string RefuseRightsValue(std::string_view name, const std::string &value);

// Nullptr for a name that is not a setting (matched in any letter case).
const TSettingInfo *FindSetting(std::string_view name);
const std::vector<TSettingInfo> &AllSettings();
// The setting whose name is nearest a mistyped one, empty when none is near
// enough to be what was meant.
std::string NearestSetting(std::string_view name);
// A name the key holds on purpose: a setting or a server entry.
bool IsKnownValueName(std::string_view name);

}  // namespace tumbler
