/*
 * Tests the keep-alive settings, both through the settings command and through the reader the bot
 * uses. "set" accepts PingInterval from 10 to 3600 and PingTimeout from 5 to 600 seconds, exits
 * with 2 outside those ranges, and matches the name without regard to case. ReadKeepAliveSettings
 * gives 120 and 60 for missing, non-numeric, empty or boolean values and clamps out-of-range
 * numbers to the nearest bound.
 */
#include <gtest/gtest.h>

#include "session/tumblersettings.h"
#include "support/settingscommandfixture.h"

namespace tumbler {
namespace {

class KeepAliveSettings : public SettingsCommandFixture {};

TEST_F(KeepAliveSettings, SetAndShownWithinTheirRanges) {
  const struct {
    const char *name, *value;
    int exit;
  } cases[] = {
      {"PingInterval", "9", 2},  {"PingInterval", "3601", 2}, {"PingInterval", "10", 0},
      {"pinginterval", "3600", 0}, {"PingTimeout", "4", 2},   {"PingTimeout", "601", 2},
      {"PingTimeout", "5", 0},     {"PingTimeout", "600", 0},
  };
  // The accepted values overwrite one another, so "show" lists the last accepted ones: 3600 and
  // 600.
  for (const auto &c : cases) EXPECT_EQ(Run({"set", c.name, c.value}), c.exit) << c.name << "=" << c.value;
  ASSERT_EQ(Run({"show"}), 0);
  EXPECT_NE(out.str().find("PingInterval=3600\nPingTimeout=600\n"), std::string::npos) << out.str();
}

TEST_F(KeepAliveSettings, TheBotReadsDefaultsForMissingValuesAndClampsHandEditedOnes) {
  TSettingsKey key = *store.OpenKey(kTumblerKey, true);
  std::int32_t interval = 0, timeout = 0;
  ReadKeepAliveSettings(key, interval, timeout);
  EXPECT_EQ(interval, 120);
  EXPECT_EQ(timeout, 60);
  // 1 is raised to the lower bound of 10, and 100000 is cut to the upper bound of 600.
  key.WriteInteger("PingInterval", 1);
  key.WriteInteger("PingTimeout", 100000);
  ReadKeepAliveSettings(key, interval, timeout);
  EXPECT_EQ(interval, 10);
  EXPECT_EQ(timeout, 600);
  key.WriteString("PingInterval", "soon");
  key.WriteString("PingTimeout", "");
  ReadKeepAliveSettings(key, interval, timeout);
  EXPECT_EQ(interval, 120);
  EXPECT_EQ(timeout, 60);
  // A boolean is no number of seconds, as the bot tells it.
  key.WriteBool("PingInterval", true);
  key.WriteBool("PingTimeout", false);
  ReadKeepAliveSettings(key, interval, timeout);
  EXPECT_EQ(interval, 120);
  EXPECT_EQ(timeout, 60);
}

}  // namespace
}  // namespace tumbler
