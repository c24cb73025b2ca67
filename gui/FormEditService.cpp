/*
 * Builds the dialog for one service record in six group boxes, binds its key handlers, and moves a
 * record into the fields and back. The constructor runs BuildLayout, which creates every widget,
 * then BindKeys, and only after that sets the gas and vacuum key filters. Item i of the station
 * box is entry i of the data base's station lists, and ClimaComboBoxChange reads them at that
 * index. While TrackStationEdits is false, changes the program makes to the station fields leave
 * the box alone. kPlainFields lets ShowService and TakeService copy twenty texts through one
 * table.
 */
#include "gui/FormEditService.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "core/Globals.h"
#include "core/QMLanguage.h"
#include "gui/EditKeyFilters.h"
#include "gui/FormMainMenu.h"
#include "gui/LayoutRows.h"
#include "gui/MemoEdit.h"
#include "gui/RecordFields.h"
#include "records/TextUtil.h"
#include "records/Xml.h"

namespace norvia {

namespace {

// Text edits take up to 24 characters; quantity edits, including those with a unit beside them,
// take up to 8.
constexpr int kTextLength = 24;
constexpr int kQuantityLength = 8;

// A field followed by its unit.
QWidget* WithUnit(QWidget* parent, QLineEdit* edit, QLabel* unit) {
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(edit, 1);
  row->addWidget(unit);
  return box;
}

QLabel* UnitMark(QWidget* parent, const char* mark) {
  // Its minimum width of 20 matches the gas unit labels, so all the units line up.
  auto* label = new QLabel(QString::fromUtf8(mark), parent);
  label->setProperty("norviaNoTranslate", true);
  label->setMinimumWidth(20);
  return label;
}

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

// The stored text without its last character (the unit mark of a vacuum time).
std::string WithoutUnitMark(const std::string& stored) {
  // Example: a stored "15'" shows as "15"; an empty text stays empty.
  return stored.empty() ? stored : stored.substr(0, stored.size() - 1);
}

// The decimal text of the field's leading integer.
std::string LeadingInteger(const std::string& text) { return std::to_string(ReadLeadingInt(text.c_str())); }

// Entry `index` of one of the data base's station or operator lists; empty
// for no entry (-1) or beyond the list.
QString ListEntry(std::vector<std::string> TXml::*list, int index) {
  // Each call checks the size of the list it reads, so lists of unequal length give an empty text
  // for a missing entry. For example, index 2 of a version list with two entries gives empty text.
  if (xml == nullptr || index < 0 || static_cast<std::size_t>(index) >= (xml->*list).size()) return {};
  return ToQt((xml->*list)[index]);
}

// The edits that show a text of the record as it is stored.
struct TPlainField {
  // With pointers to members, one table row names both the dialog's edit and the record's text
  // that it copies.
  QLineEdit* TfrmEditService::*edit;
  std::string sXmlService::*text;
};
// Both ShowService and TakeService walk this table, so a text listed here is shown and taken back
// with no further code; this includes the licence and the category from their disabled edits.
const TPlainField kPlainFields[] = {
    {&TfrmEditService::ClimaMakerEdit, &sXmlService::ClimaMaker},
    {&TfrmEditService::ClimaModelEdit, &sXmlService::ClimaModel},
    {&TfrmEditService::ClimaSerNumEdit, &sXmlService::ClimaSerNum},
    {&TfrmEditService::ClimaVerEdit, &sXmlService::ClimaVer},
    {&TfrmEditService::CarMakerEdit, &sXmlService::CarMaker},
    {&TfrmEditService::CarModelEdit, &sXmlService::CarModel},
    {&TfrmEditService::CarRegNoEdit, &sXmlService::CarRegNo},
    {&TfrmEditService::CarChassisNoEdit, &sXmlService::CarChassisNo},
    {&TfrmEditService::CarOilTypeEdit, &sXmlService::CarOilType},
    {&TfrmEditService::CycleOilRecEdit, &sXmlService::CycleOilRec},
    {&TfrmEditService::CycleOilInjEdit, &sXmlService::CycleOilInj},
    {&TfrmEditService::CycleTracInjEdit, &sXmlService::CycleTracInj},
    {&TfrmEditService::CarOwnerNameEdit, &sXmlService::CarOwnerName},
    {&TfrmEditService::CarOwnerStreetEdit, &sXmlService::CarOwnerStreet},
    {&TfrmEditService::CarOwnerTownEdit, &sXmlService::CarOwnerTown},
    {&TfrmEditService::CarOwnerCountyEdit, &sXmlService::CarOwnerCounty},
    {&TfrmEditService::CarOwnerZipCodeEdit, &sXmlService::CarOwnerZipCode},
    {&TfrmEditService::CarOwnerCountryEdit, &sXmlService::CarOwnerCountry},
    {&TfrmEditService::TechnicianLicenseEdit, &sXmlService::TechnicianLicense},
    {&TfrmEditService::TechnicianCatEdit, &sXmlService::TechnicianCat},
};

}  // namespace

TfrmEditService::TfrmEditService(QWidget* owner) : TRecordDialog(owner, "frmEditService", 1018, 736) {
  // This must come first: BindKeys and every line below use the widgets it creates.
  BuildLayout();
  // BindKeys gives every plain edit the Enter handler, and the gas and vacuum filters set further
  // down replace it, so they must follow this call.
  BindKeys();
  FormCreate("HelveticaNeueLT W1G 75 Bd");
  SetTitle(N_("Service"));
  // The flag stays false until showEvent, so the station texts that ShowService puts in before the
  // dialog shows do not clear the box.
  TrackStationEdits = false;
  if (xml != nullptr) {
    // Item i is the model and serial number of station i, up to the shorter of the two lists;
    // ClimaComboBoxChange relies on that index matching the other station lists.
    for (std::size_t i = 0; i < xml->ClimaModelList.size() && i < xml->ClimaSerNumList.size(); ++i) {
      ClimaComboBox->addItem(ToQt(xml->ClimaModelList[i] + " " + xml->ClimaSerNumList[i]));
    }
    for (const std::string& name : xml->TechnicianNameList) TechnicianNameComboBox->addItem(ToQt(name));
  }
  // No station and no operator is chosen until ShowService finds one.
  ClimaComboBox->setCurrentIndex(-1);
  TechnicianNameComboBox->setCurrentIndex(-1);
  FillGasTypeItems(CarGasTypeComboBox);
  SetDateFormats(StartDatePicker, StartTimePicker);
  DurationPicker->setDisplayFormat("HH:mm:ss");
  DurationPicker->setTime(QTime(0, 0));
  // A WeightUnit of 1 shows ounces and lets the gas quantities take a decimal separator; any other
  // value shows grams and takes whole numbers only.
  const bool ounces = sConfig.WeightUnit == 1;
  for (QLineEdit* gas : {CycleGasRecEdit, CycleGasInjEdit}) {
    SetOnKeyPress(gas, ounces ? edtNumFloatKeyPress : edtNumIntKeyPress);
  }
  for (QLabel* unit : {lblCycleGasRecUnit, lblCycleGasInjUnit}) unit->setText(ounces ? "oz" : "g");
  SetOnKeyPress(CycleVacTimeEdit, edtNumIntKeyPress);
  SetOnKeyPress(CycleVacTestTimeEdit, edtNumIntKeyPress);

  // activated fires only on the user's choice and not on setCurrentIndex, so ShowService choosing
  // the stored station does not refill the station fields.
  connect(ClimaComboBox, &QComboBox::activated, this, &TfrmEditService::ClimaComboBoxChange);
  for (QLineEdit* station : {ClimaMakerEdit, ClimaModelEdit, ClimaSerNumEdit, ClimaVerEdit}) {
    // textChanged also fires on setText, so changes the program makes to these edits reach
    // ClimaEditChange.
    connect(station, &QLineEdit::textChanged, this, &TfrmEditService::ClimaEditChange);
  }
  connect(TechnicianNameComboBox, &QComboBox::activated, this, &TfrmEditService::TechnicianNameComboBoxChange);
  // textEdited fires only on typing, so a typed name empties the licence and the category through
  // index -1, while the setEditText in ShowService does not.
  connect(TechnicianNameComboBox->lineEdit(), &QLineEdit::textEdited, this,
          [this] { TechnicianNameComboBoxChange(-1); });
}

void TfrmEditService::BuildLayout() {
  // The lambdas capture grid by reference: each group call points it at the new group's grid, so
  // every edit and AddField after it lands in that group until the next group call.
  QGridLayout* grid = nullptr;
  auto group = [&](QGroupBox*& box, const char* name, const char* title) {
    box = new QGroupBox(Caption(title), this);
    box->setObjectName(name);
    grid = new QGridLayout(box);
    grid->setVerticalSpacing(4);
    Body()->addWidget(box);
  };
  // An edit of the current group, at a row and a pair of its grid's columns.
  auto edit = [&](QLineEdit*& field, const char* name, const char* caption, int row, int pair,
                  int length = kTextLength) {
    field = NewEdit(this, name, length);
    AddField(grid, row, pair, caption, field);
  };
  auto with_unit = [&](QLineEdit*& field, const char* name, const char* caption, int row, int pair, QLabel* unit) {
    field = NewEdit(this, name, kQuantityLength);
    AddField(grid, row, pair, caption, WithUnit(this, field, unit));
  };

  group(ClimaGroupBox, "ClimaGroupBox", N_("Machine data"));
  ClimaComboBox = new QComboBox(this);
  ClimaComboBox->setObjectName("ClimaComboBox");
  AddField(grid, 0, 0, N_("Machine"), ClimaComboBox, 2);
  edit(ClimaMakerEdit, "ClimaMakerEdit", N_("Maker"), 1, 0);
  edit(ClimaModelEdit, "ClimaModelEdit", N_("Model"), 1, 1);
  edit(ClimaSerNumEdit, "ClimaSerNumEdit", N_("Serial number"), 1, 2, 12);
  edit(ClimaVerEdit, "ClimaVerEdit", N_("Version"), 1, 3);
  for (QLineEdit* station : {ClimaMakerEdit, ClimaModelEdit, ClimaSerNumEdit, ClimaVerEdit}) {
    // The station fields are filled only by ClimaComboBoxChange or ShowService.
    station->setEnabled(false);
  }

  group(CarGroupBox, "CarGroupBox", N_("Vehicle data"));
  edit(CarMakerEdit, "CarMakerEdit", N_("Maker"), 0, 0);
  edit(CarModelEdit, "CarModelEdit", N_("Model"), 0, 1);
  edit(CarRegNoEdit, "CarRegNoEdit", N_("Reg. no."), 0, 2);
  edit(CarChassisNoEdit, "CarChassisNoEdit", N_("Chassis no."), 1, 0);
  CarGasTypeComboBox = NewEditableBox(this, "CarGasTypeComboBox", 12);
  AddField(grid, 1, 1, N_("Gas type"), CarGasTypeComboBox);
  edit(CarOilTypeEdit, "CarOilTypeEdit", N_("Oil type"), 1, 2);
  CarDescMemo = new TMemoEdit(this, "CarDescMemo", 2, 72);
  AddField(grid, 2, 0, N_("Description"), CarDescMemo, 3);

  group(CycleGroupBox, "CycleGroupBox", N_("Cycle data"));
  lblCycleGasRecUnit = NewValueLabel(this, "lblCycleGasRecUnit");
  lblCycleGasInjUnit = NewValueLabel(this, "lblCycleGasInjUnit");
  for (QLabel* unit : {lblCycleGasRecUnit, lblCycleGasInjUnit}) unit->setMinimumWidth(20);
  with_unit(CycleGasRecEdit, "CycleGasRecEdit", N_("Gas recovered"), 0, 0, lblCycleGasRecUnit);
  with_unit(CycleGasInjEdit, "CycleGasInjEdit", N_("Gas injected"), 0, 1, lblCycleGasInjUnit);
  edit(CycleOilRecEdit, "CycleOilRecEdit", N_("Oil recovered"), 0, 2, kQuantityLength);
  edit(CycleOilInjEdit, "CycleOilInjEdit", N_("New oil injected"), 1, 0, kQuantityLength);
  edit(CycleTracInjEdit, "CycleTracInjEdit", N_("Tracer injected"), 1, 1, kQuantityLength);
  with_unit(CycleVacTimeEdit, "CycleVacTimeEdit", N_("Vacuum time"), 1, 2, UnitMark(this, "'"));
  with_unit(CycleVacTestTimeEdit, "CycleVacTestTimeEdit", N_("Vacuum test time"), 2, 0, UnitMark(this, "\""));
  CycleNotesMemo = new TMemoEdit(this, "CycleNotesMemo", 2, 72);
  AddField(grid, 3, 0, N_("Notes"), CycleNotesMemo, 3);

  // This untitled group is built by hand, so its grid keeps the default vertical spacing; grid is
  // repointed so that the pickers below land in it.
  StartDateTimeDurGroupBox = new QGroupBox(this);
  StartDateTimeDurGroupBox->setObjectName("StartDateTimeDurGroupBox");
  grid = new QGridLayout(StartDateTimeDurGroupBox);
  Body()->addWidget(StartDateTimeDurGroupBox);
  StartDatePicker = NewDatePicker(this, "StartDatePicker");
  StartTimePicker = NewTimePicker(this, "StartTimePicker");
  DurationPicker = NewTimePicker(this, "DurationPicker");
  AddField(grid, 0, 0, N_("Start date"), StartDatePicker);
  AddField(grid, 0, 1, N_("Start time"), StartTimePicker);
  AddField(grid, 0, 2, N_("Duration"), DurationPicker);

  group(CarOwnerGroupBox, "CarOwnerGroupBox", N_("Vehicle owner data"));
  edit(CarOwnerNameEdit, "CarOwnerNameEdit", N_("Name"), 0, 0);
  edit(CarOwnerStreetEdit, "CarOwnerStreetEdit", N_("Street"), 0, 1);
  edit(CarOwnerTownEdit, "CarOwnerTownEdit", N_("Town"), 0, 2);
  edit(CarOwnerCountyEdit, "CarOwnerCountyEdit", N_("County"), 1, 0);
  edit(CarOwnerZipCodeEdit, "CarOwnerZipCodeEdit", N_("Zip code"), 1, 1);
  edit(CarOwnerCountryEdit, "CarOwnerCountryEdit", N_("Country"), 1, 2);

  group(TechnicianGroupBox, "TechnicianGroupBox", N_("Technician"));
  TechnicianNameComboBox = NewEditableBox(this, "TechnicianNameComboBox", kTextLength);
  AddField(grid, 0, 0, N_("Name"), TechnicianNameComboBox);
  edit(TechnicianLicenseEdit, "TechnicianLicenseEdit", N_("License"), 0, 1);
  edit(TechnicianCatEdit, "TechnicianCatEdit", N_("Cat."), 0, 2);
  // The licence and the category follow the operator chosen from the list, through
  // TechnicianNameComboBoxChange.
  TechnicianLicenseEdit->setEnabled(false);
  TechnicianCatEdit->setEnabled(false);

  // The fields share the width of each group alike.
  for (QGroupBox* box : findChildren<QGroupBox*>()) {
    // The cast relies on each group box above having a QGridLayout. Columns 1, 3, 5 and so on get
    // stretch 1, so a six-column grid splits the spare width evenly among its three odd columns.
    auto* layout = static_cast<QGridLayout*>(box->layout());
    for (int column = 1; column < layout->columnCount(); column += 2) layout->setColumnStretch(column, 1);
  }
  Body()->addStretch(1);
}

void TfrmEditService::BindKeys() {
  for (QLineEdit* edit : findChildren<QLineEdit*>()) {
    // findChildren also returns the line edits inside the combo boxes and the date and time
    // pickers, which are spin boxes; those are skipped here and bound through their owners below.
    if (edit->parentWidget() && qobject_cast<QComboBox*>(edit->parentWidget())) continue;
    if (edit->parentWidget() && qobject_cast<QAbstractSpinBox*>(edit->parentWidget())) continue;
    // Each plain edit moves on with Enter and with the Up and Down arrows.
    SetOnKeyPress(edit, edtAlfaNumKeyPress);
    SetOnKeyDown(edit, edtKeyDown);
  }
  for (QWidget* field : std::initializer_list<QWidget*>{ClimaComboBox, CarGasTypeComboBox, TechnicianNameComboBox,
                                                         CarDescMemo, CycleNotesMemo, StartDatePicker,
                                                         StartTimePicker, DurationPicker}) {
    SetOnKeyPress(field, edtAlfaNumKeyPress);
  }
  // This replaces the Enter handler, so the serial number takes digits only.
  SetOnKeyPress(ClimaSerNumEdit, edtNumIntKeyPress);
  for (QLineEdit* vacuum : {CycleVacTimeEdit, CycleVacTestTimeEdit}) {
    // In the vacuum edits, Up and Down move the focus when the key is released, not when it is
    // pressed.
    SetOnKeyDown(vacuum, nullptr);
    SetOnKeyUp(vacuum, edtKeyDown);
  }
}

void TfrmEditService::showEvent(QShowEvent* event) {
  TRecordDialog::showEvent(event);
  // The palette changes only when the box is already disabled at show time; an enabled box keeps
  // its usual look.
  if (!CarGasTypeComboBox->isEnabled()) {
    // Read-only, yet as readable as a field the user may change.
    QPalette palette = CarGasTypeComboBox->palette();
    palette.setColor(QPalette::Disabled, QPalette::Base, palette.color(QPalette::Active, QPalette::Button));
    palette.setColor(QPalette::Disabled, QPalette::Text, palette.color(QPalette::Active, QPalette::WindowText));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, palette.color(QPalette::Active, QPalette::WindowText));
    CarGasTypeComboBox->setPalette(palette);
  }
  // From here on, any change the program makes to a station field clears the station box.
  TrackStationEdits = true;
}

