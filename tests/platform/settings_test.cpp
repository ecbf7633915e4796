/*
 * Checks TSettingsStore and TSettingsKey against real files in a fresh QTemporaryDir, where each
 * key is a "<name>.toml" file in a "Kiv" folder under the store's root. The fixture builds those
 * paths, opens keys with creation, and writes or reads the raw bytes of a key file, so a test can
 * compare what the store wrote with what is on disk. Most tests write through one key object and
 * read back through a fresh store, so only values that reached the file pass. Later suites check
 * the default root, file permissions and batched changes.
 */
#include "platform/settings.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tumbler {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
 protected:
  fs::path Root() const { return fs::path(dir_.path().toStdString()); }
  // Builds the path with the spelling given here, so comparing it with File() also checks which
  // spelling of a key name the store kept on disk.
  fs::path KeyFile(std::string_view key) const {
    return Root() / "Kiv" / (std::string(key) + ".toml");
  }
  // Opens with creation. A failure is only recorded by EXPECT_TRUE, because the helper returns the
  // key by value.
  TSettingsKey Open(std::string_view key = kTumblerKey) {
    std::optional<TSettingsKey> k = store_.OpenKey(key, true);
    EXPECT_TRUE(k.has_value());
    return *k;
  }
  // Makes the folder first because the store may not have created it yet. Binary mode keeps the
  // text's line ends byte for byte.
  void WriteFile(std::string_view key, const std::string &text) {
    fs::create_directories(Root() / "Kiv");
    std::ofstream(KeyFile(key), std::ios::binary) << text;
  }
  // Reads in binary mode so that \r and \n bytes compare exactly with what the test expects.
  std::string FileText(std::string_view key) const {
    std::ifstream in(KeyFile(key), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  // Must stay declared before store_: members initialise in declaration order, and store_ calls
  // Root(), which reads dir_.
  QTemporaryDir dir_;
  TSettingsStore store_{Root()};
};

// Looking a key up without creating it must leave the disk untouched: not even the Kiv folder
// appears.
TEST_F(SettingsTest, missing_key_is_neither_found_nor_created) {
  EXPECT_FALSE(store_.KeyExists(kTumblerKey));
  EXPECT_FALSE(store_.OpenKey(kTumblerKey, false).has_value());
  EXPECT_FALSE(fs::exists(Root() / "Kiv"));
}

// A newly created key is a zero-byte file, not a file with a header or an empty table.
TEST_F(SettingsTest, open_with_create_makes_an_empty_key) {
  const TSettingsKey key = Open();
  EXPECT_TRUE(store_.KeyExists(kTumblerKey));
  EXPECT_EQ(key.File(), KeyFile(kTumblerKey));
  EXPECT_TRUE(key.ValueNames().empty());
  EXPECT_EQ(FileText(kTumblerKey), "");
}

// After "MektraKeys" is created, the other spellings reach that same file, and no second file is
// made under "MEKTRAKEYS".
TEST_F(SettingsTest, key_names_ignore_case_and_keep_first_spelling) {
  Open("MektraKeys").WriteInteger("x", 1);
  EXPECT_TRUE(store_.KeyExists("mektrakeys"));
  const std::optional<TSettingsKey> key = store_.OpenKey("MEKTRAKEYS", true);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->File(), KeyFile("MektraKeys"));
  EXPECT_EQ(key->ReadInteger("x"), 1);
  EXPECT_FALSE(fs::exists(KeyFile("MEKTRAKEYS")));
}

TEST_F(SettingsTest, key_names_that_leave_the_folder_are_refused) {
  // The last entry is built with an explicit length of 3, so the embedded NUL is part of the name
  // rather than ending it at "a".
  const std::string_view bads[] = {"", "../Tumbler", "a/b", std::string_view("a\0b", 3)};
  for (const std::string_view bad : bads) {
    // OpenKey throws for each bad name, while KeyExists only answers false; neither may reach a
    // path outside Kiv.
    EXPECT_THROW(store_.OpenKey(bad, true), ESettingsError) << bad;
    EXPECT_FALSE(store_.KeyExists(bad)) << bad;
  }
}

