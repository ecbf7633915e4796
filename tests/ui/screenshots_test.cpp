/*
 * Renders the config dialog, the key editor and the about box to PNG files in the folder named by
 * TUMBLER_SCREENSHOTS. Each test fills its window with sample values, then Save shows, grabs and
 * writes it. Without that variable every test is skipped.
 */
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <cstdlib>

#include "game/keystore.h"
#include "ui/tfrmabout.h"
#include "ui/tfrmconfig.h"
#include "ui/tfrmkeyeditor.h"
#include "uifixture.h"

namespace tumbler::testing {
namespace {

// Renders the windows for the README. Runs only when TUMBLER_SCREENSHOTS
// names the folder to write to (docs/ of the source tree):
//   TUMBLER_SCREENSHOTS=docs build/tests/test_ui --gtest_filter='Screenshots*'
class Screenshots : public UiFixture {
 protected:
  void SetUp() override {
    const char *folder = std::getenv("TUMBLER_SCREENSHOTS");
    // An empty value skips as an unset one does.
    if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "TUMBLER_SCREENSHOTS is not set";
    out = QDir(QString::fromLocal8Bit(folder));
  }

  // A null grab ends the test at once; a failed write only marks it failed, naming the file.
  void Save(QWidget &window, const QString &name) {
    window.show();
    const QPixmap shot = window.grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(out.filePath(name), "PNG")) << name.toStdString();
  }

  QDir out;
};

TEST_F(Screenshots, config_dialog) {
  TfrmConfig dialog(store, services);
  dialog.show();
  // Values are set after show so the shot holds them as typed.
  dialog.eLogDir->setText("/home/kiv/.local/state/tumbler/logs");
  dialog.cbLog->setChecked(true);
  dialog.ePassword->setText("password");
  Save(dialog, "config-dialog.png");
}

TEST_F(Screenshots, key_editor) {
  TKeyStore keys(store);
  // Seeds the store before the editor opens, so the editor lists these keys.
  keys.AddKey("Help", {"Commands: ROLL, HIT, ASLOC, PUNCH, KICK, MISSILE, CRIT, INIT, AMS, SLOT"});
  keys.AddKey("Heat", {"Heat scale", "5+ movement -1", "8+ to-hit +1"});
  keys.AddKey("Rules", {"One roll per player per turn."});
  keys.AddKey("Schedule", {"Games every Friday, 20:00 UTC."});
  keys.WriteGreeting({"Welcome to the mech bay, pilot!", "Type #help for the bot's commands."});
  keys.WriteChannel("#mechbay_4");
  TfrmKeyEditor editor(store, services);
  editor.show();
  // Row 0 is selected, and Memo2 is then filled with the Heat lines directly.
  editor.ListBox1->setCurrentRow(0);
  TfrmKeyEditor::SetMemoLines(*editor.Memo2, {"Heat scale", "5+ movement -1", "8+ to-hit +1"});
  Save(editor, "key-editor.png");
}

TEST_F(Screenshots, about_box) {
  TfrmAbout about;
  Save(about, "about-box.png");
}

}  // namespace
}  // namespace tumbler::testing
