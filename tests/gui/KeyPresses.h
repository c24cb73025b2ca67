#pragma once
// The keyboard as the window tests drive it: keys pressed where the focus is.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <string>

namespace norvia::test {

// Presses a key and lets it go on the control that has the focus, as the
// user does; `text` is what the key types. Like a real key it goes on to the
// control's parents while none of them takes it.
inline void PressKey(int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* target = QApplication::focusWidget();
  ASSERT_NE(target, nullptr) << "no control has the focus";
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(target, &release);
}

inline void PressEnter() { PressKey(Qt::Key_Return, "\r"); }

// The name of the control that has the focus; "(none)" when none has.
inline std::string FocusedName() {
  const QWidget* focus = QApplication::focusWidget();
  return focus == nullptr ? "(none)" : focus->objectName().toStdString();
}

}  // namespace norvia::test
