/*
 * Builds the dialog for one residue, purchase or return record: date and time pickers, an editable
 * gas type box, a quantity with its unit and a description. ShowResidue fills the fields from a
 * record and keeps each stored text beside its field. TakeResidue writes the fields back into that
 * same record, which must arrive holding its stored values. CheckInput limits the quantity on Ok.
 */
#include "gui/FormEditResidueLoadUnload.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "core/Globals.h"
#include "core/QMLanguage.h"
#include "gui/EditKeyFilters.h"
#include "gui/LayoutRows.h"
#include "gui/MemoEdit.h"
#include "gui/RecordFields.h"

namespace norvia {

TfrmEditResidueLoadUnload::TfrmEditResidueLoadUnload(QWidget* owner)
    : TRecordDialog(owner, "frmEditResidueLoadUnload", 554, 233) {
  auto* grid = new QGridLayout;
  DatePicker = NewDatePicker(this, "DatePicker");
  TimePicker = NewTimePicker(this, "TimePicker");
  GasTypeComboBox = NewEditableBox(this, "GasTypeComboBox", 12);
  GasEdit = NewEdit(this, "GasEdit", 8);
  lblGasUnit = NewValueLabel(this, "lblGasUnit");
  DescMemo = new TMemoEdit(this, "DescMemo", 3, 108);

  AddField(grid, 0, 0, N_("Date"), DatePicker);
  AddField(grid, 0, 1, N_("Time"), TimePicker);
  AddField(grid, 1, 0, N_("Gas type"), GasTypeComboBox);
  auto* gas = new QHBoxLayout;
  gas->addWidget(GasEdit);
  gas->addWidget(lblGasUnit);
  gas->addStretch(1);
  GasLabel1 = new QLabel(this);
  GasLabel1->setObjectName("GasLabel1");
  GasLabel1->setBuddy(GasEdit);
  grid->addWidget(GasLabel1, 2, 0);
  grid->addLayout(gas, 2, 1, 1, 3);
  AddField(grid, 3, 0, N_("Description"), DescMemo, 2);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  Body()->addLayout(grid);
  Body()->addStretch(1);

  // Enter in these fields moves to the next control; the quantity gets its own number filter
  // below.
  for (QWidget* field : std::initializer_list<QWidget*>{DatePicker, TimePicker, GasTypeComboBox, DescMemo}) {
    SetOnKeyPress(field, edtAlfaNumKeyPress);
  }
  SetOnKeyPress(GasEdit, edtNumFloatKeyPress);
  // Only the quantity also moves the focus with Up and Down; the other fields keep their own arrow
  // keys.
  SetOnKeyDown(GasEdit, edtKeyDown);

  FormCreate("HelveticaNeueLT W1G 55 Roman");
  FillGasTypeItems(GasTypeComboBox);
  SetDateFormats(DatePicker, TimePicker);
  // A WeightUnit of 1 shows lb and any other value shows Kg; the quantity is read and shown on the
  // large weight scale.
  lblGasUnit->setText(sConfig.WeightUnit == 1 ? "lb" : "Kg");
}

void TfrmEditResidueLoadUnload::ShowResidue(const sXmlResidue& record) {
  SetPickers(DatePicker, TimePicker, record.dateTime);
  SelectItemOrText(GasTypeComboBox, record.GasType);
  KeepStoredText(GasTypeComboBox, record.GasType);
  ShowWeight(GasEdit, TWeightScale::Large, record.Gas);
  DescMemo->setPlainText(QString::fromStdString(record.Desc));
  KeepStoredText(DescMemo, record.Desc);
}

void TfrmEditResidueLoadUnload::TakeResidue(sXmlResidue& record) const {
  // The stored date and time are passed in, so pickers the user left alone can keep them.
  record.dateTime = PickedDateTime(DatePicker, TimePicker, record.dateTime);
  record.GasType = TakenText(GasTypeComboBox);
  record.Gas = TakenWeight(GasEdit, TWeightScale::Large);
  record.Desc = TakenText(DescMemo);
}

bool TfrmEditResidueLoadUnload::CheckInput() { return WeightInRange(GasEdit, TWeightScale::Large); }

}  // namespace norvia
