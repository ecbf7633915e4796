#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace tumbler {

// The about box: a picture, a short note and OK.
class TfrmAbout : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 318, kHeight = 393;

  explicit TfrmAbout(QWidget *parent = nullptr);

  QLabel *Image1;
  QLabel *Label1;
  QPushButton *OKButton;
};

}  // namespace tumbler
