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

// What a numeric line edit may take: digits and, with decimals, one decimal
// separator of the locale. Keys are filtered before they reach the field;
// this catches what arrives by paste or drop, which no key filter sees ("2,25"
// pasted where "." is the separator would otherwise read as 2). A change is
// refused only when it adds what the keys would refuse, so that a field shown
// with an odd stored text can still be corrected a character at a time.
class TNumberValidator final : public QValidator {
 public:
  TNumberValidator(bool decimals, QLineEdit* edit)
      : QValidator(edit), decimals_(decimals), edit_(edit), last_(edit->text()) {
    setObjectName(QStringLiteral("norviaNumberValidator"));
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { last_ = text; });
  }

  // A text set by the program (its undo history is cleared then) and an undo
  // (a redo is available then) go back to what the field held; the field
  // cannot take them back, and refusing them would leave it unable to refuse
  // the next paste. Only the user's own additions are judged.
  State validate(QString& text, int& /*position*/) const override {
    if (!edit_->isUndoAvailable() || edit_->isRedoAvailable()) return Acceptable;
    return Refused(text) <= Refused(last_) ? Acceptable : Invalid;
  }

 private:
  // The characters of `text` that the field's keys would have refused.
  qsizetype Refused(const QString& text) const {
    const QString separator = decimals_ ? QString::fromStdString(LocaleFormatSettings.DecimalSeparator) : QString();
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

  bool decimals_;
  QLineEdit* edit_;
  QString last_;
};

void BindNumberValidator(QWidget* field, TKeyHandler handler) {
  auto* edit = qobject_cast<QLineEdit*>(field);
  if (edit == nullptr) return;
  delete edit->findChild<TNumberValidator*>(QStringLiteral("norviaNumberValidator"), Qt::FindDirectChildrenOnly);
  const bool numeric = handler == edtNumIntKeyPress || handler == edtNumFloatKeyPress;
  edit->setValidator(numeric ? new TNumberValidator(handler == edtNumFloatKeyPress, edit) : nullptr);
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
  BindNumberValidator(field, handler);
}
void SetOnKeyDown(QWidget* field, TKeyHandler handler) { TKeyFilter::Of(field)->OnKeyDown = handler; }
void SetOnKeyUp(QWidget* field, TKeyHandler handler) { TKeyFilter::Of(field)->OnKeyUp = handler; }

void FocusNextControl(QWidget* from, bool forward) {
  QWidget* window = from->window();
  QWidget* control = from;
  do {
    control = forward ? control->nextInFocusChain() : control->previousInFocusChain();
  } while (control != from && !Takes(control, window));
  if (control != from) control->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

}  // namespace norvia
