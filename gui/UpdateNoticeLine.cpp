#include "gui/UpdateNoticeLine.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace norvia {

TUpdateNoticeLine::TUpdateNoticeLine(QWidget* parent) : QLabel(parent) {
  setObjectName("UpdateNotice");
  setWordWrap(true);
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignCenter);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  // Its text is translated already when it is set.
  setProperty("norviaNoTranslate", true);
  setStyleSheet(QStringLiteral("#UpdateNotice { color: #1d2a36; background: #ffd45c; font-size: 13px;"
                               "  border: 1px solid #c99a14; border-radius: 6px; padding: 4px 8px; }"
                               "#UpdateNotice:focus { border: 2px solid white; }"));
  hide();
}

void TUpdateNoticeLine::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick) OnClick();
}

void TUpdateNoticeLine::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && OnClick) {
    OnClick();
    return;
  }
  QLabel::keyPressEvent(event);
}

}  // namespace norvia
