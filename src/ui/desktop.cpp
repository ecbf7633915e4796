#include "ui/desktop.h"

#include <QAction>
#include <QApplication>

#include "session/tfrmmain.h"
#include "ui/artwork.h"

namespace tumbler {

TDesktopActions SessionActions(TfrmMain &session) {
  return {[&session] { session.mnuResartClick(); }, [&session] { session.mnuExitClick(); }};
}

TDesktop::TDesktop(const TSettingsStore &settings, TDesktopActions actions, TUiServices services,
                   QObject *parent)
    : QObject(parent),
      frmConfig(settings, services),
      frmKeyEditor(settings, services),
      settings_(settings),
      actions_(std::move(actions)) {
  frmConfig.frmAbout = &frmAbout;
  frmConfig.Bot = &frmKeyEditor;

  mnuSetup = pmnuMenu.addAction(QStringLiteral("Setup"));
  pmnuMenu.addSeparator();
  mnuResart = pmnuMenu.addAction(QStringLiteral("Resart"));
  pmnuMenu.addSeparator();
  mnuExit = pmnuMenu.addAction(QStringLiteral("Exit"));
  connect(mnuSetup, &QAction::triggered, this, &TDesktop::mnuSetupClick);
  connect(mnuResart, &QAction::triggered, this, &TDesktop::mnuResartClick);
  connect(mnuExit, &QAction::triggered, this, &TDesktop::mnuExitClick);

  TrayIcon1.SetIcon(ProgramIcon());
  TrayIcon1.SetToolTip(QStringLiteral("Tumbler"));
  TrayIcon1.PopupMenu = &pmnuMenu;
  TrayIcon1.OnDblClick = [this](TTrayIcon &) { mnuSetupClick(); };
}

TDesktop::~TDesktop() = default;

void TDesktop::Start(bool trayAvailable) {
  if (trayAvailable) {
    TrayIcon1.SetActive(true);
    // A first start: the user fills in and confirms the settings.
    if (!settings_.KeyExists(kTumblerKey)) mnuSetupClick();
    return;
  }
  // Nothing would be left to click: keep the menu's commands on screen.
  frmFallback = std::make_unique<TfrmFallback>(mnuSetup, mnuResart, mnuExit);
  frmFallback->show();
  mnuSetupClick();
}

void TDesktop::mnuSetupClick() {
  frmConfig.show();
  frmConfig.raise();
  frmConfig.activateWindow();
}

void TDesktop::mnuResartClick() {
  if (actions_.Restart) actions_.Restart();
}

void TDesktop::mnuExitClick() {
  if (actions_.Exit) actions_.Exit();
}

int RunDesktop(QApplication &app, TfrmMain &session) {
  QCoreApplication::setApplicationName(kAppTitle);
  QApplication::setWindowIcon(ProgramIcon());
  // The program lives in the tray: hiding its last window must not end it.
  app.setQuitOnLastWindowClosed(false);
  session.OnClosed = [closed = std::move(session.OnClosed)] {
    if (closed) closed();
    // Not quit(): that asks every window to close first, and the fallback
    // window refuses.
    QCoreApplication::exit(0);
  };
  TDesktop desktop(session.Settings(), SessionActions(session));
  desktop.Start();
  return app.exec();
}

}  // namespace tumbler
