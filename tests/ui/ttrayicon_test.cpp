/*
 * Tests TTrayIcon, which wraps a QSystemTrayIcon reached through PlatformIcon. The tests cover
 * tool-tip truncation, showing and hiding through SetActive, and how the icon is kept. They also
 * check how each activation reason maps to the OnClick, OnDblClick and OnRightClick callbacks, and
 * that a right click opens PopupMenu before its callback runs. Each test builds its own tray,
 * without the UI fixture.
 */
#include "ui/ttrayicon.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <string>
#include <vector>

#include "ui/artwork.h"

namespace tumbler::testing {
namespace {

// Tool tips are cut to 62 UTF-16 units: 62 units stay whole and 70 are cut to 62.
TEST(TTrayIcon, tool_tip_keeps_its_first_62_characters) {
  struct Case {
    QString text;
    QString kept;
  };
  const QString seventy = QString(70, QLatin1Char('x'));
  // An emoji is two UTF-16 units: one straddling the cut is dropped whole.
  const QString straddling =
      QString(61, QLatin1Char('y')) + QString::fromUtf8("\xF0\x9F\x8E\xB2") + "z";
  // In the straddling case, 61 y's are followed by a two-unit character at units 61 and 62, so a
  // cut at 62 would split it; it is dropped, leaving 61 units, and the z after it is lost with it.
  const Case cases[] = {
      {"Tumbler", "Tumbler"},
      {"", ""},
      {QString(62, QLatin1Char('x')), QString(62, QLatin1Char('x'))},
      {seventy, seventy.left(62)},
      {straddling, straddling.left(61)},
  };
  TTrayIcon tray;
  for (const Case &c : cases) {
    tray.SetToolTip(c.text);
    EXPECT_EQ(tray.ToolTip(), c.kept) << c.text.toStdString();
    // The platform icon must carry the same shortened text as the wrapper.
    EXPECT_EQ(tray.PlatformIcon().toolTip(), c.kept);
  }
}

TEST(TTrayIcon, active_shows_and_removes_the_icon) {
  TTrayIcon tray;
  tray.SetIcon(ProgramIcon());
  EXPECT_FALSE(tray.Active());
  tray.SetActive(true);
  // Turning the icon on twice must leave it on.
  tray.SetActive(true);
  EXPECT_TRUE(tray.Active());
  EXPECT_TRUE(tray.PlatformIcon().isVisible());
  tray.SetActive(false);
  EXPECT_FALSE(tray.PlatformIcon().isVisible());
}

TEST(TTrayIcon, icon_is_copied_and_the_same_picture_is_kept) {
  TTrayIcon tray;
  const QIcon icon = ProgramIcon();
  tray.SetIcon(icon);
  // The same cache key shows the stored icon is the picture that was passed in, and setting the
  // tray's own icon again keeps that picture.
  EXPECT_EQ(tray.Icon().cacheKey(), icon.cacheKey());
  tray.SetIcon(tray.Icon());
  EXPECT_EQ(tray.Icon().cacheKey(), icon.cacheKey());
  EXPECT_FALSE(tray.PlatformIcon().icon().isNull());
}

TEST(TTrayIcon, each_mouse_action_raises_its_own_event) {
  struct Case {
    QSystemTrayIcon::ActivationReason reason;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {QSystemTrayIcon::Trigger, {"click"}},
      {QSystemTrayIcon::DoubleClick, {"dblclick"}},
      {QSystemTrayIcon::Context, {"rightclick"}},
      {QSystemTrayIcon::MiddleClick, {}},
      {QSystemTrayIcon::Unknown, {}},
  };
  // Each case gets a fresh tray and event list, so events from one reason cannot carry into the
  // next; middle clicks and unknown reasons raise nothing.
  for (const Case &c : cases) {
    TTrayIcon tray;
    std::vector<std::string> events;
    tray.OnClick = [&](TTrayIcon &sender) {
      // Each callback receives the tray that raised it.
      EXPECT_EQ(&sender, &tray);
      events.push_back("click");
    };
    tray.OnDblClick = [&](TTrayIcon &) { events.push_back("dblclick"); };
    tray.OnRightClick = [&](TTrayIcon &, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
      events.push_back("rightclick");
    };
    tray.Activated(c.reason);
    EXPECT_EQ(events, c.events) << c.reason;
  }
}

TEST(TTrayIcon, right_click_pops_the_menu_first_then_raises_the_event) {
  TTrayIcon tray;
  QMenu menu;
  menu.addAction("Setup");
  tray.PopupMenu = &menu;
  bool menuShown = false;
  std::vector<int> args;
  tray.OnRightClick = [&](TTrayIcon &, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                          int y) {
    // Reading the menu's visibility inside the callback proves the menu was opened before the
    // event was raised.
    menuShown = menu.isVisible();
    args = {static_cast<int>(button), static_cast<int>(shift), x, y};
  };
  tray.RightClick(QPoint(30, 40));
  EXPECT_TRUE(menuShown);
  // The event receives the right button, no modifiers and the click point's coordinates.
  EXPECT_EQ(args, (std::vector<int>{Qt::RightButton, Qt::NoModifier, 30, 40}));
  // Closes the menu that RightClick opened.
  menu.hide();
}

TEST(TTrayIcon, right_click_without_menu_or_event_does_nothing) {
  TTrayIcon tray;
  // With neither a menu nor a handler, a right click must do nothing, and with only a menu the
  // menu still opens.
  tray.RightClick(QPoint(1, 2));
  QMenu menu;
  tray.PopupMenu = &menu;
  tray.RightClick(QPoint(1, 2));
  EXPECT_TRUE(menu.isVisible());
  menu.hide();
}

}  // namespace
}  // namespace tumbler::testing
