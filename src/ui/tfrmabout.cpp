/*
 * Builds a fixed-size about dialog in its constructor. It stacks the board picture with the die
 * and the program's name, a word-wrapped note, and an OK button that accepts the dialog.
 */
#include "ui/tfrmabout.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/artwork.h"

namespace tumbler {

TfrmAbout::TfrmAbout(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setWindowTitle(QStringLiteral("About"));
  setWindowIcon(ProgramIcon());

  Image1 = new QLabel(this);
  // The picture is 24 px narrower than the box, which matches the 12 px layout margin on each
  // side.
  Image1->setPixmap(AboutPicture(QSize(kWidth - 24, 250)));
  Image1->setAlignment(Qt::AlignCenter);
  Image1->setFrameShape(QFrame::StyledPanel);
  Image1->setFrameShadow(QFrame::Sunken);

  Label1 = new QLabel(
      QStringLiteral(
          "This box will have more to say once Tumbler has a web page of its own. Until then, "
          "questions, ideas and bug reports go to Kiv, who can be found in the bot's home "
          "channel, #mechbay_4."),
      this);
  Label1->setWordWrap(true);
  Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addWidget(Image1);
  // Stretch 1 gives the note all the spare height; the picture and the button keep their own.
  layout->addWidget(Label1, 1);
  layout->addWidget(OKButton, 0, Qt::AlignHCenter);
  setFixedSize(kWidth, kHeight);
}

}  // namespace tumbler
