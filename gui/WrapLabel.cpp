#include "gui/WrapLabel.h"

#include <QPainter>
#include <QTextBoundaryFinder>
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

namespace {

// Where QTextLayout ends a line at word boundaries: at a break of the line
// breaking rules, after a blank (a non-breaking one aside), at the end.
QList<bool> LineBreakOpportunities(const QString& text) {
  QList<bool> breakable(text.size() + 1, false);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
  for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary()) breakable[at] = true;
  for (qsizetype at = 0; at < text.size(); ++at) {
    if (text[at].isSpace() && text[at].decompositionTag() != QChar::NoBreak) breakable[at + 1] = true;
  }
  breakable[text.size()] = true;
  return breakable;
}

}  // namespace

const QTextLayout& TWrapLabel::LaidOut(int width) const {
  width = std::max(width, 1);
  QString text = QLabel::text();
  // QTextLayout breaks a line only at a line separator.
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
  if (width == laid_out_width_ && text == laid_out_text_ && font() == laid_out_font_ &&
      horizontal == laid_out_alignment_) {
    return layout_;
  }
  // QTextLayout's own breaking at word boundaries measures a word to its end
  // for every line that it fills, which grows with the square of a word of
  // many lines. A line is filled glyph by glyph first. Where that ends within
  // a word, breaking at word boundaries is asked for the line again, unless
  // the line is all within one word that runs on for more than two lines'
  // worth: then both fill the line alike. So a long word is measured whole
  // at most once more, for the line before it.
  QTextOption anywhere(horizontal);
  anywhere.setWrapMode(QTextOption::WrapAnywhere);
  QTextOption at_words(horizontal);
  at_words.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout_.setText(text);
  layout_.setFont(font());
  const QList<bool> breakable = LineBreakOpportunities(text);
  layout_.beginLayout();
  qreal height = 0;
  for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
    layout_.setTextOption(anywhere);
    line.setLineWidth(width);
    const int start = line.textStart();
    const int filled = start + line.textLength();
    const bool words_before = filled > start + 1 && std::any_of(breakable.begin() + start + 1,
                                                                breakable.begin() + filled, [](bool at) { return at; });
    int word_end = filled;
    while (word_end < filled + 2 * (filled - start) && !breakable[word_end]) ++word_end;
    if (!breakable[filled] && (words_before || breakable[word_end])) {
      layout_.setTextOption(at_words);
      line.setLineWidth(width);
    }
    line.setPosition(QPointF(0, height));
    height += line.height();
  }
  layout_.endLayout();
  laid_out_width_ = width;
  laid_out_text_ = text;
  laid_out_font_ = font();
  laid_out_alignment_ = horizontal;
  laid_out_height_ = std::max(qCeil(height), fontMetrics().height());
  return layout_;
}

int TWrapLabel::LaidOutHeight(int width) const {
  LaidOut(width);
  return laid_out_height_;
}

QSize TWrapLabel::Margins() const {
  const QMargins margins = contentsMargins();
  const int around = 2 * margin();
  return {margins.left() + margins.right() + around, margins.top() + margins.bottom() + around};
}

QStringList TWrapLabel::Lines(int width) const {
  const QTextLayout& layout = LaidOut(width);
  QStringList lines;
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    lines << layout.text().mid(line.textStart(), line.textLength());
  }
  return lines;
}

int TWrapLabel::heightForWidth(int width) const {
  return LaidOutHeight(width - Margins().width()) + Margins().height();
}

QSize TWrapLabel::sizeHint() const {
  const int height = LaidOutHeight(QWIDGETSIZE_MAX);
  return QSize(qCeil(layout_.maximumWidth()), height) + Margins();
}

QSize TWrapLabel::minimumSizeHint() const { return QSize(0, fontMetrics().height()) + Margins(); }

void TWrapLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawFrame(&painter);
  const QRect area = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
  const QTextLayout& layout = LaidOut(area.width());
  QPointF at = area.topLeft();
  if (alignment() & Qt::AlignVCenter) at.ry() += std::max(0, (area.height() - laid_out_height_) / 2);
  painter.setPen(palette().color(foregroundRole()));
  layout.draw(&painter, at);
}

}  // namespace norvia
