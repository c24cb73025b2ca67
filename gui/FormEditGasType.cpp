/*
 * Builds a one-field dialog for a gas type; Ok trims the type and refuses it while it is empty.
 */
#include "gui/FormEditGasType.h"

#include "core/QMLanguage.h"

namespace norvia {

TfrmEditGasType::TfrmEditGasType(QWidget* owner) : TListEntryDialog(owner, "frmEditGasType", 414, 123) {
  GasTypeEdit = AddEdit("GasTypeEdit", N_("Type"), 24);
  Finish(N_("Gas type"), false);
}

bool TfrmEditGasType::CheckInput() {
  return Trim(GasTypeEdit) || RefuseEmpty(GasTypeEdit, N_("The gas type cannot be empty."));
}

}  // namespace norvia
