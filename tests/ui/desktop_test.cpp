/*
 * Checks the tray front end: the menu's entries, what Start shows with and without a notification
 * area, the fallback window that stands in for the tray, the dialog's links to the about box and
 * key editor, and the path from the menu into a real TfrmMain. Most tests build the desktop
 * through Desktop(), whose restart and exit actions only append to calls, so the order of those
 * actions can be compared. The last two use SessionActions and RunDesktop against a session on
 * manual timers.
 */
#include "ui/desktop.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include "session/tfrmmain.h"
#include "session/tumblersettings.h"
#include "uifixture.h"

namespace tumbler::testing {
namespace {

class TDesktopTest : public UiFixture {
 protected:
  // Built on the first call and reused after, so a test can write settings before the desktop
  // reads them; Start is left to each test.
  TDesktop &Desktop() {
    if (!desktop)
      desktop = std::make_unique<TDesktop>(store,
                                           TDesktopActions{[this] { calls.push_back("restart"); },
                                                           [this] { calls.push_back("exit"); }},
                                           services);
    return *desktop;
  }

  // "restart" and "exit", one entry per action run, in order.
  std::vector<std::string> calls;
  std::unique_ptr<TDesktop> desktop;
};

TEST_F(TDesktopTest, the_tray_menu_is_setup_resart_exit_with_separators) {
  QStringList entries;
  // Separators are listed as "-" so their positions count in the comparison.
  for (const QAction *action : Desktop().pmnuMenu.actions())
    entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
  EXPECT_EQ(entries, (QStringList{"Setup", "-", "Resart", "-", "Exit"}));
  EXPECT_EQ(Desktop().TrayIcon1.ToolTip(), "Tumbler");
  EXPECT_FALSE(Desktop().TrayIcon1.Icon().isNull());
  EXPECT_EQ(Desktop().TrayIcon1.PopupMenu, &Desktop().pmnuMenu);
}

TEST_F(TDesktopTest, first_start_shows_the_dialog) {
  // The store holds no Tumbler key yet, which makes this a first start; true says a notification
  // area exists.
  Desktop().Start(true);
  EXPECT_TRUE(Desktop().TrayIcon1.Active());
  EXPECT_TRUE(Desktop().frmConfig.isVisible());
  EXPECT_FALSE(Desktop().frmFallback);
  EXPECT_FALSE(store.KeyExists(kTumblerKey)) << "the key is made by OK, not at start";
}

TEST_F(TDesktopTest, a_configured_start_shows_only_the_tray_icon) {
  // Writing any value creates the key, so the start counts as configured.
  Key(kTumblerKey).WriteInteger("Delay", 2000);
  Desktop().Start(true);
  EXPECT_TRUE(Desktop().TrayIcon1.Active());
  for (const QWidget *w :
       {static_cast<QWidget *>(&Desktop().frmConfig), static_cast<QWidget *>(&Desktop().frmAbout),
        static_cast<QWidget *>(&Desktop().frmKeyEditor)})
    EXPECT_FALSE(w->isVisible()) << w->windowTitle().toStdString();
}

TEST_F(TDesktopTest, without_a_notification_area_the_commands_stay_on_screen) {
  Key(kTumblerKey).WriteInteger("Delay", 2000);
  Desktop().Start(false);
  EXPECT_FALSE(Desktop().TrayIcon1.Active());
  ASSERT_TRUE(Desktop().frmFallback);
  EXPECT_TRUE(Desktop().frmFallback->isVisible());
  EXPECT_TRUE(Desktop().frmConfig.isVisible());
  // Dismissed here so that its later visibility can only come from btnSetup.
  Desktop().frmConfig.BitBtn2Click();

  Desktop().frmFallback->btnResart->click();
  Desktop().frmFallback->btnExit->click();
  EXPECT_EQ(calls, (std::vector<std::string>{"restart", "exit"}));
  Desktop().frmFallback->btnSetup->click();
  EXPECT_TRUE(Desktop().frmConfig.isVisible());

  Desktop().frmFallback->close();
  EXPECT_TRUE(Desktop().frmFallback->isVisible()) << "closing only minimises it";
}

TEST_F(TDesktopTest, setup_and_double_click_show_the_dialog_resart_and_exit_reach_the_session) {
  Key(kTumblerKey).WriteInteger("Delay", 2000);
  Desktop().Start(true);
  Desktop().mnuSetup->trigger();
  EXPECT_TRUE(Desktop().frmConfig.isVisible());
  EXPECT_FALSE(Desktop().frmConfig.isModal());
  Desktop().frmConfig.BitBtn2Click();
  Desktop().TrayIcon1.Activated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(Desktop().frmConfig.isVisible());
  Desktop().mnuResart->trigger();
  Desktop().mnuExit->trigger();
  EXPECT_EQ(calls, (std::vector<std::string>{"restart", "exit"}));
}

TEST_F(TDesktopTest, the_dialog_reaches_the_about_box_and_the_key_editor) {
  Desktop().frmConfig.BitBtn3Click();
  Desktop().frmConfig.BitBtn4Click();
  // modal lists the dialogs the fixture saw run modally, in order: BitBtn3 leads to the about box,
  // BitBtn4 to the key editor.
  EXPECT_EQ(modal, (std::vector<QDialog *>{&Desktop().frmAbout, &Desktop().frmKeyEditor}));
  EXPECT_EQ(Desktop().frmAbout.windowTitle(), "About");
  EXPECT_EQ(Desktop().frmAbout.size(), QSize(TfrmAbout::kWidth, TfrmAbout::kHeight));
}

TEST_F(TDesktopTest, the_menu_drives_a_real_session) {
  TSessionOptions options;
  options.settingsRoot = store.Root();
  options.logDir = store.Root() / "logs";
  options.manualTimers = true;
  TfrmMain session(std::move(options));
  bool closed = false;
  session.OnClosed = [&] { closed = true; };
  // SessionActions ties the menu's restart and exit to this session instead of recording them.
  TDesktop desktop(store, SessionActions(session), services);

  desktop.mnuResart->trigger();
  EXPECT_EQ(session.MainTimer.Interval(), 1000) << "a restart connects again one second later";
  EXPECT_FALSE(closed);
  desktop.mnuExit->trigger();
  EXPECT_TRUE(closed);
  // Exiting stops the main timer and leaves the QUIT line as the last queued line.
  EXPECT_FALSE(session.MainTimer.Enabled());
  ASSERT_FALSE(session.Queue.empty());
  EXPECT_EQ(session.Queue.back(), "QUIT :Kiv's Tumbler V. 2.7");
}

TEST_F(TDesktopTest, run_desktop_returns_once_the_session_has_exited) {
  TSessionOptions options;
  options.settingsRoot = store.Root();
  options.logDir = store.Root() / "logs";
  options.manualTimers = true;
  TfrmMain session(std::move(options));
  bool earlierHandlerRan = false;
  session.OnClosed = [&] { earlierHandlerRan = true; };
  bool dialogShown = false;
  // A zero-delay shot fires only once RunDesktop's event loop runs, so it sees the windows as
  // start left them, and then ends the session from inside the loop.
  QTimer::singleShot(0, [&] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->windowTitle() == "Tumbler Config" && w->isVisible()) dialogShown = true;
    session.mnuExitClick();
  });
  // RunDesktop returns only after the session exits; the handler set before it must still have
  // run.
  EXPECT_EQ(RunDesktop(*qApp, session), 0);
  EXPECT_TRUE(earlierHandlerRan);
  EXPECT_TRUE(dialogShown) << "a first start shows the dialog";
}

}  // namespace
}  // namespace tumbler::testing
