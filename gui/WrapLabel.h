#pragma once
// TWrapLabel: a label of plain text that may be longer than its column, such
// as a value of the records window's detail page. It wraps at word
// boundaries where it can and anywhere within a word longer than a line (a
// model name without blanks, a chassis number), so that every character is
// on show: the label asks its layout for the height that its lines take at
// the width it gets. The text is painted from the top.
#include <QLabel>
#include <QStringList>

class QTextLayout;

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
  // Lays the text out in `layout` in lines of at most `width` pixels; the
  // height the lines take, never less than one line.
  int LayOut(QTextLayout& layout, int width) const;
  // The room that the frame and margins take around the text.
  QSize Margins() const;
};

}  // namespace norvia
