/*
 * Tests the main config dialog: the defaults on a first start, widget ranges and captions, and
 * saving on OK with the restart notice. They also cover the stored server list, clamping of loaded
 * values, Cancel and Esc, and the Add button. Further tests cover key handling in the server list,
 * the folder chooser, the modal About and bot windows, and an unreadable settings file. The
 * fixture's services record each Inform, ReportError, ExecModal and ChooseFolder call, so no test
 * waits on a real box or chooser.
 */
#include "ui/tfrmconfig.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <fstream>

#include "session/tumblersettings.h"
#include "uifixture.h"

namespace tumbler::testing {
namespace {

QStringList Entries(const QListWidget &list) {
  QStringList out;
  // Collects every row's text in list order.
  for (int i = 0; i < list.count(); ++i) out << list.item(i)->text();
  return out;
}

int Selected(const QListWidget &list) {
  const auto items = list.selectedItems();
  // Returns the row of the first selected item, or -1 when nothing is selected.
  return items.isEmpty() ? -1 : list.row(items.front());
}

// Every value, as one line each, so two settings compare in one assertion.
std::vector<std::string> Fields(const TTumblerSettings &s) {
  // The server entries come after the scalar fields, so a difference in their count or order also
  // fails the comparison; the TLS, SASL and owner settings are not part of this list.
  std::vector<std::string> out = {"Server=" + std::to_string(s.Server),
                                  "Delay=" + std::to_string(s.Delay),
                                  "Burst=" + std::to_string(s.Burst),
                                  "CharNumber=" + std::to_string(s.CharNumber),
                                  "Password=" + s.Password,
                                  "ActiveNickName=" + s.ActiveNickName,
                                  "PassiveNickName=" + s.PassiveNickName,
                                  "ActivationPhrase=" + s.ActivationPhrase,
                                  "PassivePhrase=" + s.PassivePhrase,
                                  "UserName=" + s.UserName,
                                  "HostName=" + s.HostName,
                                  "ServerName=" + s.ServerName,
                                  "RealName=" + s.RealName,
                                  "LogDir=" + s.LogDir,
                                  std::string("Log=") + (s.Log ? "1" : "0"),
                                  "PingInterval=" + std::to_string(s.PingInterval),
                                  "PingTimeout=" + std::to_string(s.PingTimeout)};
  for (const std::string &server : s.servers) out.push_back("server " + server);
  return out;
}

class TfrmConfigTest : public UiFixture {
 protected:
  TfrmConfig &Dialog() {
    if (!dialog) dialog = std::make_unique<TfrmConfig>(store, services);
    return *dialog;
  }
  // Reads the settings from the store on every call, so the result shows only what has actually
  // been written.
  TTumblerSettings Saved() { return TTumblerSettings::Load(Key(kTumblerKey)); }
  // Fills the list widget directly, without touching the stored settings; a selected row of -1
  // makes no row current.
  void SetServers(const QStringList &servers, int selected) {
    Dialog().lbServers->clear();
    Dialog().lbServers->addItems(servers);
    Dialog().lbServers->setCurrentRow(selected);
  }

