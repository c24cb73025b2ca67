#include "gui/FormShowMessage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "core/QMLanguage.h"
#include "gui/WrapLabel.h"
#include "tests/gui/KeyPresses.h"
#include "tests/gui/WindowTestSupport.h"
#include "tests/gui/WrapLabelChecks.h"

namespace norvia {

namespace {

// Runs `act` on the box once it is open (the entry functions block while it is).
void WhenOpen(std::function<void(TfrmShowMessage&)> act) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, act = std::move(act)] {
    if (auto* box = dynamic_cast<TfrmShowMessage*>(QApplication::activeModalWidget())) {
      poll->stop();
      poll->deleteLater();
      act(*box);
    }
  });
  poll->start(5);
}

using test::Click;
using test::FocusedName;
using test::PressEnter;
using test::PressKey;

void CloseBox(TfrmShowMessage& box) { box.close(); }

TEST(ShowMessage, ButtonsAndCloseBoxGiveTheirResults) {
  struct Case {
    std::function<int()> show;
    std::function<void(TfrmShowMessage&)> act;
    int expected;
  } cases[] = {
      {[] { return ShowOkMessage("Done"); }, [](auto& box) { Click(box, "cmdOkOk"); }, 1},
      {[] { return ShowOkMessage("Done"); }, CloseBox, 7},
      {[] { return ShowNoMessage("Failed"); }, [](auto& box) { Click(box, "cmdNoNo"); }, 7},
      {[] { return ShowYesNoMessage("Go on ?"); }, [](auto& box) { Click(box, "cmdYesNoYes"); }, 6},
      {[] { return ShowYesNoMessage("Go on ?"); }, [](auto& box) { Click(box, "cmdYesNoNo"); }, 7},
      {[] { return ShowYesNoMessage("Go on ?"); }, CloseBox, 7},
  };
  for (auto& test : cases) {
    WhenOpen(test.act);
    EXPECT_EQ(test.show(), test.expected);
  }
}

// The buttons carry glyphs only; their tool tips name them in the program language.
TEST(ShowMessage, ButtonTipsAreInTheProgramLanguage) {
  QMLanguage language;
  language.SelectLanguage("DE");
  Language = &language;
  TfrmShowMessage box(nullptr, "Weiter ?", MessageYesNo);
  Language = nullptr;
  EXPECT_EQ(box.findChild<QPushButton*>("cmdYesNoYes")->toolTip(), "Ja");
  EXPECT_EQ(box.findChild<QPushButton*>("cmdYesNoNo")->toolTip(), "Nein");
  EXPECT_EQ(box.findChild<QPushButton*>("cmdOkOk")->toolTip(), "OK");
}

