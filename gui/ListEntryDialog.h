#pragma once
// TListEntryDialog: what the dialogs of the settings window's lists share:
// one row of caption and edit field for each of the list's columns, over
// "Ok" and "Cancel".
#include <string>
#include <vector>

#include "gui/RecordDialog.h"

class QGridLayout;
class QLineEdit;

namespace norvia {

class TListEntryDialog : public TRecordDialog {
 public:
  // The edits, in the order of the list's columns.
  std::vector<QLineEdit*> Edits;
  // Their texts without surrounding blanks, in the same order.
  std::vector<std::string> Values() const;

 protected:
  TListEntryDialog(QWidget* owner, const char* name, int width, int height);

  // The edit of the next column.
  QLineEdit* AddEdit(const char* name, const char* caption, int maxLength);
  // The end of the building: with `moveKeys`, Enter and the arrows move
  // between the fields; then the dialog's creation and its title.
  void Finish(const char* title, bool moveKeys);
  // Writes the edit's text back without surrounding blanks; true when some
  // text is left.
  static bool Trim(QLineEdit* edit);
  // Ok refused for a required field left empty: tells the user why (`why`, a
  // message id) and puts the focus on that field. Always false.
  static bool RefuseEmpty(QLineEdit* edit, const char* why);

 private:
  QGridLayout* grid_;
};

}  // namespace norvia