TEST_F(SettingsTest, values_round_trip_through_a_fresh_store) {
  TSettingsKey key = Open();
  key.WriteInteger("Delay", 2000);
  key.WriteInteger("Server", -1);
  key.WriteString("ActiveNickName", "RX-2207");
  key.WriteString("Password", "");
  key.WriteBool("Log", true);

  // A second store reads the file afresh, so the values are checked as they were saved, not as the
  // first key object held them.
  const std::optional<TSettingsKey> again = TSettingsStore(Root()).OpenKey(kTumblerKey, false);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->ReadInteger("Delay"), 2000);
  EXPECT_EQ(again->ReadInteger("Server"), -1);
  EXPECT_EQ(again->ReadString("ActiveNickName"), "RX-2207");
  // An empty string is stored as a value, so ValueExists tells it apart from a missing name, which
  // also reads as "".
  EXPECT_TRUE(again->ValueExists("Password"));
  EXPECT_EQ(again->ReadString("Password"), "");
  EXPECT_TRUE(again->ReadBool("Log"));
}

TEST_F(SettingsTest, value_names_ignore_case_and_keep_first_spelling) {
  TSettingsKey key = Open();
  key.WriteBool("Log", false);
  EXPECT_TRUE(key.ValueExists("log"));
  EXPECT_FALSE(key.ReadBool("log"));
  // Writing under another case replaces the existing entry and keeps its first spelling, so
  // ValueNames still lists only "Log".
  key.WriteBool("LOG", true);
  EXPECT_TRUE(key.ReadBool("Log"));
  EXPECT_EQ(key.ValueNames(), std::vector<std::string>{"Log"});
  // Only a-z fold: these are different names.
  key.WriteString("\xC4", "upper");
  key.WriteString("\xE4", "lower");
  EXPECT_EQ(key.ReadString("\xC4"), "upper");
  EXPECT_EQ(key.ReadString("\xE4"), "lower");
}

TEST_F(SettingsTest, byte_strings_round_trip) {
  std::string every;
  // every holds each byte from 0 to 255 once, including NUL and the line-end bytes.
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  const std::string texts[] = {
      every,
      std::string("nul\0inside", 10),
      "latin-1 caf\xE9",
      "utf-8 caf\xC3\xA9 \xF0\x9F\x8E\xB2",
      "overlong \xC0\x80 surrogate \xED\xA0\x80 too big \xF4\x90\x80\x80",
      "cut short \xE2\x82",
      "%25 %E9 %zz 100%",
      "line one\r\nline two\nend\r",
      "quotes ' \" ''' \"\"\" back\\slash\ttab",
      "Help[]Lines",
      " spaces  around ",
  };
  TSettingsKey key = Open("MektraKeys");
  int i = 0;
  for (const std::string &text : texts) {
    // Each text is used both as a name and as a value, and again as a value under a plain name
    // "v<i>". This separates failures in name encoding from failures in value encoding.
    key.WriteString(text, text);
    key.WriteString("v" + std::to_string(i++), text);
  }
  const std::optional<TSettingsKey> again = TSettingsStore(Root()).OpenKey("MektraKeys", false);
  ASSERT_TRUE(again.has_value());
  std::vector<std::string> names = again->ValueNames();
  i = 0;
  for (const std::string &text : texts) {
    EXPECT_EQ(again->ReadString(text), text);
    EXPECT_EQ(again->ReadString("v" + std::to_string(i++)), text);
    EXPECT_NE(std::find(names.begin(), names.end(), text), names.end());
  }
  // 11 texts give 22 names. A smaller count means two names merged on the way through the file,
  // for example by case folding or by a lossy escape.
  EXPECT_EQ(names.size(), 2 * std::size(texts));
}

// Plain integers, booleans and simple strings must appear in the file as ordinary TOML lines that
// a person can read and edit.
TEST_F(SettingsTest, plain_values_stay_readable_in_the_file) {
  TSettingsKey key = Open();
  key.WriteString("RealName", "Arlo Tarvik's Bot");
  key.WriteInteger("Delay", 2000);
  key.WriteBool("Log", true);
  const std::string text = FileText(kTumblerKey);
  EXPECT_NE(text.find("Delay = 2000"), std::string::npos) << text;
  EXPECT_NE(text.find("Log = true"), std::string::npos) << text;
  EXPECT_NE(text.find("Arlo Tarvik's Bot"), std::string::npos) << text;
}

