/*
 * Tests how the session reads the Tumbler key. Missing, wrongly typed, out-of-range and unknown
 * values take the defaults. Each problem is told once, on stderr and in the "!Error" log, and
 * never keeps the bot from connecting and registering. The fixture drives connection attempts
 * through the main timer and resets between them with a restart. The last tests call
 * ReadBotSettings directly on hand-written TOML files and check the values it returns and the
 * problems it lists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "support/sessionfixture.h"
#include "session/botsettings.h"

namespace tumbler::testing {
namespace {

using Lines = std::vector<std::string>;

class BotSettings : public SessionFixture {
 protected:
  // Replaces the whole key file, so any value the fixture had stored there is gone.
  void WriteKey(const std::string &text) {
    std::ofstream(root / "config" / "Kiv" / "Tumbler.toml", std::ios::binary) << text;
  }
  int CountInLog(const std::string &text) const {
    int n = 0;
    // Adds the bool as 0 or 1, so the result is the number of matching log lines.
    for (const std::string &line : LogLines("!Error")) n += line.find(text) != std::string::npos;
    return n;
  }
};

// A key that `settings show` accepts must also connect: what is missing
// takes the dialog's defaults, told once and not at every attempt.
TEST_F(BotSettings, missing_values_take_the_defaults_and_are_told_once) {
  // The file sets only the server list, logging and Burst. Delay, RealName and the nicks come from
  // the defaults.
  WriteKey("Server = 0\nServers = 0\nservers0 = 'irc.one.test'\nLogDir = '" + logDir.string() +
           "'\nLog = true\nBurst = 0\n");
  for (int attempt = 0; attempt < 2; ++attempt) {
    ::testing::internal::CaptureStderr();
    session->MainTimer.Tick();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(session->Started);
    EXPECT_EQ(conn->address, "irc.one.test");
    EXPECT_EQ(session->MainTimer.Interval(), 2000);
    EXPECT_EQ(session->PassiveNick, "Bot-off");
    // The missing value is mentioned only on the first attempt, although the restart makes the
    // second attempt read the key again.
    EXPECT_EQ(said.find("'Delay' of key Tumbler is missing; using 2000") != std::string::npos, attempt == 0)
        << said;
    conn->Accept();
    // The USER line is built wholly from defaults, since the file sets none of its parts.
    EXPECT_EQ(QueueLines().back(), "USER Bot tarvik libera.chat :Arlo Tarvik's Bot");
    session->mnuResartClick();
    session->Queue.clear();
  }
  EXPECT_EQ(CountInLog("'Delay' of key Tumbler is missing"), 1);
  EXPECT_EQ(CountInLog("'RealName' of key Tumbler is missing"), 1);
}

// A hand-edited value of the wrong type is no reason to stay offline: it
// takes its default, is told once, and the bot connects and registers.
TEST_F(BotSettings, a_value_of_the_wrong_type_takes_its_default_and_the_bot_registers) {
  // Each case stores one value of the wrong kind. Numeric settings report "not usable" with their
  // default; text settings report "not a text" with ''.
  const struct {
    const char *name;
    std::function<void(TSettingsKey &)> write;
    std::string told;
  } cases[] = {
      {"PingInterval", [](TSettingsKey &k) { k.WriteString("PingInterval", "abc"); },
       "'PingInterval' of key Tumbler is not usable; using 120"},
      {"Delay", [](TSettingsKey &k) { k.WriteString("Delay", "fast"); },
       "'Delay' of key Tumbler is not usable; using 2000"},
      {"TlsVerify", [](TSettingsKey &k) { k.WriteString("TlsVerify", "no"); },
       "'TlsVerify' of key Tumbler is not usable; using 1"},
      {"SaslMechanism", [](TSettingsKey &k) { k.WriteInteger("SaslMechanism", 5); },
       "'SaslMechanism' of key Tumbler is not a text; using ''"},
      {"TlsCertFile", [](TSettingsKey &k) { k.WriteBool("TlsCertFile", true); },
       "'TlsCertFile' of key Tumbler is not a text; using ''"},
      {"Password", [](TSettingsKey &k) { k.WriteInteger("Password", 1234); },
       "'Password' of key Tumbler is not a text; using ''"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture rewrites the key for each case. With this entry the test expects a TLS
    // connection with verification on.
    TSettingsKey key = UseServers({"irc.one.test:+7000"});
    c.write(key);
    for (int attempt = 0; attempt < 2; ++attempt) {
      ::testing::internal::CaptureStderr();
      session->MainTimer.Tick();
      const std::string said = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(said.find(c.told) != std::string::npos, attempt == 0) << said;
      ASSERT_TRUE(session->Started);
      EXPECT_EQ(conn->address, "irc.one.test");
      ASSERT_TRUE(conn->Tls());
      EXPECT_TRUE(conn->Tls()->verify);
      conn->Accept();
      const Lines sent = QueueLines();
      ASSERT_GE(sent.size(), 2u);
      EXPECT_EQ(sent[sent.size() - 2], "NICK Bot-off");
      EXPECT_EQ(sent.back(), "USER Bot tarvik example.org :Bot");
      session->mnuResartClick();
      session->Queue.clear();
    }
    EXPECT_EQ(CountInLog(c.told), 1);
    // Removes the bad value so the next case starts without it.
    Key().DeleteValue(c.name);
  }
}

TEST_F(BotSettings, reading_the_key_never_throws_on_a_value_of_the_wrong_type) {
  for (const TSettingInfo &info : AllSettings()) {
    SCOPED_TRACE(std::string(info.name));
    TSettingsKey key = UseServers({"irc.one.test"});
    // Each setting gets a value of the opposite kind, and "Servers" is also made a string, so Load
    // meets two bad values at once.
    if (info.kind == TSettingKind::Text)
      key.WriteInteger(info.name, 7);
    else
      key.WriteString(info.name, "abc");
    key.WriteString("Servers", "many");
    const TTumblerSettings defaults = TTumblerSettings::Defaults();
    TTumblerSettings read;
    ASSERT_NO_THROW(read = TTumblerSettings::Load(key));
    EXPECT_EQ(read.servers, defaults.servers);
    // UseServers leaves a Delay of 2000 and a RealName of "Bot". Each keeps that value unless it
    // is the setting made bad, in which case it takes its default.
    EXPECT_EQ(read.Delay, info.name == "Delay" ? defaults.Delay : 2000);
    EXPECT_EQ(read.PingInterval, defaults.PingInterval);
    EXPECT_EQ(read.TlsVerify, defaults.TlsVerify);
    EXPECT_EQ(read.RealName, info.name == "RealName" ? defaults.RealName : "Bot");
    key.DeleteValue(info.name);
  }
}

// A misspelt name in a hand-edited file would otherwise pass for a value
// that takes no effect; it is told once, with the name that was meant.
TEST_F(BotSettings, unknown_names_are_told_once) {
  std::ostringstream known;
  {
    // The key lives only in this block, so the object is gone before the session reads the file.
    // Saving full defaults first leaves the two unknown names as the only problems.
    TSettingsKey key = *TSettingsStore(root / "config").OpenKey(kTumblerKey, true);
    TTumblerSettings s = TTumblerSettings::Defaults();
    s.servers = {"irc.one.test"};
    s.Server = 0;
    s.LogDir = logDir.string();
    s.Log = true;
    s.Save(key);
    key.WriteInteger("Dealy", 1500);
    key.WriteString("Nonsense", "x");
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    ::testing::internal::CaptureStderr();
    session->MainTimer.Tick();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(session->Started);
    // A misspelt name that is close to a setting gets a "did you mean" hint.
    EXPECT_EQ(said.find("Value 'Dealy' of key Tumbler is not a setting and is ignored (did you mean Delay?)") !=
                  std::string::npos,
              attempt == 0)
        << said;
    // "Nonsense" is close to no setting, so the message ends right after "ignored".
    EXPECT_EQ(said.find("Value 'Nonsense' of key Tumbler is not a setting and is ignored\n") != std::string::npos,
              attempt == 0)
        << said;
    session->mnuResartClick();
    session->Queue.clear();
  }
  EXPECT_EQ(CountInLog("'Dealy' of key Tumbler is not a setting"), 1);
  EXPECT_EQ(CountInLog("of key Tumbler is not a setting"), 2);
}

TEST(BotSettingsRead, unusable_values_take_the_defaults) {
  const struct {
    std::string toml;
    // The expected values follow on the same row: Server, Delay, CharNumber, and the number of
    // server entries read.
    std::string problem;  // "" when the values are all usable
    std::int32_t server, delay, charNumber;
    std::size_t servers;
  } cases[] = {
      {"Delay = 0", "'Delay' of key Tumbler is not usable; using 2000", 1, 2000, 250, 2},
      {"Delay = -5", "'Delay' of key Tumbler is not usable", 1, 2000, 250, 2},
      {"CharNumber = true", "'CharNumber' of key Tumbler is not usable; using 250", 1, 1000, 250, 2},
      {"Server = 5", "'Server' of key Tumbler names no server entry; using 0", 0, 1000, 250, 2},
      {"Server = -1", "'Server' of key Tumbler is not usable", 1, 1000, 250, 2},
      {"Servers = 1000000", "", 1, 1000, 250, 2},
      {"Servers = 0", "'Server' of key Tumbler names no server entry", 0, 1000, 250, 1},
      {"Servers = 'x'", "'Servers' of key Tumbler is not usable; using the default servers", 1, 1000, 250, 6},
  };
  for (const auto &c : cases) {
    QTemporaryDir dir;
    const std::filesystem::path root(dir.path().toStdString());
    std::filesystem::create_directories(root / "Kiv");
    const std::string base =
        "Server = 1\nServers = 1\nservers0 = 'a.test'\nservers1 = 'b.test'\nDelay = 1000\n"
        "CharNumber = 250\nPassword = ''\nActiveNickName = 'A'\nPassiveNickName = 'P'\n"
        "ActivationPhrase = 'on'\nPassivePhrase = 'off'\nUserName = 'u'\nHostName = 'h'\n"
        "ServerName = 's'\nRealName = 'r'\nLogDir = ''\nLog = false\n";
    // The case's line replaces the base line of the same name.
    std::string text;
    // The setting's name is the text before the first space, for example "Server" from "Server =
    // 5".
    const std::string name = c.toml.substr(0, c.toml.find(' '));
    std::istringstream lines(base);
    for (std::string line; std::getline(lines, line);)
      text += (line.rfind(name + " ", 0) == 0 ? c.toml : line) + "\n";
    std::ofstream(root / "Kiv" / "Tumbler.toml") << text;
    const TBotSettingsRead read = ReadBotSettings(*TSettingsStore(root).OpenKey(kTumblerKey, false));
    if (c.problem.empty()) {
      EXPECT_TRUE(read.problems.empty()) << c.toml << ": " << ::testing::PrintToString(read.problems);
    } else {
      ASSERT_EQ(read.problems.size(), 1u) << c.toml << ": " << ::testing::PrintToString(read.problems);
      // "Servers = 1000000" is expected to report no problem and still read only the two entries
      // present. "Servers = 0" reads only servers0, so Server 1 names no entry.
      EXPECT_NE(read.problems[0].find(c.problem), std::string::npos) << read.problems[0];
    }
    EXPECT_EQ(read.values.Server, c.server) << c.toml;
    EXPECT_EQ(read.values.Delay, c.delay) << c.toml;
    EXPECT_EQ(read.values.CharNumber, c.charNumber) << c.toml;
    EXPECT_EQ(read.values.servers.size(), c.servers) << c.toml;
  }
}

// Older files have no Burst; one out of its range is told and not used.
TEST(BotSettingsRead, burst_outside_its_range_takes_the_default) {
  const struct {
    std::string line;
    std::int32_t burst;
    bool told;
  } cases[] = {
      {"", 4, false}, {"Burst = 0", 0, false}, {"Burst = 10", 10, false},
      {"Burst = 11", 4, true}, {"Burst = -1", 4, true}, {"Burst = 'many'", 4, true},
  };
  for (const auto &c : cases) {
    QTemporaryDir dir;
    const std::filesystem::path root(dir.path().toStdString());
    std::filesystem::create_directories(root / "Kiv");
    // An empty case writes a file without Burst. The cases check both ends of the range 0 to 10
    // and values outside it, which take 4.
    std::ofstream(root / "Kiv" / "Tumbler.toml") << c.line << "\n";
    const TBotSettingsRead read = ReadBotSettings(*TSettingsStore(root).OpenKey(kTumblerKey, false));
    EXPECT_EQ(read.values.Burst, c.burst) << c.line;
    // The cases say whether this message is expected; absence is checked as well as presence.
    const bool told = std::any_of(read.problems.begin(), read.problems.end(), [](const std::string &p) {
      return p.find("'Burst' of key Tumbler is not usable; using 4") != std::string::npos;
    });
    EXPECT_EQ(told, c.told) << c.line;
  }
}

}  // namespace
}  // namespace tumbler::testing
