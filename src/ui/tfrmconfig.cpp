/*
 * Implements the settings dialog. The constructor builds every control, lays them out in two
 * columns with the log, TLS, rights and button rows below, and fills them with the default
 * settings. Each show that is not spontaneous reloads the stored settings through FormShow and
 * ShowSettings. OK reads every control back into a TTumblerSettings with ReadControls, refuses
 * values with line-break characters or a bad owners list, and only then saves and hides. Cancel
 * and Escape only hide. The About and bot buttons open whatever dialogs the owner has assigned to
 * frmAbout and Bot.
 */
#include "ui/tfrmconfig.h"

#include <stdexcept>

#include "irc/rights.h"
#include "irc/savedtext.h"

#include <QCheckBox>
#include <algorithm>
#include <QComboBox>
#include <QGroupBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include "session/settingscommand.h"
#include "session/tumblersettings.h"
#include "ui/artwork.h"

namespace tumbler {

namespace {

// Text passes between the settings' std::string and Qt as UTF-8, in both directions.
QString ToQ(const std::string &text) { return QString::fromStdString(text); }
std::string FromQ(const QString &text) { return text.toStdString(); }

// A label above its field, the pair kept together in a column.
void AddField(QVBoxLayout *column, const QString &caption, QWidget *field) {
  auto *label = new QLabel(caption);
  label->setBuddy(field);
  column->addWidget(label);
  column->addWidget(field);
}

}  // namespace

TfrmConfig::TfrmConfig(const TSettingsStore &settings, TUiServices services, QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      settings_(settings),
      services_(std::move(services)) {
  setWindowTitle(QStringLiteral("Tumbler Config"));
  setWindowIcon(ProgramIcon());

  eServer = new QLineEdit(this);
  Button2 = new QPushButton(QStringLiteral("Add"), this);
  lbServers = new QListWidget(this);
  lbServers->setSelectionMode(QAbstractItemView::SingleSelection);
  // Key presses on the list reach eventFilter first, which is how Delete removes a server.
  lbServers->installEventFilter(this);
  ePassword = new QLineEdit(this);
  ePassword->setEchoMode(QLineEdit::Password);
  seCharNumber = new QSpinBox(this);
  // Each spin box range comes from the settings constants. setValue clamps, so a stored value
  // outside a range shows as the nearest bound and is saved that way on OK.
  seCharNumber->setRange(kCharNumberMin, kCharNumberMax);
  seCharNumber->setSingleStep(1);
  seMilisecond = new QSpinBox(this);
  seMilisecond->setRange(kDelayMin, kDelayMax);
  seMilisecond->setSingleStep(kDelayStep);
  seBurst = new QSpinBox(this);
  seBurst->setRange(kBurstMin, kBurstMax);
  seBurst->setToolTip(QStringLiteral("0: every line waits for the delay"));
  sePingInterval = new QSpinBox(this);
  sePingInterval->setRange(kPingIntervalMin, kPingIntervalMax);
  sePingTimeout = new QSpinBox(this);
  sePingTimeout->setRange(kPingTimeoutMin, kPingTimeoutMax);
  sePingInterval->setSuffix(QStringLiteral(" s"));
  sePingTimeout->setSuffix(QStringLiteral(" s"));
  eActiveNickName = new QLineEdit(this);
  ePassiveNickName = new QLineEdit(this);
  eActivationPhrase = new QLineEdit(this);
  ePassivePhrase = new QLineEdit(this);
  eUserName = new QLineEdit(this);
  eHostName = new QLineEdit(this);
  eServerName = new QLineEdit(this);
  eRealName = new QLineEdit(this);
  cbLog = new QCheckBox(QStringLiteral("Log Events into Dir:"), this);
  eLogDir = new QLineEdit(this);
  btnBrowse = new QPushButton(QStringLiteral("Browse..."), this);
  cbTlsVerify = new QCheckBox(QStringLiteral("Check the server's certificate"), this);
  eTlsCaFile = new QLineEdit(this);
  eTlsCaFile->setPlaceholderText(QStringLiteral("the system's trusted certificates"));
  eTlsCertFile = new QLineEdit(this);
  eTlsCertFile->setPlaceholderText(QStringLiteral("none"));
  cbSaslMechanism = new QComboBox(this);
  // The empty first entry stands for no SASL mechanism. ShowSettings falls back to it, and
  // ReadControls saves it as an empty string.
  cbSaslMechanism->addItems({QString(), QStringLiteral("PLAIN"), QStringLiteral("EXTERNAL")});
  eSaslUser = new QLineEdit(this);
  eSaslUser->setPlaceholderText(QStringLiteral("the passive nick"));
  eSaslPassword = new QLineEdit(this);
  eSaslPassword->setEchoMode(QLineEdit::Password);
  eOwners = new QLineEdit(this);
  eOwners->setPlaceholderText(QStringLiteral("account:NAME or nick!user@host, separated by spaces"));
  cbInvites = new QComboBox(this);
  // These entries are the same constants the settings use, because ShowSettings matches the stored
  // text with findText and ReadControls stores currentText as it is.
  cbInvites->addItems({QString::fromLatin1(kInvitesAnyone.data(), static_cast<int>(kInvitesAnyone.size())),
                       QString::fromLatin1(kInvitesOwners.data(), static_cast<int>(kInvitesOwners.size()))});
  seMaxChannels = new QSpinBox(this);
  seMaxChannels->setRange(kMaxChannelsMin, kMaxChannelsMax);
  BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
  BitBtn1->setDefault(true);
  BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
  BitBtn3 = new QPushButton(GlyphIcon(TGlyph::Help), QStringLiteral("&About"), this);
  BitBtn4 = new QPushButton(QIcon(DiePixmap(32)), QStringLiteral("Configure Bot"), this);
  BitBtn4->setIconSize(QSize(32, 32));
  BitBtn4->setMinimumHeight(44);

  auto *serverRow = new QHBoxLayout;
  serverRow->addWidget(eServer, 1);
  serverRow->addWidget(Button2);
  auto *left = new QVBoxLayout;
  left->addLayout(serverRow);
  left->addWidget(lbServers, 1);
  AddField(left, QStringLiteral("Password"), ePassword);
  AddField(left, QStringLiteral("Chars per line sent"), seCharNumber);
  AddField(left, QStringLiteral("Milisecond Delay on Messages"), seMilisecond);
  AddField(left, QStringLiteral("Lines sent at once before the delay"), seBurst);
  auto *pingRow = new QHBoxLayout;
  auto *pingInterval = new QVBoxLayout;
  AddField(pingInterval, QStringLiteral("Ping after"), sePingInterval);
  auto *pingTimeout = new QVBoxLayout;
  AddField(pingTimeout, QStringLiteral("Ping time-out"), sePingTimeout);
  pingRow->addLayout(pingInterval);
  pingRow->addLayout(pingTimeout);
  left->addLayout(pingRow);

  auto *right = new QVBoxLayout;
  AddField(right, QStringLiteral("Active Nick Name"), eActiveNickName);
  AddField(right, QStringLiteral("Passive Nick Name"), ePassiveNickName);
  AddField(right, QStringLiteral("Activiation Phrase"), eActivationPhrase);
  AddField(right, QStringLiteral("Passive Phrase"), ePassivePhrase);
  AddField(right, QStringLiteral("User Name"), eUserName);
  AddField(right, QStringLiteral("Host Name"), eHostName);
  AddField(right, QStringLiteral("Server Name"), eServerName);
  AddField(right, QStringLiteral("Real Name"), eRealName);
  right->addStretch(1);

  auto *logRow = new QHBoxLayout;
  logRow->addWidget(cbLog);
  logRow->addWidget(eLogDir, 1);
  logRow->addWidget(btnBrowse);

  auto *security = new QGroupBox(QStringLiteral("TLS and SASL"), this);
  auto *securityGrid = new QGridLayout(security);
  // Puts a caption in the given column and its field in the next one, so each row holds two
  // caption–field pairs: TLS on the left and SASL on the right.
  const auto addRow = [&](int row, int column, const QString &caption, QWidget *field) {
    auto *label = new QLabel(caption);
    label->setBuddy(field);
    securityGrid->addWidget(label, row, column);
    securityGrid->addWidget(field, row, column + 1);
  };
  securityGrid->addWidget(cbTlsVerify, 0, 0, 1, 2);
  addRow(1, 0, QStringLiteral("CA file"), eTlsCaFile);
  addRow(2, 0, QStringLiteral("Client cert file"), eTlsCertFile);
  addRow(0, 2, QStringLiteral("SASL"), cbSaslMechanism);
  addRow(1, 2, QStringLiteral("SASL user"), eSaslUser);
  addRow(2, 2, QStringLiteral("SASL password"), eSaslPassword);

  auto *rights = new QGroupBox(QStringLiteral("Who steers the bot"), this);
  auto *rightsGrid = new QGridLayout(rights);
  // Like addRow, but the field may span several columns; Owners spans three to fill its row.
  const auto addRight = [&](int row, int column, const QString &caption, QWidget *field, int span) {
    auto *label = new QLabel(caption);
    label->setBuddy(field);
    rightsGrid->addWidget(label, row, column);
    rightsGrid->addWidget(field, row, column + 1, 1, span);
  };
  addRight(0, 0, QStringLiteral("Owners"), eOwners, 3);
  addRight(1, 0, QStringLiteral("Invites from"), cbInvites, 1);
  addRight(1, 2, QStringLiteral("Invited channels at most"), seMaxChannels, 1);

  auto *buttons = new QHBoxLayout;
  buttons->addWidget(BitBtn3);
  buttons->addWidget(BitBtn4);
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);

  auto *grid = new QGridLayout(this);
  grid->setHorizontalSpacing(14);
  // Row 0 holds the two field columns, which get equal stretch; the log row, the two groups and
  // the buttons each span both columns below.
  grid->addLayout(left, 0, 0);
  grid->addLayout(right, 0, 1);
  grid->addLayout(logRow, 1, 0, 1, 2);
  grid->addWidget(security, 2, 0, 1, 2);
  grid->addWidget(rights, 3, 0, 1, 2);
  grid->addLayout(buttons, 4, 0, 1, 2);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);

