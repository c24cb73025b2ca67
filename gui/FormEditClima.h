#pragma once
// TfrmEditClima: the A/C station being added to or changed in the settings'
// list of stations.
#include "gui/ListEntryDialog.h"

namespace norvia {

class TfrmEditClima : public TListEntryDialog {
 public:
  explicit TfrmEditClima(QWidget* owner);

  QLineEdit* ClimaMakerEdit;
  QLineEdit* ClimaModelEdit;
  QLineEdit* ClimaSerNumEdit;
  QLineEdit* ClimaVerEdit;

 protected:
  // Trims the four fields; a station needs its model and its serial number,
  // else the dialog stays open, telling why.
  bool CheckInput() override;
};

}  // namespace norvia
