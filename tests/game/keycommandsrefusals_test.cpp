#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <sstream>

#include "game/keycommands.h"
#include "game/keystore.h"
#include "platform/settings.h"

namespace tumbler {
namespace {

using Args = std::vector<std::string>;

// A CR, LF or NUL inside a saved text would reach the server as a second
// command; such texts are refused where they are saved, nothing written.
TEST(KeyCommandsRefusals, line_breaks_inside_saved_texts_are_refused) {
  const struct {
    Args args;
    std::string input, says;
  } cases[] = {
      {{"keys", "add", "v"}, "x\ry\n", "line 1 holds a carriage return"},
      {{"keys", "add", "v"}, "fine\r\nx\r\ry\r\n", "line 2 holds a carriage return"},
      {{"keys", "add", "v"}, std::string("a\0b\n", 4), "line 1 holds a NUL"},
      {{"greeting"}, "Welcome\nto\rQUIT\n", "line 2 holds a carriage return"},
      {{"channel", "#a\r\nQUIT"}, "", "carriage return"},
      {{"channel", "#a\nQUIT"}, "", "line feed"},
  };
  for (const auto &c : cases) {
    QTemporaryDir dir;
    const TSettingsStore store(dir.path().toStdString());
    std::istringstream in(c.input);
    std::ostringstream out, err;
    EXPECT_EQ(RunKeysCommand(c.args, store, in, out, err), 2) << c.args[0];
    EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    EXPECT_FALSE(store.KeyExists(kMektraKeysKey));
    EXPECT_FALSE(store.KeyExists(kMektraBotKey));
  }
}

// A name the server would refuse is refused here, where its owner sees it.
TEST(KeyCommandsRefusals, channel_names_the_server_would_refuse_are_refused) {
  const struct {
    Args args;
    std::string says;
  } cases[] = {
      {{"channel", "mechbay"}, "'mechbay' is not a channel name: one starts with #, &, + or !"},
      {{"channel", "mechbay", "key"}, "one starts with #"},
      {{"channel", "#two words"}, "a space or a comma"},
      {{"channel", "#a,#b"}, "a space or a comma"},
  };
  for (const auto &c : cases) {
    QTemporaryDir dir;
    const TSettingsStore store(dir.path().toStdString());
    std::istringstream in;
    std::ostringstream out, err;
    EXPECT_EQ(RunKeysCommand(c.args, store, in, out, err), 2) << c.args[1];
    EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    EXPECT_FALSE(store.KeyExists(kMektraBotKey));
  }
  for (const std::string name : {"#mechbay", "&local", "+modeless", "!12345safe"}) {
    QTemporaryDir dir;
    const TSettingsStore store(dir.path().toStdString());
    std::istringstream in;
    std::ostringstream out, err;
    EXPECT_EQ(RunKeysCommand({"channel", name}, store, in, out, err), 0) << err.str();
    EXPECT_EQ(TKeyStore(store).ReadChannel(), name);
  }
}

// A DOS line end is not a CR inside a line.
TEST(KeyCommandsRefusals, dos_line_ends_are_still_taken) {
  QTemporaryDir dir;
  const TSettingsStore store(dir.path().toStdString());
  std::istringstream in("one\r\ntwo\r\n");
  std::ostringstream out, err;
  ASSERT_EQ(RunKeysCommand({"keys", "add", "k"}, store, in, out, err), 0) << err.str();
  EXPECT_EQ(TKeyStore(store).ReadKey("k"), (std::vector<std::string>{"one", "two"}));
}

}  // namespace
}  // namespace tumbler
