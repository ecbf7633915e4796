#pragma once

#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <initializer_list>

class QDialog;

namespace tumbler {

inline const QString kAppTitle = QStringLiteral("Kiv's Tumbler");

// Everything a window does that waits on the user. Tests replace each part so
// that no modal loop ever blocks them.
struct TUiServices {
  // An information box with an OK button; returns once it is closed.
  std::function<void(QWidget *parent, const QString &text)> Inform;
  // The message of a failure that abandoned a handler.
  std::function<void(QWidget *parent, const QString &text)> ReportError;
  // Runs a window modally; returns once it is closed.
  std::function<void(QDialog &dialog)> ExecModal;
  // The platform's folder chooser; an empty text when cancelled.
  std::function<QString(QWidget *parent, const QString &start)> ChooseFolder;

  // Message boxes, exec() and the platform's folder dialog.
  static TUiServices Interactive();
};

// Runs one handler. Qt cannot carry an exception through its event loop, so a
// failure ends the handler here and is reported instead of reaching the top.
template <class Handler>
void Guarded(QWidget *parent, const TUiServices &services, Handler &&handler) {
  try {
    handler();
  } catch (const std::exception &e) {
    services.ReportError(parent, QString::fromStdString(e.what()));
  }
}

// Tab order along the list (Qt 6.4 has no list form of setTabOrder).
inline void SetTabOrder(std::initializer_list<QWidget *> widgets) {
  QWidget *previous = nullptr;
  for (QWidget *widget : widgets) {
    if (previous != nullptr) QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
}

}  // namespace tumbler
