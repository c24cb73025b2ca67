/*
 * Builds the operator dialog's name, licence and category fields, and only accepts the dialog once
 * its trimmed name is not empty.
 */
#include "gui/FormEditTechnician.h"

#include "core/QMLanguage.h"

namespace norvia {

TfrmEditTechnician::TfrmEditTechnician(QWidget* owner) : TListEntryDialog(owner, "frmEditTechnician", 414, 163) {
  TechnicianNameEdit = AddEdit("TechnicianNameEdit", N_("Name"), 24);
  TechnicianLicenseEdit = AddEdit("TechnicianLicenseEdit", N_("License"), 24);
  TechnicianCatEdit = AddEdit("TechnicianCatEdit", N_("Cat."), 4);
  Finish(N_("Operator"), true);
}

bool TfrmEditTechnician::CheckInput() {
  // Short-circuit: RefuseEmpty runs only when Trim returns false.
  return Trim(TechnicianNameEdit) || RefuseEmpty(TechnicianNameEdit, N_("The operator's name cannot be empty."));
}

}  // namespace norvia
