#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tumbler {

class TSettingsStore;

// A key whose lines would share value names with another key's lines
// ("a1" line 0 and "a" line 10 are both "a10"); saving it would overwrite
// the other key's line.
class EKeyNameClash : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kDefaultChannel = "#mechbay_4";

// The stored texts of the game bot, in the MektraKeys key (K + "[]Lines" and
// K + "0" ...), and its greeting and default channel in the MektraBot key
// ("GreetingLines", "Greeting1" ..., "channel"). Shared by the bot, the key
// editor window and the command line. Every call opens the keys afresh.
class TKeyStore {
 public:
  explicit TKeyStore(const TSettingsStore &settings) : settings_(settings) {}

  // Names of the stored keys, in the order the store lists them.
  std::vector<std::string> ListKeys() const;
  // The lines of a key (name in any letter case); nothing when it does not
  // exist. A missing line inside a key reads as ""; missing lines after the
  // last stored one are left out.
  std::optional<std::vector<std::string>> ReadKey(std::string_view name) const;
  // Replaces all lines of the key. Throws EKeyNameClash, writing nothing,
  // when the name's lines would collide with another existing key's.
  void AddKey(std::string_view name, const std::vector<std::string> &lines);
  // False when there was no such key.
  bool DeleteKey(std::string_view name);

  // Nothing when the bot key does not exist; an empty list when it exists
  // without "GreetingLines". Missing lines read as the key's do.
  std::optional<std::vector<std::string>> ReadGreeting() const;
  void WriteGreeting(const std::vector<std::string> &lines);

  // The default channel: the "channel" value, else "#mechbay_4". Never
  // creates the bot key.
  std::string ReadChannel() const;
  // The stored value only; nothing when unset.
  std::optional<std::string> StoredChannel() const;
  void WriteChannel(std::string_view channel);
  // The key the channel asks for ("channelkey"); empty when there is none.
  std::string ReadChannelKey() const;
  // The channel and its key together, in one replace of the file.
  void WriteChannel(std::string_view channel, std::string_view key);

 private:
  const TSettingsStore &settings_;
};

}  // namespace tumbler
