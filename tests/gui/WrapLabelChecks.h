#pragma once
// What a window shows of a long text in a TWrapLabel that scrolls: every
// character, in order, in lines that fit the label's width (none cut at
// either end), and the last line reached by scrolling to the end.
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>

#include "gui/WrapLabel.h"

namespace norvia::test {

inline void ExpectEveryLineReadable(const TWrapLabel& label, QScrollArea& area) {
  const QString text = label.text();
  const int width = label.contentsRect().width() - 2 * label.margin();
  const QStringList lines = label.Lines(width);
  EXPECT_EQ(lines.join(QString()), QString(text).replace('\n', QChar::LineSeparator)) << "every character, in order";
  for (const QString& line : lines) {
    EXPECT_LE(label.fontMetrics().horizontalAdvance(line.trimmed()), width) << line.toStdString();
  }
  EXPECT_LE(label.width(), area.viewport()->width()) << "no line runs past the visible width";
  EXPECT_GE(label.height(), label.heightForWidth(label.width())) << "every line laid out";
  EXPECT_GE(label.height(), lines.size() * label.fontMetrics().lineSpacing());
  QScrollBar* scroll = area.verticalScrollBar();
  scroll->setValue(scroll->maximum());
  const int bottom = label.mapTo(area.viewport(), QPoint(0, label.height())).y();
  EXPECT_LE(bottom, area.viewport()->height()) << "the last line is reached";
}

}  // namespace norvia::test
