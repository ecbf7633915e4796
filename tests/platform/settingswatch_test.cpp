#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/settings.h"

namespace tumbler {
namespace {

namespace fs = std::filesystem;

// A store that watches answers from its snapshot, yet never misses what
// another writer did: the folder appearing late, going and coming back, a
// broken file mended, and its own writes inside a hold.
class SettingsWatch : public ::testing::Test {
 protected:
  SettingsWatch() { watched.Watch(); }
  fs::path Root() const { return fs::path(dir.path().toStdString()); }
  // Another process's view: a store that does not watch.
  void Write(const std::string &name, const std::string &value) {
    TSettingsStore(Root()).OpenKey(kTumblerKey, true)->WriteString(name, value);
  }
  std::string Read(const std::string &name) const {
    const auto key = watched.OpenKey(kTumblerKey, false);
    return key ? key->ReadString(name) : "<no key>";
  }

  QTemporaryDir dir;
  TSettingsStore watched{Root()};
};

TEST_F(SettingsWatch, FolderMadeLaterRemovedAndMadeAgain) {
  ASSERT_NE(watched.Version(), 0u);
  EXPECT_EQ(Read("Nick"), "<no key>");
  Write("Nick", "one");
  EXPECT_EQ(Read("Nick"), "one");
  fs::remove_all(Root() / "Kiv");
  EXPECT_EQ(Read("Nick"), "<no key>");
  Write("Nick", "two");
  EXPECT_EQ(Read("Nick"), "two");
  Write("Nick", "three");
  EXPECT_EQ(Read("Nick"), "three");
}

TEST_F(SettingsWatch, BrokenFileIsToldUntilMended) {
  Write("Nick", "one");
  std::ofstream(Root() / "Kiv" / "Tumbler.toml") << "Nick = 'unclosed\n";
  EXPECT_THROW(Read("Nick"), ESettingsError);
  EXPECT_THROW(Read("Nick"), ESettingsError);
  std::ofstream(Root() / "Kiv" / "Tumbler.toml") << "Nick = 'mended'\n";
  EXPECT_EQ(Read("Nick"), "mended");
}

TEST_F(SettingsWatch, OwnWritesAreReadBackInsideAHold) {
  const TSettingsStore::THold hold(watched);
  EXPECT_EQ(Read("Nick"), "<no key>");
  TSettingsKey key = *watched.OpenKey(kTumblerKey, true);
  key.WriteString("Nick", "mine");
  EXPECT_EQ(Read("Nick"), "mine");
  EXPECT_TRUE(key.DeleteValue("Nick"));
  EXPECT_EQ(Read("Nick"), "");
}

TEST_F(SettingsWatch, AStoreThatDoesNotWatchHasNoVersion) {
  EXPECT_EQ(TSettingsStore(Root()).Version(), 0u);
}

}  // namespace
}  // namespace tumbler
