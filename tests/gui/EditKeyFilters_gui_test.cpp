#include "gui/EditKeyFilters.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTextCursor>
#include <QVBoxLayout>
#include <functional>

#include "core/Localedate.h"
#include "gui/MemoEdit.h"
#include "tests/gui/KeyPresses.h"

namespace norvia {
namespace {

using test::PressKey;

struct KeyCase {
  const char* before;  // the field's text, cursor at its end
  int key;
  const char* text;
  const char* after;   // the field's text afterwards
  int focus;           // the field that has the focus afterwards: 0, 1 or 2
};

// Three fields in a row; the middle one is the field under test.
class KeyFilterTest : public testing::Test {
 protected:
  void SetUp() override {
    auto* layout = new QVBoxLayout(&window_);
    for (QLineEdit*& field : fields_) {
      field = new QLineEdit(&window_);
      layout->addWidget(field);
    }
    window_.show();
    QApplication::setActiveWindow(&window_);
    Middle()->setFocus();
    ASSERT_TRUE(Middle()->hasFocus());
    saved_separator_ = LocaleFormatSettings.DecimalSeparator;
  }
  void TearDown() override { LocaleFormatSettings.DecimalSeparator = saved_separator_; }

  QLineEdit* Middle() const { return fields_[1]; }

  // Types each case's key into the middle field.
  void RunCases(const std::vector<KeyCase>& cases, const char* handler) {
    for (const KeyCase& c : cases) {
      Middle()->setText(QString::fromUtf8(c.before));
      Middle()->setFocus();
      PressKey(c.key, QString::fromUtf8(c.text));
      EXPECT_EQ(Middle()->text(), QString::fromUtf8(c.after)) << handler << ": \"" << c.before << "\" + key " << c.key;
      EXPECT_TRUE(fields_[c.focus]->hasFocus()) << handler << ": \"" << c.before << "\" + key " << c.key;
    }
  }

