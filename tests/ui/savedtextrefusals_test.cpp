#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

#include "game/keystore.h"
#include "session/tumblersettings.h"
#include "ui/tfrmconfig.h"
#include "ui/tfrmkeyeditor.h"
#include "uifixture.h"

namespace tumbler::testing {
namespace {

// A CR, LF or NUL in a saved value would reach the server as a line break
// of its own: the dialog and the key editor refuse to save it, naming why.
class SavedTextRefusals : public UiFixture {};

TEST_F(SavedTextRefusals, the_dialog_refuses_a_value_with_a_line_break) {
  const struct {
    QLineEdit *TfrmConfig::*field;
    QString text;
    std::string says;
  } cases[] = {
      {&TfrmConfig::eRealName, "a\nb", "Real name cannot hold a line feed"},
      {&TfrmConfig::eActiveNickName, "RX\rQUIT", "Active nick name cannot hold a carriage return"},
      {&TfrmConfig::ePassword, QString::fromLatin1("pw\0x", 4), "Password cannot hold a NUL"},
  };
  for (const auto &c : cases) {
    TfrmConfig dialog(store, services);
    (dialog.*c.field)->setText(c.text);
    errors.clear();
    dialog.BitBtn1Click();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(c.says), std::string::npos) << errors[0];
    EXPECT_FALSE(store.KeyExists(kTumblerKey));
  }
}

// A later save that is refused does not first say the change needs a restart.
TEST_F(SavedTextRefusals, a_refused_save_of_existing_settings_tells_only_the_refusal) {
  TSettingsKey key = *store.OpenKey(kTumblerKey, true);
  TTumblerSettings::Defaults().Save(key);
  TfrmConfig dialog(store, services);
  dialog.eRealName->setText("a\nb");
  dialog.BitBtn1Click();
  EXPECT_TRUE(informed.empty()) << informed[0];
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(TTumblerSettings::Load(*store.OpenKey(kTumblerKey, false)).RealName,
            TTumblerSettings::Defaults().RealName);
}

// The text boxes turn a CR into a line break of their own; the channel
// field keeps what it is given.
TEST_F(SavedTextRefusals, the_key_editor_refuses_a_channel_with_a_line_break) {
  TfrmKeyEditor editor(store, services);
  editor.Edit2->setText("#bay\rJOIN #elsewhere");
  editor.Edit2Exit();
  EXPECT_FALSE(TKeyStore(store).StoredChannel().has_value());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("The channel cannot hold a carriage return"), std::string::npos) << errors[0];
}

// A key is one word on the JOIN line: a space or comma would send another.
TEST_F(SavedTextRefusals, the_key_editor_refuses_a_channel_key_that_is_not_one_word) {
  for (const QString &key : {QString("a b"), QString("a,b"), QString("k\nx")}) {
    TfrmKeyEditor editor(store, services);
    editor.Edit2->setText("#bay");
    editor.Edit3->setText(key);
    errors.clear();
    editor.Edit2Exit();
    EXPECT_FALSE(TKeyStore(store).StoredChannel().has_value()) << key.toStdString();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("The channel key cannot hold"), std::string::npos) << errors[0];
  }
}

// The first OK creates the settings, and with them the key #help recites.
TEST_F(SavedTextRefusals, the_first_save_of_the_dialog_adds_the_help_key) {
  TfrmConfig dialog(store, services);
  dialog.BitBtn1Click();
  ASSERT_TRUE(errors.empty()) << errors[0];
  ASSERT_TRUE(store.KeyExists(kTumblerKey));
  EXPECT_TRUE(TKeyStore(store).ReadKey("help").has_value());
}

}  // namespace
}  // namespace tumbler::testing
