/*
 * Tests the key editor window: its fixed layout and tab order, and the conversion between memo
 * text and lines. They cover loading keys, greeting and channel on show, and saving greeting and
 * channel when a field loses focus. Further tests cover Add, Delete and Refresh of stored keys,
 * how a list selection and the name field follow each other, and that only Close hides the window.
 * keys is a TKeyStore over the same store the editor uses, so tests can seed the data the editor
 * reads and check what it writes.
 */
#include "ui/tfrmkeyeditor.h"

#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "game/keystore.h"
#include "uifixture.h"

namespace tumbler::testing {
namespace {

using Lines = std::vector<std::string>;

QStringList Entries(const QListWidget &list) {
  QStringList out;
  for (int i = 0; i < list.count(); ++i) out << list.item(i)->text();
  return out;
}

// The next widget the Tab key reaches; scroll bars and viewports take no focus.
const QWidget *NextTabStop(const QWidget *from) {
  // If no other widget in the chain takes Tab focus, the loop stops when it comes back to from and
  // returns it.
  const QWidget *w = from->nextInFocusChain();
  while (w != from && !(w->focusPolicy() & Qt::TabFocus)) w = w->nextInFocusChain();
  return w;
}

class TfrmKeyEditorTest : public UiFixture {
 protected:
  TfrmKeyEditor &Editor() {
    // Builds the editor on its first call and returns that same window on every later call.
    if (!editor) editor = std::make_unique<TfrmKeyEditor>(store, services);
    return *editor;
  }
  // Clicks the centre of the row's rectangle in the viewport, so the selection goes through the
  // list's own mouse handling.
  void ClickEntry(int row) {
    QListWidget &list = *Editor().ListBox1;
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualItemRect(list.item(row)).center());
  }
  // Sends a focus-out event with the chosen reason straight to the field, without moving focus, so
  // a test can pick any reason.
  static void Leave(QWidget *field, Qt::FocusReason reason) {
    QFocusEvent event(QEvent::FocusOut, reason);
    QCoreApplication::sendEvent(field, &event);
  }

