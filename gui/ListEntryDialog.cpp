#include "gui/ListEntryDialog.h"

#include <QGridLayout>
#include <QLineEdit>

#include "core/QMLanguage.h"
#include "gui/EditKeyFilters.h"
#include "gui/FormShowMessage.h"
#include "gui/LayoutRows.h"
#include "gui/RecordFields.h"

namespace norvia {

TListEntryDialog::TListEntryDialog(QWidget* owner, const char* name, int width, int height)
    : TRecordDialog(owner, name, width, height), grid_(new QGridLayout) {
  grid_->setColumnStretch(1, 1);
  Body()->addLayout(grid_);
  Body()->addStretch(1);
}

QLineEdit* TListEntryDialog::AddEdit(const char* name, const char* caption, int maxLength) {
  QLineEdit* edit = NewEdit(this, name, maxLength);
  AddField(grid_, int(Edits.size()), 0, caption, edit);
  Edits.push_back(edit);
  return edit;
}

void TListEntryDialog::Finish(const char* title, bool moveKeys) {
  if (moveKeys) {
    for (QLineEdit* edit : Edits) {
      SetOnKeyPress(edit, edtAlfaNumKeyPress);
      SetOnKeyDown(edit, edtKeyDown);
    }
  }
  FormCreate("HelveticaNeueLT W1G 55 Roman");
  SetTitle(title);
}

bool TListEntryDialog::Trim(QLineEdit* edit) {
  edit->setText(QString::fromStdString(Trimmed(edit->text())));
  return !edit->text().isEmpty();
}

bool TListEntryDialog::RefuseEmpty(QLineEdit* edit, const char* why) {
  ShowNoMessage(_(why));
  edit->setFocus();
  return false;
}

std::vector<std::string> TListEntryDialog::Values() const {
  std::vector<std::string> values;
  for (const QLineEdit* edit : Edits) values.push_back(Trimmed(edit->text()));
  return values;
}

}  // namespace norvia
