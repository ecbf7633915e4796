#pragma once

#include <QDialog>

#include "platform/settings.h"
#include "ui/uiservices.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace tumbler {

struct TTumblerSettings;

// The settings dialog: shown without being modal, loads the Tumbler key each
// time it appears, writes it on OK.
class TfrmConfig : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 449, kHeight = 485;
  static inline const QString kRestartText =
      QStringLiteral("The Bot must restart for these changes to take effect!");

  TfrmConfig(const TSettingsStore &settings, TUiServices services, QWidget *parent = nullptr);

  // Shown modally by "About" and "Configure Bot"; not owned.
  QDialog *frmAbout = nullptr;
  QDialog *Bot = nullptr;

  QLineEdit *eServer;
  QPushButton *Button2;  // Add
  QListWidget *lbServers;
  QLineEdit *ePassword;
  QSpinBox *seCharNumber;
  QSpinBox *seMilisecond;
  // Lines that may leave at once before the delay paces them.
  QSpinBox *seBurst;
  // Seconds of server silence before a PING, and of waiting for any reply.
  QSpinBox *sePingInterval;
  QSpinBox *sePingTimeout;
  QLineEdit *eActiveNickName;
  QLineEdit *ePassiveNickName;
  QLineEdit *eActivationPhrase;
  QLineEdit *ePassivePhrase;
  QLineEdit *eUserName;
  QLineEdit *eHostName;
  QLineEdit *eServerName;
  QLineEdit *eRealName;
  QCheckBox *cbLog;
  QLineEdit *eLogDir;
  QPushButton *btnBrowse;
  // TLS and SASL.
  QCheckBox *cbTlsVerify;
  QLineEdit *eTlsCaFile;
  QLineEdit *eTlsCertFile;
  QComboBox *cbSaslMechanism;
  QLineEdit *eSaslUser;
  QLineEdit *eSaslPassword;
  // Who steers the bot.
  QLineEdit *eOwners;
  QComboBox *cbInvites;
  QSpinBox *seMaxChannels;
  QPushButton *BitBtn1;  // OK
  QPushButton *BitBtn2;  // Cancel
  QPushButton *BitBtn3;  // About
  QPushButton *BitBtn4;  // Configure Bot

  void FormShow();
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();
  void BitBtn4Click();
  void Button2Click();
  void btnBrowseClick();
  // Runs before the list's own handling of every key.
  void lbServersKeyDown(int key);

  // Esc and the window manager's close both mean Cancel.
  void reject() override;

 protected:
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void ShowSettings(const TTumblerSettings &s);
  TTumblerSettings ReadControls() const;
  int SelectedServer() const;

  TSettingsStore settings_;
  TUiServices services_;
};

}  // namespace tumbler
