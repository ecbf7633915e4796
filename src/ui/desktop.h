#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

#include "platform/settings.h"
#include "ui/tfrmabout.h"
#include "ui/tfrmconfig.h"
#include "ui/tfrmfallback.h"
#include "ui/tfrmkeyeditor.h"
#include "ui/ttrayicon.h"
#include "ui/uiservices.h"

class QAction;
class QApplication;

namespace tumbler {

class TfrmMain;

// What the tray menu asks of the session.
struct TDesktopActions {
  std::function<void()> Restart;
  std::function<void()> Exit;
};

// The session's restart and exit.
TDesktopActions SessionActions(TfrmMain &session);

// The program's desktop presence: the tray icon and its menu, the settings
// dialog, the about box and the bot's key editor, all created at once and
// living until the end.
class TDesktop : public QObject {
  Q_OBJECT

 public:
  TDesktop(const TSettingsStore &settings, TDesktopActions actions,
           TUiServices services = TUiServices::Interactive(), QObject *parent = nullptr);
  ~TDesktop() override;

  // Puts up the tray icon (or, without a notification area, the fallback
  // window together with the dialog) and shows the dialog on a first start.
  void Start(bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable());

  // "Setup" and a double click on the icon: the dialog, not modal.
  void mnuSetupClick();
  void mnuResartClick();
  void mnuExitClick();

  TfrmConfig frmConfig;
  TfrmAbout frmAbout;
  TfrmKeyEditor frmKeyEditor;
  QMenu pmnuMenu;
  QAction *mnuSetup;
  QAction *mnuResart;
  QAction *mnuExit;
  TTrayIcon TrayIcon1;
  // Only where the desktop has no notification area.
  std::unique_ptr<TfrmFallback> frmFallback;

 private:
  TSettingsStore settings_;
  TDesktopActions actions_;
};

// Desktop mode: sets the application up, shows the desktop and runs the
// event loop until the session's exit has closed it. The session must already
// have its bot.
int RunDesktop(QApplication &app, TfrmMain &session);

}  // namespace tumbler
