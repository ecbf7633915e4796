/*
 * TEventLog appends each line, with a newline, to a per-target .txt file in the folder that
 * settings name, or else in the default XDG state folder. It reads the switch and the folder again
 * for every line. EventLogFixture supplies log_, the settings store, Configure, Text and the temp
 * and default paths. The FileName and DefaultDir tests call static members directly.
 */
#include "platform/eventlog.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/settings.h"
#include "support/eventlogfixture.h"

namespace tumbler {
namespace {

namespace fs = std::filesystem;

class EventLogTest : public EventLogFixture {
 protected:
  // This folder lies under the temp directory. Tests that use it must create it, since a missing
  // chosen folder is an error.
  fs::path Chosen() const { return Temp() / "chosen"; }
};

TEST_F(EventLogTest, without_settings_logs_to_the_default_folder) {
  log_.Log("!KivBot", "Connected to server : 1/2/26 3:04:05 PM");
  EXPECT_EQ(Text(Default() / "!KivBot.txt"), "Connected to server : 1/2/26 3:04:05 PM\n");
  // Logging without settings must not create the program's settings key.
  EXPECT_FALSE(store_.KeyExists(kTumblerKey));
}

TEST_F(EventLogTest, switched_off_writes_and_creates_nothing) {
  fs::create_directories(Chosen());
  Configure(false, Chosen().string());
  for (const char *target : {"#mechbay_4", "!Error", "nick!user@host", "a/b"}) {
    log_.Log(target, "line");
  }
  EXPECT_TRUE(fs::is_empty(Chosen()));
  EXPECT_FALSE(fs::exists(Default()));
}

TEST_F(EventLogTest, disabled_log_writes_nothing_even_when_switched_on) {
  fs::create_directories(Chosen());
  Configure(true, Chosen().string());
  log_.Disable();
  log_.Log("#mechbay_4", "line");
  EXPECT_TRUE(fs::is_empty(Chosen()));
}

TEST_F(EventLogTest, appends_lines_in_order_to_the_target_file) {
  fs::create_directories(Chosen());
  Configure(true, Chosen().string());
  log_.Log("#mechbay_4", "SELF -> first");
  log_.Log("#mechbay_4", "SELF -> second");
  log_.Log("Al", "Al - hi");
  EXPECT_EQ(Text(Chosen() / "#mechbay_4.txt"), "SELF -> first\nSELF -> second\n");
  EXPECT_EQ(Text(Chosen() / "Al.txt"), "Al - hi\n");
}

TEST_F(EventLogTest, lines_are_written_as_given) {
  fs::create_directories(Chosen());
  Configure(true, Chosen().string());
  // The explicit length of 18 keeps the embedded NUL and every byte after it. The file must hold
  // these bytes unchanged, and an empty line becomes a bare newline.
  const std::string odd("bytes \xE9\xFF nul\0 cr\r", 18);
  log_.Log("#x", odd);
  log_.Log("#x", "");
  EXPECT_EQ(Text(Chosen() / "#x.txt"), odd + "\n\n");
}

TEST_F(EventLogTest, empty_or_missing_log_dir_means_the_default_folder) {
  TSettingsKey key = Configure(true, "");
  log_.Log("!KivBot", "one");
  key.DeleteValue("LogDir");
  log_.Log("!KivBot", "two");
  EXPECT_EQ(Text(Default() / "!KivBot.txt"), "one\ntwo\n");
}

TEST_F(EventLogTest, setting_changes_apply_to_the_next_line) {
  fs::create_directories(Chosen());
  TSettingsKey key = Configure(true, Chosen().string());
  log_.Log("!KivBot", "one");
  // Writing 0 under the lower-case name still switches logging off for the next line.
  key.WriteInteger("log", 0);  // the spelling and form other writers use
  log_.Log("!KivBot", "two");
  key.WriteInteger("Log", 1);
  log_.Log("!KivBot", "three");
  key.WriteString("LogDir", "");
  log_.Log("!KivBot", "four");
  // Line one goes to chosen while logging is on, and two is dropped while it is off. Three goes to
  // chosen once logging is back on. Four goes to the default folder because an empty LogDir means
  // the default.
  EXPECT_EQ(Text(Chosen() / "!KivBot.txt"), "one\nthree\n");
  EXPECT_EQ(Text(Default() / "!KivBot.txt"), "four\n");
}

// A hand-written file without the switch logs as the dialog's default (off)
// would; one the switch cannot be read from is an error, and nothing is written.
TEST_F(EventLogTest, missing_log_switch_is_off_and_a_bad_one_abandons_the_line) {
  fs::create_directories(Chosen());
  TSettingsKey key = Configure(true, Chosen().string());
  key.DeleteValue("Log");
  EXPECT_NO_THROW(log_.Log("!KivBot", "line"));
  EXPECT_TRUE(fs::is_empty(Chosen()));
  key.WriteString("Log", "yes");
  EXPECT_THROW(log_.Log("!KivBot", "line"), ESettingsError);
  EXPECT_TRUE(fs::is_empty(Chosen()));
}

TEST_F(EventLogTest, chosen_folder_that_does_not_exist_is_an_error) {
  Configure(true, (Temp() / "gone").string());
  EXPECT_THROW(log_.Log("!Error", "line"), ELogError);
  // The log does not create a chosen folder that is missing.
  EXPECT_FALSE(fs::exists(Temp() / "gone"));
}

TEST_F(EventLogTest, target_that_cannot_be_a_file_name_is_an_error) {
  fs::create_directories(Chosen());
  Configure(true, Chosen().string());
  // A 300-character name plus ".txt" is longer than the common 255-byte limit on file names, so
  // opening the file fails.
  EXPECT_THROW(log_.Log(std::string(300, 'n'), "line"), ELogError);
}

TEST_F(EventLogTest, targets_stay_inside_the_log_folder) {
  fs::create_directories(Chosen() / "sub");
  Configure(true, (Chosen() / "sub").string());
  log_.Log("../escape", "line");
  log_.Log("/etc/passwd", "line");
  // Slashes become underscores, so both targets end up as plain names inside sub.
  EXPECT_EQ(Text(Chosen() / "sub" / ".._escape.txt"), "line\n");
  EXPECT_EQ(Text(Chosen() / "sub" / "_etc_passwd.txt"), "line\n");
  EXPECT_FALSE(fs::exists(Chosen() / "escape.txt"));
}

TEST(EventLogFileName, cleans_only_what_is_harmful) {
  struct Case {
    std::string target, file;
  };
  // Slash, backslash and the control characters tested here (tab, CR, LF, NUL, DEL) become '_'.
  // Punctuation, high bytes and dots pass through, so ".." gives the ordinary name "...txt".
  const Case cases[] = {
      {"#mechbay_4", "#mechbay_4.txt"},
      {"!KivBot", "!KivBot.txt"},
      {"!Error", "!Error.txt"},
      {"nick!user@host.example:1", "nick!user@host.example:1.txt"},
      {"weird[]{}|^`", "weird[]{}|^`.txt"},
      {"back\\slash", "back_slash.txt"},
      {"caf\xE9", "caf\xE9.txt"},
      {"a/b", "a_b.txt"},
      {"..", "...txt"},
      {"tab\tcr\rlf\n", "tab_cr_lf_.txt"},
      {std::string("nul\0del\x7F", 8), "nul_del_.txt"},
      {"", ".txt"},
  };
  for (const Case &c : cases) EXPECT_EQ(TEventLog::FileName(c.target), c.file) << c.target;
}

TEST(EventLogDefaultDir, follows_xdg_state_home) {
  const char *saved = std::getenv("XDG_STATE_HOME");
  // The value is copied now, because later setenv calls may invalidate the pointer that getenv
  // returned.
  const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
  setenv("XDG_STATE_HOME", "/state/here", 1);
  EXPECT_EQ(TEventLog::DefaultDir(), fs::path("/state/here/tumbler/logs"));
  unsetenv("XDG_STATE_HOME");
  const fs::path fallback = TEventLog::DefaultDir();
  EXPECT_TRUE(fallback.is_absolute());
  // Only the suffix is checked, since the rest of the fallback depends on the environment.
  EXPECT_NE(fallback.string().find(".local/state/tumbler/logs"), std::string::npos);
  // If the variable was unset at the start, the unsetenv above has already restored that state.
  if (restore) setenv("XDG_STATE_HOME", restore->c_str(), 1);
}

}  // namespace
}  // namespace tumbler
