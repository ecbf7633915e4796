#include "game/trycommand.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "irc/random.h"
#include "platform/settings.h"

namespace tumbler {
namespace {

namespace fs = std::filesystem;

class TryCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  // `try` switches the shared generator to the secure one; the other tests
  // of this program want the reproducible one back.
  void TearDown() override { Random().SetSeed(0); }

  int Run(const std::string &text) {
    out_.str("");
    err_.str("");
    return RunTry(text, store_, out_, err_);
  }

  // Every file and folder below the settings root, to show nothing was added.
  std::vector<std::string> Tree() const {
    std::vector<std::string> paths;
    for (const auto &entry : fs::recursive_directory_iterator(store_.Root())) {
      paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  QTemporaryDir dir_;
  TSettingsStore store_{dir_.path().toStdString()};
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(TryCommandTest, PrintsQueuedLinesForTheDefaultChannel) {
  EXPECT_EQ(Run("#rules"), 0);
  EXPECT_EQ(out_.str(), "PRIVMSG #mechbay_4 :ERROR! rules not found!\n");
  EXPECT_EQ(err_.str(), "");

  EXPECT_EQ(Run("roll"), 0);
  EXPECT_EQ(out_.str().rfind("PRIVMSG #mechbay_4 :you has rolled  ", 0), 0u) << out_.str();

  EXPECT_EQ(Run("leave #x"), 0);
  EXPECT_EQ(out_.str(), "PART  #x\n");

  EXPECT_EQ(Run("hello"), 0);
  EXPECT_EQ(out_.str(), "");
}

// With a seed the dice are the reproducible generator's, so a documented
// example can be repeated exactly; without one they are the system's.
TEST_F(TryCommandTest, ASeedGivesTheSameLinesEveryTime) {
  std::ostringstream first, second, err;
  EXPECT_EQ(RunTry("ROLL 4*3d20+1", store_, first, err, 7u), 0);
  EXPECT_EQ(RunTry("ROLL 4*3d20+1", store_, second, err, 7u), 0);
  EXPECT_EQ(first.str(), second.str());
  EXPECT_FALSE(Random().Secure());

  // seed 7 -> 943430692 -> draw 1 of 6; then 3603733685 -> draw 5 of 6
  std::ostringstream seeded;
  RunTry("roll", store_, seeded, err, 7u);
  EXPECT_EQ(seeded.str(), "PRIVMSG #mechbay_4 :you has rolled  2, and  6 for a total of 8.\n");

  std::ostringstream a, b;
  RunTry("ROLL 20*10d20", store_, a, err);
  EXPECT_TRUE(Random().Secure());
  RunTry("ROLL 20*10d20", store_, b, err);
  EXPECT_NE(a.str(), b.str());  // 200 d20 alike twice: 20^-200
}

TEST_F(TryCommandTest, NeverCreatesSettingsOrLogs) {
  Run("CRIT 3");
  Run("grey talon");
  EXPECT_FALSE(store_.KeyExists(kTumblerKey));
  EXPECT_FALSE(store_.KeyExists(kMektraBotKey));
  EXPECT_TRUE(Tree().empty());
}

TEST_F(TryCommandTest, UsesTheConfiguredChannelAndLineLength) {
  store_.OpenKey(kMektraBotKey, true)->WriteString("channel", "#other");
  {
    auto key = store_.OpenKey(kTumblerKey, true);
    key->WriteInteger("CharNumber", 100);
    key->WriteBool("Log", true);
    key->WriteString("LogDir", dir_.filePath("logs").toStdString());
  }
  const auto before = Tree();
  EXPECT_EQ(Run("ROLL 80d6"), 0);
  std::istringstream lines(out_.str());
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_EQ(line.rfind("PRIVMSG #other :", 0), 0u) << line;
    EXPECT_LE(line.size(), 100u);
  }
  EXPECT_GT(count, 1);
  EXPECT_EQ(Tree(), before);  // logging on in the settings, yet nothing written
}

TEST_F(TryCommandTest, UnreadableSettingsAreReported) {
  fs::create_directories(store_.Root() / "Kiv");
  std::ofstream(store_.Root() / "Kiv" / "Tumbler.toml") << "CharNumber = = [\n";
  EXPECT_EQ(Run("roll"), 1);
  EXPECT_EQ(out_.str(), "");
  EXPECT_NE(err_.str(), "");
}

}  // namespace
}  // namespace tumbler
