#include "session/botsettings.h"

#include <map>

#include "irc/text.h"
#include "platform/settings.h"

namespace tumbler {

namespace {

using TValues = std::map<std::string, TSettingsKey::TStoredValue>;  // upper-case name -> value

const TSettingsKey::TStoredValue *Find(const TValues &values, std::string_view name) {
  const auto it = values.find(UpperCase(name));
  return it == values.end() ? nullptr : &it->second;
}

}  // namespace

TBotSettingsRead ReadBotSettings(const TSettingsKey &key) {
  TValues values;
  for (TSettingsKey::TStoredValue &v : key.Values()) {
    std::string upper = UpperCase(v.name);
    values.emplace(std::move(upper), std::move(v));
  }
  TBotSettingsRead read{TTumblerSettings::Defaults(), {}};
  TTumblerSettings &s = read.values;
  const auto problem = [&](std::string_view name, std::string_view what, const std::string &fallback) {
    read.problems.push_back("Value '" + std::string(name) + "' of key Tumbler " + std::string(what) +
                            "; using " + fallback);
  };
  // Whole numbers only: a boolean where a number belongs was never meant.
  const auto integer = [&](std::string_view name, std::int32_t &out, std::int32_t lowest) {
    const auto *v = Find(values, name);
    if (v == nullptr) return problem(name, "is missing", std::to_string(out));
    if (!v->integer || *v->integer < lowest || *v->integer > INT32_MAX)
      return problem(name, "is not usable", std::to_string(out));
    out = static_cast<std::int32_t>(*v->integer);
  };
  const auto text = [&](std::string_view name, std::string &out) {
    const auto *v = Find(values, name);
    if (v == nullptr) return problem(name, "is missing", "'" + out + "'");
    if (!v->text) return problem(name, "is not a text", "'" + out + "'");
    out = *v->text;
  };

  // The servers are the entries that exist, counted from 0 up to the stored
  // last index: a count of a million with six entries is six servers.
  if (const auto *count = Find(values, "Servers"); count != nullptr && count->integer) {
    std::vector<std::string> servers;
    for (std::int64_t i = 0; i <= *count->integer; ++i) {
      const auto *entry = Find(values, "servers" + std::to_string(i));
      if (entry == nullptr || !entry->text) break;
      servers.push_back(*entry->text);
    }
    if (servers.empty()) {
      problem("Servers", "lists no server", "the default servers");
    } else {
      s.servers = std::move(servers);
    }
  } else {
    problem("Servers", count == nullptr ? "is missing" : "is not usable", "the default servers");
  }
  integer("Server", s.Server, 0);
  if (s.Server >= static_cast<std::int32_t>(s.servers.size())) {
    problem("Server", "names no server entry", "0");
    s.Server = 0;
  }
  integer("Delay", s.Delay, 1);
  // Older files have no Burst: its absence is no news.
  if (const auto *v = Find(values, "Burst"); v != nullptr) {
    if (v->integer && *v->integer >= kBurstMin && *v->integer <= kBurstMax)
      s.Burst = static_cast<std::int32_t>(*v->integer);
    else
      problem("Burst", "is not usable", std::to_string(s.Burst));
  }
  integer("CharNumber", s.CharNumber, 1);
  for (const TTextSetting &t : kIdentityTexts) text(t.name, s.*t.value);
  // Older files have no keep-alive values: their absence is no news.
  for (auto [name, fallback] : {std::pair{"PingInterval", s.PingInterval}, std::pair{"PingTimeout", s.PingTimeout}})
    if (const auto *v = Find(values, name); v != nullptr && !v->integer)
      problem(name, "is not usable", std::to_string(fallback));
  // The TLS and SASL values are optional too; one of the wrong type is
  // told and left at its default.
  if (const auto *v = Find(values, "TlsVerify"); v != nullptr) {
    if (v->boolean)
      s.TlsVerify = *v->boolean;
    else if (v->integer && (*v->integer == 0 || *v->integer == 1))
      s.TlsVerify = *v->integer == 1;
    else
      problem("TlsVerify", "is not usable", "1");
  }
  for (auto [name, value] : {std::pair{"TlsCaFile", &s.TlsCaFile}, std::pair{"TlsCertFile", &s.TlsCertFile},
                             std::pair{"SaslMechanism", &s.SaslMechanism}, std::pair{"SaslUser", &s.SaslUser},
                             std::pair{"SaslPassword", &s.SaslPassword}}) {
    const auto *v = Find(values, name);
    if (v == nullptr) continue;
    if (v->text)
      *value = *v->text;
    else
      problem(name, "is not a text", "''");
  }
  if (const auto *v = Find(values, "LogDir"); v != nullptr && v->text) s.LogDir = *v->text;
  if (const auto *v = Find(values, "Log"); v != nullptr && (v->boolean || v->integer)) {
    s.Log = v->boolean ? *v->boolean : *v->integer != 0;
  }
  // A name the bot does not know is most likely one it knows, misspelt by hand.
  for (const auto &[upper, v] : values) {
    if (IsKnownValueName(v.name)) continue;
    std::string shown = v.name.substr(0, 64);
    for (char &c : shown)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    const std::string nearest = NearestSetting(v.name);
    read.problems.push_back("Value '" + shown + "' of key Tumbler is not a setting and is ignored" +
                            (nearest.empty() ? "" : " (did you mean " + nearest + "?)"));
  }
  return read;
}

std::vector<std::string> TSettingsNotices::Fresh(const std::vector<std::string> &problems) {
  std::vector<std::string> fresh;
  for (const std::string &p : problems)
    if (told_.insert(p).second) fresh.push_back(p);
  return fresh;
}

}  // namespace tumbler
