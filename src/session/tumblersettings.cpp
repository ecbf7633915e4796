/*
 * Holds the bot's settings in one struct, plus the table of names the command line may set. Load
 * reads the key once into a case-insensitive map and lays each usable value over Defaults. Save
 * writes every field in one batch applied at once. FindSetting, NearestSetting and
 * IsKnownValueName all search the AllSettings table, and RefuseRightsValue checks Owners and
 * Invites before storing. ReadKeepAliveSettings reads only the two keep-alive values and, unlike
 * Load, clamps them into range.
 */
#include "session/tumblersettings.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>

#include "irc/rights.h"
#include "irc/text.h"
#include "platform/eventlog.h"
#include "platform/settings.h"

namespace tumbler {

namespace {

// Defaults copies all six entries, and the struct's Server = 1 picks the second.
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
  // One read of the file; a hand-edited value of the wrong type is left at
  // its default like a missing one, so no reader of the key stops on it.
  std::map<std::string, TSettingsKey::TStoredValue> values;  // upper-case name -> value
  // Names are folded to upper case so lookups ignore case. When two stored names differ only in
  // case, emplace keeps the first.
  for (TSettingsKey::TStoredValue &v : key.Values()) values.emplace(UpperCase(v.name), std::move(v));
  const auto find = [&](std::string_view name) -> const TSettingsKey::TStoredValue * {
    const auto it = values.find(UpperCase(name));
    return it == values.end() ? nullptr : &it->second;
  };
  // A boolean reads as 0 or 1, as the store's own ReadInteger has it.
  const auto integer = [&](std::string_view name, std::int32_t &out) {
    const auto *v = find(name);
    // An integer outside the int32 range counts as missing and leaves out at its default. Load
    // does not clamp.
    if (v != nullptr && v->integer && *v->integer >= INT32_MIN && *v->integer <= INT32_MAX)
      out = static_cast<std::int32_t>(*v->integer);
    else if (v != nullptr && v->boolean)
      out = *v->boolean ? 1 : 0;
  };
  const auto flag = [&](std::string_view name, bool &out) {
    const auto *v = find(name);
    // Takes a boolean, or an integer of exactly 0 or 1. Any other integer, such as 2, keeps the
    // default.
    if (v != nullptr && v->boolean)
      out = *v->boolean;
    else if (v != nullptr && v->integer && (*v->integer == 0 || *v->integer == 1))
      out = *v->integer == 1;
  };
  const auto text = [&](std::string_view name, std::string &out) {
    if (const auto *v = find(name); v != nullptr && v->text) out = *v->text;
  };
  integer("Server", s.Server);
  // Servers holds the last index (Save writes size - 1). Six servers store 5 and the loop reads
  // servers0 to servers5. A value of -1 reads as an empty list.
  if (const auto *count = find("Servers"); count != nullptr && count->integer) {
    s.servers.clear();
    // The servers are the entries that exist: a hand-edited count of a
    // million with six entries is six servers, not six and fifteen empty.
    for (std::int64_t i = 0; i <= *count->integer; ++i) {
      const auto *entry = find("servers" + std::to_string(i));
      // The first missing or non-text entry ends the list, so a gap at servers2 drops servers3 and
      // every later entry.
      if (entry == nullptr || !entry->text) break;
      s.servers.push_back(*entry->text);
    }
  }
  integer("Delay", s.Delay);
  integer("Burst", s.Burst);
  integer("CharNumber", s.CharNumber);
  // s.*t.value is the member that kIdentityTexts pairs with each name. Save walks the same array,
  // so names and fields match.
  for (const TTextSetting &t : kIdentityTexts) text(t.name, s.*t.value);
  text("LogDir", s.LogDir);
  flag("Log", s.Log);
  integer("PingInterval", s.PingInterval);
  integer("PingTimeout", s.PingTimeout);
  flag("TlsVerify", s.TlsVerify);
  text("TlsCaFile", s.TlsCaFile);
  text("TlsCertFile", s.TlsCertFile);
  text("SaslMechanism", s.SaslMechanism);
  text("SaslUser", s.SaslUser);
  text("SaslPassword", s.SaslPassword);
  text("Owners", s.Owners);
  text("Invites", s.Invites);
  integer("MaxChannels", s.MaxChannels);
  return s;
}

void TTumblerSettings::Save(TSettingsKey &key) const {
  TSettingsBatch batch;
  batch.WriteInteger("Server", Server);
  // An empty list writes -1, which Load reads back as no servers.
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
      .WriteString("SaslPassword", SaslPassword)
      .WriteString("Owners", Owners)
      .WriteString("Invites", Invites)
      .WriteInteger("MaxChannels", MaxChannels);
  // One replace: the running bot never reads half a save.
  key.Apply(batch);
}

const std::vector<TSettingInfo> &AllSettings() {
  // Built on the first call and never changed, so pointers returned by FindSetting stay valid. The
  // fifth field marks Password and SaslPassword as secret. Servers and its entries are not listed
  // here.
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
      {"Owners", TSettingKind::Text},
      {"Invites", TSettingKind::Text},
      {"MaxChannels", TSettingKind::Integer, kMaxChannelsMin, kMaxChannelsMax},
  };
  return all;
}

