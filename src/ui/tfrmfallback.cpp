#include "ui/tfrmfallback.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QToolButton>

#include "ui/artwork.h"
#include "ui/uiservices.h"

namespace tumbler {

namespace {

QToolButton *CommandButton(QAction *action, QWidget *parent) {
  auto *button = new QToolButton(parent);
  button->setDefaultAction(action);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  button->setMinimumWidth(80);
  return button;
}

}  // namespace

TfrmFallback::TfrmFallback(QAction *setup, QAction *restart, QAction *exit, QWidget *parent)
    : QWidget(parent, Qt::Window) {
  setWindowTitle(kAppTitle);
  setWindowIcon(ProgramIcon());
  btnSetup = CommandButton(setup, this);
  btnResart = CommandButton(restart, this);
  btnExit = CommandButton(exit, this);
  auto *layout = new QHBoxLayout(this);
  layout->addWidget(btnSetup);
  layout->addWidget(btnResart);
  layout->addWidget(btnExit);
  setFixedSize(sizeHint());
}

void TfrmFallback::closeEvent(QCloseEvent *event) {
  event->ignore();
  showMinimized();
}

}  // namespace tumbler