// The file is written by hand with lowercase names, a comment line, the integer 1 where a boolean
// is read, and a single-quoted string. The reads then use mixed-case names.
TEST_F(SettingsTest, hand_written_file_is_read) {
  WriteFile(kTumblerKey,
            "# edited by hand\n"
            "delay = 1500\n"
            "activenickname = \"RX-2207\"\n"
            "log = 1\n"
            "servers0 = 'irc.example.net'\n");
  const std::optional<TSettingsKey> key = store_.OpenKey(kTumblerKey, false);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->ReadInteger("Delay"), 1500);
  EXPECT_EQ(key->ReadString("ActiveNickName"), "RX-2207");
  EXPECT_TRUE(key->ReadBool("Log"));
  EXPECT_EQ(key->ReadString("Servers0"), "irc.example.net");
}

TEST_F(SettingsTest, missing_string_reads_empty) {
  EXPECT_EQ(Open().ReadString("Password"), "");
}

// The table gives, for each stored value, which of the three typed reads throw. A missing name
// reads as "" but throws for the integer and boolean reads. Integers other than 0 and 1 are not
// booleans. 5000000000 and -5000000000 are valid TOML integers yet are too large in magnitude for
// ReadInteger. A real number and a list fail every read. true reads as an integer.
TEST_F(SettingsTest, unreadable_values_throw) {
  WriteFile(kTumblerKey,
            "text = 'abc'\n"
            "number = 7\n"
            "two = 2\n"
            "big = 5000000000\n"
            "small = -5000000000\n"
            "real = 1.5\n"
            "flag = true\n"
            "list = [1, 300]\n");
  const TSettingsKey key = Open();
  struct Case {
    const char *name;
    bool stringThrows, integerThrows, boolThrows;
  };
  const Case cases[] = {
      {"missing", false, true, true}, {"text", false, true, true},
      {"number", true, false, true},  {"two", true, false, true},
      {"big", true, true, true},      {"small", true, true, true},
      {"real", true, true, true},     {"flag", true, false, false},
      {"list", true, true, true},
  };
  for (const Case &c : cases) {
    if (c.stringThrows) {
      EXPECT_THROW(key.ReadString(c.name), ESettingsError) << c.name;
    } else {
      EXPECT_NO_THROW(key.ReadString(c.name)) << c.name;
    }
    if (c.integerThrows) {
      EXPECT_THROW(key.ReadInteger(c.name), ESettingsError) << c.name;
    } else {
      EXPECT_NO_THROW(key.ReadInteger(c.name)) << c.name;
    }
    if (c.boolThrows) {
      EXPECT_THROW(key.ReadBool(c.name), ESettingsError) << c.name;
    } else {
      EXPECT_NO_THROW(key.ReadBool(c.name)) << c.name;
    }
  }
}

// The two types convert both ways: true and false read as 1 and 0, and the integers 1 and 0 read
// as booleans.
TEST_F(SettingsTest, booleans_and_zero_or_one_mix) {
  TSettingsKey key = Open();
  key.WriteBool("On", true);
  key.WriteBool("Off", false);
  key.WriteInteger("One", 1);
  key.WriteInteger("Zero", 0);
  EXPECT_EQ(key.ReadInteger("On"), 1);
  EXPECT_EQ(key.ReadInteger("Off"), 0);
  EXPECT_TRUE(key.ReadBool("One"));
  EXPECT_FALSE(key.ReadBool("Zero"));
}

TEST_F(SettingsTest, broken_file_names_file_and_line_and_is_left_alone) {
  const std::string broken = "Delay = 2000\nLog = \n";
  WriteFile(kTumblerKey, broken);
  EXPECT_TRUE(store_.KeyExists(kTumblerKey));
  try {
    store_.OpenKey(kTumblerKey, false);
    FAIL() << "no error";
  } catch (const ESettingsError &e) {
    const std::string what = e.what();
    // The message carries the full file path and the failing line number, so a user can find the
    // bad line.
    EXPECT_NE(what.find(KeyFile(kTumblerKey).string()), std::string::npos) << what;
    EXPECT_NE(what.find("line 2"), std::string::npos) << what;
  }
  // The key is built directly, bypassing OpenKey's parse. The write and the delete then read the
  // file themselves, throw, and leave the broken bytes as they were instead of overwriting them.
  TSettingsKey key(KeyFile(kTumblerKey), std::string(kTumblerKey));
  EXPECT_THROW(key.WriteInteger("Delay", 100), ESettingsError);
  EXPECT_THROW(key.DeleteValue("Delay"), ESettingsError);
  EXPECT_EQ(FileText(kTumblerKey), broken);
}