bool TfrmEditService::CheckInput() {
  // The && stops at the first quantity out of range, so the injected gas is checked only once the
  // recovered gas is in range.
  return WeightInRange(CycleGasRecEdit, TWeightScale::Small) && WeightInRange(CycleGasInjEdit, TWeightScale::Small);
}

void TfrmEditService::ClimaComboBoxChange() {
  // Tracking is off while the four fields are filled; otherwise their textChanged would reset the
  // index just chosen.
  TrackStationEdits = false;
  const int index = ClimaComboBox->currentIndex();
  ClimaMakerEdit->setText(ListEntry(&TXml::ClimaMakerList, index));
  ClimaModelEdit->setText(ListEntry(&TXml::ClimaModelList, index));
  ClimaSerNumEdit->setText(ListEntry(&TXml::ClimaSerNumList, index));
  ClimaVerEdit->setText(ListEntry(&TXml::ClimaVerList, index));
  TrackStationEdits = true;
}

void TfrmEditService::ClimaEditChange() {
  // The fields then no longer match a listed station, so the box shows none.
  if (TrackStationEdits) ClimaComboBox->setCurrentIndex(-1);
}

void TfrmEditService::TechnicianNameComboBoxChange(int index) {
  // Index -1, which comes from typing, empties both fields.
  TechnicianLicenseEdit->setText(ListEntry(&TXml::TechnicianLicenseList, index));
  TechnicianCatEdit->setText(ListEntry(&TXml::TechnicianCatList, index));
}

