#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tumbler {

// A settings read or write that cannot be done; it abandons the handler.
class ESettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The keys below Software\Kiv.
inline constexpr std::string_view kTumblerKey = "Tumbler";
inline constexpr std::string_view kMektraBotKey = "MektraBot";
inline constexpr std::string_view kMektraKeysKey = "MektraKeys";

// Kept inside settings.cpp: one parsed file, and a store's change watch.
struct TSettingsTable;
struct TSettingsWatch;

// Writes and deletes gathered to be applied to a key as one change of its
// file: one lock, one replace, instead of one per value.
class TSettingsBatch {
 public:
  TSettingsBatch &WriteString(std::string_view name, std::string_view value);
  TSettingsBatch &WriteInteger(std::string_view name, std::int32_t value);
  TSettingsBatch &WriteBool(std::string_view name, bool value);
  TSettingsBatch &DeleteValue(std::string_view name);
  // Defaults that never overwrite: each is written only when the value
  // `guard` (the value itself when empty) is missing at the time of the
  // write, decided under the key's lock.
  TSettingsBatch &FillString(std::string_view name, std::string_view value, std::string_view guard = {});
  TSettingsBatch &FillInteger(std::string_view name, std::int32_t value, std::string_view guard = {});
  TSettingsBatch &FillBool(std::string_view name, bool value, std::string_view guard = {});
  bool Empty() const { return changes_.empty(); }

 private:
  friend class TSettingsKey;
  enum class TKind { String, Integer, Bool, Delete };
  struct TChange {
    TKind kind;
    std::string name, text;
    std::int32_t number = 0;
    bool fill = false;
    std::string guard{};
  };
  TSettingsBatch &Fill(TChange change, std::string_view guard);
  std::vector<TChange> changes_;
};

// One key, Software\Kiv\<name>, kept as the file <root>/Kiv/<name>.toml.
// Value names match without regard to the case of a-z; the spelling of the
// first write is kept. Names and string values are byte strings and
// round-trip whatever they hold.
class TSettingsKey {
 public:
  TSettingsKey(std::filesystem::path file, std::string name);

  const std::string &Name() const { return name_; }
  const std::filesystem::path &File() const { return file_; }

  bool ValueExists(std::string_view name) const;
  // A missing value reads as "".
  std::string ReadString(std::string_view name) const;
  // A missing or non-integer value throws ESettingsError. A boolean reads as 0/1.
  std::int32_t ReadInteger(std::string_view name) const;
  // A missing value or one that is neither a boolean nor the integer 0/1 throws.
  bool ReadBool(std::string_view name) const;

  // Each write replaces the file atomically under a lock file, merging with
  // whatever another process wrote meanwhile.
  void WriteString(std::string_view name, std::string_view value);
  void WriteInteger(std::string_view name, std::int32_t value);
  void WriteBool(std::string_view name, bool value);
  // False when there was no such value.
  bool DeleteValue(std::string_view name);
  // Applies every change of the batch, in order, in one replace of the file.
  void Apply(const TSettingsBatch &batch);
  std::vector<std::string> ValueNames() const;

  // Every value from one reading of the file, for callers that go through
  // many values: one pass instead of a look-up per name.
  struct TStoredValue {
    std::string name;
    std::optional<std::string> text;      // a string (or its bytes)
    std::optional<std::int64_t> integer;  // an integer
    std::optional<bool> boolean;          // a boolean
  };
  std::vector<TStoredValue> Values() const;

 private:
  friend class TSettingsStore;
  std::shared_ptr<const TSettingsTable> Table() const;
  // After a write: what this process changed is read again at once.
  void Written() const;

  std::filesystem::path file_;
  std::string name_;
  std::shared_ptr<TSettingsWatch> watch_;  // the store's, when it watches
};

// A folder outside Kiv/ on a store's change watch, for a caller that keeps
// its own view of it: the one look per received line answers for both.
// What the kernel says about the folder waits here until taken.
class TFolderWatch {
 public:
  // Puts the watch on the folder unless it is there; false when the folder
  // cannot be watched (missing, say). A new placement counts as a lost
  // count: what happened before it is unknown.
  bool Place();
  bool Placed() const;
  // Hands on the names of the files that changed since the last call, or
  // tells of a lost count (the folder went, the kernel's queue overflowed)
  // instead. Looks first when look is set or no hold stands.
  void Take(bool look, const std::function<void(std::string_view)> &changed,
            const std::function<void()> &lost);
  // Looks now and forgets the names seen: the caller's own changes.
  void Drop();

 private:
  friend class TSettingsStore;
  TFolderWatch(std::shared_ptr<TSettingsWatch> watch, std::size_t index)
      : watch_(std::move(watch)), index_(index) {}

  std::shared_ptr<TSettingsWatch> watch_;
  std::size_t index_;
};

// The per-user store of keys. The root is the folder that holds Kiv/
// ($XDG_CONFIG_HOME, default ~/.config); tests pass a temporary folder.
class TSettingsStore {
 public:
  explicit TSettingsStore(std::filesystem::path root);
  static std::filesystem::path DefaultRoot();

  const std::filesystem::path &Root() const { return root_; }

  // Tells whether the key exists without creating it.
  bool KeyExists(std::string_view key) const;
  // Opens the key; when it is missing, creates it (an empty file) if create
  // is set, else returns nothing. A file that does not parse throws
  // ESettingsError naming the file and line.
  std::optional<TSettingsKey> OpenKey(std::string_view key, bool create) const;

  // From now on the kernel tells this store when a file in Kiv/ changes:
  // each key is parsed once after a change and reads are answered from that
  // snapshot, instead of a stat per read. For the one thread that runs the
  // session; copies of the store share the watch. Where the kernel refuses,
  // every read looks at the file as before.
  void Watch();
  // A number that moves whenever a key may have changed, for callers that
  // keep values worked out from the settings; 0 when the store does not
  // watch, so such callers read afresh every time.
  std::uint64_t Version() const;
  // Another folder on this store's watch (events: the inotify mask), not
  // placed yet; nothing when the store does not watch. Copies of the store
  // share it.
  std::optional<TFolderWatch> WatchFolder(std::filesystem::path folder, std::uint32_t events) const;

  // While a hold lives, reads trust what the store knew when it began: one
  // look for changes for a whole received line, instead of one per read.
  // On the watching thread the kernel signals each change, so a look costs
  // no system call until one came. Without a hold every read looks first.
  class THold {
   public:
    explicit THold(const TSettingsStore &store);
    ~THold();
    THold(const THold &) = delete;
    THold &operator=(const THold &) = delete;

   private:
    TSettingsWatch *watch_;
  };

 private:
  std::optional<std::filesystem::path> KeyFile(std::string_view key) const;

  std::filesystem::path root_;
  std::shared_ptr<TSettingsWatch> watch_;
};

}  // namespace tumbler