TEST_F(SettingsTest, delete_value_reports_whether_it_was_there) {
  TSettingsKey key = Open("MektraKeys");
  key.WriteInteger("Help[]Lines", 1);
  key.WriteString("Help0", "a");
  // The first delete matches under another case and returns true. The second finds nothing and
  // returns false.
  EXPECT_TRUE(key.DeleteValue("help[]lines"));
  EXPECT_FALSE(key.DeleteValue("Help[]Lines"));
  EXPECT_FALSE(key.ValueExists("Help[]Lines"));
  EXPECT_EQ(key.ValueNames(), std::vector<std::string>{"Help0"});
}

TEST_F(SettingsTest, delete_does_not_bring_back_a_removed_key) {
  TSettingsKey key = Open();
  // The file is removed behind the key's back. Deleting a value from it reports false and does not
  // create the file again.
  fs::remove(key.File());
  EXPECT_FALSE(key.DeleteValue("Log"));
  EXPECT_FALSE(store_.KeyExists(kTumblerKey));
}

TEST_F(SettingsTest, case_twins_from_hand_editing_collapse_on_write) {
  // Two entries differ only in case, as a hand edit could leave them. One write folds them into a
  // single entry under the first spelling, holding the written value.
  WriteFile(kTumblerKey, "Log = 0\nlog = 1\n");
  TSettingsKey key = Open();
  key.WriteBool("LOG", true);
  EXPECT_EQ(key.ValueNames(), std::vector<std::string>{"Log"});
  EXPECT_TRUE(key.ReadBool("log"));
}

// Each write re-reads the file, so two holders of the same key (two
// processes, or the dialog and a handler) never undo each other's values.
TEST_F(SettingsTest, writes_merge_with_changes_made_meanwhile) {
  TSettingsKey first = Open();
  TSettingsKey second = Open();
  first.WriteInteger("Delay", 2000);
  second.WriteInteger("CharNumber", 250);
  first.WriteString("UserName", "Bot");
  // second never wrote Delay; it sees 2000 only because reads also go to the file rather than to a
  // copy held since opening.
  EXPECT_EQ(second.ReadInteger("Delay"), 2000);
  EXPECT_EQ(first.ReadInteger("CharNumber"), 250);
  EXPECT_EQ(second.ReadString("UserName"), "Bot");
}

TEST_F(SettingsTest, concurrent_writers_lose_nothing) {
  constexpr int kWriters = 4;
  constexpr int kEach = 20;
  // Creates the file before the threads start, so every writer adds to an existing key.
  Open();
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([this, w] {
      // Each thread builds its own key object on the same file. The 80 names are all distinct, so
      // any rewrite that drops another thread's entry lowers the final count.
      TSettingsKey key(KeyFile(kTumblerKey), std::string(kTumblerKey));
      for (int i = 0; i < kEach; ++i) {
        key.WriteInteger("w" + std::to_string(w) + "_" + std::to_string(i), i);
      }
    });
  }
  for (std::thread &t : writers) t.join();
  const TSettingsKey key = Open();
  EXPECT_EQ(key.ValueNames().size(), static_cast<std::size_t>(kWriters * kEach));
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(key.ReadInteger("w" + std::to_string(w) + "_" + std::to_string(kEach - 1)),
              kEach - 1);
  }
}