  connect(Button2, &QPushButton::clicked, this, &TfrmConfig::Button2Click);
  connect(btnBrowse, &QPushButton::clicked, this, &TfrmConfig::btnBrowseClick);
  connect(BitBtn1, &QPushButton::clicked, this, &TfrmConfig::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TfrmConfig::BitBtn2Click);
  connect(BitBtn3, &QPushButton::clicked, this, &TfrmConfig::BitBtn3Click);
  connect(BitBtn4, &QPushButton::clicked, this, &TfrmConfig::BitBtn4Click);

  SetTabOrder({eServer,      Button2,         lbServers,        ePassword,         seCharNumber,
               seMilisecond, seBurst,         sePingInterval,  sePingTimeout,    eActiveNickName, ePassiveNickName, eActivationPhrase, ePassivePhrase,
               eUserName,    eHostName,       eServerName,      eRealName,         cbLog,
               eLogDir,      btnBrowse,       cbTlsVerify,      eTlsCaFile,        eTlsCertFile,
               cbSaslMechanism, eSaslUser,    eSaslPassword,    eOwners,           cbInvites,
               seMaxChannels, BitBtn3,        BitBtn4,
               BitBtn1,      BitBtn2});

  // What a first start offers, until a settings key exists.
  ShowSettings(TTumblerSettings::Defaults());
  // Fixes the size at the larger of the nominal size and the layout's hint, taken once the
  // defaults are shown, so no control is squeezed and the user cannot resize.
  setFixedSize(QSize(kWidth, kHeight).expandedTo(sizeHint()));
}

