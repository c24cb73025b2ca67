#pragma once
// TfrmEditTechnician: the operator being added to or changed in the
// settings' list of operators.
#include "gui/ListEntryDialog.h"

namespace norvia {

class TfrmEditTechnician : public TListEntryDialog {
 public:
  explicit TfrmEditTechnician(QWidget* owner);

  QLineEdit* TechnicianNameEdit;
  QLineEdit* TechnicianLicenseEdit;
  QLineEdit* TechnicianCatEdit;

 protected:
  // Trims the name; an operator needs one, else the dialog stays open, telling why.
  bool CheckInput() override;
};

}  // namespace norvia