TEST(ShowMessage, DonePredicateAlreadyTrueReturnsAtOnce) {
  int asked_at_show = 0;
  const int result = ShowYesNoMessage("Start transferring service reports ?", [&](bool at_show) {
    if (at_show) ++asked_at_show;
    return true;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(asked_at_show, 1);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(ShowMessage, DonePredicateClosesAnOpenBox) {
  bool stick_present = true;
  std::vector<bool> arguments;
  WhenOpen([&](TfrmShowMessage&) { stick_present = false; });
  const int result = ShowOkMessage("Wait", [&](bool at_show) {
    arguments.push_back(at_show);
    return !stick_present;
  });
  EXPECT_EQ(result, 0);
  ASSERT_GE(arguments.size(), 2u);
  EXPECT_TRUE(arguments.front());
  EXPECT_FALSE(arguments.back());
}

TEST(ShowMessage, TextUpdaterIsAskedOnceAndChangesTheText) {
  int calls = 0;
  std::string shown;
  WhenOpen([&](TfrmShowMessage& box) {
    QTimer::singleShot(100, &box, [&] {
      shown = box.MessageText;
      Click(box, "cmdNoNo");
    });
  });
  EXPECT_EQ(ShowNoMessage("before", {}, [&](std::string& text) {
              ++calls;
              text = "after";
            }),
            7);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(shown, "after");
}

TEST(ShowMessage, LongTextMakesTheBoxTaller) {
  int short_height = 0;
  int long_height = 0;
  WhenOpen([&](TfrmShowMessage& box) {
    short_height = box.height();
    Click(box, "cmdOkOk");
  });
  ShowOkMessage("Short");
  WhenOpen([&](TfrmShowMessage& box) {
    long_height = box.height();
    Click(box, "cmdOkOk");
  });
  std::string text;
  for (int i = 0; i < 40; ++i) text += "An error has occurred while transferring service reports.\n";
  ShowOkMessage(text);
  EXPECT_EQ(short_height, 260);
  EXPECT_GT(long_height, 400);
}

// A text that starts like markup is still shown as it stands, line by line.
TEST(ShowMessage, TextIsNeverTakenForMarkup) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "<b>DataBase.xml</b> <img src=\"/etc/x.png\">\n";
  int height = 0;
  QString shown;
  WhenOpen([&](TfrmShowMessage& box) {
    height = box.height();
    shown = box.findChild<QLabel*>("OkLabel")->text();
    Click(box, "cmdOkOk");
  });
  ShowOkMessage(text);
  EXPECT_GT(height, 400) << "thirty lines, not one paragraph of markup";
  EXPECT_EQ(shown.toStdString(), text);
}

// What the box shows of its text: every line whole (none cut at either end,
// as a centred label cuts a word longer than itself), the box on the screen.
// `scrolls`: whether the text is taller than the room the box has there.
void ExpectEveryLineWhole(TfrmShowMessage& box, const char* label_name, bool scrolls) {
  auto* label = dynamic_cast<TWrapLabel*>(box.findChild<QLabel*>(label_name));
  ASSERT_NE(label, nullptr) << label_name;
  auto* area = qobject_cast<QScrollArea*>(label->parentWidget()->parentWidget());
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(label->isVisible());
  EXPECT_EQ(label->text().toStdString(), box.MessageText);
  EXPECT_EQ(area->verticalScrollBar()->maximum() > 0, scrolls);
  test::ExpectEveryLineReadable(*label, *area);
  EXPECT_LE(box.height(), box.screen()->availableGeometry().height()) << "the buttons stay on the screen";
}

// The start-up box when the program folder lies under a long folder name, in
// either language, on every page: the path, which the user must act on, and
// the reason can be read whole. A box that fits the screen needs no scrolling;
// a text longer than the screen scrolls, the box's buttons in sight.
TEST(ShowMessage, EveryLineOfAMessageWithADeepPathIsShownWhole) {
  const std::string folder = "/home/werkstatt/" + std::string(90, 'O') +
                             "/Sehr_langer_Ordnername_Sehr_langer_Ordnername_Sehr_langer_Ordnername/NorviaManager";
  QMLanguage language;
  for (const char* code : {"GB", "DE"}) {
    SCOPED_TRACE(code);
    language.SelectLanguage(code);
    Language = &language;
    const std::string text = _("The data base cannot be opened. The program goes on without it and leaves the "
                               "file as it is.") +
                             "\n\n" + folder + "/User/DataBase/DataBase.xml\n\n" +
                             _("The data base cannot be read. The file is left unchanged.") + "\n" + folder +
                             "/User/DataBase/DataBase.xml: an end tag that does not match its start tag";
    Language = nullptr;
    std::string many_lines;
    for (int i = 0; i < 200; ++i) many_lines += folder + "\n";
    const struct Case {
      TMessageKind kind;
      const char* label;
      const char* button;
      int result;
      std::string text;
      bool scrolls;
    } cases[] = {{MessageOk, "OkLabel", "cmdOkOk", ResultOk, text, false},
                 {MessageNo, "NoLabel", "cmdNoNo", ResultNo, text, false},
                 {MessageYesNo, "YesNoLabel", "cmdYesNoYes", ResultYes, text, false},
                 {MessageSelect, "SelectLabel", "cmdSelectYes", ResultYes, text, false},
                 {MessageNo, "NoLabel", "cmdNoNo", ResultNo, many_lines, true}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      TfrmShowMessage box(nullptr, c.text, c.kind);
      WhenOpen([&](TfrmShowMessage& shown) {
        ExpectEveryLineWhole(shown, c.label, c.scrolls);
        Click(shown, c.button);
      });
      EXPECT_EQ(box.Execute(), c.result);
    }
  }
}

// A keyboard reaches every line of a text taller than the box: the keys that
// scroll a text scroll it while the button keeps the focus, so Enter and
// Escape still answer; on the select page the list keeps its keys.
TEST(ShowMessage, TheKeyboardScrollsATextTallerThanTheBox) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "/home/werkstatt/NorviaManager/User/DataBase/DataBase.xml\n";
  // As the keyboard does: to the focused control, and on to its parents while none takes the key.
  const auto press = [](QWidget* focused, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(focused, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(focused, &up);
  };
  const struct Case {
    TMessageKind kind;
    const char* label;
    const char* button;
    int answer_key;
    int result;
  } cases[] = {{MessageOk, "OkLabel", "cmdOkOk", Qt::Key_Return, ResultOk},
               {MessageNo, "NoLabel", "cmdNoNo", Qt::Key_Escape, ResultNo},
               {MessageYesNo, "YesNoLabel", "cmdYesNoYes", Qt::Key_Enter, ResultYes}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TfrmShowMessage box(nullptr, text, c.kind);
    WhenOpen([&](TfrmShowMessage& shown) {
      QWidget* focused = shown.focusWidget();
      ASSERT_EQ(focused, shown.findChild<QPushButton*>(c.button)) << "a button has the focus";
      QScrollBar* scroll = shown.findChild<QScrollArea*>(QString(c.label) + "Area")->verticalScrollBar();
      ASSERT_GT(scroll->maximum(), scroll->pageStep());
      press(focused, Qt::Key_Down);
      EXPECT_EQ(scroll->value(), scroll->singleStep());
      press(focused, Qt::Key_PageDown);
      EXPECT_EQ(scroll->value(), scroll->singleStep() + scroll->pageStep());
      press(focused, Qt::Key_Up);
      press(focused, Qt::Key_PageUp);
      EXPECT_EQ(scroll->value(), 0);
      press(focused, Qt::Key_End);
      EXPECT_EQ(scroll->value(), scroll->maximum());
      press(focused, Qt::Key_Home);
      EXPECT_EQ(scroll->value(), 0);
      press(focused, Qt::Key_End, Qt::ControlModifier);
      EXPECT_EQ(scroll->value(), scroll->maximum());
      press(focused, Qt::Key_Home, Qt::ControlModifier);
      EXPECT_EQ(scroll->value(), 0);
      press(focused, Qt::Key_PageDown);
      EXPECT_EQ(shown.focusWidget(), focused) << "the focus stays on the button";
      EXPECT_EQ(QApplication::activeModalWidget(), &shown);
      press(focused, c.answer_key);
    });
    EXPECT_EQ(box.Execute(), c.result);
  }

  TfrmShowMessage box(nullptr, text, MessageSelect);
  box.SetItems({"/media/a", "/media/b", "/media/c"}, 0);
  WhenOpen([&](TfrmShowMessage& shown) {
    auto* list = shown.findChild<QComboBox*>("SelectComboBox");
    ASSERT_EQ(shown.focusWidget(), list);
    QScrollBar* scroll = shown.findChild<QScrollArea*>("SelectLabelArea")->verticalScrollBar();
    press(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex(), 1);
    press(list, Qt::Key_End);
    EXPECT_EQ(list->currentIndex(), 2);
    press(list, Qt::Key_Home);
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(scroll->value(), 0) << "the list's keys choose, they do not scroll";
    QWidget* yes = shown.findChild<QPushButton*>("cmdSelectYes");
    yes->setFocus();
    press(yes, Qt::Key_End);
    EXPECT_EQ(scroll->value(), scroll->maximum());
    EXPECT_EQ(list->currentIndex(), 0);
    press(yes, Qt::Key_Return);
  });
  EXPECT_EQ(box.Execute(), ResultYes);
  EXPECT_EQ(box.SelectedIndex(), 0);
}

using Strings = std::vector<std::string>;

TEST(ShowSelectMessage, GivenIndexAndChoice) {
  Strings items = {"/media/a", "/media/b"};
  std::int32_t index = 5;
  std::string preselected;
  WhenOpen([&](TfrmShowMessage& box) {
    preselected = box.findChild<QComboBox*>("SelectComboBox")->currentText().toStdString();
    box.findChild<QComboBox*>("SelectComboBox")->setCurrentIndex(1);
    Click(box, "cmdSelectYes");
  });
  EXPECT_EQ(ShowSelectMessage("Connect a Pen Drive", items, index), 6);
  EXPECT_EQ(preselected, "/media/a") << "an index beyond the items selects the first";
  EXPECT_EQ(index, 1);
  EXPECT_EQ(items, (Strings{"/media/a", "/media/b"}));
}

// The provider plays the device watch: sticks come and go while the box is open.
TEST(ShowSelectMessage, ListProviderKeepsTheChoicesCurrent) {
  struct Step {
    Strings shown_before;
    int select;
    Strings provided;
    std::string expected_selection;
    int expected_index;
  } steps[] = {
      {{"a", "b"}, 1, {"a", "b", "c"}, "b", 1},  // only added: the selection stays on its text
      {{"a", "b"}, 1, {"a", "c"}, "a", 0},       // the selected one went: the first is selected
      {{"a", "b"}, 0, {}, "", -1},               // nothing left: no selection
  };
  for (const Step& step : steps) {
    Strings items = step.shown_before;
    std::int32_t index = step.select;
    int calls = 0;
    WhenOpen([&](TfrmShowMessage& box) {
      auto* poll = new QTimer(&box);
      QObject::connect(poll, &QTimer::timeout, [&, poll] {
        if (calls < 3) return;
        poll->stop();
        Click(box, "cmdSelectYes");
      });
      poll->start(5);
    });
    EXPECT_EQ(ShowSelectMessage("Connect a Pen Drive", items, index, {},
                                [&](Strings& current) {
                                  ++calls;
                                  EXPECT_TRUE(current.empty());
                                  current = step.provided;
                                }),
              6);
    EXPECT_EQ(items, step.provided);
    EXPECT_EQ(index, step.expected_index);
    if (index >= 0) {
      EXPECT_EQ(items[index], step.expected_selection);
    }
  }
}


// The stick and port choice by keyboard alone: the box opens on the list; Tab
// goes to Yes, No and back to the list; Enter on the list chooses the entry it
// shows, Enter on a button presses it, Escape answers No.
TEST(ShowSelectMessage, TheChoiceAnswersTheKeyboard) {
  const struct Case {
    const char* name;
    std::function<void()> keys;
    int result;
    int index;
  } cases[] = {
      {"Down, Enter",
       [] {
         PressKey(Qt::Key_Down);
         PressEnter();
       },
       ResultYes, 1},
      {"Enter of the keypad", [] { PressKey(Qt::Key_Enter, "\r", Qt::KeypadModifier); }, ResultYes, 0},
      {"Tab round, Enter on Yes",
       [] {
         std::vector<std::string> tabbed;
         for (int stop = 0; stop < 3; ++stop) {
           PressKey(Qt::Key_Tab);
           tabbed.push_back(FocusedName());
         }
         EXPECT_EQ(tabbed, (Strings{"cmdSelectYes", "cmdSelectNo", "SelectComboBox"}));
         PressKey(Qt::Key_Tab);
         PressEnter();
       },
       ResultYes, 0},
      {"Shift+Tab, Enter on No",
       [] {
         PressKey(Qt::Key_Down);
         PressKey(Qt::Key_Backtab, {}, Qt::ShiftModifier);
         EXPECT_EQ(FocusedName(), "cmdSelectNo");
         PressEnter();
       },
       ResultNo, 1},
      {"Escape", [] { PressKey(Qt::Key_Escape); }, ResultNo, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Strings items = {"/media/a", "/media/b"};
    std::int32_t index = 0;
    WhenOpen([&](TfrmShowMessage& box) {
      ASSERT_TRUE(test::WaitFor([&box] { return box.isActiveWindow() && QApplication::focusWidget(); }, 10000));
      EXPECT_EQ(FocusedName(), "SelectComboBox") << "the box opens on the list";
      c.keys();
    });
    EXPECT_EQ(ShowSelectMessage("Connect a Pen Drive", items, index), c.result);
    EXPECT_EQ(index, c.index);
  }
}

}  // namespace

}  // namespace norvia
