#pragma once

#include <QWidget>

class QAction;
class QToolButton;

namespace tumbler {

// Stands in for the tray icon on a desktop without a notification area: a
// small window with the tray menu's commands as buttons. Closing it only
// minimises it, so the commands stay within reach.
class TfrmFallback : public QWidget {
  Q_OBJECT

 public:
  TfrmFallback(QAction *setup, QAction *restart, QAction *exit, QWidget *parent = nullptr);

  QToolButton *btnSetup, *btnResart, *btnExit;

 protected:
  void closeEvent(QCloseEvent *event) override;
};

}  // namespace tumbler
