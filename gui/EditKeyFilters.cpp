#include "gui/EditKeyFilters.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QValidator>

#include "core/Localedate.h"

namespace norvia {

namespace {

bool IsEnter(const QKeyEvent& key) { return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter; }

// The handlers of one field, kept as a child of the field.
class TKeyFilter final : public QObject {
 public:
  explicit TKeyFilter(QWidget* field) : QObject(field), field_(field) {
    setObjectName(QStringLiteral("norviaKeyFilter"));
    field->installEventFilter(this);
  }

  static TKeyFilter* Of(QWidget* field) {
    if (auto* filter = field->findChild<TKeyFilter*>(QStringLiteral("norviaKeyFilter"), Qt::FindDirectChildrenOnly))
      return filter;
    return new TKeyFilter(field);
  }

  TKeyHandler OnKeyPress = nullptr;
  TKeyHandler OnKeyDown = nullptr;
  TKeyHandler OnKeyUp = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != field_) return false;
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (OnKeyDown && OnKeyDown(field_, key)) return true;
      return OnKeyPress && TypesCharacter(*key) && OnKeyPress(field_, key);
    }
    if (event->type() == QEvent::KeyRelease) return OnKeyUp && OnKeyUp(field_, static_cast<QKeyEvent*>(event));
    return false;
  }

 private:
  // Enter, Backspace and printable characters; Tab, Escape, Delete and the
  // control characters of shortcuts are no typing.
  static bool TypesCharacter(const QKeyEvent& key) {
    if (IsEnter(key) || key.key() == Qt::Key_Backspace) return true;
    const QString text = key.text();
    return !text.isEmpty() && text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7F;
  }

  QWidget* field_;
};

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// What the user may put into a line edit: at most its maximum input length
// and, in a numeric field, digits and with decimals one decimal separator of
// the locale. Keys are filtered before they reach the field; this catches what
// arrives by paste or drop, which no key filter sees ("2,25" pasted where "."
// is the separator would otherwise read as 2).
//
// Only the user's own changes are judged, and only for what they add: a text
// the program shows (a stored record) is taken whole, however long or odd,
// and the user may still shorten or correct it a character at a time.
// QLineEdit::setMaxLength would cut such a text as it is shown, and the cut
// text would be saved back.
class TInputValidator final : public QValidator {
 public:
  enum class TNumbers { None, Integer, Decimal };

  // The field's validator; null when it has none yet.
  static TInputValidator* Find(const QLineEdit* edit) {
    return edit->findChild<TInputValidator*>(QStringLiteral("norviaInputValidator"), Qt::FindDirectChildrenOnly);
  }
  static TInputValidator* Of(QLineEdit* edit) {
    if (TInputValidator* validator = Find(edit)) return validator;
    auto* validator = new TInputValidator(edit);
    edit->setValidator(validator);
    return validator;
  }

  TNumbers Numbers = TNumbers::None;
  int MaxLength = kNoInputLimit;

  // A text set by the program (its undo history is cleared then) and an undo
  // (a redo is available then) go back to what the field held; the field
  // cannot take them back, and refusing them would leave it unable to refuse
  // the next paste.
  State validate(QString& text, int& /*position*/) const override {
    if (!edit_->isUndoAvailable() || edit_->isRedoAvailable()) return Acceptable;
    if (text.size() > MaxLength && text.size() > last_.size()) return Invalid;
    if (Numbers == TNumbers::None) return Acceptable;
    return Refused(text) <= Refused(last_) ? Acceptable : Invalid;
  }

 private:
  explicit TInputValidator(QLineEdit* edit) : QValidator(edit), edit_(edit), last_(edit->text()) {
    setObjectName(QStringLiteral("norviaInputValidator"));
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { last_ = text; });
  }

  // The characters of `text` that the field's keys would have refused.
  qsizetype Refused(const QString& text) const {
    const QString separator = Numbers == TNumbers::Decimal
                                  ? QString::fromStdString(LocaleFormatSettings.DecimalSeparator)
                                  : QString();
    bool separator_seen = false;
    qsizetype refused = 0;
    for (qsizetype at = 0; at < text.size();) {
      if (!separator.isEmpty() && !separator_seen && QStringView(text).sliced(at).startsWith(separator)) {
        separator_seen = true;
        at += separator.size();
        continue;
      }
      if (!IsDigit(text.at(at))) ++refused;
      ++at;
    }
    return refused;
  }

  QLineEdit* edit_;
  QString last_;
};

