#pragma once
// TfrmEditResidueLoadUnload: edits a residue, a purchase or a return or sale.
// The caller sets the caption and the gas line's caption (GasLabel1) for the
// kind, fills the fields and reads them back after Ok.
#include "gui/RecordDialog.h"
#include "records/XmlRecords.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTimeEdit;

namespace norvia {

class TMemoEdit;

class TfrmEditResidueLoadUnload : public TRecordDialog {
 public:
  explicit TfrmEditResidueLoadUnload(QWidget* owner);

  // The record in the fields (Modify).
  void ShowResidue(const sXmlResidue& record);
  // The fields into the record, which comes in with its stored values: the
  // quantity and the date stay as stored while the user leaves them alone.
  void TakeResidue(sXmlResidue& record) const;

  QDateEdit* DatePicker;
  QTimeEdit* TimePicker;
  QComboBox* GasTypeComboBox;
  QLabel* GasLabel1;
  QLineEdit* GasEdit;
  QLabel* lblGasUnit;
  TMemoEdit* DescMemo;

 protected:
  // A quantity above the most a record holds becomes that most and keeps the
  // dialog open (WeightInRange).
  bool CheckInput() override;
};

}  // namespace norvia
