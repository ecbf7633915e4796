/*
 * Checks how TKeyStore lays out keys, the greeting and the channel in the settings store, reading
 * the raw values back through TSettingsKey. A key NAME with n lines is stored as NAME[]Lines,
 * holding n - 1, plus the values NAME0 onward. A line name is therefore the key name followed by a
 * number, and two keys can claim the same value; AddKey refuses such a key with EKeyNameClash. The
 * greeting instead stores its count itself as GreetingLines and starts at Greeting1. Names match
 * in any letter case.
 */
#include "game/keystore.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/settings.h"

namespace tumbler {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Returns a settings file's raw text, or an empty string when the file is missing.
std::string FileText(const TSettingsStore &store, std::string_view key) {
  std::ifstream in(store.Root() / "Kiv" / (std::string(key) + ".toml"));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class KeyStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  // Both helpers open with creation allowed, so a test that checks nothing was created must not
  // call them.
  TSettingsKey Keys() const { return *store_.OpenKey(kMektraKeysKey, true); }
  TSettingsKey Bot() const { return *store_.OpenKey(kMektraBotKey, true); }

  // Sorting makes comparisons independent of the order in which ValueNames returns the names.
  std::vector<std::string> SortedNames(const TSettingsKey &key) const {
    auto names = key.ValueNames();
    std::sort(names.begin(), names.end());
    return names;
  }

  QTemporaryDir dir_;
  TSettingsStore store_{dir_.path().toStdString()};
  TKeyStore keys_{store_};
};

// Three lines store 2 and Help0 to Help2, the empty line included. No lines store -1 and no line
// value.
TEST_F(KeyStoreTest, StoresTheLastIndexAndLinesFromZero) {
  keys_.AddKey("Help", {"first", "", "last"});
  const TSettingsKey key = Keys();
  EXPECT_EQ(SortedNames(key), (Lines{"Help0", "Help1", "Help2", "Help[]Lines"}));
  EXPECT_EQ(key.ReadInteger("Help[]Lines"), 2);
  EXPECT_EQ(key.ReadString("Help0"), "first");
  EXPECT_EQ(key.ReadString("Help2"), "last");

  keys_.AddKey("empty", {});
  EXPECT_EQ(Keys().ReadInteger("empty[]Lines"), -1);
  EXPECT_FALSE(Keys().ValueExists("empty0"));
}

TEST_F(KeyStoreTest, NamesMatchInAnyLetterCase) {
  keys_.AddKey("Help", {"one", "two"});
  for (const char *name : {"Help", "help", "HELP", "hElP"}) {
    EXPECT_EQ(keys_.ReadKey(name), (Lines{"one", "two"})) << name;
  }
  // Letter case is ignored, but a trailing space or a prefix makes a different name.
  EXPECT_EQ(keys_.ReadKey("Help "), std::nullopt);
  EXPECT_EQ(keys_.ReadKey("Hel"), std::nullopt);
}

TEST_F(KeyStoreTest, AddingAgainReplacesEveryOldLine) {
  keys_.AddKey("rules", {"a", "b", "c", "d"});
  keys_.AddKey("other", {"kept"});
  keys_.AddKey("RULES", {"only"});
  EXPECT_EQ(keys_.ReadKey("rules"), Lines{"only"});
  EXPECT_EQ(keys_.ReadKey("other"), Lines{"kept"});
  EXPECT_EQ(SortedNames(Keys()), (Lines{"RULES0", "RULES[]Lines", "other0", "other[]Lines"}));

  keys_.AddKey("rules", {});
  EXPECT_EQ(keys_.ReadKey("rules"), Lines{});
}

TEST_F(KeyStoreTest, ListsKeysAndDeletesThemWithTheirLines) {
  keys_.AddKey("house rules", {"x", "y"});
  keys_.AddKey("Help", {"h"});
  keys_.AddKey("none", {});
  Lines listed = keys_.ListKeys();
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (Lines{"Help", "house rules", "none"}));

  // Deleting in another letter case removes the count and every line and returns true; once the
  // key is gone, delete returns false.
  EXPECT_TRUE(keys_.DeleteKey("HOUSE RULES"));
  EXPECT_FALSE(keys_.DeleteKey("house rules"));
  EXPECT_EQ(keys_.ReadKey("house rules"), std::nullopt);
  EXPECT_EQ(SortedNames(Keys()), (Lines{"Help0", "Help[]Lines", "none[]Lines"}));
}

// A key whose name itself holds "[]Lines" has line values holding it too;
// only the count ends with it.
TEST_F(KeyStoreTest, ListsOnlyNamesEndingInTheCount) {
  // Its lines are odd[]Lines0 and odd[]Lines1 and its count is odd[]Lines[]Lines, so exactly one
  // key is listed.
  keys_.AddKey("odd[]Lines", {"a", "b"});
  EXPECT_EQ(keys_.ListKeys(), Lines{"odd[]Lines"});
  EXPECT_EQ(keys_.ReadKey("odd[]Lines"), (Lines{"a", "b"}));
}

TEST_F(KeyStoreTest, MissingLinesReadAsEmpty) {
  TSettingsKey key = Keys();
  key.WriteInteger("k[]Lines", 3);
  key.WriteString("k0", "a");
  key.WriteString("k2", "c");
  EXPECT_EQ(keys_.ReadKey("k"), (Lines{"a", "", "c"}));

  // Lines past the last stored one would all be empty; they are left out
  // rather than read one by one.
  key.WriteInteger("k[]Lines", 2147483647);
  EXPECT_EQ(keys_.ReadKey("k"), (Lines{"a", "", "c"}));
  EXPECT_TRUE(keys_.DeleteKey("k"));
  EXPECT_TRUE(Keys().ValueNames().empty());
}

