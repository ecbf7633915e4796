/*
 * Probes TKeyStore with hand-written settings files and with random bytes. Reads must cost what is
 * stored, not what a count or a far line name claims. Keys whose names are prefixes of others must
 * keep their own lines. The last test compares a freshly opened store against a model of every key
 * that was accepted.
 */
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "game/keystore.h"
#include "irc/text.h"
#include "platform/settings.h"

namespace tumbler {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class KeyStoreBounds : public ::testing::Test {
 protected:
  // Makes the folder first, then writes in binary mode, replacing the whole file.
  void Write(std::string_view key, const std::string &text) {
    fs::create_directories(Root() / "Kiv");
    std::ofstream(Root() / "Kiv" / (std::string(key) + ".toml"), std::ios::binary) << text;
  }
  fs::path Root() const { return fs::path(dir_.path().toStdString()); }
  QTemporaryDir dir_;
  TSettingsStore store_{Root()};
  TKeyStore keys_{store_};
};

// A far line name or a huge count costs what is stored, not what it names:
// each of these once ran for minutes and ran out of memory.
TEST_F(KeyStoreBounds, far_names_and_huge_counts_cost_only_what_is_stored) {
  // Only Greeting1 comes back; neither the huge count nor Greeting2000000000 produces lines.
  Write(kMektraBotKey,
        "GreetingLines = 2147483647\nGreeting1 = 'a'\nGreeting2000000000 = 'b'\n");
  EXPECT_EQ(keys_.ReadGreeting(), Lines({"a"}));

  Write(kMektraKeysKey,
        "'help[]Lines' = 2147483647\nhelp0 = 'first'\nhelp2 = 'third'\nhelp2000000000 = 'far'\n");
  // help0 and help2 come back with the gap at help1 empty; the far line is left out, and delete
  // still finds the key.
  EXPECT_EQ(keys_.ReadKey("help"), Lines({"first", "", "third"}));
  EXPECT_TRUE(keys_.DeleteKey("help"));
  EXPECT_EQ(keys_.ReadKey("help"), std::nullopt);
}

TEST_F(KeyStoreBounds, far_line_through_the_normal_interface) {
  keys_.AddKey("help", {"one", "two"});
  keys_.AddKey("help200000000", {"x"});  // its line is "help2000000000"
  // help ignores that far value when it is read, and rewriting help leaves the value to
  // help200000000.
  EXPECT_EQ(keys_.ReadKey("help"), Lines({"one", "two"}));
  keys_.AddKey("help", {"one", "two", "three"});
  EXPECT_EQ(keys_.ReadKey("help"), Lines({"one", "two", "three"}));
  EXPECT_EQ(keys_.ReadKey("help200000000"), Lines({"x"}));
}

// "a20" is line 0 of key "a2"; a hand-raised count of "a" must not take it.
TEST_F(KeyStoreBounds, a_longer_keys_lines_are_not_counted) {
  Write(kMektraKeysKey,
        "'a[]Lines' = 30\na0 = 'a zero'\na1 = 'a one'\n"
        "'a2[]Lines' = 1\na20 = 'a2 zero'\na21 = 'a2 one'\n");
  // A count of 30 for a would reach a20 and a21, but a2's own count claims them. So reading a
  // gives two lines, and deleting a leaves a2 whole.
  EXPECT_EQ(keys_.ReadKey("a"), Lines({"a zero", "a one"}));
  EXPECT_EQ(keys_.ReadKey("a2"), Lines({"a2 zero", "a2 one"}));
  EXPECT_TRUE(keys_.DeleteKey("a"));
  EXPECT_EQ(keys_.ReadKey("a2"), Lines({"a2 zero", "a2 one"}));
}

// Returns up to maxLength bytes. Each byte is any value with a chance of one in three, or
// otherwise one taken from favoured, which must not be empty.
std::string RandomBytes(std::mt19937 &rng, std::size_t maxLength, std::string_view favoured) {
  std::uniform_int_distribution<std::size_t> length(0, maxLength);
  std::uniform_int_distribution<int> byte(0, 255), pick(0, 2);
  std::uniform_int_distribution<std::size_t> which(0, favoured.size() - 1);
  std::string out;
  for (std::size_t n = length(rng); n > 0; --n)
    out += pick(rng) == 0 ? static_cast<char>(byte(rng)) : favoured[which(rng)];
  return out;
}

TEST_F(KeyStoreBounds, random_byte_strings_as_key_names_and_lines) {
  std::mt19937 rng(1213);  // fixed: a failure repeats
  // Digits and a short alphabet make names that are prefixes of each other.
  constexpr std::string_view kNameBytes = "aA12090'\"\t\n\\[]%\xE9";
  // Line bytes mix quotes, backslash, control bytes and bytes above 0x7F, so each line must
  // survive the file's quoting.
  constexpr std::string_view kLineBytes = "'\"\\\t\n\r\x7F%\xC3\xA9\xFF x";
  std::map<std::string, Lines> model;  // upper-case name -> lines
  for (int i = 0; i < 60; ++i) {
    const std::string name = RandomBytes(rng, 5, kNameBytes);
    Lines lines(std::uniform_int_distribution<int>(0, 12)(rng));
    for (std::string &line : lines) line = RandomBytes(rng, 16, kLineBytes);
    try {
      keys_.AddKey(name, lines);
      // The model changes only after a successful add and is keyed by upper-case name, so
      // re-adding in another case replaces one entry, as the store does.
      model[UpperCase(name)] = lines;
    } catch (const EKeyNameClash &) {
    }
    // Every seventh round, the greeting and channel are read back through a new store on the same
    // folder, so both must survive a round trip through the file.
    if (i % 7 == 0) {
      const Lines greeting = {RandomBytes(rng, 16, kLineBytes), RandomBytes(rng, 16, kLineBytes)};
      keys_.WriteGreeting(greeting);
      EXPECT_EQ(TKeyStore(TSettingsStore(Root())).ReadGreeting(), greeting);
      const std::string channel = RandomBytes(rng, 12, kLineBytes);
      keys_.WriteChannel(channel);
      EXPECT_EQ(TKeyStore(TSettingsStore(Root())).StoredChannel(), channel);
    }
  }
  const TSettingsStore fresh(Root());
  const TKeyStore again(fresh);
  EXPECT_EQ(again.ListKeys().size(), model.size());
  for (const std::string &name : again.ListKeys()) {
    ASSERT_EQ(model.count(UpperCase(name)), 1u);
    EXPECT_EQ(again.ReadKey(name), model[UpperCase(name)]) << "key of " << name.size() << " bytes";
  }
}

}  // namespace
}  // namespace tumbler
