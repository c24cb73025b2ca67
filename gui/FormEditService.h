#pragma once
// TfrmEditService: edits one service record. The station fields only show the
// station chosen in the box; the operator's licence and category follow the
// operator chosen from the list.
#include "gui/RecordDialog.h"
#include "records/XmlRecords.h"

class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTimeEdit;

namespace norvia {

class TMemoEdit;

class TfrmEditService : public TRecordDialog {
 public:
  explicit TfrmEditService(QWidget* owner);

  // The record in the fields (Modify).
  void ShowService(const sXmlService& service);
  // The fields into the record, which comes in with its stored values: the
  // report number is kept, and so is what the user left alone of the
  // quantities, the vacuum times, the start date and the duration, as it was
  // stored; a duration changed in its picker keeps its whole days.
  void TakeService(sXmlService& service) const;

  // A station chosen in the box: its data in the four station fields.
  void ClimaComboBoxChange();
  // A station field changed by the program while tracking: the box no longer names it.
  void ClimaEditChange();
  // An operator chosen from the list (index), or a name typed (-1).
  void TechnicianNameComboBoxChange(int index);

  bool TrackStationEdits = false;

  QGroupBox* ClimaGroupBox;
  QComboBox* ClimaComboBox;
  QLineEdit* ClimaMakerEdit;
  QLineEdit* ClimaModelEdit;
  QLineEdit* ClimaSerNumEdit;
  QLineEdit* ClimaVerEdit;
  QGroupBox* CarGroupBox;
  QLineEdit* CarMakerEdit;
  QLineEdit* CarModelEdit;
  QLineEdit* CarRegNoEdit;
  QLineEdit* CarChassisNoEdit;
  QLineEdit* CarOilTypeEdit;
  QComboBox* CarGasTypeComboBox;
  TMemoEdit* CarDescMemo;
  QGroupBox* CycleGroupBox;
  QLineEdit* CycleGasRecEdit;
  QLabel* lblCycleGasRecUnit;
  QLineEdit* CycleGasInjEdit;
  QLabel* lblCycleGasInjUnit;
  QLineEdit* CycleOilRecEdit;
  QLineEdit* CycleOilInjEdit;
  QLineEdit* CycleTracInjEdit;
  QLineEdit* CycleVacTimeEdit;
  QLineEdit* CycleVacTestTimeEdit;
  TMemoEdit* CycleNotesMemo;
  QGroupBox* StartDateTimeDurGroupBox;
  QDateEdit* StartDatePicker;
  QTimeEdit* StartTimePicker;
  QTimeEdit* DurationPicker;
  QGroupBox* CarOwnerGroupBox;
  QLineEdit* CarOwnerNameEdit;
  QLineEdit* CarOwnerStreetEdit;
  QLineEdit* CarOwnerTownEdit;
  QLineEdit* CarOwnerCountyEdit;
  QLineEdit* CarOwnerZipCodeEdit;
  QLineEdit* CarOwnerCountryEdit;
  QGroupBox* TechnicianGroupBox;
  QComboBox* TechnicianNameComboBox;
  QLineEdit* TechnicianLicenseEdit;
  QLineEdit* TechnicianCatEdit;

 protected:
  void showEvent(QShowEvent* event) override;
  // A gas quantity above the most a record holds becomes that most and keeps
  // the dialog open (WeightInRange).
  bool CheckInput() override;

 private:
  void BuildLayout();
  void BindKeys();
};

}  // namespace norvia
