#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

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

// What another process wrote is there at the very next read, however it
// wrote it, and for a reader on another thread than the one that watches.
TEST_F(SettingsWatch, AnotherProcessesWriteIsReadAtOnce) {
  Write("Nick", "zero");
  ASSERT_EQ(Read("Nick"), "zero");
  const std::string file = (Root() / "Kiv" / "Tumbler.toml").string();
  const struct {
    const char *how;
    std::string command;
    const char *nick;
  } cases[] = {
      {"rename", "printf \"Nick = 'one'\\n\" > '" + file + ".new' && mv '" + file + ".new' '" + file + "'", "one"},
      {"in place", "printf \"Nick = 'two'\\n\" > '" + file + "'", "two"},
      {"removed", "rm '" + file + "'", "<no key>"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.how);
    ASSERT_EQ(std::system(c.command.c_str()), 0);
    const TSettingsStore::THold line(watched);
    EXPECT_EQ(Read("Nick"), c.nick);
  }
  Write("Nick", "three");
  std::string seen;
  std::thread([&] { seen = Read("Nick"); }).join();
  EXPECT_EQ(seen, "three");
}

// A thread that blocks the change signal (a mask from the parent) watches by
// reading, and misses nothing either.
TEST_F(SettingsWatch, AThreadThatBlocksTheSignalStillSeesChanges) {
  std::string first, second;
  std::thread([&] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGIO);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    TSettingsStore store(Root());
    store.Watch();
    const auto nick = [&] {
      const TSettingsStore::THold line(store);
      const auto key = store.OpenKey(kTumblerKey, false);
      return key ? key->ReadString("Nick") : "<no key>";
    };
    Write("Nick", "one");
    first = nick();
    const std::string file = (Root() / "Kiv" / "Tumbler.toml").string();
    std::system(("printf \"Nick = 'two'\\n\" > '" + file + "'").c_str());
    second = nick();
  }).join();
  EXPECT_EQ(first, "one");
  EXPECT_EQ(second, "two");
}

TEST_F(SettingsWatch, AStoreThatDoesNotWatchHasNoVersion) {
  EXPECT_EQ(TSettingsStore(Root()).Version(), 0u);
}

}  // namespace
}  // namespace tumbler
