#include "ui/tfrmkeyeditor.h"

#include <stdexcept>

#include "irc/savedtext.h"

#include <qdrawutil.h>

#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStringList>

#include "ui/artwork.h"

namespace tumbler {

namespace {

QString ToQ(const std::string &text) { return QString::fromStdString(text); }
std::string FromQ(const QString &text) { return text.toStdString(); }

// The three framed areas: greeting and channel, key list, key and value.
constexpr QRect kBevels[] = {{4, 4, 470, 98}, {4, 106, 145, 211}, {148, 106, 326, 211}, {4, 320, 470, 25}};

QLabel *MakeLabel(QWidget *parent, const QString &text, QPoint at, int pixelSize, bool bold) {
  auto *label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  // Narrow enough that "Stored Key" ends before the key name field.
  font.setStretch(QFont::SemiCondensed);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::white);
  label->setPalette(palette);
  label->move(at);
  label->adjustSize();
  return label;
}

// Leaving a field means moving the focus to another control of this window;
// the window losing activation, or a context menu opening, is not leaving.
bool LeavesField(const QEvent *event) {
  if (event->type() != QEvent::FocusOut) return false;
  const Qt::FocusReason reason = static_cast<const QFocusEvent *>(event)->reason();
  return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

}  // namespace

TfrmKeyEditor::TfrmKeyEditor(const TSettingsStore &settings, TUiServices services, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      settings_(settings),
      store_(settings_),
      services_(std::move(services)),
      background_(BoardPicture(QSize(kWidth, kHeight))) {
  setWindowTitle(QStringLiteral("Mektra Bot"));
  setWindowIcon(ProgramIcon());
  setFixedSize(kWidth, kHeight);

  Label1 = MakeLabel(this, QStringLiteral("Greeting"), {8, 8}, 24, false);
  Label2 = MakeLabel(this, QStringLiteral("Stored Key"), {152, 112}, 24, false);
  Label3 = MakeLabel(this, QStringLiteral("Value"), {152, 144}, 13, false);
  Label4 = MakeLabel(this, QStringLiteral("Default Channel"), {152, 18}, 10, false);
  Label5 = MakeLabel(this, QStringLiteral("Channel Key"), {152, 328}, 10, false);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setGeometry(8, 40, 465, 57);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  SetMemoLines(*Memo1, {"Here is where you type the greeting you want!",
                        "And it can contain multiple lines!"});
  ListBox1 = new QListWidget(this);
  ListBox1->setGeometry(8, 112, 137, 201);
  ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
  Memo2 = new QPlainTextEdit(this);
  Memo2->setGeometry(152, 160, 321, 121);
  SetMemoLines(*Memo2, {"Here is the Value of the key", "Please fill it in"});
  Edit1 = new QLineEdit(QStringLiteral("Help"), this);
  Edit1->setGeometry(280, 120, 193, 21);
  BitBtn1 = new QPushButton(GlyphIcon(TGlyph::Add), QStringLiteral("Add"), this);
  BitBtn1->setGeometry(160, 288, 97, 25);
  BitBtn2 = new QPushButton(GlyphIcon(TGlyph::Delete), QStringLiteral("Delete"), this);
  BitBtn2->setGeometry(264, 288, 97, 25);
  BitBtn3 = new QPushButton(GlyphIcon(TGlyph::Refresh), QStringLiteral("Refresh"), this);
  BitBtn3->setGeometry(368, 288, 97, 25);
  Button2 = new QPushButton(QStringLiteral("Close"), this);
  Button2->setGeometry(368, 8, 97, 25);
  Edit2 = new QLineEdit(ToQ(std::string(kDefaultChannel)), this);
  Edit2->setGeometry(240, 12, 105, 21);
  Edit3 = new QLineEdit(this);
  Edit3->setGeometry(240, 322, 105, 21);
  // A channel key is a shared password: not for whoever looks at the screen.
  Edit3->setEchoMode(QLineEdit::PasswordEchoOnEdit);
  // Enter in a field must not press a button behind the user's back.
  for (QPushButton *button : {BitBtn1, BitBtn2, BitBtn3, Button2}) button->setAutoDefault(false);

  SetTabOrder({Memo1, ListBox1, Memo2, Edit1, BitBtn1, BitBtn2, BitBtn3, Button2, Edit2, Edit3});

  Memo1->installEventFilter(this);
  Edit2->installEventFilter(this);
  Edit3->installEventFilter(this);
  connect(ListBox1, &QListWidget::itemSelectionChanged, this, &TfrmKeyEditor::ListBox1Click);
  connect(ListBox1, &QListWidget::itemClicked, this, &TfrmKeyEditor::ListBox1Click);
  connect(Edit1, &QLineEdit::textChanged, this, &TfrmKeyEditor::Edit1Change);
  connect(BitBtn1, &QPushButton::clicked, this, &TfrmKeyEditor::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TfrmKeyEditor::BitBtn2Click);
  connect(BitBtn3, &QPushButton::clicked, this, &TfrmKeyEditor::BitBtn3Click);
  connect(Button2, &QPushButton::clicked, this, &TfrmKeyEditor::Button2Click);
}

std::vector<std::string> TfrmKeyEditor::MemoLines(const QPlainTextEdit &memo) {
  QStringList parts = memo.toPlainText().split(QLatin1Char('\n'));
  if (parts.back().isEmpty()) parts.removeLast();
  std::vector<std::string> lines;
  lines.reserve(parts.size());
  for (const QString &part : parts) lines.push_back(FromQ(part));
  return lines;
}

void TfrmKeyEditor::SetMemoLines(QPlainTextEdit &memo, const std::vector<std::string> &lines) {
  QStringList parts;
  for (const std::string &line : lines) parts << ToQ(line);
  QString text = parts.join(QLatin1Char('\n'));
  // A final empty line needs its own line break to read back as a line.
  if (!lines.empty() && lines.back().empty()) text += QLatin1Char('\n');
  memo.setPlainText(text);
}

void TfrmKeyEditor::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TfrmKeyEditor::FormShow() {
  Guarded(this, services_, [&] { RefreshEditor(); });
  Memo1->setFocus(Qt::OtherFocusReason);
}

void TfrmKeyEditor::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.drawPixmap(rect(), background_);
  for (const QRect &bevel : kBevels) qDrawShadeRect(&p, bevel, palette(), true, 1);
}

bool TfrmKeyEditor::eventFilter(QObject *watched, QEvent *event) {
  if (LeavesField(event)) {
    if (watched == Memo1) Button1Click();
    if (watched == Edit2 || watched == Edit3) Edit2Exit();
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmKeyEditor::RefreshEditor() {
  ListBox1->clear();
  for (const std::string &name : store_.ListKeys()) ListBox1->addItem(ToQ(name));
  // Without the bot key the greeting and channel keep what they show.
  if (const std::optional<std::vector<std::string>> greeting = store_.ReadGreeting())
    SetMemoLines(*Memo1, *greeting);
  if (const std::optional<std::string> channel = store_.StoredChannel()) {
    Edit2->setText(ToQ(*channel));
    Edit3->setText(ToQ(store_.ReadChannelKey()));
  }
}

namespace {

// A CR or NUL inside a line (a pasted text with old line ends) would reach
// the server as a line break of its own: refused, nothing saved.
const std::vector<std::string> &Checked(const std::vector<std::string> &lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (const std::string why = UnsafeText(lines[i]); !why.empty())
      throw std::runtime_error("Line " + std::to_string(i + 1) + " holds " + why + "; nothing was saved.");
  }
  return lines;
}

}  // namespace

void TfrmKeyEditor::Button1Click() {
  Guarded(this, services_, [&] { store_.WriteGreeting(Checked(MemoLines(*Memo1))); });
}

void TfrmKeyEditor::Edit2Exit() {
  Guarded(this, services_, [&] {
    const std::string channel = FromQ(Edit2->text());
    if (const std::string why = UnsafeText(channel); !why.empty())
      throw std::runtime_error("The channel cannot hold " + why + "; it was not saved.");
    const std::string key = FromQ(Edit3->text());
    if (const std::string why = UnsafeText(key); !why.empty())
      throw std::runtime_error("The channel key cannot hold " + why + "; it was not saved.");
    // A key is one word on the JOIN line.
    if (key.find_first_of(" ,") != std::string::npos)
      throw std::runtime_error("The channel key cannot hold a space or a comma; it was not saved.");
    store_.WriteChannel(channel, key);
  });
}

void TfrmKeyEditor::ListBox1Click() {
  const QList<QListWidgetItem *> selected = ListBox1->selectedItems();
  if (selected.isEmpty()) return;
  Edit1->setText(selected.front()->text());
  // The stored lines are not loaded: the user types the new value.
  Memo2->clear();
}

void TfrmKeyEditor::Edit1Change() {
  const QList<QListWidgetItem *> selected = ListBox1->selectedItems();
  if (!selected.isEmpty() && selected.front()->text() != Edit1->text()) ListBox1->clearSelection();
}

void TfrmKeyEditor::BitBtn1Click() {
  Guarded(this, services_, [&] {
    try {
      store_.AddKey(FromQ(Edit1->text()), Checked(MemoLines(*Memo2)));
      services_.Inform(this, kKeyAdded);
    } catch (const EKeyNameClash &e) {
      services_.Inform(this, ToQ(e.what()));
    }
  });
  Guarded(this, services_, [&] { RefreshEditor(); });
}

void TfrmKeyEditor::BitBtn2Click() {
  Guarded(this, services_, [&] {
    if (store_.DeleteKey(FromQ(Edit1->text()))) services_.Inform(this, kKeyDeleted);
  });
  Edit1->clear();
  Memo2->clear();
  Guarded(this, services_, [&] { RefreshEditor(); });
}

void TfrmKeyEditor::BitBtn3Click() {
  Guarded(this, services_, [&] { RefreshEditor(); });
}

void TfrmKeyEditor::Button2Click() { done(QDialog::Accepted); }

}  // namespace tumbler
