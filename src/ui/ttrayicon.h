#pragma once

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QSystemTrayIcon>
#include <functional>

class QMenu;

namespace tumbler {

// One icon with a tool tip in the desktop's notification area, turning mouse
// actions on it into events: click, double click, and a right click that
// pops up a menu at the cursor.
class TTrayIcon : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMaxToolTip = 62;

  explicit TTrayIcon(QObject *parent = nullptr);

  bool Active() const { return active_; }
  // Shows or removes the icon; setting the current value does nothing.
  void SetActive(bool active);
  const QIcon &Icon() const { return icon_; }
  // Copies the picture unless it is the one already held.
  void SetIcon(const QIcon &icon);
  const QString &ToolTip() const { return toolTip_; }
  // Keeps the first 62 characters.
  void SetToolTip(const QString &text);

  std::function<void(TTrayIcon &sender)> OnClick;
  std::function<void(TTrayIcon &sender)> OnDblClick;
  std::function<void(TTrayIcon &sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                     int y)>
      OnRightClick;
  // Shown on a right click; not owned.
  QMenu *PopupMenu = nullptr;

  // What the platform reports for the icon; tests raise it directly.
  void Activated(QSystemTrayIcon::ActivationReason reason);
  // The menu first, at pos (screen coordinates), then OnRightClick.
  void RightClick(QPoint pos);

  const QSystemTrayIcon &PlatformIcon() const { return tray_; }

 private:
  void Update();

  QSystemTrayIcon tray_;
  bool active_ = false;
  QIcon icon_;
  QString toolTip_;
};

}  // namespace tumbler
