#include "game/keystore.h"

#include <algorithm>
#include <cstdint>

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

// The highest i for which prefix + i is stored, or -1. Lines past it read as
// "" anyway, so loops stop there: a hand-edited count of two billion must not
// spin through two billion empty reads.
std::int64_t HighestStoredIndex(const TSettingsKey &key, std::string_view prefix) {
  std::int64_t highest = -1;
  for (const std::string &name : key.ValueNames()) {
    if (!HasPrefix(name, prefix)) continue;
    if (const auto i = CanonicalIndex(std::string_view(name).substr(prefix.size()))) {
      highest = std::max(highest, *i);
    }
  }
  return highest;
}

std::vector<std::string> ReadNumbered(const TSettingsKey &key, std::string_view prefix,
                                      std::int64_t first, std::int64_t last) {
  last = std::min(last, HighestStoredIndex(key, prefix));
  std::vector<std::string> lines;
  for (std::int64_t i = first; i <= last; ++i) {
    lines.push_back(key.ReadString(std::string(prefix) + std::to_string(i)));
  }
  return lines;
}

// Adds the deletion of the key's count and its lines to the batch; false
// when it had no count.
bool DeleteLines(const TSettingsKey &key, std::string_view name, TSettingsBatch &batch) {
  const std::string count = std::string(name) + std::string(kLinesSuffix);
  if (!key.ValueExists(count)) return false;
  const std::int64_t last =
      std::min<std::int64_t>(key.ReadInteger(count), HighestStoredIndex(key, name));
  batch.DeleteValue(count);
  for (std::int64_t i = 0; i <= last; ++i) batch.DeleteValue(std::string(name) + std::to_string(i));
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
  return ReadNumbered(*key, name, 0, key->ReadInteger(count));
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
  return ReadNumbered(*key, kGreeting, 1, key->ReadInteger(kGreetingLines));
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
