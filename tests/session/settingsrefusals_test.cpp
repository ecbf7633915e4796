#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <sstream>
#include <thread>

#include "game/keystore.h"
#include "platform/settings.h"
#include "session/settingscommand.h"
#include "session/tumblersettings.h"
#include "irc/text.h"
#include "support/settingscommandfixture.h"

namespace tumbler {
namespace {

using Args = std::vector<std::string>;

class SettingsCommandChecks : public SettingsCommandFixture {};

// Each is refused with exit 2 and leaves the stored settings as they were.
TEST_F(SettingsCommandChecks, refusals_change_nothing) {
  ASSERT_EQ(Run({"servers", "irc.one.test"}), 0);
  const struct {
    Args args;
    int select;
    std::string says;
  } cases[] = {
      {{"set", "RealName", "a\nb"}, 0, "line feed"},
      {{"set", "RealName", "a\rQUIT"}, 0, "carriage return"},
      {{"set", "Password", std::string("pw\0x", 4)}, 0, "NUL"},
      {{"set", "ActivationPhrase", "go\r\n"}, 0, "carriage return"},
      {{"set", "ActiveNickName", "has space"}, 0, "not a valid IRC nick"},
      {{"set", "PassiveNickName", "9lives"}, 0, "not a valid IRC nick"},
      {{"set", "PassiveNickName", ""}, 0, "not a valid IRC nick"},
      {{"set", "ActiveNickName", "-dash"}, 0, "not a valid IRC nick"},
      {{"set", "ActiveNickName", "nick!user"}, 0, "not a valid IRC nick"},
      {{"set", "Server", "1"}, 0, "Server must be from 0 to 0: there is 1 server\n"},
      {{"set", "Server", "5"}, 0, "there is 1 server\n"},
      {{"set", "Dealy", "1500"}, 0, "no setting is called 'Dealy'; did you mean Delay?"},
      {{"set", "activnickname", "Ref"}, 0, "did you mean ActiveNickName?"},
      {{"set", "Servers", "2"}, 0, "the server list is set with: tumbler settings servers"},
      {{"set", "servers3", "irc.one.test"}, 0, "the server list is set with"},
      {{"set", "Colour", "red"}, 0, "no setting is called 'Colour'\n"},
      {{"servers", "127.0.0.1", "16667"}, 0, "'16667' is not a host name; a port follows its host after a colon: "
                                            "HOST:PORT (127.0.0.1:16667)"},
      {{"servers", "6697"}, 0, "'6697' is not a host name; a port follows its host after a colon: HOST:PORT\n"},
      {{"servers", "a.test:7000", "6697"}, 0, "after a colon: HOST:PORT\n"},
      {{"servers", "a.test", "7000:+6697"}, 0, "'7000:+6697' is not a host name"},
      {{"set", "CharNumber", "true"}, 0, "whole number"},
      {{"set", "Delay", "0"}, 0, "must be from"},
      {{"set", "Delay", "-5"}, 0, "must be from"},
      {{"servers", "a.test", std::string("b\0.test", 7)}, 0, "not a server name"},
      {{"servers", "a.test", "b.test"}, 2, "--select must be from 0 to 1: there are 2 servers\n"},
      {{"servers", "a.test"}, 1, "--select must be from 0 to 0: there is 1 server\n"},
  };
  const std::string before = Key().ReadString("servers0") + std::to_string(Key().ValueNames().size());
  for (const auto &c : cases) {
    EXPECT_EQ(Run(c.args, c.select), 2) << ::testing::PrintToString(c.args);
    EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    EXPECT_TRUE(out.str().empty());
  }
  EXPECT_EQ(Key().ReadString("servers0") + std::to_string(Key().ValueNames().size()), before);
  EXPECT_EQ(Key().ReadString("RealName"), TTumblerSettings::Defaults().RealName);
}

TEST_F(SettingsCommandChecks, valid_nicks_and_entries_are_taken_and_confirmed) {
  ASSERT_EQ(Run({"servers", "irc.one.test", "irc.two.test"}, 1), 0);
  EXPECT_EQ(out.str(),
            "2 servers saved; the bot uses entry 1: irc.two.test.\n"
            "Stored key help written (the bot's answer to #help)\n");
  const struct {
    Args args;
    std::string confirmation;
  } cases[] = {
      {{"set", "ActiveNickName", "[RX]-2207_{x}|^`\\"}, "ActiveNickName set to '[RX]-2207_{x}|^`\\'.\n"},
      {{"set", "PassiveNickName", "Bot-off"}, "PassiveNickName set to 'Bot-off'.\n"},
      {{"set", "Server", "0"}, "Server set to 0.\n"},
      {{"set", "Delay", "1500"}, "Delay set to 1500.\n"},
      {{"set", "log", "on"}, "Log set to 1.\n"},
      {{"set", "Password", "sekrit"}, "Password set.\n"},
      {{"set", "RealName", "tab\tinside is fine"}, "RealName set to 'tab\tinside is fine'.\n"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Run(c.args), 0) << err.str();
    EXPECT_EQ(out.str(), c.confirmation);
  }
  EXPECT_EQ(Key().ReadString("ActiveNickName"), "[RX]-2207_{x}|^`\\");
  EXPECT_EQ(Key().ReadInteger("Server"), 0);
}

// Servers is not a value `set` takes, so `show` lists the entries only.
TEST_F(SettingsCommandChecks, show_lists_only_what_can_be_set) {
  ASSERT_EQ(Run({"servers", "irc.one.test", "irc.two.test"}), 0);
  ASSERT_EQ(Run({"show"}), 0);
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) {
    const std::string name = line.substr(0, line.find('='));
    if (name.rfind("servers", 0) == 0) continue;  // the list, set by `settings servers`
    EXPECT_NE(FindSetting(name), nullptr) << line;
  }
}

// A hand-edited count far beyond the entries: the servers are the entries
// that exist, and a later write adds no empty ones.
TEST_F(SettingsCommandChecks, server_count_is_the_entries_that_exist) {
  TSettingsKey key = *store.OpenKey(kTumblerKey, true);
  key.WriteInteger("Server", 0);
  key.WriteInteger("Servers", 1000000);
  key.WriteString("servers0", "irc.one.test");
  ASSERT_EQ(Run({"set", "Delay", "1500"}), 0);
  EXPECT_EQ(TTumblerSettings::Load(Key()).servers, std::vector<std::string>{"irc.one.test"});
  EXPECT_FALSE(Key().ValueExists("servers1"));
  EXPECT_EQ(Run({"set", "Server", "1"}), 2);
}

// Two writers at once, each on its own value: neither loses the other's
// change, as the whole file was once written back from a stale copy.
// The way to create them is to choose a server, never `init`, whose list is
// a public network a running bot would join at once.
TEST_F(SettingsCommandChecks, show_without_settings_points_at_servers) {
  EXPECT_EQ(Run({"show"}), 1);
  EXPECT_NE(err.str().find("tumbler settings servers HOST[:PORT]\n"), std::string::npos) << err.str();
  EXPECT_EQ(err.str().find("init"), std::string::npos) << err.str();
}

// A shorter list leaves no old entries behind, and a list that creates the
// settings leaves none of the defaults' public servers.
TEST_F(SettingsCommandChecks, a_new_list_removes_the_entries_past_it) {
  ASSERT_EQ(Run({"servers", "irc.one.test"}), 0);
  EXPECT_TRUE(Key().ValueExists("servers0"));
  EXPECT_FALSE(Key().ValueExists("servers1"));
  ASSERT_EQ(Run({"init"}), 0);
  Key().WriteString("servers6", "irc.hand.test");
  Key().WriteString("SERVERS12", "irc.far.test");
  ASSERT_EQ(Run({"servers", "irc.one.test", "irc.two.test"}, 1), 0);
  std::vector<std::string> entries;
  for (const std::string &name : Key().ValueNames())
    if (EqualsNoCase(name.substr(0, 7), "servers") && name.size() > 7) entries.push_back(name);
  EXPECT_EQ(entries, (std::vector<std::string>{"servers0", "servers1"}));
  EXPECT_EQ(TTumblerSettings::Load(Key()).servers, (std::vector<std::string>{"irc.one.test", "irc.two.test"}));
  EXPECT_EQ(Key().ReadInteger("Server"), 1);
}

TEST_F(SettingsCommandChecks, concurrent_sets_lose_nothing) {
  ASSERT_EQ(Run({"init"}), 0);
  constexpr int kRounds = 60;
  std::atomic<int> failures{0};
  const auto writer = [&](const std::string &name, const std::string &stem) {
    std::ostringstream o, e;
    for (int i = 0; i < kRounds; ++i) {
      if (RunSettingsCommand({"set", name, stem + std::to_string(i)}, 0, store, o, e) != 0) ++failures;
      // Each round checks its own value survived the other writer.
      if (Key().ReadString(name) != stem + std::to_string(i)) ++failures;
    }
  };
  std::thread a(writer, "ActiveNickName", "Act");
  std::thread b(writer, "PassiveNickName", "Pas");
  a.join();
  b.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(Key().ReadString("ActiveNickName"), "Act" + std::to_string(kRounds - 1));
  EXPECT_EQ(Key().ReadString("PassiveNickName"), "Pas" + std::to_string(kRounds - 1));
}

TEST_F(SettingsCommandChecks, init_adds_a_help_key_once) {
  ASSERT_EQ(Run({"init"}), 0);
  const auto help = TKeyStore(store).ReadKey("help");
  ASSERT_TRUE(help.has_value());
  ASSERT_FALSE(help->empty());
  EXPECT_NE(help->at(1).find("ROLL"), std::string::npos);
  // An operator's own help key is theirs.
  TKeyStore(store).AddKey("HELP", {"ask Bob"});
  ASSERT_EQ(Run({"init"}), 0);
  EXPECT_EQ(TKeyStore(store).ReadKey("help"), std::vector<std::string>{"ask Bob"});
}

// A first run that never calls init still answers #help; a deleted help key
// stays deleted once the settings exist.
TEST_F(SettingsCommandChecks, the_command_that_creates_the_settings_adds_the_help_key) {
  for (const Args &first : {Args{"servers", "irc.one.test"}, Args{"set", "Delay", "1500"}}) {
    SCOPED_TRACE(first[0]);
    QTemporaryDir home;
    TSettingsStore fresh(home.path().toStdString());
    std::ostringstream said, complained;
    ASSERT_EQ(RunSettingsCommand(first, 0, fresh, said, complained), 0) << complained.str();
    EXPECT_NE(said.str().find("help"), std::string::npos) << said.str();
    ASSERT_TRUE(TKeyStore(fresh).ReadKey("help").has_value());

    ASSERT_TRUE(TKeyStore(fresh).DeleteKey("help"));
    ASSERT_EQ(RunSettingsCommand(first, 0, fresh, said, complained), 0);
    EXPECT_FALSE(TKeyStore(fresh).ReadKey("help").has_value());
  }
}

}  // namespace
}  // namespace tumbler
