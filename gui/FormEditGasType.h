#pragma once
// TfrmEditGasType: the gas type being added to or changed in the settings'
// list of gas types.
#include "gui/ListEntryDialog.h"

namespace norvia {

class TfrmEditGasType : public TListEntryDialog {
 public:
  explicit TfrmEditGasType(QWidget* owner);

  QLineEdit* GasTypeEdit;

 protected:
  // Trims the type; an empty one keeps the dialog open, telling why.
  bool CheckInput() override;
};

}  // namespace norvia