  std::unique_ptr<TfrmConfig> dialog;
};

TEST_F(TfrmConfigTest, first_start_offers_the_defaults_with_the_second_server_selected) {
  Dialog().show();
  const TTumblerSettings defaults = TTumblerSettings::Defaults();
  EXPECT_EQ(Dialog().windowTitle(), "Tumbler Config");
  // The defaults hold six servers, with the second one, index 1, selected.
  EXPECT_EQ(Entries(*Dialog().lbServers).size(), 6);
  EXPECT_EQ(Dialog().lbServers->item(0)->text().toStdString(), defaults.servers[0]);
  EXPECT_EQ(Selected(*Dialog().lbServers), 1);
  EXPECT_EQ(Dialog().seCharNumber->value(), 250);
  EXPECT_EQ(Dialog().seMilisecond->value(), 2000);
  EXPECT_EQ(Dialog().seBurst->value(), 4);
  EXPECT_EQ(Dialog().eActiveNickName->text(), "RX-2207");
  EXPECT_EQ(Dialog().ePassiveNickName->text(), "Bot-off");
  EXPECT_EQ(Dialog().eActivationPhrase->text(), "Uvl Ap");
  EXPECT_EQ(Dialog().ePassivePhrase->text(), "Zba Mke");
  EXPECT_EQ(Dialog().eUserName->text(), "Bot");
  EXPECT_EQ(Dialog().eHostName->text(), "tarvik");
  EXPECT_EQ(Dialog().eServerName->text().toStdString(), defaults.ServerName);
  EXPECT_EQ(Dialog().eRealName->text(), "Arlo Tarvik's Bot");
  EXPECT_EQ(Dialog().eLogDir->text().toStdString(), defaults.LogDir);
  EXPECT_FALSE(Dialog().cbLog->isChecked());
  EXPECT_TRUE(Dialog().eServer->text().isEmpty());
  EXPECT_TRUE(Dialog().ePassword->text().isEmpty());
  // Showing only reads settings, so a first start must not create the tumbler key.
  EXPECT_FALSE(store.KeyExists(kTumblerKey)) << "showing the dialog creates nothing";
}

// The dialog is never shown here, so these ranges, captions and the default button are all set at
// construction.
TEST_F(TfrmConfigTest, controls_carry_their_labels_ranges_and_a_hidden_password) {
  EXPECT_EQ(Dialog().ePassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Dialog().seCharNumber->minimum(), 100);
  EXPECT_EQ(Dialog().seCharNumber->maximum(), 500);
  EXPECT_EQ(Dialog().seCharNumber->singleStep(), 1);
  EXPECT_EQ(Dialog().seMilisecond->minimum(), 100);
  EXPECT_EQ(Dialog().seMilisecond->maximum(), 5000);
  EXPECT_EQ(Dialog().seMilisecond->singleStep(), 10);
  EXPECT_EQ(Dialog().seBurst->minimum(), 0);
  EXPECT_EQ(Dialog().seBurst->maximum(), 10);
  EXPECT_EQ(Dialog().sePingInterval->minimum(), 10);
  EXPECT_EQ(Dialog().sePingInterval->maximum(), 3600);
  EXPECT_EQ(Dialog().sePingTimeout->minimum(), 5);
  EXPECT_EQ(Dialog().sePingTimeout->maximum(), 600);
  EXPECT_EQ(Dialog().cbLog->text(), "Log Events into Dir:");
  EXPECT_EQ(Dialog().Button2->text(), "Add");
  EXPECT_EQ(Dialog().BitBtn1->text(), "OK");
  EXPECT_TRUE(Dialog().BitBtn1->isDefault());
  EXPECT_EQ(Dialog().BitBtn2->text(), "Cancel");
  EXPECT_EQ(Dialog().BitBtn3->text(), "&About");
  EXPECT_EQ(Dialog().BitBtn4->text(), "Configure Bot");
  QStringList labels;
  for (const QLabel *label : Dialog().findChildren<QLabel *>()) labels << label->text();
  for (const char *caption :
       {"Password", "Chars per line sent", "Milisecond Delay on Messages", "Active Nick Name",
        "Passive Nick Name", "Activiation Phrase", "Passive Phrase", "User Name", "Host Name",
        "Server Name", "Real Name", "Ping after", "Ping time-out", "Lines sent at once before the delay"})
    EXPECT_TRUE(labels.contains(caption)) << caption;
  // The window may be larger than kWidth by kHeight but never smaller.
  EXPECT_GE(Dialog().width(), TfrmConfig::kWidth);
  EXPECT_GE(Dialog().height(), TfrmConfig::kHeight);
}

TEST_F(TfrmConfigTest, first_ok_saves_every_value_without_a_message_and_hides) {
  Dialog().show();
  Dialog().ePassword->setText("s3cret");
  Dialog().cbLog->setChecked(true);
  Dialog().BitBtn1->click();

  // No key exists before this OK, so no restart message is shown.
  EXPECT_TRUE(informed.empty());
  EXPECT_FALSE(Dialog().isVisible());
  TTumblerSettings expected = TTumblerSettings::Defaults();
  expected.Password = "s3cret";
  expected.Log = true;
  // The saved settings must equal the defaults except for the two edited values.
  EXPECT_EQ(Fields(Saved()), Fields(expected));
  // Servers holds the index of the last entry, so six default servers store 5.
  EXPECT_EQ(Key(kTumblerKey).ReadInteger("Servers"), 5);
}

TEST_F(TfrmConfigTest, a_later_ok_shows_the_restart_message_once_then_saves) {
  // Writing Delay creates the key beforehand, which makes this OK count as a later one.
  Key(kTumblerKey).WriteInteger("Delay", 3000);
  Dialog().show();
  Dialog().seMilisecond->setValue(4000);
  std::int32_t delayWhileAsked = 0;
  // Runs while the message is being shown, so it records what the store holds before the OK
  // handler writes anything.
  onInform = [&] { delayWhileAsked = Saved().Delay; };
  Dialog().BitBtn1->click();

  EXPECT_EQ(informed,
            std::vector<std::string>{"The Bot must restart for these changes to take effect!"});
  EXPECT_EQ(delayWhileAsked, 3000) << "nothing is written before the box is closed";
  EXPECT_EQ(Saved().Delay, 4000);
  EXPECT_FALSE(Dialog().isVisible());
}

TEST_F(TfrmConfigTest, ok_saves_the_server_list_and_the_selected_index) {
  struct Case {
    QStringList servers;
    int selected;
    std::int32_t server, last;
  };
  // Each case gives the list, its selected row and the expected Server and Servers values; for
  // example three entries with row 1 selected give Server 1 and Servers 2, an empty list gives -1
  // for both, and duplicate entries are stored as they are.
  const Case cases[] = {
      {{"a.example", "b.example", "c.example"}, 1, 1, 2},
      {{"a.example", "b.example", "c.example"}, -1, -1, 2},
      {{}, -1, -1, -1},
      {{"dup", "dup"}, 0, 0, 1},
  };
  // All cases run on one dialog without showing it, so each OK overwrites the values of the case
  // before.
  for (const Case &c : cases) {
    SetServers(c.servers, c.selected);
    Dialog().BitBtn1Click();
    TSettingsKey key = Key(kTumblerKey);
    EXPECT_EQ(key.ReadInteger("Server"), c.server) << c.servers.join(",").toStdString();
    EXPECT_EQ(key.ReadInteger("Servers"), c.last);
    // Entries are stored one per name, servers0, servers1 and so on, in list order.
    for (int i = 0; i < c.servers.size(); ++i)
      EXPECT_EQ(key.ReadString("servers" + std::to_string(i)), c.servers[i].toStdString());
  }
}

// Loaded values outside a spin box's range are clamped when shown: Delay 9999 becomes the maximum
// 5000, CharNumber 20 becomes the minimum 100 and PingInterval 5 becomes 10. Burst 7 and
// PingTimeout 45 lie within range and stay as they are.
TEST_F(TfrmConfigTest, showing_loads_the_saved_values_and_keeps_spins_in_range) {
  TTumblerSettings s = TTumblerSettings::Defaults();
  s.servers = {"one", "two", "three"};
  s.Server = 2;
  s.Delay = 9999;
  s.Burst = 7;
  s.CharNumber = 20;
  s.Password = "pw";
  s.ActiveNickName = "Active";
  s.LogDir = "/var/log/tumbler";
  s.Log = true;
  s.PingInterval = 5;
  s.PingTimeout = 45;
  TSettingsKey key = Key(kTumblerKey);
  s.Save(key);

  Dialog().show();
  EXPECT_EQ(Entries(*Dialog().lbServers), (QStringList{"one", "two", "three"}));
  // Server 2 selects the third entry.
  EXPECT_EQ(Selected(*Dialog().lbServers), 2);
  EXPECT_EQ(Dialog().seMilisecond->value(), 5000);
  EXPECT_EQ(Dialog().seBurst->value(), 7);
  EXPECT_EQ(Dialog().seCharNumber->value(), 100);
  EXPECT_EQ(Dialog().ePassword->text(), "pw");
  EXPECT_EQ(Dialog().eActiveNickName->text(), "Active");
  EXPECT_EQ(Dialog().eLogDir->text(), "/var/log/tumbler");
  EXPECT_TRUE(Dialog().cbLog->isChecked());
  EXPECT_EQ(Dialog().sePingInterval->value(), 10);
  EXPECT_EQ(Dialog().sePingTimeout->value(), 45);
}

// Cancel hides the dialog without writing, and the next show reads the store again. The edited
// name and the cleared list are therefore replaced by the saved name and the six default servers,
// because the stored key has no server list.
TEST_F(TfrmConfigTest, cancel_then_setup_shows_the_saved_values_not_the_edits) {
  Key(kTumblerKey).WriteString("RealName", "Saved Name");
  Dialog().show();
  Dialog().eRealName->setText("Edited");
  Dialog().lbServers->clear();
  Dialog().BitBtn2->click();
  EXPECT_FALSE(Dialog().isVisible());
  EXPECT_EQ(Saved().RealName, "Saved Name");

  Dialog().show();
  EXPECT_EQ(Dialog().eRealName->text(), "Saved Name");
  EXPECT_EQ(Dialog().lbServers->count(), 6);

  Dialog().eRealName->setText("Edited again");
  // Esc takes the same path as the Cancel button.
  QTest::keyClick(&Dialog(), Qt::Key_Escape);
  EXPECT_FALSE(Dialog().isVisible()) << "Esc is Cancel";
  EXPECT_EQ(Saved().RealName, "Saved Name");
}

// With no settings key, showing has nothing to read back, so the edit stays in the field and no
// key is created.
TEST_F(TfrmConfigTest, without_a_settings_key_cancelled_edits_stay) {
  Dialog().show();
  Dialog().eRealName->setText("Edited");
  Dialog().BitBtn2Click();
  Dialog().show();
  EXPECT_EQ(Dialog().eRealName->text(), "Edited");
  EXPECT_FALSE(store.KeyExists(kTumblerKey));
}

// Add appends the field's text only when it is not empty. The same text can be added again and
// again, the field keeps its text, and the current selection stays on row 0.
TEST_F(TfrmConfigTest, add_appends_a_non_empty_server_and_keeps_the_text) {
  SetServers({"a"}, 0);
  Dialog().Button2->click();
  EXPECT_EQ(Entries(*Dialog().lbServers), QStringList{"a"}) << "an empty field adds nothing";
  Dialog().eServer->setText("a");
  Dialog().Button2->click();
  Dialog().Button2->click();
  EXPECT_EQ(Entries(*Dialog().lbServers), (QStringList{"a", "a", "a"}));
  EXPECT_EQ(Dialog().eServer->text(), "a");
  EXPECT_EQ(Selected(*Dialog().lbServers), 0);
}

// Any key pressed in the list first selects row 0. Delete then removes that first entry whatever
// row was selected before: with x3 selected, x1 is removed. Removing the only entry leaves nothing
// selected, and any other key only moves the selection to row 0.
TEST_F(TfrmConfigTest, a_key_in_the_list_selects_the_first_entry_and_delete_removes_first) {
  struct Case {
    const char *name;
    QStringList servers;
    int selected;
    Qt::Key key;
    QStringList after;
    int selectedAfter;
  };
  const QStringList three = {"x1", "x2", "x3"};
  const Case cases[] = {
      {"delete the third", three, 2, Qt::Key_Delete, {"x1", "x2"}, 0},
      {"delete the first", three, 0, Qt::Key_Delete, {"x2", "x3"}, 0},
      {"delete with none selected", three, -1, Qt::Key_Delete, three, 0},
      {"delete the only entry", {"x1"}, 0, Qt::Key_Delete, {}, -1},
      {"another key", three, 2, Qt::Key_F5, three, 0},
      {"a letter", three, 1, Qt::Key_Q, three, 0},
  };
  Dialog().show();
  for (const Case &c : cases) {
    SetServers(c.servers, c.selected);
    QTest::keyClick(Dialog().lbServers, c.key);
    EXPECT_EQ(Entries(*Dialog().lbServers), c.after) << c.name;
    EXPECT_EQ(Selected(*Dialog().lbServers), c.selectedAfter) << c.name;
  }
}

TEST_F(TfrmConfigTest, the_list_handles_the_key_itself_after_selecting_the_first_entry) {
  Dialog().show();
  SetServers({"x1", "x2", "x3"}, 2);
  Dialog().lbServers->setFocus();
  // The selection starts on row 2 and ends on row 1, which shows the key was handled after the
  // selection moved to row 0.
  QTest::keyClick(Dialog().lbServers, Qt::Key_Down);
  EXPECT_EQ(Selected(*Dialog().lbServers), 1);
}

// Browse passes the field's current text as the chooser's start folder. An empty answer, which the
// fixture returns once chosenFolder is cleared, leaves the field unchanged.
TEST_F(TfrmConfigTest, browse_puts_the_chosen_folder_in_the_field) {
  Dialog().eLogDir->setText("/start");
  chosenFolder = "/chosen";
  Dialog().btnBrowse->click();
  EXPECT_EQ(chooserStart, "/start");
  EXPECT_EQ(Dialog().eLogDir->text(), "/chosen");
  chosenFolder.clear();
  Dialog().btnBrowse->click();
  EXPECT_EQ(Dialog().eLogDir->text(), "/chosen") << "a cancelled chooser changes nothing";
}

// About and Configure Bot hand their windows to ExecModal in click order; the fixture records each
// one instead of running it.
TEST_F(TfrmConfigTest, about_and_configure_bot_show_their_windows_modally) {
  QDialog about, bot;
  Dialog().frmAbout = &about;
  Dialog().Bot = &bot;
  Dialog().BitBtn3->click();
  Dialog().BitBtn4->click();
  EXPECT_EQ(modal, (std::vector<QDialog *>{&about, &bot}));
}

TEST_F(TfrmConfigTest, a_broken_settings_file_is_reported_and_the_dialog_stays) {
  const std::filesystem::path file = Key(kTumblerKey).File();
  // Writes text the settings parser cannot read into the key's file.
  std::ofstream(file) << "this is = = not toml\n";
  Dialog().show();
  // Showing reports the unreadable file once, and OK reports it again and leaves the dialog open.
  EXPECT_EQ(errors.size(), 1u);
  Dialog().BitBtn1Click();
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_TRUE(Dialog().isVisible());
}

}  // namespace
}  // namespace tumbler::testing