void BindNumbers(QWidget* field, TKeyHandler handler) {
  auto* edit = qobject_cast<QLineEdit*>(field);
  if (edit == nullptr) return;
  using TNumbers = TInputValidator::TNumbers;
  const TNumbers numbers = handler == edtNumIntKeyPress     ? TNumbers::Integer
                           : handler == edtNumFloatKeyPress ? TNumbers::Decimal
                                                            : TNumbers::None;
  if (numbers != TNumbers::None || TInputValidator::Find(edit) != nullptr) TInputValidator::Of(edit)->Numbers = numbers;
}

// Enter is taken and moves on, so that it never presses the dialog's default button.
bool TakeEnter(QWidget* sender, QKeyEvent* event) {
  if (!IsEnter(*event)) return false;
  FocusNextControl(sender, true);
  return true;
}

bool IsDigit(const QString& text) { return text.size() == 1 && IsDigit(text.at(0)); }

QString FieldText(QWidget* field) {
  if (auto* edit = qobject_cast<QLineEdit*>(field)) return edit->text();
  if (auto* box = qobject_cast<QComboBox*>(field)) return box->currentText();
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(field)) return spin->text();
  if (auto* memo = qobject_cast<QPlainTextEdit*>(field)) return memo->toPlainText();
  return {};
}

bool Takes(QWidget* control, QWidget* window) {
  return control->window() == window && control->isEnabled() && control->isVisibleTo(window) &&
         (control->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && control->focusProxy() == nullptr;
}

}  // namespace

bool edtAlfaNumKeyPress(QWidget* sender, QKeyEvent* event) { return TakeEnter(sender, event); }

bool edtNumIntKeyPress(QWidget* sender, QKeyEvent* event) {
  if (TakeEnter(sender, event)) return true;
  return event->key() != Qt::Key_Backspace && !IsDigit(event->text());
}

bool edtNumFloatKeyPress(QWidget* sender, QKeyEvent* event) {
  if (TakeEnter(sender, event)) return true;
  if (event->key() == Qt::Key_Backspace || IsDigit(event->text())) return false;
  const QString separator = QString::fromStdString(LocaleFormatSettings.DecimalSeparator);
  const bool first_separator = !separator.isEmpty() && event->text() == separator &&
                               !FieldText(sender).contains(separator);
  return !first_separator;
}

bool edtKeyDown(QWidget* sender, QKeyEvent* event) {
  if (event->key() != Qt::Key_Down && event->key() != Qt::Key_Up) return false;
  FocusNextControl(sender, event->key() == Qt::Key_Down);
  return true;
}

void SetOnKeyPress(QWidget* field, TKeyHandler handler) {
  TKeyFilter::Of(field)->OnKeyPress = handler;
  BindNumbers(field, handler);
}
void SetOnKeyDown(QWidget* field, TKeyHandler handler) { TKeyFilter::Of(field)->OnKeyDown = handler; }
void SetOnKeyUp(QWidget* field, TKeyHandler handler) { TKeyFilter::Of(field)->OnKeyUp = handler; }

void SetMaxInputLength(QLineEdit* edit, int maxLength) {
  edit->setMaxLength(kNoInputLimit);
  TInputValidator::Of(edit)->MaxLength = maxLength;
}

int MaxInputLength(const QLineEdit* edit) {
  const TInputValidator* validator = TInputValidator::Find(edit);
  return validator != nullptr ? validator->MaxLength : edit->maxLength();
}

void FocusNextControl(QWidget* from, bool forward) {
  QWidget* window = from->window();
  QWidget* control = from;
  do {
    control = forward ? control->nextInFocusChain() : control->previousInFocusChain();
  } while (control != from && !Takes(control, window));
  if (control != from) control->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

}  // namespace norvia
