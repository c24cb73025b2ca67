#pragma once
// TWrapLabel: a label of plain text that may be longer than its column, such
// as a value of the records window's detail page or a message that names a
// path. It wraps at word boundaries where it can and anywhere within a word
// longer than a line (a model name without blanks, a chassis number, a
// folder name), so that every character is on show: the label asks its
// layout for the height that its lines take at the width it gets. The text
// is painted from the top, or in the middle of a label that is taller than
// its lines and aligned so. Breaking the lines takes time in proportion to
// the text, also for one word of many lines.
#include <QFont>
#include <QLabel>
#include <QStringList>
#include <QTextLayout>

namespace norvia {

class TWrapLabel : public QLabel {
 public:
  explicit TWrapLabel(QWidget* parent = nullptr);

  // The text in the lines it takes within `width` pixels of text, as painted.
  QStringList Lines(int width) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  // As wide as the longest line of the text unwrapped; at least one line high.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The text laid out in lines of at most `width` pixels. Layout asks for
  // the same width over and over (height for width, painting), so the last
  // layout is kept until the width, text, font or alignment changes.
  const QTextLayout& LaidOut(int width) const;
  // The height that the lines of LaidOut take, never less than one line.
  int LaidOutHeight(int width) const;
  // The room that the frame and margins take around the text.
  QSize Margins() const;

  mutable QTextLayout layout_;
  mutable int laid_out_width_ = -1;
  mutable QString laid_out_text_;
  mutable QFont laid_out_font_;
  mutable Qt::Alignment laid_out_alignment_;
  mutable int laid_out_height_ = 0;
};

}  // namespace norvia