// The dialog stores the list as servers0.., Servers (last index) and Server
// (selection); connection start reads "Servers" + the selection.
TEST_F(SettingsTest, server_list_is_found_by_composed_name) {
  TSettingsKey key = Open();
  // servers0 to servers4 hold old entries; the two new entries then overwrite only servers0 and
  // servers1.
  for (int i = 0; i < 5; ++i) key.WriteString("servers" + std::to_string(i), "old" + std::to_string(i));
  const std::vector<std::string> list = {"irc.a.net", "irc.b.net"};
  for (std::size_t i = 0; i < list.size(); ++i) key.WriteString("servers" + std::to_string(i), list[i]);
  key.WriteInteger("Servers", 1);
  key.WriteInteger("Server", 1);
  // The index is 1, so the composed name is "Servers1". It matches "servers1" when case is ignored
  // and gives "irc.b.net".
  EXPECT_EQ(key.ReadString("Servers" + std::to_string(key.ReadInteger("Server"))), "irc.b.net");
  // "servers" folds to the same name as "Servers", so this reads the last-index value 1. servers4
  // was never overwritten and still holds "old4".
  EXPECT_EQ(key.ReadInteger("servers"), 1);
  EXPECT_EQ(key.ReadString("servers4"), "old4");
}

TEST(SettingsStoreRoot, follows_xdg_config_home) {
  // The variable's earlier state is saved, so it can be restored or unset at the end and later
  // tests see the environment unchanged.
  const char *saved = std::getenv("XDG_CONFIG_HOME");
  const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
  setenv("XDG_CONFIG_HOME", "/cfg/here", 1);
  // An absolute value is used as the root as it stands.
  EXPECT_EQ(TSettingsStore::DefaultRoot(), fs::path("/cfg/here"));
  setenv("XDG_CONFIG_HOME", "relative", 1);
  // A relative value is not used; the root falls back to an absolute path ending in ".config".
  EXPECT_EQ(TSettingsStore::DefaultRoot().filename(), ".config");
  EXPECT_TRUE(TSettingsStore::DefaultRoot().is_absolute());
  if (restore) {
    setenv("XDG_CONFIG_HOME", restore->c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
}  // namespace tumbler

namespace tumbler {
namespace {

// The Tumbler key holds the server password.
TEST(SettingsFiles, are_private_to_the_user) {
  // The Tumbler key is created with a password inside, then the permissions of the folder and the
  // file are checked.
  QTemporaryDir dir;
  const std::filesystem::path root = dir.path().toStdString();
  TSettingsStore store(root);
  store.OpenKey(kTumblerKey, true)->WriteString("Password", "sekrit");
  using std::filesystem::perms;
  const auto mode = [](const std::filesystem::path &p) {
    // Masking with perms::mask keeps only the permission bits, so the result can be compared with
    // exact modes: 0700 for the folder and 0600 for the file.
    return std::filesystem::status(p).permissions() & perms::mask;
  };
  EXPECT_EQ(mode(root / "Kiv"), perms::owner_all);
  EXPECT_EQ(mode(root / "Kiv" / "Tumbler.toml"), perms::owner_read | perms::owner_write);
}

}  // namespace
}  // namespace tumbler

namespace tumbler {
namespace {

TEST(SettingsBatch, applies_every_change_in_order) {
  QTemporaryDir dir;
  TSettingsStore store(dir.path().toStdString());
  TSettingsKey key = *store.OpenKey(kMektraKeysKey, true);
  key.WriteString("old0", "gone soon");
  key.WriteString("Keep", "kept");
  // The changes are chained into one batch. "OLD0" removes "old0" because names ignore case.
  // "temp" is written and then deleted within the same batch, so it ends absent only if the
  // changes run in the order given.
  key.Apply(TSettingsBatch()
                .DeleteValue("OLD0")
                .WriteInteger("rules[]Lines", 1)
                .WriteString("rules0", "one")
                .WriteString("rules1", std::string("caf\xE9", 4))
                .WriteBool("flag", true)
                .WriteString("temp", "x")
                .DeleteValue("temp"));
  // A fresh store reads the result from disk. Each expected value is looked up under a differently
  // cased name.
  const TSettingsKey again = *TSettingsStore(dir.path().toStdString()).OpenKey(kMektraKeysKey, false);
  EXPECT_FALSE(again.ValueExists("old0"));
  EXPECT_FALSE(again.ValueExists("temp"));
  EXPECT_EQ(again.ReadString("keep"), "kept");
  EXPECT_EQ(again.ReadInteger("RULES[]lines"), 1);
  EXPECT_EQ(again.ReadString("rules0"), "one");
  EXPECT_EQ(again.ReadString("rules1"), std::string("caf\xE9", 4));
  EXPECT_TRUE(again.ReadBool("flag"));
}

}  // namespace
}  // namespace tumbler
