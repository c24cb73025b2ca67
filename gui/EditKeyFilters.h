#pragma once
// The key handlers that the record and settings dialogs share, and how a
// field is bound to them.
//
// A key-press handler sees the keys that type a character (Enter and
// Backspace among them); the other keys (arrows, Delete, Tab, shortcuts with
// Ctrl) never reach it and keep their usual effect. A key-down or key-up
// handler sees every key. A handler returns true when it took the key: the
// field then never sees it.
class QKeyEvent;
class QLineEdit;
class QWidget;

namespace norvia {

using TKeyHandler = bool (*)(QWidget* sender, QKeyEvent* event);

// Enter moves the focus to the next control in tab order; other keys pass.
bool edtAlfaNumKeyPress(QWidget* sender, QKeyEvent* event);
// Enter as above; Backspace and the digits 0 to 9 pass; any other character is refused.
bool edtNumIntKeyPress(QWidget* sender, QKeyEvent* event);
// As edtNumIntKeyPress, and the locale's decimal separator (LocaleFormatSettings)
// while the field does not hold one yet.
bool edtNumFloatKeyPress(QWidget* sender, QKeyEvent* event);
// Down arrow moves the focus to the next control, Up arrow to the previous one.
bool edtKeyDown(QWidget* sender, QKeyEvent* event);

// Binds a field's key presses, key downs or key ups to a handler; null unbinds.
// A key down goes to its handler before the key press. A line edit bound to
// edtNumIntKeyPress or edtNumFloatKeyPress also refuses a paste or a drop that
// would leave it holding what those keys could not have typed.
void SetOnKeyPress(QWidget* field, TKeyHandler handler);
void SetOnKeyDown(QWidget* field, TKeyHandler handler);
void SetOnKeyUp(QWidget* field, TKeyHandler handler);

// What the user may type or paste into a line edit: at most maxLength
// characters. A longer text that the program shows (a stored record) is shown
// whole, unlike with QLineEdit::setMaxLength, which cuts it: the user may
// shorten it or change it in place, but not make it longer.
constexpr int kNoInputLimit = 32767;
void SetMaxInputLength(QLineEdit* edit, int maxLength);
int MaxInputLength(const QLineEdit* edit);

// Moves the focus from `from` to the next (previous) control of its window
// that takes the focus by Tab, as Tab (Shift+Tab) would.
void FocusNextControl(QWidget* from, bool forward);

}  // namespace norvia