void TfrmConfig::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // A window coming back from being minimised is not shown anew.
  if (!event->spontaneous()) FormShow();
}

// With no settings key, or one that fails to open, the controls keep what they already show: the
// defaults, or edits left from an earlier cancel. A stored key replaces everything, unsaved edits
// included.
void TfrmConfig::FormShow() {
  Guarded(this, services_, [&] {
    lbServers->setCurrentRow(1);
    if (!settings_.KeyExists(kTumblerKey)) return;
    const std::optional<TSettingsKey> key = settings_.OpenKey(kTumblerKey, false);
    if (!key) return;
    ShowSettings(TTumblerSettings::Load(*key));
  });
}

// Writes each field of s into its control. The server list is rebuilt from scratch, so entries
// never pile up across loads.
void TfrmConfig::ShowSettings(const TTumblerSettings &s) {
  seCharNumber->setValue(s.CharNumber);
  lbServers->clear();
  for (const std::string &server : s.servers) lbServers->addItem(ToQ(server));
  // Server is an index into servers. A value of -1, or 3 with two entries, leaves no current row
  // and no selection, so SelectedServer then reads -1.
  if (s.Server >= 0 && s.Server < lbServers->count()) {
    lbServers->setCurrentRow(s.Server);
  } else {
    lbServers->setCurrentRow(-1);
    lbServers->clearSelection();
  }
  seMilisecond->setValue(s.Delay);
  seBurst->setValue(s.Burst);
  sePingInterval->setValue(s.PingInterval);
  sePingTimeout->setValue(s.PingTimeout);
  ePassword->setText(ToQ(s.Password));
  eActiveNickName->setText(ToQ(s.ActiveNickName));
  ePassiveNickName->setText(ToQ(s.PassiveNickName));
  eActivationPhrase->setText(ToQ(s.ActivationPhrase));
  ePassivePhrase->setText(ToQ(s.PassivePhrase));
  eUserName->setText(ToQ(s.UserName));
  eHostName->setText(ToQ(s.HostName));
  eServerName->setText(ToQ(s.ServerName));
  eRealName->setText(ToQ(s.RealName));
  eLogDir->setText(ToQ(s.LogDir));
  cbLog->setChecked(s.Log);
  cbTlsVerify->setChecked(s.TlsVerify);
  eTlsCaFile->setText(ToQ(s.TlsCaFile));
  eTlsCertFile->setText(ToQ(s.TlsCertFile));
  // A hand-written mechanism the bot does not speak shows as none.
  cbSaslMechanism->setCurrentIndex(std::max(0, cbSaslMechanism->findText(ToQ(s.SaslMechanism))));
  eSaslUser->setText(ToQ(s.SaslUser));
  eSaslPassword->setText(ToQ(s.SaslPassword));
  eOwners->setText(ToQ(s.Owners));
  // A stored value that is not in the list shows as the first entry, because findText's -1 becomes
  // 0.
  cbInvites->setCurrentIndex(std::max(0, cbInvites->findText(ToQ(s.Invites))));
  seMaxChannels->setValue(s.MaxChannels);
}

