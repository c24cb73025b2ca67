/*
 * Builds the dialog for one A/C station from four edits. On Ok it trims all four: the maker and
 * the version may stay empty, but the model and the serial number may not.
 */
#include "gui/FormEditClima.h"

#include "core/QMLanguage.h"

namespace norvia {

TfrmEditClima::TfrmEditClima(QWidget* owner) : TListEntryDialog(owner, "frmEditClima", 414, 243) {
  ClimaMakerEdit = AddEdit("ClimaMakerEdit", N_("Maker"), 24);
  ClimaModelEdit = AddEdit("ClimaModelEdit", N_("Model"), 24);
  ClimaSerNumEdit = AddEdit("ClimaSerNumEdit", N_("Serial number"), 12);
  ClimaVerEdit = AddEdit("ClimaVerEdit", N_("Version"), 24);
  Finish(N_("Machine"), true);
}

bool TfrmEditClima::CheckInput() {
  Trim(ClimaMakerEdit);
  Trim(ClimaVerEdit);
  const bool model = Trim(ClimaModelEdit);
  const bool serial = Trim(ClimaSerNumEdit);
  // Only the first empty one of the model and the serial number is refused, so with both empty the
  // model is named.
  return (model && serial) || RefuseEmpty(model ? ClimaSerNumEdit : ClimaModelEdit,
                                          N_("The model and the serial number of the A/C station cannot be empty."));
}

}  // namespace norvia