void TfrmEditService::ShowService(const sXmlService& s) {
  // This is the same model-space-serial text as the items built in the constructor; a station not
  // in the list gives -1 and a blank box.
  ClimaComboBox->setCurrentIndex(ClimaComboBox->findText(ToQt(s.ClimaModel + " " + s.ClimaSerNum)));
  for (const TPlainField& field : kPlainFields) {
    QLineEdit* edit = this->*field.edit;
    edit->setText(ToQt(s.*field.text));
    edit->home(false);  // a text longer than its field shows its start
    KeepStoredText(edit, s.*field.text);
  }
  SelectItemOrText(CarGasTypeComboBox, s.CarGasType);
  KeepStoredText(CarGasTypeComboBox, s.CarGasType);
  CarDescMemo->setPlainText(ToQt(s.CarDesc));
  KeepStoredText(CarDescMemo, s.CarDesc);
  ShowWeight(CycleGasRecEdit, TWeightScale::Small, s.CycleGasRec);
  ShowWeight(CycleGasInjEdit, TWeightScale::Small, s.CycleGasInj);
  // The field shows the text without its last character, since the unit mark sits beside it: a
  // stored "15'" shows as "15", and "15'" is kept as the stored text.
  ShowStoredText(CycleVacTimeEdit, ToQt(WithoutUnitMark(s.CycleVacTime)), s.CycleVacTime);
  ShowStoredText(CycleVacTestTimeEdit, ToQt(WithoutUnitMark(s.CycleVacTestTime)), s.CycleVacTestTime);
  CycleNotesMemo->setPlainText(ToQt(s.CycleNotes));
  KeepStoredText(CycleNotesMemo, s.CycleNotes);
  SetPickers(StartDatePicker, StartTimePicker, s.cycleStartDateTime);
  SetDurationPicker(DurationPicker, s.cycleDuration);
  // Only a name listed with the same letter case counts as the listed operator.
  const int listed = TechnicianNameComboBox->findText(ToQt(s.TechnicianName), Qt::MatchExactly | Qt::MatchCaseSensitive);
  // setCurrentIndex does not emit activated, so the licence and the category here come from the
  // record through kPlainFields, not from the operator list.
  TechnicianNameComboBox->setCurrentIndex(listed);
  // A name that is not listed still shows, as the box's edit text.
  if (listed < 0) TechnicianNameComboBox->setEditText(ToQt(s.TechnicianName));
  KeepStoredText(TechnicianNameComboBox, s.TechnicianName);
}