void ReadKeepAliveSettings(const TSettingsKey &key, std::int32_t &intervalS, std::int32_t &timeoutS) {
  const TTumblerSettings defaults;
  intervalS = defaults.PingInterval;
  timeoutS = defaults.PingTimeout;
  // A hand-edited value that is no number (a boolean included) keeps the
  // default, as a missing one does and as the bot tells it: the keep-alive
  // must never be what stops a connection attempt.
  for (const TSettingsKey::TStoredValue &v : key.Values()) {
    // Booleans are skipped here, although Load reads them as 0 or 1.
    if (!v.integer) continue;
    const auto clamped = [&v](std::int64_t lowest, std::int64_t highest) {
      // Clamps in int64 before narrowing. PingInterval 5 becomes 10 and 99999 becomes 3600, so the
      // cast never overflows.
      return static_cast<std::int32_t>(std::clamp(*v.integer, lowest, highest));
    };
    // Every value is scanned, so when two names differ only in case, the later one in Values()
    // wins.
    if (EqualsNoCase(v.name, "PingInterval")) intervalS = clamped(kPingIntervalMin, kPingIntervalMax);
    if (EqualsNoCase(v.name, "PingTimeout")) timeoutS = clamped(kPingTimeoutMin, kPingTimeoutMax);
  }
}

namespace {

// Letters, inserted, removed or changed, without regard to case.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  // A single-row Levenshtein table. row[j] holds the distance between a's first i letters and b's
  // first j letters.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // diagonal keeps the previous row's row[j-1] before the inner loop overwrites it.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const bool same = EqualsNoCase(a.substr(i - 1, 1), b.substr(j - 1, 1));
      // The three terms are deletion, insertion and substitution, and substitution costs 0 for a
      // case-only difference. "Dleay" to "Delay" costs 2.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string NearestSetting(std::string_view name) {
  // Bounded: the name comes from the command line or a hand-edited file.
  if (name.size() > 64) return {};
  std::string nearest;
  // The allowed distance is the larger of 2 and a third of the length, and best starts one above
  // it. "Dleay" (5 letters) allows 2, so Delay matches.
  std::size_t best = std::max<std::size_t>(2, name.size() / 3) + 1;
  for (const TSettingInfo &info : AllSettings()) {
    const std::size_t d = EditDistance(name, info.name);
    // The strict < keeps the earlier setting in AllSettings order on a tie.
    if (d < best) best = d, nearest = info.name;
  }
  return nearest;
}

bool IsKnownValueName(std::string_view name) {
  // Servers and the servers0, servers1, ... entries are not in AllSettings, so they are recognised
  // here.
  if (FindSetting(name) != nullptr || EqualsNoCase(name, "Servers")) return true;
  // At least one character must follow "servers" (in any case), and each must be a digit.
  // servers12 passes; servers1a does not.
  if (name.size() <= 7 || !EqualsNoCase(name.substr(0, 7), "servers")) return false;
  const std::string_view index = name.substr(7);
  return std::all_of(index.begin(), index.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string RefuseRightsValue(std::string_view name, const std::string &value) {
  if (EqualsNoCase(name, "Owners")) {
    // The first faulty entry is reported, prefixed with "Owners: ".
    for (const std::string &entry : SplitOwners(value))
      if (std::string why = OwnerEntryProblem(entry); !why.empty()) return "Owners: " + why;
  } else if (EqualsNoCase(name, "Invites")) {
    // The comparison is exact and does not ignore case. Names other than Owners and Invites pass
    // with an empty result.
    if (value != kInvitesAnyone && value != kInvitesOwners)
      return "Invites takes anyone or owners, not '" + value + "'";
  }
  return {};
}

const TSettingInfo *FindSetting(std::string_view name) {
  // A linear, case-insensitive scan that returns a pointer into the static table.
  for (const TSettingInfo &info : AllSettings())
    if (EqualsNoCase(info.name, name)) return &info;
  return nullptr;
}

}  // namespace tumbler