  QWidget window_;
  QLineEdit* fields_[3] = {};
  std::string saved_separator_;
};

TEST_F(KeyFilterTest, AlfaNumTakesEnterOnly) {
  SetOnKeyPress(Middle(), edtAlfaNumKeyPress);
  RunCases({{"", Qt::Key_A, "a", "a", 1},
            {"ab", Qt::Key_5, "5", "ab5", 1},
            {"ab", Qt::Key_Backspace, "\b", "a", 1},
            {"x", Qt::Key_Comma, ",", "x,", 1},
            {"x", Qt::Key_Return, "\r", "x", 2},
            {"x", Qt::Key_Enter, "\r", "x", 2}},
           "edtAlfaNumKeyPress");
}

TEST_F(KeyFilterTest, NumIntTakesDigitsAndBackspace) {
  SetOnKeyPress(Middle(), edtNumIntKeyPress);
  RunCases({{"1", Qt::Key_7, "7", "17", 1},
            {"12", Qt::Key_Backspace, "\b", "1", 1},
            {"1", Qt::Key_A, "a", "1", 1},
            {"1", Qt::Key_Minus, "-", "1", 1},
            {"1", Qt::Key_Period, ".", "1", 1},
            {"1", Qt::Key_Comma, ",", "1", 1},
            {"1", Qt::Key_Space, " ", "1", 1},
            {"1", Qt::Key_unknown, "\xc2\xb2", "1", 1},  // a superscript two is no digit
            {"1", Qt::Key_Return, "\r", "1", 2}},
           "edtNumIntKeyPress");
}

TEST_F(KeyFilterTest, NumFloatTakesOneSeparatorOfTheLocale) {
  LocaleFormatSettings.DecimalSeparator = ",";
  SetOnKeyPress(Middle(), edtNumFloatKeyPress);
  RunCases({{"1", Qt::Key_2, "2", "12", 1},
            {"12", Qt::Key_Comma, ",", "12,", 1},
            {"1,5", Qt::Key_Comma, ",", "1,5", 1},
            {"12", Qt::Key_Period, ".", "12", 1},  // not the locale's separator
            {"12", Qt::Key_E, "e", "12", 1},
            {"1,5", Qt::Key_Backspace, "\b", "1,", 1},
            {"1,5", Qt::Key_Return, "\r", "1,5", 2}},
           "edtNumFloatKeyPress");
  LocaleFormatSettings.DecimalSeparator = ".";
  RunCases({{"12", Qt::Key_Period, ".", "12.", 1}, {"12", Qt::Key_Comma, ",", "12", 1}},
           "edtNumFloatKeyPress with \".\"");
}

// A paste or a drop never reaches a key filter: the field itself refuses
// what its keys could not have typed, and takes the rest whole.
TEST_F(KeyFilterTest, NumericFieldsRefusePastedTextTheirKeysWouldRefuse) {
  struct PasteCase {
    TKeyHandler handler;
    const char* separator;
    const char* before;
    const char* pasted;
    const char* after;
  };
  const PasteCase cases[] = {
      {edtNumFloatKeyPress, ".", "", "2,25", ""},  // would read as 2
      {edtNumFloatKeyPress, ".", "", "2.25", "2.25"},
      {edtNumFloatKeyPress, ".", "1.5", ".5", "1.5"},
      {edtNumFloatKeyPress, ",", "", "2,25", "2,25"},
      {edtNumFloatKeyPress, ",", "", "-2", ""},
      {edtNumIntKeyPress, ".", "1", "2.5", "1"},
      {edtNumIntKeyPress, ".", "1", "23", "123"},
      {edtNumIntKeyPress, ".", "1:3", "0", "1:30"},  // an odd stored text stays correctable
      {edtAlfaNumKeyPress, ".", "", "2,25 kg", "2,25 kg"},
  };
  for (const PasteCase& c : cases) {
    LocaleFormatSettings.DecimalSeparator = c.separator;
    SetOnKeyPress(Middle(), c.handler);
    Middle()->setText(QString::fromUtf8(c.before));
    QApplication::clipboard()->setText(QString::fromUtf8(c.pasted));
    Middle()->paste();
    EXPECT_EQ(Middle()->text().toStdString(), c.after) << "\"" << c.pasted << "\" into \"" << c.before << "\"";
  }
  SetOnKeyPress(Middle(), edtNumIntKeyPress);
  Middle()->setText("1:3");
  Middle()->end(false);
  Middle()->backspace();
  EXPECT_EQ(Middle()->text(), "1:");
}

// A text the field did not take from the user (shown by the program, or
// brought back by an undo) may hold what the keys refuse; a paste after it is
// still judged.
TEST_F(KeyFilterTest, AnOddTextShownOrUndoneToStillRefusesAPasteAfterIt) {
  LocaleFormatSettings.DecimalSeparator = ",";
  SetOnKeyPress(Middle(), edtNumFloatKeyPress);
  QApplication::clipboard()->setText("x,9");
  Middle()->setText("-1,500");
  Middle()->end(false);
  Middle()->paste();
  EXPECT_EQ(Middle()->text(), "-1,500") << "pasted after a shown text";

  Middle()->setText("-5");
  Middle()->end(false);
  Middle()->insert("1");
  Middle()->home(false);
  Middle()->del();
  ASSERT_EQ(Middle()->text(), "51");
  Middle()->undo();
  ASSERT_EQ(Middle()->text(), "-51");
  Middle()->end(false);
  Middle()->paste();
  EXPECT_EQ(Middle()->text(), "-51") << "pasted after an undo";
}

TEST_F(KeyFilterTest, KeyDownMovesWithTheArrowsAndLetsTypingPass) {
  SetOnKeyDown(Middle(), edtKeyDown);
  RunCases({{"a", Qt::Key_Down, "", "a", 2}, {"a", Qt::Key_Up, "", "a", 0}, {"a", Qt::Key_B, "b", "ab", 1}},
           "edtKeyDown");
  // On key up instead: the field moves on when the arrow is let go.
  SetOnKeyDown(Middle(), nullptr);
  SetOnKeyUp(Middle(), edtKeyDown);
  RunCases({{"a", Qt::Key_Down, "", "a", 2}, {"a", Qt::Key_Up, "", "a", 0}}, "edtKeyDown on key up");
}

TEST_F(KeyFilterTest, KeysThatTypeNothingReachTheField) {
  SetOnKeyPress(Middle(), edtNumIntKeyPress);
  Middle()->setText("123");
  Middle()->setFocus();
  PressKey(Qt::Key_Home, "");
  PressKey(Qt::Key_Delete, "\x7f");
  EXPECT_EQ(Middle()->text(), "23") << "Delete types nothing and keeps its effect";
  Middle()->selectAll();
  PressKey(Qt::Key_A, "\x01", Qt::ControlModifier);  // a shortcut is no typing
  PressKey(Qt::Key_Tab, "\t");
  EXPECT_TRUE(fields_[2]->hasFocus()) << "Tab still moves on";
}

// Boxes, memos and pickers take the handlers as edits do; Enter never adds a
// line to a memo.
TEST_F(KeyFilterTest, EnterLeavesBoxesMemosAndPickers) {
  auto* layout = window_.layout();
  auto* box = new QComboBox(&window_);
  box->setEditable(true);
  auto* memo = new TMemoEdit(&window_, "Memo", 2, 72);
  auto* picker = new QDateEdit(&window_);
  auto* last = new QLineEdit(&window_);
  for (QWidget* widget : std::initializer_list<QWidget*>{box, memo, picker, last}) layout->addWidget(widget);
  QApplication::processEvents();  // the layout shows the new fields
  QWidget* order[] = {box, memo, picker, last};
  for (int i = 0; i < 3; ++i) {
    SetOnKeyPress(order[i], edtAlfaNumKeyPress);
    order[i]->setFocus();
    ASSERT_TRUE(order[i]->hasFocus() || order[i]->isAncestorOf(QApplication::focusWidget())) << i;
    PressKey(Qt::Key_X, "x");
    PressKey(Qt::Key_Return, "\r");
    EXPECT_TRUE(order[i + 1]->hasFocus() || order[i + 1]->isAncestorOf(QApplication::focusWidget())) << i;
  }
  EXPECT_EQ(box->currentText(), "x");
  EXPECT_EQ(memo->toPlainText(), "x") << "no new line";

}

// A field with a maximum input length shows a longer text of the program
// whole; the user may shorten it or change it in place, never lengthen it
// beyond the maximum, by key, paste or (in a memo) anything else.
TEST_F(KeyFilterTest, MaxInputLengthLimitsTheUserNotTheProgram) {
  auto* memo = new TMemoEdit(&window_, "Memo", 2, 5);
  window_.layout()->addWidget(memo);
  QApplication::processEvents();  // the layout shows the memo
  SetMaxInputLength(Middle(), 5);
  struct Field {
    const char* name;
    std::function<void(const QString&)> show;
    std::function<QString()> text;
    std::function<void()> focus_at_end;
  } fields[] = {
      {"edit", [&](const QString& t) { Middle()->setText(t); }, [&] { return Middle()->text(); },
       [&] { Middle()->setFocus(); Middle()->end(false); }},
      {"memo", [&](const QString& t) { memo->setPlainText(t); }, [&] { return memo->toPlainText(); },
       [&] { memo->setFocus(); memo->moveCursor(QTextCursor::End); }},
  };
  struct Case {
    const char* shown;
    const char* typed;  // typed at the end; "^V" pastes "xy", "<" is Shift+Left
    const char* after;
  } cases[] = {
      {"abc", "de", "abcde"},
      {"abcde", "f", "abcde"},
      {"abc", "^V", "abcxy"},
      {"abcd", "^V", "abcd"},  // a paste that does not fit is refused whole
      {"abcdefgh", "", "abcdefgh"},  // shown whole
      {"abcdefgh", "i", "abcdefgh"},
      {"abcdefgh", "\b", "abcdefg"},
      {"abcdefgh", "<x", "abcdefgx"},  // "<" selects the last character
      {"abcdefgh", "\b\bx", "abcdef"},  // shortened, it grows no more
      {"abcdefgh", "\b\b\bxy", "abcde"},
  };
  QApplication::clipboard()->setText("xy");
  for (const Field& f : fields) {
    for (const Case& c : cases) {
      f.show(QString::fromUtf8(c.shown));
      f.focus_at_end();
      for (const char* key = c.typed; *key != 0; ++key) {
        if (*key == '^') PressKey(Qt::Key_V, QString(QChar(0x16)), Qt::ControlModifier), ++key;
        else if (*key == '\b') PressKey(Qt::Key_Backspace, "\b");
        else if (*key == '<') PressKey(Qt::Key_Left, "", Qt::ShiftModifier);
        else PressKey(Qt::Key_unknown, QString(QChar(*key)));
      }
      EXPECT_EQ(f.text().toStdString(), c.after) << f.name << ": \"" << c.shown << "\" + " << c.typed;
    }
  }
}

}  // namespace
}  // namespace norvia
