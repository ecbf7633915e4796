#include "game/keystore.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <unordered_map>

#include "irc/text.h"
#include "platform/settings.h"

namespace tumbler {
namespace {

// Key store layout, one group per key K:
//
//   K[]Lines = 2        index of the last line (-1: a key with no lines)
//   K0 = 'first line'
//   K1 = ''
//   K2 = 'last line'
//
// Bot key: GreetingLines = N, Greeting1 ... GreetingN, channel.
constexpr std::string_view kLinesSuffix = "[]Lines";
constexpr std::string_view kGreetingLines = "GreetingLines";
constexpr std::string_view kGreeting = "Greeting";
constexpr std::string_view kChannel = "channel";
constexpr std::size_t kGapSlack = 64;
constexpr std::string_view kChannelKey = "channelkey";


bool HasPrefix(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool HasSuffix(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// The number a value name's digits stand for, when they are a decimal as the
// store writes it (no sign, no leading zero) and small enough to be a line
// index; nothing otherwise.
std::optional<std::int64_t> CanonicalIndex(std::string_view digits) {
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  std::int64_t n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The lines stored under prefix + i, first <= i <= last, from one reading of
// the key. Where other keys may share the prefix (nested is set), a name
// that is a line of a longer stored key is not ours: "a20" is line 0 of key
// "a2", not line 20 of key "a".
std::map<std::int64_t, std::string> StoredLines(const TSettingsKey &key, std::string_view prefix,
                                                std::int64_t first, std::int64_t last, bool nested) {
  const std::vector<TSettingsKey::TStoredValue> values = key.Values();
  std::unordered_map<std::string, std::int64_t> counts;  // upper-case key name -> last index
  if (nested) {
    for (const auto &v : values) {
      if (v.integer && HasSuffix(v.name, kLinesSuffix) && HasPrefix(v.name, prefix)) {
        counts[UpperCase(std::string_view(v.name).substr(0, v.name.size() - kLinesSuffix.size()))] = *v.integer;
      }
    }
  }
  const std::string upperPrefix = UpperCase(prefix);
  const auto ownedByLonger = [&](std::string_view digits) {
    for (std::size_t cut = 1; cut < digits.size(); ++cut) {
      if (digits[0] == '0') break;
      const auto it = counts.find(upperPrefix + std::string(digits.substr(0, cut)));
      if (it == counts.end()) continue;
      const auto rest = CanonicalIndex(digits.substr(cut));
      if (rest && *rest <= it->second) return true;
    }
    return false;
  };
  std::map<std::int64_t, std::string> lines;
  for (const auto &v : values) {
    if (!HasPrefix(v.name, prefix)) continue;
    const std::string_view digits = std::string_view(v.name).substr(prefix.size());
    const auto i = CanonicalIndex(digits);
    if (!i || *i < first || *i > last || ownedByLonger(digits)) continue;
    lines[*i] = v.text.value_or(std::string());
  }
  return lines;
}

// Lines first..last: a missing line inside reads as "", missing lines after
// the last stored one are left out. The gaps filled are bounded by the lines
// stored (plus a little for hand-thinned keys): a hand-edited count of two
// billion, or one stray far name, must not spin through two billion empty
// reads; lines after such a gap are left out.
std::vector<std::string> ReadNumbered(const TSettingsKey &key, std::string_view prefix,
                                      std::int64_t first, std::int64_t last, bool nested) {
  const std::map<std::int64_t, std::string> stored = StoredLines(key, prefix, first, last, nested);
  std::vector<std::string> lines;
  std::size_t gaps = 0;
  std::int64_t next = first;
  for (const auto &[i, text] : stored) {
    const auto gap = static_cast<std::uint64_t>(i - next);
    if (gaps + gap > stored.size() + kGapSlack) break;
    gaps += gap;
    lines.resize(lines.size() + gap);
    lines.push_back(text);
    next = i + 1;
  }
  return lines;
}

// Adds the deletion of the key's count and its lines to the batch; false
// when it had no count.
bool DeleteLines(const TSettingsKey &key, std::string_view name, TSettingsBatch &batch) {
  const std::string count = std::string(name) + std::string(kLinesSuffix);
  if (!key.ValueExists(count)) return false;
  batch.DeleteValue(count);
  for (const auto &line : StoredLines(key, name, 0, key.ReadInteger(count), true)) {
    batch.DeleteValue(std::string(name) + std::to_string(line.first));
  }
  return true;
}

// Whether the lines of `shorter` (last index shorterLast) and of `longer`
// (longerLast) share a value name. Only when longer = shorter + D, D a decimal
// without leading zero: line j of longer is then line "D" + j of shorter, the
// first of them (j = 0) being line D * 10.
bool LinesCollide(std::string_view shorter, std::int64_t shorterLast, std::string_view longer,
                  std::int64_t longerLast) {
  if (longerLast < 0 || longer.size() <= shorter.size() || !HasPrefix(longer, shorter)) {
    return false;
  }
  const std::string_view digits = longer.substr(shorter.size());
  if (digits[0] == '0') return false;
  const auto d = CanonicalIndex(digits);
  return d && *d * 10 <= shorterLast;
}

}  // namespace

std::vector<std::string> TKeyStore::ListKeys() const {
  std::vector<std::string> names;
  if (!settings_.KeyExists(kMektraKeysKey)) return names;
  const auto key = settings_.OpenKey(kMektraKeysKey, false);
  if (!key) return names;
  // Only a count ends in "[]Lines"; line names end in a digit.
  for (const std::string &name : key->ValueNames()) {
    if (!HasSuffix(name, kLinesSuffix)) continue;
    names.push_back(name.substr(0, name.size() - kLinesSuffix.size()));
  }
  return names;
}

std::optional<std::vector<std::string>> TKeyStore::ReadKey(std::string_view name) const {
  if (!settings_.KeyExists(kMektraKeysKey)) return std::nullopt;
  const auto key = settings_.OpenKey(kMektraKeysKey, false);
  const std::string count = std::string(name) + std::string(kLinesSuffix);
  if (!key || !key->ValueExists(count)) return std::nullopt;
  return ReadNumbered(*key, name, 0, key->ReadInteger(count), true);
}

void TKeyStore::AddKey(std::string_view name, const std::vector<std::string> &lines) {
  const auto last = static_cast<std::int64_t>(lines.size()) - 1;
  if (settings_.KeyExists(kMektraKeysKey)) {
    const auto existing = settings_.OpenKey(kMektraKeysKey, false);
    for (const std::string &other : ListKeys()) {
      if (EqualsNoCase(other, name)) continue;  // the same key: a replace
      if (!HasPrefix(other, name) && !HasPrefix(name, other)) continue;
      const std::int64_t otherLast = existing->ReadInteger(other + std::string(kLinesSuffix));
      if (LinesCollide(name, last, other, otherLast) ||
          LinesCollide(other, otherLast, name, last)) {
        throw EKeyNameClash("The key " + std::string(name) +
                            " cannot be saved: its lines would overwrite those of the stored key " +
                            other + ".");
      }
    }
  }
  // One replace of the file: the running bot never recites half a key.
  auto key = settings_.OpenKey(kMektraKeysKey, true);
  TSettingsBatch batch;
  DeleteLines(*key, name, batch);
  batch.WriteInteger(std::string(name) + std::string(kLinesSuffix), static_cast<std::int32_t>(last));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    batch.WriteString(std::string(name) + std::to_string(i), lines[i]);
  }
  key->Apply(batch);
}

bool TKeyStore::DeleteKey(std::string_view name) {
  if (!settings_.KeyExists(kMektraKeysKey)) return false;
  auto key = settings_.OpenKey(kMektraKeysKey, false);
  TSettingsBatch batch;
  if (!key || !DeleteLines(*key, name, batch)) return false;
  key->Apply(batch);
  return true;
}

std::optional<std::vector<std::string>> TKeyStore::ReadGreeting() const {
  if (!settings_.KeyExists(kMektraBotKey)) return std::nullopt;
  const auto key = settings_.OpenKey(kMektraBotKey, false);
  if (!key) return std::nullopt;
  // A bot key holding only the channel has no greeting, which is not a fault.
  if (!key->ValueExists(kGreetingLines)) return std::vector<std::string>{};
  return ReadNumbered(*key, kGreeting, 1, key->ReadInteger(kGreetingLines), false);
}

// Lines of a longer earlier greeting stay in the store; the count hides them.
void TKeyStore::WriteGreeting(const std::vector<std::string> &lines) {
  auto key = settings_.OpenKey(kMektraBotKey, true);
  TSettingsBatch batch;
  batch.WriteInteger(kGreetingLines, static_cast<std::int32_t>(lines.size()));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    batch.WriteString(std::string(kGreeting) + std::to_string(i + 1), lines[i]);
  }
  key->Apply(batch);
}

std::string TKeyStore::ReadChannel() const {
  return StoredChannel().value_or(std::string(kDefaultChannel));
}

std::optional<std::string> TKeyStore::StoredChannel() const {
  // Opening a missing key would create it, and an empty bot key would then
  // stand for a configured one; look first.
  if (!settings_.KeyExists(kMektraBotKey)) return std::nullopt;
  const auto key = settings_.OpenKey(kMektraBotKey, false);
  if (!key || !key->ValueExists(kChannel)) return std::nullopt;
  return key->ReadString(kChannel);
}

void TKeyStore::WriteChannel(std::string_view channel) {
  settings_.OpenKey(kMektraBotKey, true)->WriteString(kChannel, channel);
}

std::string TKeyStore::ReadChannelKey() const {
  if (!settings_.KeyExists(kMektraBotKey)) return {};
  const auto key = settings_.OpenKey(kMektraBotKey, false);
  if (!key || !key->ValueExists(kChannelKey)) return {};
  return key->ReadString(kChannelKey);
}

void TKeyStore::WriteChannel(std::string_view channel, std::string_view channelKey) {
  TSettingsBatch batch;
  batch.WriteString(kChannel, channel).WriteString(kChannelKey, channelKey);
  settings_.OpenKey(kMektraBotKey, true)->Apply(batch);
}

}  // namespace tumbler
