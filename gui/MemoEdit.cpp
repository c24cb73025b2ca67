#include "gui/MemoEdit.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>
#include <algorithm>

namespace norvia {

TMemoEdit::TMemoEdit(QWidget* parent, const char* name, int lines, int maxLength)
    : QPlainTextEdit(parent), lines_(lines), max_length_(maxLength) {
  setObjectName(name);
  setTabChangesFocus(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QSize TMemoEdit::sizeHint() const {
  const int frame = 2 * frameWidth() + 2 * static_cast<int>(document()->documentMargin()) + 2;
  return {QPlainTextEdit::sizeHint().width(), fontMetrics().lineSpacing() * lines_ + frame};
}

bool TMemoEdit::Fits(qsizetype added) const {
  const qsizetype length = toPlainText().size();
  const QTextCursor cursor = textCursor();
  const qsizetype after = length - (cursor.selectionEnd() - cursor.selectionStart()) + added;
  return after <= std::max<qsizetype>(max_length_, length);
}

void TMemoEdit::keyPressEvent(QKeyEvent* event) {
  const QString typed = event->text();
  const bool new_line = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const bool types = !typed.isEmpty() && (typed.at(0).isPrint() || new_line);
  if (types && !Fits(typed.size())) {
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void TMemoEdit::insertFromMimeData(const QMimeData* source) {
  if (source != nullptr && source->hasText() && !Fits(source->text().size())) return;
  QPlainTextEdit::insertFromMimeData(source);
}

void TMemoEdit::inputMethodEvent(QInputMethodEvent* event) {
  if (event->commitString().isEmpty() || Fits(event->commitString().size())) {
    QPlainTextEdit::inputMethodEvent(event);
    return;
  }
  // The text being composed stays on show; only what it would add is refused.
  QInputMethodEvent composing(event->preeditString(), event->attributes());
  QPlainTextEdit::inputMethodEvent(&composing);
}

}  // namespace norvia
