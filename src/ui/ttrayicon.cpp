#include "ui/ttrayicon.h"

#include <QCursor>
#include <QMenu>
#include <algorithm>

namespace tumbler {

TTrayIcon::TTrayIcon(QObject *parent) : QObject(parent) {
  connect(&tray_, &QSystemTrayIcon::activated, this, &TTrayIcon::Activated);
}

void TTrayIcon::SetActive(bool active) {
  if (active == active_) return;
  active_ = active;
  tray_.setVisible(active);
}

void TTrayIcon::SetIcon(const QIcon &icon) {
  if (icon.cacheKey() == icon_.cacheKey()) return;
  icon_ = icon;
  Update();
}

void TTrayIcon::SetToolTip(const QString &text) {
  qsizetype keep = std::min<qsizetype>(text.size(), kMaxToolTip);
  // Never leave half of a surrogate pair at the end.
  if (keep > 0 && keep < text.size() && text[keep - 1].isHighSurrogate()) --keep;
  toolTip_ = text.left(keep);
  Update();
}

void TTrayIcon::Update() {
  tray_.setIcon(icon_);
  tray_.setToolTip(toolTip_);
}

void TTrayIcon::Activated(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      if (OnClick) OnClick(*this);
      break;
    case QSystemTrayIcon::DoubleClick:
      if (OnDblClick) OnDblClick(*this);
      break;
    case QSystemTrayIcon::Context:
      RightClick(QCursor::pos());
      break;
    default:
      break;
  }
}

void TTrayIcon::RightClick(QPoint pos) {
  if (PopupMenu != nullptr) PopupMenu->popup(pos);
  if (OnRightClick) OnRightClick(*this, Qt::RightButton, Qt::NoModifier, pos.x(), pos.y());
}

}  // namespace tumbler