// Goes by the selection, not the current row, so an item that is current but not selected counts
// as none: -1.
int TfrmConfig::SelectedServer() const {
  const QList<QListWidgetItem *> selected = lbServers->selectedItems();
  return selected.isEmpty() ? -1 : lbServers->row(selected.front());
}

// The reverse of ShowSettings: each control's value goes into a fresh TTumblerSettings, with
// servers in list order and Server as the selected row's index into them.
TTumblerSettings TfrmConfig::ReadControls() const {
  TTumblerSettings s;
  s.Server = SelectedServer();
  for (int i = 0; i < lbServers->count(); ++i)
    s.servers.push_back(FromQ(lbServers->item(i)->text()));
  s.Delay = seMilisecond->value();
  s.Burst = seBurst->value();
  s.CharNumber = seCharNumber->value();
  s.PingInterval = sePingInterval->value();
  s.PingTimeout = sePingTimeout->value();
  s.Password = FromQ(ePassword->text());
  s.ActiveNickName = FromQ(eActiveNickName->text());
  s.PassiveNickName = FromQ(ePassiveNickName->text());
  s.ActivationPhrase = FromQ(eActivationPhrase->text());
  s.PassivePhrase = FromQ(ePassivePhrase->text());
  s.UserName = FromQ(eUserName->text());
  s.HostName = FromQ(eHostName->text());
  s.ServerName = FromQ(eServerName->text());
  s.RealName = FromQ(eRealName->text());
  s.LogDir = FromQ(eLogDir->text());
  s.Log = cbLog->isChecked();
  s.TlsVerify = cbTlsVerify->isChecked();
  s.TlsCaFile = FromQ(eTlsCaFile->text());
  s.TlsCertFile = FromQ(eTlsCertFile->text());
  s.SaslMechanism = FromQ(cbSaslMechanism->currentText());
  s.SaslUser = FromQ(eSaslUser->text());
  s.SaslPassword = FromQ(eSaslPassword->text());
  s.Owners = FromQ(eOwners->text());
  s.Invites = FromQ(cbInvites->currentText());
  s.MaxChannels = seMaxChannels->value();
  return s;
}

