#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "game/keystore.h"
#include "session/settingscommand.h"
#include "session/tumblersettings.h"
#include "support/sessionfixture.h"

namespace tumbler::testing {
namespace {

using Lines = std::vector<std::string>;

// Says back what it is told, so the reply shows how lines are cut.
class TEchoBot : public TIRCBot {
 public:
  TEchoBot() : TIRCBot(TClock::System()) {}
  void OnText(TIRC &IRC, const std::string &, const std::string &Target, const std::string &Text) override { IRC.Say(Target, Text); }
};

// The session parses its settings once per change; whoever changes them,
// the next received line uses the new values.
class SettingsFreshness : public SessionFixture {
 protected:
  std::filesystem::path File() const { return root / "config" / "Kiv" / "Tumbler.toml"; }
  std::string Contents() const {
    std::ifstream in(File(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The file with one value's line replaced, as an editor would leave it.
  std::string Edited(const std::string &name, const std::string &line) const {
    std::istringstream in(Contents());
    std::string out;
    for (std::string l; std::getline(in, l);) out += (l.rfind(name + " = ", 0) == 0 ? line : l) + "\n";
    return out;
  }
  // Written where it stands: truncated, then the new bytes.
  void RewriteInPlace(const std::string &text) const {
    const int fd = ::open(File().c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }
  // A new file renamed over the old one, as most editors and our store do.
  void ReplaceByRename(const std::string &text) const {
    const std::filesystem::path twin = File().string() + ".new";
    std::ofstream(twin, std::ios::binary) << text;
    ASSERT_EQ(std::rename(twin.c_str(), File().c_str()), 0);
  }
  void Line(const std::string &text) { session->TCLineReceived(":n!u@h PRIVMSG #c :" + text); }
};

// Each writer sets a new activation phrase; the next line says it and the
// bot wakes. Each case first proves the old phrase was in use, so a session
// that never read the settings again fails here.
TEST_F(SettingsFreshness, EveryWriterIsUsedByTheNextLine) {
  const struct {
    const char *writer;
    std::function<void(const std::string &)> write;
  } cases[] = {
      {"settings set",
       [this](const std::string &phrase) {
         TSettingsStore store(root / "config");
         std::ostringstream out, err;
         ASSERT_EQ(RunSettingsCommand({"set", "ActivationPhrase", phrase}, 0, store, out, err), 0) << err.str();
       }},
      {"the dialog's store",
       [this](const std::string &phrase) {
         TSettingsKey key = *TSettingsStore(root / "config").OpenKey(kTumblerKey, false);
         TTumblerSettings s = TTumblerSettings::Load(key);
         s.ActivationPhrase = phrase;
         s.Save(key);
       }},
      {"by hand, replaced by rename",
       [this](const std::string &phrase) {
         ReplaceByRename(Edited("ActivationPhrase", "ActivationPhrase = '" + phrase + "'"));
       }},
      {"by hand, rewritten in place",
       [this](const std::string &phrase) {
         RewriteInPlace(Edited("ActivationPhrase", "ActivationPhrase = '" + phrase + "'"));
       }},
  };
  std::string old = "Uvl Ap";
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.writer);
    const std::string phrase = "Wake " + std::to_string(++n);
    Line(old);  // read and kept
    ASSERT_TRUE(session->Active);
    session->Active = false;
    c.write(phrase);
    Line(old);
    EXPECT_FALSE(session->Active) << "the old phrase still worked";
    Line(phrase);
    EXPECT_TRUE(session->Active) << "the new phrase was not used";
    session->Active = false;
    session->Queue.clear();
    old = phrase;
  }
}

// Every value the session keeps between lines follows a change: the log
// switch, the line length, and the stored keys the key editor writes.
TEST_F(SettingsFreshness, EveryKeptValueFollowsAChange) {
  TEchoBot echo;
  session->Bot = &echo;
  session->Active = true;
  const std::string text(300, 'x');

  Line(text);
  EXPECT_EQ(QueueLines().front().size(), 250u);
  RewriteInPlace(Edited("CharNumber", "CharNumber = 120"));
  session->Queue.clear();
  Line(text);
  EXPECT_EQ(QueueLines().front().size(), 120u);

  const std::size_t logged = LogLines("#c").size();
  ReplaceByRename(Edited("Log", "Log = false"));
  Line("quiet");
  EXPECT_EQ(LogLines("#c").size(), logged);
  Key().WriteBool("Log", true);
  Line("loud");
  EXPECT_EQ(LogLines("#c").back(), "SELF -> loud");

  // The game bot's keys are watched the same way.
  TKeyStore stored(session->Settings());
  EXPECT_FALSE(stored.ReadKey("map"));
  TKeyStore(TSettingsStore(root / "config")).AddKey("map", {"one"});
  Line("any");
  EXPECT_EQ(stored.ReadKey("map"), Lines{"one"});
  TKeyStore(TSettingsStore(root / "config")).AddKey("map", {"two", "three"});
  Line("any");
  EXPECT_EQ(stored.ReadKey("map"), (Lines{"two", "three"}));
}

// Inside one received line the settings are looked at once; a change
// written meanwhile counts from the next line.
TEST_F(SettingsFreshness, OneLookPerLine) {
  const TSettingsStore &store = session->Settings();
  const std::uint64_t before = store.Version();
  ASSERT_NE(before, 0u) << "the session's store does not watch";
  EXPECT_EQ(store.Version(), before);
  {
    const TSettingsStore::THold hold(store);
    Key().WriteString("ActivationPhrase", "Later");
    EXPECT_EQ(store.Version(), before);
  }
  EXPECT_NE(store.Version(), before);
}

}  // namespace
}  // namespace tumbler::testing