void TfrmEditService::TakeService(sXmlService& s) const {
  for (const TPlainField& field : kPlainFields) s.*field.text = TakenText(this->*field.edit);
  s.CarGasType = TakenText(CarGasTypeComboBox);
  s.CarDesc = TakenText(CarDescMemo);
  s.CycleGasRec = TakenWeight(CycleGasRecEdit, TWeightScale::Small);
  s.CycleGasInj = TakenWeight(CycleGasInjEdit, TWeightScale::Small);
  // An edited vacuum time is stored as its leading integer plus the mark: typed "15" becomes
  // "15'". The stored text passed as the second argument is not used.
  s.CycleVacTime = TakenText(CycleVacTimeEdit, [](const std::string& typed, const std::string&) {
    return LeadingInteger(typed) + "'";
  });
  s.CycleVacTestTime = TakenText(CycleVacTestTimeEdit, [](const std::string& typed, const std::string&) {
    return LeadingInteger(typed) + "\"";
  });
  s.CycleNotes = TakenText(CycleNotesMemo);
  // The stored start and duration are passed in so that pickers the user left alone can keep them.
  s.cycleStartDateTime = PickedDateTime(StartDatePicker, StartTimePicker, s.cycleStartDateTime);
  s.cycleDuration = PickedDuration(DurationPicker, s.cycleDuration);
  s.TechnicianName = TakenText(TechnicianNameComboBox);
}

}  // namespace norvia
