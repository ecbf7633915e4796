#include "ui/uiservices.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

#include "platform/appservices.h"

namespace tumbler {

TUiServices TUiServices::Interactive() {
  TUiServices s;
  s.Inform = [](QWidget *parent, const QString &text) {
    QMessageBox::information(parent, kAppTitle, text);
  };
  s.ReportError = [](QWidget *parent, const QString &text) {
    // The program's top-level handler logs it; the desktop user also sees it.
    TAppServices::HandleException(text.toStdString());
    QMessageBox::critical(parent, kAppTitle, text);
  };
  s.ExecModal = [](QDialog &dialog) { dialog.exec(); };
  s.ChooseFolder = [](QWidget *parent, const QString &start) {
    return QFileDialog::getExistingDirectory(parent, QString(), start);
  };
  return s;
}

}  // namespace tumbler
