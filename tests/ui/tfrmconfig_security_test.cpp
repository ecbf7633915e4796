/*
 * Checks that the config dialog shows the stored TLS, SASL, owner, invite and channel-limit values
 * and writes edits back to the tumbler settings key. Each test first writes settings with
 * TTumblerSettings::Save into the fixture's temporary store. It then shows the dialog, which reads
 * those settings into its widgets, changes some widgets and calls BitBtn1Click, the OK handler.
 * Finally it reads the settings again with TTumblerSettings::Load. Errors the dialog reports are
 * collected in the fixture's errors vector.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include "session/tumblersettings.h"
#include "ui/tfrmconfig.h"
#include "uifixture.h"

namespace tumbler::testing {
namespace {

class TfrmConfigSecurity : public UiFixture {
 protected:
  // Builds the dialog on the first call, so a test can write settings before construction, and
  // returns that same window on every later call.
  TfrmConfig &Dialog() {
    if (!dialog) dialog = std::make_unique<TfrmConfig>(store, services);
    return *dialog;
  }
  std::unique_ptr<TfrmConfig> dialog;
};

TEST_F(TfrmConfigSecurity, tls_and_sasl_values_load_and_save_with_the_password_hidden) {
  TTumblerSettings s = TTumblerSettings::Defaults();
  s.TlsVerify = false;
  s.TlsCaFile = "/etc/ca.pem";
  s.TlsCertFile = "/etc/bot.pem";
  s.SaslMechanism = "EXTERNAL";
  s.SaslUser = "kiv";
  s.SaslPassword = "hunter2";
  // Key opens the tumbler key with creation allowed, so Save has a key to write into even in an
  // empty store.
  TSettingsKey key = Key(kTumblerKey);
  s.Save(key);

  Dialog().show();
  EXPECT_FALSE(Dialog().cbTlsVerify->isChecked());
  EXPECT_EQ(Dialog().eTlsCaFile->text(), "/etc/ca.pem");
  EXPECT_EQ(Dialog().eTlsCertFile->text(), "/etc/bot.pem");
  EXPECT_EQ(Dialog().cbSaslMechanism->currentText(), "EXTERNAL");
  EXPECT_EQ(Dialog().eSaslUser->text(), "kiv");
  // The password must be masked and must not appear in the text the field displays.
  EXPECT_EQ(Dialog().eSaslPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Dialog().eSaslPassword->displayText().toStdString().find("hunter2"), std::string::npos);

  Dialog().cbTlsVerify->setChecked(true);
  Dialog().cbSaslMechanism->setCurrentText("PLAIN");
  Dialog().eSaslPassword->setText("s3cret");
  Dialog().BitBtn1Click();
  const TTumblerSettings saved = TTumblerSettings::Load(Key(kTumblerKey));
  EXPECT_TRUE(saved.TlsVerify);
  EXPECT_EQ(saved.SaslMechanism, "PLAIN");
  EXPECT_EQ(saved.SaslPassword, "s3cret");
  // The CA file was not edited, so it keeps the value loaded when the dialog was shown.
  EXPECT_EQ(saved.TlsCaFile, "/etc/ca.pem");
}

TEST_F(TfrmConfigSecurity, owners_invites_and_the_channel_limit_load_and_save) {
  TTumblerSettings s = TTumblerSettings::Defaults();
  s.Owners = "account:kiv *!*@home.example";
  s.Invites = "owners";
  s.MaxChannels = 3;
  TSettingsKey key = Key(kTumblerKey);
  s.Save(key);

  Dialog().show();
  EXPECT_EQ(Dialog().eOwners->text(), "account:kiv *!*@home.example");
  EXPECT_EQ(Dialog().cbInvites->currentText(), "owners");
  EXPECT_EQ(Dialog().seMaxChannels->value(), 3);
  Dialog().cbInvites->setCurrentText("anyone");
  Dialog().seMaxChannels->setValue(12);
  Dialog().eOwners->setText("account:kiv");
  Dialog().BitBtn1Click();
  TTumblerSettings saved = TTumblerSettings::Load(Key(kTumblerKey));
  EXPECT_EQ(saved.Owners, "account:kiv");
  EXPECT_EQ(saved.Invites, "anyone");
  EXPECT_EQ(saved.MaxChannels, 12);

  // An entry that can never match is refused, and nothing is saved.
  Dialog().show();
  Dialog().eOwners->setText("account:kiv kiv");
  // The channel limit is changed as well, so the later check shows that the whole save was refused
  // and not only the owners field.
  Dialog().seMaxChannels->setValue(5);
  Dialog().BitBtn1Click();
  saved = TTumblerSettings::Load(Key(kTumblerKey));
  EXPECT_EQ(saved.Owners, "account:kiv");
  EXPECT_EQ(saved.MaxChannels, 12);
  ASSERT_FALSE(errors.empty());
  // The last reported error must say that nothing was saved.
  EXPECT_NE(errors.back().find("nothing was saved"), std::string::npos) << errors.back();
}

TEST_F(TfrmConfigSecurity, a_first_start_checks_certificates_and_logs_in_with_nothing) {
  Dialog().show();
  // With an empty store, certificate checking starts on and no SASL mechanism or CA file is filled
  // in.
  EXPECT_TRUE(Dialog().cbTlsVerify->isChecked());
  EXPECT_EQ(Dialog().cbSaslMechanism->currentText(), "");
  EXPECT_EQ(Dialog().eTlsCaFile->text(), "");
}

}  // namespace
}  // namespace tumbler::testing
