#pragma once
// TMemoEdit: a text field of a few lines with a maximum length, as the record
// dialogs use for descriptions and notes. Tab leaves the field; what Enter
// does is up to its key handler (see EditKeyFilters.h).
#include <QPlainTextEdit>

namespace norvia {

class TMemoEdit : public QPlainTextEdit {
 public:
  // `lines` sets the height the field asks for; `maxLength` counts characters.
  TMemoEdit(QWidget* parent, const char* name, int lines, int maxLength);

  int MaxLength() const { return max_length_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  // What the user types, pastes, drops or composes is refused where it would
  // make the text longer than the maximum length. A longer text that the
  // program shows (a stored record) stays whole: the user may shorten it or
  // change it in place, but not make it longer.
  void keyPressEvent(QKeyEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  // Whether `added` characters in place of the selection leave the text
  // within the maximum length, or no longer than it is now.
  bool Fits(qsizetype added) const;

  int lines_;
  int max_length_;
};

}  // namespace norvia