namespace {

// A CR, LF or NUL in a value would reach the server as a line break of its
// own; such a save is refused whole, with the field named.
void RefuseLineBreaks(const TTumblerSettings &s) {
  // Pairs each value with the name its refusal message shows.
  const std::pair<const char *, const std::string *> fields[] = {
      {"Password", &s.Password},           {"Active nick name", &s.ActiveNickName},
      {"Passive nick name", &s.PassiveNickName}, {"Activation phrase", &s.ActivationPhrase},
      {"Passive phrase", &s.PassivePhrase}, {"User name", &s.UserName},
      {"Host name", &s.HostName},           {"Server name", &s.ServerName},
      {"Real name", &s.RealName},           {"Log folder", &s.LogDir},
  };
  for (const auto &[label, value] : fields) {
    // UnsafeText returns an empty string for acceptable text and a reason otherwise; the first
    // failing field ends the check.
    if (const std::string why = UnsafeText(*value); !why.empty())
      throw std::runtime_error(std::string(label) + " cannot hold " + why + "; nothing was saved.");
  }
  for (const std::string &server : s.servers) {
    if (const std::string why = UnsafeText(server); !why.empty())
      throw std::runtime_error("A server entry cannot hold " + why + "; nothing was saved.");
  }
  // This message comes wholly from RefuseRightsValue, which is given the field's name.
  if (const std::string why = RefuseRightsValue("Owners", s.Owners); !why.empty())
    throw std::runtime_error(why + "; nothing was saved.");
}

}  // namespace

// The refusal is thrown before any write, so a rejected save leaves the stored key untouched.
// Because hide is never reached, the dialog stays open with the user's edits.
void TfrmConfig::BitBtn1Click() {
  Guarded(this, services_, [&] {
    const TTumblerSettings s = ReadControls();
    RefuseLineBreaks(s);
    // Only a later save changes what a running connection was started with.
    const bool creating = !settings_.KeyExists(kTumblerKey);
    // The restart notice comes before the write, on every save after the first.
    if (!creating) services_.Inform(this, kRestartText);
    std::optional<TSettingsKey> key = settings_.OpenKey(kTumblerKey, true);
    s.Save(*key);
    // Only the save that created the key also adds the help key.
    if (creating) AddHelpKey(settings_);
    hide();
  });
}

// Only hides: nothing is written, and the edits stay in the controls.
void TfrmConfig::BitBtn2Click() { hide(); }

// Escape reaches QDialog::reject, so overriding it makes Escape behave exactly like Cancel.
void TfrmConfig::reject() { BitBtn2Click(); }

void TfrmConfig::BitBtn3Click() {
  // frmAbout and Bot are assigned by the dialog's owner after construction; while they are null,
  // these buttons do nothing.
  if (frmAbout != nullptr) services_.ExecModal(*frmAbout);
}

void TfrmConfig::BitBtn4Click() {
  if (Bot != nullptr) services_.ExecModal(*Bot);
}

void TfrmConfig::Button2Click() {
  // Appends the typed text as it is. Empty text is ignored, duplicates are not, and the field
  // keeps its text.
  if (!eServer->text().isEmpty()) lbServers->addItem(eServer->text());
}

void TfrmConfig::btnBrowseClick() {
  // The chooser opens at the current folder; an empty answer leaves the field unchanged.
  const QString folder = services_.ChooseFolder(this, eLogDir->text());
  if (!folder.isEmpty()) eLogDir->setText(folder);
}

void TfrmConfig::lbServersKeyDown(int key) {
  if (key == Qt::Key_Delete) {
    const int selected = SelectedServer();
    // takeItem removes the item from the list and hands it over, so it is deleted here.
    if (selected >= 0) delete lbServers->takeItem(selected);
  }
  lbServers->setCurrentRow(0);
}

bool TfrmConfig::eventFilter(QObject *watched, QEvent *event) {
  if (watched == lbServers && event->type() == QEvent::KeyPress)
    lbServersKeyDown(static_cast<QKeyEvent *>(event)->key());
  // The list still handles the key itself afterwards.
  return QDialog::eventFilter(watched, event);
}

}  // namespace tumbler
