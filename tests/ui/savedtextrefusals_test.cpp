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

}  // namespace
}  // namespace tumbler::testing
