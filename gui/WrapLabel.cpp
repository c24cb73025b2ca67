#include "gui/WrapLabel.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <QtMath>
#include <algorithm>

namespace norvia {

TWrapLabel::TWrapLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  QSizePolicy policy = sizePolicy();
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int TWrapLabel::LayOut(QTextLayout& layout, int width) const {
  QString text = QLabel::text();
  // QTextLayout breaks a line only at a line separator.
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setText(text);
  layout.setFont(font());
  layout.setTextOption(option);
  layout.beginLayout();
  qreal height = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(width, 1));
    line.setPosition(QPointF(0, height));
    height += line.height();
  }
  layout.endLayout();
  return std::max(qCeil(height), fontMetrics().height());
}

QSize TWrapLabel::Margins() const {
  const QMargins margins = contentsMargins();
  const int around = 2 * margin();
  return {margins.left() + margins.right() + around, margins.top() + margins.bottom() + around};
}

QStringList TWrapLabel::Lines(int width) const {
  QTextLayout layout;
  LayOut(layout, width);
  QStringList lines;
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    lines << layout.text().mid(line.textStart(), line.textLength());
  }
  return lines;
}

int TWrapLabel::heightForWidth(int width) const {
  QTextLayout layout;
  return LayOut(layout, width - Margins().width()) + Margins().height();
}

QSize TWrapLabel::sizeHint() const {
  QTextLayout layout;
  const int height = LayOut(layout, QWIDGETSIZE_MAX);
  return QSize(qCeil(layout.maximumWidth()), height) + Margins();
}

QSize TWrapLabel::minimumSizeHint() const { return QSize(0, fontMetrics().height()) + Margins(); }

void TWrapLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawFrame(&painter);
  const QRect area = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
  QTextLayout layout;
  LayOut(layout, area.width());
  painter.setPen(palette().color(foregroundRole()));
  layout.draw(&painter, area.topLeft());
}

}  // namespace norvia