  TKeyStore keys{store};
  std::unique_ptr<TfrmKeyEditor> editor;
};

TEST_F(TfrmKeyEditorTest, controls_start_where_and_as_the_window_defines_them) {
  TfrmKeyEditor &e = Editor();
  EXPECT_EQ(e.windowTitle(), "Mektra Bot");
  EXPECT_EQ(e.size(), QSize(478, 347));
  // The window offers no close button in its title bar.
  EXPECT_FALSE(e.windowFlags() & Qt::WindowCloseButtonHint);
  struct Place {
    QWidget *widget;
    QRect rect;
  };
  const Place places[] = {
      {e.Memo1, {8, 40, 465, 57}},     {e.ListBox1, {8, 112, 137, 201}},
      {e.Memo2, {152, 160, 321, 121}}, {e.Edit1, {280, 120, 193, 21}},
      {e.BitBtn1, {160, 288, 97, 25}}, {e.BitBtn2, {264, 288, 97, 25}},
      {e.BitBtn3, {368, 288, 97, 25}}, {e.Button2, {368, 8, 97, 25}},
      {e.Edit2, {240, 12, 105, 21}},   {e.Edit3, {240, 322, 105, 21}},
  };
  for (const Place &p : places)
    EXPECT_EQ(p.widget->geometry(), p.rect) << p.widget->metaObject()->className();
  EXPECT_EQ(TfrmKeyEditor::MemoLines(*e.Memo1),
            (Lines{"Here is where you type the greeting you want!",
                   "And it can contain multiple lines!"}));
  EXPECT_EQ(TfrmKeyEditor::MemoLines(*e.Memo2),
            (Lines{"Here is the Value of the key", "Please fill it in"}));
  EXPECT_EQ(e.Edit1->text(), "Help");
  EXPECT_EQ(e.Edit2->text(), "#mechbay_4");
  EXPECT_EQ(e.BitBtn1->text(), "Add");
  EXPECT_EQ(e.BitBtn2->text(), "Delete");
  EXPECT_EQ(e.BitBtn3->text(), "Refresh");
  EXPECT_EQ(e.Button2->text(), "Close");
  for (QPushButton *b : {e.BitBtn1, e.BitBtn2, e.BitBtn3}) EXPECT_FALSE(b->icon().isNull());
  EXPECT_EQ(e.Label1->text(), "Greeting");
  EXPECT_EQ(e.Label2->text(), "Stored Key");
  EXPECT_EQ(e.Label3->text(), "Value");
  EXPECT_EQ(e.Label4->text(), "Default Channel");
  EXPECT_EQ(e.Label1->pos(), QPoint(8, 8));
  // The greeting caption uses a 24-pixel font and the value caption a 13-pixel one.
  EXPECT_EQ(e.Label1->font().pixelSize(), 24);
  EXPECT_EQ(e.Label3->font().pixelSize(), 13);
  EXPECT_EQ(e.Label2->palette().color(QPalette::WindowText), QColor(Qt::white));
  // Tab order: Memo1, ListBox1, Memo2, Edit1, Add, Delete, Refresh, Close, Edit2, Edit3.
  const QWidget *order[] = {e.Memo1,   e.ListBox1, e.Memo2,   e.Edit1, e.BitBtn1,
                            e.BitBtn2, e.BitBtn3,  e.Button2, e.Edit2, e.Edit3};
  // Each widget's next tab stop must be the one after it in the list.
  for (std::size_t i = 0; i + 1 < std::size(order); ++i)
    EXPECT_EQ(NextTabStop(order[i]), order[i + 1]) << i;
}

TEST_F(TfrmKeyEditorTest, memo_lines_follow_the_line_breaks) {
  struct Case {
    QString text;
    Lines lines;
  };
  // One trailing line break adds no empty last line: "a\n" gives one line, "a\n\n" gives a and an
  // empty line, "\n" gives one empty line and empty text gives none. Writing those lines back must
  // read the same lines again.
  const Case cases[] = {
      {"", {}},     {"a", {"a"}}, {"a\n", {"a"}}, {"a\nb", {"a", "b"}}, {"a\n\n", {"a", ""}},
      {"\n", {""}},
  };
  QPlainTextEdit memo;
  for (const Case &c : cases) {
    memo.setPlainText(c.text);
    EXPECT_EQ(TfrmKeyEditor::MemoLines(memo), c.lines) << c.text.toStdString();
    TfrmKeyEditor::SetMemoLines(memo, c.lines);
    EXPECT_EQ(TfrmKeyEditor::MemoLines(memo), c.lines) << "round trip of " << c.text.toStdString();
  }
}

// Without a bot key, the greeting keeps its two built-in lines and the channel keeps its default.
// Showing creates neither the bot key nor the keys key.
TEST_F(TfrmKeyEditorTest, showing_without_a_bot_key_keeps_the_greeting_and_channel) {
  Editor().show();
  EXPECT_EQ(Editor().ListBox1->count(), 0);
  EXPECT_EQ(TfrmKeyEditor::MemoLines(*Editor().Memo1).size(), 2u);
  EXPECT_EQ(Editor().Edit2->text(), "#mechbay_4");
  EXPECT_FALSE(store.KeyExists(kMektraBotKey));
  EXPECT_FALSE(store.KeyExists(kMektraKeysKey));
}

TEST_F(TfrmKeyEditorTest, showing_loads_the_keys_greeting_and_channel) {
  keys.AddKey("Help", {"h"});
  keys.AddKey("Rules", {"r1", "r2"});
  keys.WriteGreeting({"Welcome", "", "Have fun"});
  keys.WriteChannel("#elsewhere", "k3y");
  Editor().show();
  EXPECT_EQ(Editor().Edit3->text(), "k3y");
  // The channel key is masked except while it is being edited.
  EXPECT_EQ(Editor().Edit3->echoMode(), QLineEdit::PasswordEchoOnEdit);
  EXPECT_EQ(Entries(*Editor().ListBox1), (QStringList{"Help", "Rules"}));
  EXPECT_EQ(TfrmKeyEditor::MemoLines(*Editor().Memo1), (Lines{"Welcome", "", "Have fun"}));
  EXPECT_EQ(Editor().Edit2->text(), "#elsewhere");
}

// A bot key holding only a channel empties the greeting memo and reports no error.
TEST_F(TfrmKeyEditorTest, a_bot_key_with_only_a_channel_shows_an_empty_greeting) {
  keys.WriteChannel("#only");
  Editor().show();
  EXPECT_TRUE(Editor().Memo1->toPlainText().isEmpty());
  EXPECT_EQ(Editor().Edit2->text(), "#only");
  EXPECT_TRUE(errors.empty());
}

TEST_F(TfrmKeyEditorTest, leaving_the_greeting_or_the_channel_saves_it) {
  struct Case {
    Qt::FocusReason reason;
    bool saves;
  };
  // Leaving a field by Tab or mouse saves the greeting, the channel and the channel key; window
  // activation and popup focus changes save nothing.
  const Case cases[] = {{Qt::TabFocusReason, true},
                        {Qt::MouseFocusReason, true},
                        {Qt::ActiveWindowFocusReason, false},
                        {Qt::PopupFocusReason, false}};
  int n = 0;
  for (const Case &c : cases) {
    // Each case uses its own store folder, so writes from one case cannot make a later case pass.
    const TSettingsStore own(store.Root() / std::to_string(n++));
    const TKeyStore ownKeys(own);
    TfrmKeyEditor e(own, services);
    TfrmKeyEditor::SetMemoLines(*e.Memo1, {"Hello", "there"});
    e.Edit2->setText("#game");
    e.Edit3->setText("s3cret");
    Leave(e.Memo1, c.reason);
    Leave(e.Edit2, c.reason);
    if (c.saves) {
      EXPECT_EQ(ownKeys.ReadGreeting(), (Lines{"Hello", "there"})) << c.reason;
      EXPECT_EQ(ownKeys.StoredChannel(), "#game") << c.reason;
      EXPECT_EQ(ownKeys.ReadChannelKey(), "s3cret") << c.reason;
    } else {
      EXPECT_FALSE(ownKeys.ReadGreeting()) << c.reason;
      EXPECT_FALSE(ownKeys.StoredChannel()) << c.reason;
    }
  }
}

// Saving a one-line greeting over three stored lines leaves only that one line.
TEST_F(TfrmKeyEditorTest, a_shorter_greeting_replaces_a_longer_one) {
  keys.WriteGreeting({"1", "2", "3"});
  TfrmKeyEditor::SetMemoLines(*Editor().Memo1, {"only"});
  Editor().Button1Click();
  EXPECT_EQ(keys.ReadGreeting(), Lines{"only"});
}

TEST_F(TfrmKeyEditorTest, add_stores_the_key_tells_the_user_and_refreshes) {
  struct Case {
    const char *name;
    Lines before, memo, after;
  };
  // A case with earlier lines first stores them, so Add must replace them: three stored lines
  // overwritten with x leave only x. An empty value and blank lines are stored as typed.
  const Case cases[] = {
      {"Help", {}, {"line one", "line two"}, {"line one", "line two"}},
      {"Help", {"a", "b", "c"}, {"x"}, {"x"}},
      {"Empty", {}, {}, {}},
      {"Blank lines", {}, {"", "b", ""}, {"", "b", ""}},
  };
  for (const Case &c : cases) {
    if (!c.before.empty()) keys.AddKey(c.name, c.before);
    informed.clear();
    Editor().Edit1->setText(c.name);
    TfrmKeyEditor::SetMemoLines(*Editor().Memo2, c.memo);
    Editor().BitBtn1->click();
    EXPECT_EQ(keys.ReadKey(c.name), c.after) << c.name;
    EXPECT_EQ(informed, Lines{"Key Added!"}) << c.name;
    EXPECT_TRUE(Entries(*Editor().ListBox1).contains(c.name)) << c.name;
  }
  // For the key added with no lines, the store holds -1 under Empty[]Lines.
  EXPECT_EQ(Key(kMektraKeysKey).ReadInteger("Empty[]Lines"), -1);
}

// With a stored key a holding eleven lines, adding a1 is refused. The user gets a message naming
// a1 instead of Key Added!, nothing is stored under a1, a keeps its lines and the list shows only
// a.
TEST_F(TfrmKeyEditorTest, add_of_a_name_whose_lines_clash_explains_instead) {
  keys.AddKey("a", Lines(11, "line"));
  Editor().Edit1->setText("a1");
  TfrmKeyEditor::SetMemoLines(*Editor().Memo2, {"x"});
  Editor().BitBtn1Click();
  ASSERT_EQ(informed.size(), 1u);
  EXPECT_NE(informed[0], "Key Added!");
  EXPECT_NE(informed[0].find("a1"), std::string::npos);
  EXPECT_FALSE(keys.ReadKey("a1"));
  EXPECT_EQ(keys.ReadKey("a"), Lines(11, "line"));
  EXPECT_EQ(Entries(*Editor().ListBox1), QStringList{"a"});
}

TEST_F(TfrmKeyEditorTest, delete_removes_the_key_clears_the_fields_and_refreshes) {
  struct Case {
    const char *typed;
    bool exists;
  };
  // Names match regardless of case, so rules deletes Rules, and an unknown name deletes nothing
  // and shows no message.
  const Case cases[] = {{"Rules", true}, {"rules", true}, {"Nothing", false}};
  for (const Case &c : cases) {
    // Rules is stored again before each case, because an earlier case may have deleted it.
    keys.AddKey("Rules", {"r"});
    Editor().show();
    informed.clear();
    Editor().Edit1->setText(c.typed);
    TfrmKeyEditor::SetMemoLines(*Editor().Memo2, {"value"});
    Editor().BitBtn2->click();
    EXPECT_EQ(informed, c.exists ? Lines{"Key Deleted!"} : Lines{}) << c.typed;
    EXPECT_EQ(keys.ReadKey("Rules").has_value(), !c.exists) << c.typed;
    // Both fields are cleared after Delete, whether a key was found or not.
    EXPECT_TRUE(Editor().Edit1->text().isEmpty());
    EXPECT_TRUE(Editor().Memo2->toPlainText().isEmpty());
    EXPECT_EQ(Entries(*Editor().ListBox1).contains("Rules"), !c.exists) << c.typed;
  }
}

TEST_F(TfrmKeyEditorTest, refresh_lists_keys_stored_meanwhile) {
  Editor().show();
  keys.AddKey("Later", {"x"});
  // The list does not follow changes in the store by itself; only Refresh reads the keys again.
  EXPECT_EQ(Editor().ListBox1->count(), 0);
  Editor().BitBtn3->click();
  EXPECT_EQ(Entries(*Editor().ListBox1), QStringList{"Later"});
}

TEST_F(TfrmKeyEditorTest, selecting_an_entry_names_it_and_typing_another_name_unselects) {
  keys.AddKey("Help", {"h"});
  keys.AddKey("Rules", {"r"});
  Editor().show();
  ClickEntry(1);
  EXPECT_EQ(Editor().Edit1->text(), "Rules");
  // Selecting an entry puts its name in Edit1 and empties Memo2 without loading the stored lines.
  EXPECT_TRUE(Editor().Memo2->toPlainText().isEmpty()) << "the stored lines are not loaded";
  EXPECT_EQ(Editor().ListBox1->selectedItems().size(), 1);

  TfrmKeyEditor::SetMemoLines(*Editor().Memo2, {"new value"});
  ClickEntry(1);
  EXPECT_TRUE(Editor().Memo2->toPlainText().isEmpty())
      << "a click on the selected entry clears again";

  Editor().Edit1->setText("Rules");
  // Typing exactly the selected name keeps the selection, while any other text clears it, even one
  // that differs only in case, and the typed text stays.
  EXPECT_EQ(Editor().ListBox1->selectedItems().size(), 1) << "the same text keeps the selection";
  Editor().Edit1->setText("rules");
  EXPECT_TRUE(Editor().ListBox1->selectedItems().isEmpty()) << "names compare exactly";
  EXPECT_EQ(Editor().Edit1->text(), "rules");
}

TEST_F(TfrmKeyEditorTest, only_close_closes_the_window) {
  Editor().show();
  // Esc must leave the window open; only the Close button hides it.
  QTest::keyClick(&Editor(), Qt::Key_Escape);
  EXPECT_TRUE(Editor().isVisible());
  Editor().Button2->click();
  EXPECT_FALSE(Editor().isVisible());
}

}  // namespace
}  // namespace tumbler::testing
