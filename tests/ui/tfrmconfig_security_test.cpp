#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "session/tumblersettings.h"
#include "ui/tfrmconfig.h"
#include "uifixture.h"

namespace tumbler::testing {
namespace {

class TfrmConfigSecurity : public UiFixture {
 protected:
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
  TSettingsKey key = Key(kTumblerKey);
  s.Save(key);

  Dialog().show();
  EXPECT_FALSE(Dialog().cbTlsVerify->isChecked());
  EXPECT_EQ(Dialog().eTlsCaFile->text(), "/etc/ca.pem");
  EXPECT_EQ(Dialog().eTlsCertFile->text(), "/etc/bot.pem");
  EXPECT_EQ(Dialog().cbSaslMechanism->currentText(), "EXTERNAL");
  EXPECT_EQ(Dialog().eSaslUser->text(), "kiv");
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
  EXPECT_EQ(saved.TlsCaFile, "/etc/ca.pem");
}

TEST_F(TfrmConfigSecurity, a_first_start_checks_certificates_and_logs_in_with_nothing) {
  Dialog().show();
  EXPECT_TRUE(Dialog().cbTlsVerify->isChecked());
  EXPECT_EQ(Dialog().cbSaslMechanism->currentText(), "");
  EXPECT_EQ(Dialog().eTlsCaFile->text(), "");
}

}  // namespace
}  // namespace tumbler::testing
