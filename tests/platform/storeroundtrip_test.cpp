#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "platform/settings.h"

namespace tumbler {
namespace {

namespace fs = std::filesystem;

// Names match without regard to the case of a-z, so the model does too.
std::string Folded(std::string_view name) {
  std::string out(name);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Random byte strings that favour what a file format trips over: quotes,
// backslashes, line ends, tabs, escapes of our own, bytes that are not UTF-8.
std::string RandomBytes(std::mt19937 &rng, std::size_t maxLength) {
  static const std::string kTricky = "'\"\\\t\n\r\f\b\x7F%=#[]. 0aA\xC3\xA9\xE9\xFF";
  std::uniform_int_distribution<std::size_t> length(0, maxLength);
  std::uniform_int_distribution<int> byte(0, 255), pick(0, 2);
  std::uniform_int_distribution<std::size_t> tricky(0, kTricky.size() - 1);
  std::string out;
  for (std::size_t n = length(rng); n > 0; --n) {
    out += pick(rng) == 0 ? static_cast<char>(byte(rng)) : kTricky[tricky(rng)];
  }
  return out;
}

class StoreRoundTrip : public ::testing::Test {
 protected:
  fs::path Root() const { return fs::path(dir_.path().toStdString()); }
  std::string FileText() const {
    std::ifstream in(Root() / "Kiv" / "MektraKeys.toml", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  QTemporaryDir dir_;
};

// Names and values a formatter got wrong once: each left a file that did
// not parse, or one that read back different.
TEST_F(StoreRoundTrip, awkward_names_and_values_read_back) {
  const std::pair<std::string, std::string> cases[] = {
      {"it's0", "x"},
      {"\tleading tab", "v"},
      {"line\nfeed", "v"},
      {"cr\rname", "v"},
      {"RealName", "a\nb"},
      {"quotes", "it's \"both\""},
      {"del\x7Fname", "del\x7Fvalue"},
      {"", "empty name"},
      {"a = b", "[table]"},
      {"#comment", "# not one"},
      {"dotted.name", "\\u0041 stays"},
      {"nul", std::string("a\0b", 3)},
  };
  TSettingsKey key = *TSettingsStore(Root()).OpenKey(kMektraKeysKey, true);
  for (const auto &[name, value] : cases) key.WriteString(name, value);
  const TSettingsStore fresh(Root());
  const std::optional<TSettingsKey> again = fresh.OpenKey(kMektraKeysKey, false);
  ASSERT_TRUE(again.has_value()) << FileText();
  for (const auto &[name, value] : cases) {
    EXPECT_TRUE(again->ValueExists(name)) << name;
    EXPECT_EQ(again->ReadString(name), value) << name;
  }
  EXPECT_EQ(again->ValueNames().size(), std::size(cases));
}

TEST_F(StoreRoundTrip, random_byte_strings_as_names_and_values) {
  std::mt19937 rng(20261213);  // fixed: a failure repeats
  for (int round = 0; round < 40; ++round) {
    const fs::path root = Root() / std::to_string(round);
    const TSettingsStore store(root);
    TSettingsKey key = *store.OpenKey(kTumblerKey, true);
    std::map<std::string, std::pair<std::string, std::string>> model;  // folded -> name, value
    TSettingsBatch batch;
    for (int i = 0; i < 12; ++i) {
      const std::string name = RandomBytes(rng, 10);
      const std::string value = RandomBytes(rng, 24);
      batch.WriteString(name, value);
      model[Folded(name)] = {name, value};
    }
    key.Apply(batch);
    // And one by one, each a separate rewrite of what is there.
    for (int i = 0; i < 4; ++i) {
      const std::string name = RandomBytes(rng, 10);
      const std::string value = RandomBytes(rng, 24);
      key.WriteString(name, value);
      model[Folded(name)] = {name, value};
    }
    const std::optional<TSettingsKey> again = TSettingsStore(root).OpenKey(kTumblerKey, false);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->ValueNames().size(), model.size());
    for (const auto &[folded, entry] : model) {
      EXPECT_EQ(again->ReadString(entry.first), entry.second)
          << "round " << round << ", name of " << entry.first.size() << " bytes";
    }
  }
}

}  // namespace
}  // namespace tumbler
