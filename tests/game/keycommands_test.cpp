/*
 * Drives the keys, greeting and channel commands through RunKeysCommand on a settings store in a
 * temporary directory, then checks through RunTry that the bot answers with what was saved. The
 * tests in each case share one fixture store, so each command sees the writes made before it. Exit
 * 0 marks success. Exit 1 marks a failure at run time, such as a missing key, a name clash or an
 * unreadable file. Exit 2 marks bad usage, which prints the usage text and writes nothing.
 */
#include "game/keycommands.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/keystore.h"
#include "game/trycommand.h"
#include "platform/settings.h"

namespace tumbler {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

class KeyCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  // Clears both captured streams first, so out_ and err_ hold only this call's text.
  int Run(const Args &args, const std::string &input = "") {
    std::istringstream in(input);
    out_.str("");
    err_.str("");
    return RunKeysCommand(args, store_, in, out_, err_);
  }

  // Runs one chat line through the bot against the same store and returns the lines it would send;
  // a nonzero result fails the check and shows the error text.
  std::string Try(const std::string &text) {
    std::ostringstream out, err;
    EXPECT_EQ(RunTry(text, store_, out, err), 0) << err.str();
    return out.str();
  }

  // dir_ is declared before store_, so the directory exists when store_ is built from its path.
  QTemporaryDir dir_;
  TSettingsStore store_{dir_.path().toStdString()};
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(KeyCommandsTest, BadUsageWritesNothing) {
  // Each case is bad usage: a missing or extra word, an empty name, a channel with a space or
  // comma, or an unknown verb. Each must exit 2 and print nothing on standard output.
  const std::vector<Args> cases{
      {},
      {"keys"},
      {"keys", "list", "extra"},
      {"keys", "show"},
      {"keys", "add"},
      {"keys", "add", "a", "b"},
      {"keys", "add", ""},
      {"keys", "delete"},
      {"keys", "rename", "a"},
      {"greeting", "set"},
      {"greeting", "show", "x"},
      {"channel", "#a", "key", "#b"},
      {"channel", "#a", "two words"},
      {"channel", "#a", "a,b"},
      {"channel", ""},
      {"help"},
  };
  for (const auto &args : cases) {
    std::string label;
    for (const auto &a : args) label += "'" + a + "' ";
    EXPECT_EQ(Run(args, "line\n"), 2) << label;
    EXPECT_EQ(out_.str(), "") << label;
    EXPECT_NE(err_.str().find("usage: tumbler keys list"), std::string::npos) << label;
  }
  // Even the cases that were given input must not have created the settings folder.
  EXPECT_FALSE(fs::exists(store_.Root() / "Kiv"));
}

TEST_F(KeyCommandsTest, AddedKeyIsRecitedByTheBot) {
  EXPECT_EQ(
      Run({"keys", "add", "rules"}, "Rule one: no cheating.\r\n\r\nRule two: see rule one.\r\n"), 0)
      << err_.str();
  EXPECT_EQ(out_.str(), "Key rules saved, 3 lines.\n");

  EXPECT_EQ(Run({"keys", "list"}), 0);
  EXPECT_EQ(out_.str(), "rules\n");
  EXPECT_EQ(Run({"keys", "show", "RULES"}), 0);
  EXPECT_EQ(out_.str(), "Rule one: no cheating.\n\nRule two: see rule one.\n");

  // With no channel stored, the lines go to the default #mechbay_4, and the blank stored line is
  // not sent.
  EXPECT_EQ(Try("#rules"),
            "PRIVMSG #mechbay_4 :Rule one: no cheating.\n"
            "PRIVMSG #mechbay_4 :Rule two: see rule one.\n");

  EXPECT_EQ(Run({"keys", "delete", "rules"}), 0);
  EXPECT_EQ(Try("#rules"), "PRIVMSG #mechbay_4 :ERROR! rules not found!\n");
  // A second delete exits 1, not 2, because the usage was right but there was nothing to delete.
  EXPECT_EQ(Run({"keys", "delete", "rules"}), 1);
  EXPECT_NE(err_.str().find("no stored key rules"), std::string::npos) << err_.str();
  EXPECT_EQ(Run({"keys", "show", "rules"}), 1);
  EXPECT_EQ(out_.str(), "");
}

TEST_F(KeyCommandsTest, EmptyInputStoresAKeyWithNoLines) {
  EXPECT_EQ(Run({"keys", "add", "quiet"}, ""), 0);
  EXPECT_EQ(out_.str(), "Key quiet saved, 0 lines.\n");
  EXPECT_EQ(Run({"keys", "show", "quiet"}), 0);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(Try("#quiet"), "");
}

TEST_F(KeyCommandsTest, LastLineNeedsNoLineEnd) {
  EXPECT_EQ(Run({"keys", "add", "k"}, "one\ntwo"), 0);
  EXPECT_EQ(Run({"keys", "show", "k"}), 0);
  EXPECT_EQ(out_.str(), "one\ntwo\n");
}

TEST_F(KeyCommandsTest, NameClashIsRefused) {
  std::string eleven;
  for (int i = 0; i < 11; ++i) eleven += "line " + std::to_string(i) + "\n";
  ASSERT_EQ(Run({"keys", "add", "a"}, eleven), 0);
  EXPECT_EQ(Run({"keys", "add", "a1"}, "x\n"), 1);
  EXPECT_EQ(out_.str(), "");
  EXPECT_NE(err_.str().find("stored key a."), std::string::npos) << err_.str();
  EXPECT_EQ(Run({"keys", "list"}), 0);
  EXPECT_EQ(out_.str(), "a\n");
  EXPECT_EQ(Run({"keys", "show", "a"}), 0);
  EXPECT_EQ(out_.str(), eleven);
}

TEST_F(KeyCommandsTest, GreetingAndChannel) {
  EXPECT_EQ(Run({"greeting", "show"}), 0);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(Run({"channel"}), 0);
  EXPECT_EQ(out_.str(), "#mechbay_4\n");

  EXPECT_EQ(Run({"greeting"}, "Welcome to the bay!\r\nType #help\n"), 0);
  EXPECT_EQ(Run({"greeting", "show"}), 0);
  EXPECT_EQ(out_.str(), "Welcome to the bay!\nType #help\n");

  EXPECT_EQ(Run({"channel", "#games"}), 0);
  EXPECT_EQ(Run({"channel"}), 0);
  EXPECT_EQ(out_.str(), "#games\n");
  EXPECT_EQ(Try("#x"), "PRIVMSG #games :ERROR! x not found!\n");

  // A second argument stores a channel key; the channel listing mentions the key without printing
  // it.
  EXPECT_EQ(Run({"channel", "#locked", "s3cret"}), 0);
  EXPECT_EQ(out_.str(), "Default channel set to #locked with a key.\n");
  EXPECT_EQ(TKeyStore(store_).ReadChannelKey(), "s3cret");
  EXPECT_EQ(Run({"channel"}), 0);
  EXPECT_EQ(out_.str(), "#locked (with a key)\n");
  // A new channel without a key does not inherit the old one's.
  EXPECT_EQ(Run({"channel", "#open"}), 0);
  EXPECT_EQ(TKeyStore(store_).ReadChannelKey(), "");
}

// A malformed settings file makes both a read command and a write command exit 1 with some error
// text.
TEST_F(KeyCommandsTest, BrokenSettingsAreReported) {
  fs::create_directories(store_.Root() / "Kiv");
  std::ofstream(store_.Root() / "Kiv" / "MektraKeys.toml") << "a[]Lines = = [\n";
  EXPECT_EQ(Run({"keys", "list"}), 1);
  EXPECT_NE(err_.str(), "");
  EXPECT_EQ(Run({"keys", "add", "b"}, "x\n"), 1);
  EXPECT_NE(err_.str(), "");
}

}  // namespace
}  // namespace tumbler