// A fresh store gives empty results, and ReadChannel gives the default while StoredChannel gives
// none. The settings folder stays absent throughout.
TEST_F(KeyStoreTest, ReadingNeverCreatesAnything) {
  EXPECT_EQ(keys_.ListKeys(), Lines{});
  EXPECT_EQ(keys_.ReadKey("help"), std::nullopt);
  EXPECT_FALSE(keys_.DeleteKey("help"));
  EXPECT_EQ(keys_.ReadGreeting(), std::nullopt);
  EXPECT_EQ(keys_.ReadChannel(), "#mechbay_4");
  EXPECT_EQ(keys_.StoredChannel(), std::nullopt);
  EXPECT_FALSE(fs::exists(store_.Root() / "Kiv"));
}

struct ClashCase {
  std::vector<std::pair<std::string, int>> existing;  // name, number of lines
  std::string name;
  int lines;
  std::string clashesWith;  // "" when the key may be added
};

// "a" line 10 and "a1" line 0 are both the value "a10".
TEST_F(KeyStoreTest, RefusesNamesWhoseLinesWouldOverwriteAnotherKey) {
  const std::vector<ClashCase> cases{
      {{{"a", 11}}, "a1", 1, "a"},          {{{"a", 10}}, "a1", 1, ""},
      {{{"a", 11}}, "a1", 0, ""},           {{{"a1", 1}}, "a", 11, "a1"},
      {{{"a1", 1}}, "a", 10, ""},           {{{"a1", 0}}, "a", 15, ""},
      {{{"A", 11}}, "a1", 3, "A"},          {{{"a", 11}}, "A", 12, ""},
      {{{"a", 101}}, "a10", 1, "a"},        {{{"a", 100}}, "a10", 1, ""},
      {{{"a", 500}}, "a01", 5, ""},         {{{"a", 500}}, "a0", 5, ""},
      {{{"ab", 3}}, "a", 30, ""},           {{{"b", 3}, {"a2", 1}}, "a", 21, "a2"},
      {{{"b", 3}, {"a2", 1}}, "a", 20, ""}, {{{"a", 2}, {"a1", 4}}, "a", 11, "a1"},
  };
  for (const auto &c : cases) {
    QTemporaryDir dir;
    TSettingsStore store(dir.path().toStdString());
    TKeyStore keys(store);
    // Only the counts matter here; writing hundreds of lines would be slow.
    for (const auto &[name, count] : c.existing) {
      // Each count is stored as the last index, count - 1, the same way AddKey stores it.
      store.OpenKey(kMektraKeysKey, true)->WriteInteger(name + "[]Lines", count - 1);
    }
    const std::string before = FileText(store, kMektraKeysKey);
    const std::string label = c.name + " with " + std::to_string(c.lines) + " lines";
    if (c.clashesWith.empty()) {
      EXPECT_NO_THROW(keys.AddKey(c.name, Lines(c.lines, "new"))) << label;
      EXPECT_EQ(keys.ReadKey(c.name), Lines(c.lines, "new")) << label;
      continue;
    }
    try {
      keys.AddKey(c.name, Lines(c.lines, "new"));
      ADD_FAILURE() << label << " was added";
    } catch (const EKeyNameClash &e) {
      EXPECT_NE(std::string(e.what()).find("stored key " + c.clashesWith + "."), std::string::npos)
          << e.what();
    }
    // A refused add must leave the file byte for byte as it was before.
    EXPECT_EQ(FileText(store, kMektraKeysKey), before) << label;
  }
}

// Rewriting with fewer lines, or with none, reads back only the new lines.
TEST_F(KeyStoreTest, GreetingCountsFromOneAndStoresTheCount) {
  keys_.WriteGreeting({"Hello", "", "See #rules"});
  const TSettingsKey bot = Bot();
  EXPECT_EQ(bot.ReadInteger("GreetingLines"), 3);
  EXPECT_EQ(bot.ReadString("Greeting1"), "Hello");
  EXPECT_EQ(bot.ReadString("Greeting3"), "See #rules");
  EXPECT_FALSE(bot.ValueExists("Greeting0"));
  EXPECT_EQ(keys_.ReadGreeting(), (Lines{"Hello", "", "See #rules"}));

  keys_.WriteGreeting({"Hi"});
  EXPECT_EQ(keys_.ReadGreeting(), Lines{"Hi"});
  keys_.WriteGreeting({});
  EXPECT_EQ(keys_.ReadGreeting(), Lines{});
}

// Writing only the channel makes a bot section with no greeting, and that greeting reads as an
// empty list, not nullopt.
TEST_F(KeyStoreTest, BotKeyWithoutGreetingHasAnEmptyOne) {
  keys_.WriteChannel("#games");
  EXPECT_EQ(keys_.ReadGreeting(), Lines{});
  EXPECT_EQ(keys_.ReadChannel(), "#games");
  EXPECT_EQ(keys_.StoredChannel(), "#games");
  EXPECT_EQ(Bot().ReadString("channel"), "#games");
}

TEST_F(KeyStoreTest, ChannelDefaultsOnlyWhenUnset) {
  keys_.WriteGreeting({"Hi"});
  EXPECT_EQ(keys_.ReadChannel(), "#mechbay_4");
  EXPECT_EQ(keys_.StoredChannel(), std::nullopt);
  keys_.WriteChannel("#other");
  EXPECT_EQ(keys_.ReadChannel(), "#other");
}

}  // namespace
}  // namespace tumbler
