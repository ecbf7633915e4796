/*
 * Drives the settings command through the fixture's Run helper, which takes the arguments and a
 * server selection and returns an exit code, then reads the stored key back to see what was
 * written. Refused input must return 2, write to the error stream and leave the key missing. The
 * init, set, servers and show commands are each checked for the values they leave behind. A set on
 * an empty store fills every other value with its default.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <sstream>

#include "platform/settings.h"
#include "session/settingscommand.h"
#include "session/tumblersettings.h"
#include "support/settingscommandfixture.h"

namespace tumbler {
namespace {

using Args = std::vector<std::string>;

class SettingsCommand : public SettingsCommandFixture {};

TEST_F(SettingsCommand, BadUsageWritesNothing) {
  const struct {
    Args args;
    // The selection passed beside the arguments; -1 for one server and 2 for two fall outside 0 to
    // count-1, so those cases fail on the selection alone.
    int select;
  } cases[] = {
      {{}, 0},
      {{"bogus"}, 0},
      {{"set", "Delay"}, 0},
      {{"set", "NoSuchThing", "1"}, 0},
      {{"set", "Delay", "99"}, 0},
      {{"set", "Delay", "5001"}, 0},
      {{"set", "CharNumber", "501"}, 0},
      {{"set", "Delay", "12abc"}, 0},
      {{"set", "Log", "maybe"}, 0},
      {{"set", "Burst", "11"}, 0},
      {{"set", "Burst", "-1"}, 0},
      {{"servers"}, 0},
      {{"servers", "a.test", "b.test"}, 2},
      {{"servers", "a.test"}, -1},
      {{"servers", "bad host"}, 0},
      {{"init", "extra"}, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Run(c.args, c.select), 2) << ::testing::PrintToString(c.args);
    EXPECT_FALSE(err.str().empty());
    // The key must still be absent after every case, so a command that stored defaults before
    // rejecting its input fails here.
    EXPECT_FALSE(store.KeyExists(kTumblerKey)) << ::testing::PrintToString(c.args);
  }
}

TEST_F(SettingsCommand, InitWritesTheDialogDefaults) {
  ASSERT_EQ(Run({"init"}), 0);
  const TTumblerSettings s = TTumblerSettings::Load(Key());
  const TTumblerSettings d = TTumblerSettings::Defaults();
  EXPECT_EQ(Key().ReadInteger("Servers"), 5);
  EXPECT_EQ(Key().ReadInteger("Server"), 1);
  // The list is compared through Load against Defaults, while the count and selection are read
  // raw.
  EXPECT_EQ(s.servers, d.servers);
  EXPECT_EQ(Key().ReadInteger("Delay"), 2000);
  EXPECT_EQ(Key().ReadInteger("CharNumber"), 250);
  EXPECT_FALSE(Key().ReadBool("Log"));
  EXPECT_EQ(Key().ReadString("RealName"), "Arlo Tarvik's Bot");
}

TEST_F(SettingsCommand, SetFillsMissingValuesThenWritesTheTypedOne) {
  // Lower-case "delay" here and "LOG" below still reach Delay and Log, so names are matched
  // without regard to case.
  ASSERT_EQ(Run({"set", "delay", "300"}), 0);
  EXPECT_EQ(Key().ReadInteger("Delay"), 300);
  EXPECT_EQ(Key().ReadInteger("CharNumber"), 250);  // the rest took defaults
  ASSERT_EQ(Run({"set", "LOG", "on"}), 0);
  EXPECT_TRUE(Key().ReadBool("Log"));
  ASSERT_EQ(Run({"set", "Password", "sekrit"}), 0);
  EXPECT_EQ(Key().ReadString("Password"), "sekrit");
  // Server -1 is taken by set, unlike -1 as a servers selection.
  ASSERT_EQ(Run({"set", "Server", "-1"}), 0);
  EXPECT_EQ(Key().ReadInteger("Server"), -1);
  // Burst 0 is in range, unlike the refused -1 and 11.
  ASSERT_EQ(Run({"set", "burst", "0"}), 0);
  EXPECT_EQ(Key().ReadInteger("Burst"), 0);
  // A value set earlier survives a later set.
  EXPECT_EQ(Key().ReadInteger("Delay"), 300);
}

TEST_F(SettingsCommand, ServersReplaceTheListAndSelect) {
  ASSERT_EQ(Run({"init"}), 0);
  ASSERT_EQ(Run({"servers", "127.0.0.1:6700", "irc.b.test"}, 1), 0);
  // With two entries the stored Servers is 1, the index of the last entry rather than the count.
  EXPECT_EQ(Key().ReadInteger("Servers"), 1);
  EXPECT_EQ(Key().ReadInteger("Server"), 1);
  EXPECT_EQ(Key().ReadString("servers0"), "127.0.0.1:6700");
  EXPECT_EQ(Key().ReadString("servers1"), "irc.b.test");
}

TEST_F(SettingsCommand, ShowMasksThePassword) {
  // Returns 1 while no settings exist yet.
  EXPECT_EQ(Run({"show"}), 1);
  ASSERT_EQ(Run({"set", "Password", "sekrit"}), 0);
  ASSERT_EQ(Run({"show"}), 0);
  EXPECT_EQ(out.str().find("sekrit"), std::string::npos);
  EXPECT_NE(out.str().find("Password=********\n"), std::string::npos);
  // Delay and Burst must sit next to each other, so this also pins the order show prints in.
  EXPECT_NE(out.str().find("Delay=2000\nBurst=4\n"), std::string::npos);
  EXPECT_NE(out.str().find("servers0=irc.libera.chat:+6697\n"), std::string::npos);
}

}  // namespace
}  // namespace tumbler
