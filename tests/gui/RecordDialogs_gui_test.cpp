// The record dialogs and the pickers of the records window, on their own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <memory>

#include "core/Globals.h"
#include "core/Localedate.h"
#include "core/QMLanguage.h"
#include "gui/EditKeyFilters.h"
#include "gui/FormEditClima.h"
#include "gui/FormEditGasType.h"
#include "gui/FormEditResidueLoadUnload.h"
#include "gui/FormEditService.h"
#include "gui/FormEditTechnician.h"
#include "gui/FormMainMenu.h"
#include "gui/FormSelectGasType.h"
#include "gui/FormSelectTipoDati.h"
#include "gui/FormSelectYear.h"
#include "gui/FormShowMessage.h"
#include "gui/MemoEdit.h"
#include "platform/MemoryKeyStore.h"
#include "records/RecordDates.h"
#include "records/Xml.h"
#include "tests/gui/KeyPresses.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/ProgramGlobals.h"

namespace norvia {
namespace {

using test::FocusedName;
using test::ModalDriver;
using test::PressEnter;
using test::PressKey;

class RecordDialogsTest : public testing::Test {
 protected:
  void SetUp() override {
    xml->GasTypeList = {"R134a", "R1234yf"};
    xml->ClimaMakerList = {"Quillmar", "Dorsk"};
    xml->ClimaModelList = {"Station 4", "Station 5"};
    xml->ClimaSerNumList = {"0912AB1", "0912AB2"};
    xml->ClimaVerList = {"1.23", "2.01"};
    xml->TechnicianNameList = {"Renée Dupont", "Hans Müller"};
    xml->TechnicianLicenseList = {"LIC-7", "LIC-9"};
    xml->TechnicianCatList = {"II", "I"};
  }
  // Types a character into a field as the keyboard would.
  static void Type(QWidget* field, const QString& text) {
    for (QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(field, &press);
    }
  }

  test::ProgramGlobals globals_;
};

TEST_F(RecordDialogsTest, ServiceQuantitiesFollowTheWeightUnit) {
  struct Case {
    int unit;
    const char* typed_gas;  // what typing "1.2.5" leaves in a gas field
    const char* unit_label;
  } cases[] = {{0, "125", "g"}, {1, "1.25", "oz"}};
  for (const Case& c : cases) {
    sConfig.WeightUnit = c.unit;
    TfrmEditService dialog(nullptr);
    for (QLineEdit* gas : {dialog.CycleGasRecEdit, dialog.CycleGasInjEdit}) {
      Type(gas, "1.2.5");
      EXPECT_EQ(gas->text(), c.typed_gas) << "unit " << c.unit;
    }
    EXPECT_EQ(dialog.lblCycleGasRecUnit->text(), c.unit_label);
    EXPECT_EQ(dialog.lblCycleGasInjUnit->text(), c.unit_label);
    dialog.ClimaSerNumEdit->setEnabled(true);  // shows the chosen station only; its filter is tried here
    for (QLineEdit* vacuum : {dialog.CycleVacTimeEdit, dialog.CycleVacTestTimeEdit, dialog.ClimaSerNumEdit}) {
      Type(vacuum, "1.5a");
      EXPECT_EQ(vacuum->text(), "15") << "unit " << c.unit;
    }
    Type(dialog.CarRegNoEdit, "AB 1.5");
    EXPECT_EQ(dialog.CarRegNoEdit->text(), "AB 1.5");
    EXPECT_EQ(MaxInputLength(dialog.CarRegNoEdit), 24);
    EXPECT_EQ(MaxInputLength(dialog.ClimaSerNumEdit), 12);
    EXPECT_EQ(MaxInputLength(dialog.CycleGasRecEdit), 8);
    EXPECT_EQ(dialog.CarDescMemo->MaxLength(), 72);
    EXPECT_EQ(MaxInputLength(dialog.CarGasTypeComboBox->lineEdit()), 12);
  }
  sConfig.WeightUnit = 0;
}

TEST_F(RecordDialogsTest, ServiceStationAndOperatorChoices) {
  TfrmEditService dialog(nullptr);
  EXPECT_EQ(dialog.windowTitle(), "NorviaManager - Service");
  ASSERT_EQ(dialog.ClimaComboBox->count(), 2);
  EXPECT_EQ(dialog.ClimaComboBox->itemText(1), "Station 5 0912AB2");
  EXPECT_EQ(dialog.ClimaComboBox->currentIndex(), -1);
  for (QLineEdit* station : {dialog.ClimaMakerEdit, dialog.ClimaModelEdit, dialog.ClimaSerNumEdit, dialog.ClimaVerEdit}) {
    EXPECT_FALSE(station->isEnabled());
  }
  dialog.ClimaComboBox->setCurrentIndex(1);
  dialog.ClimaComboBoxChange();
  EXPECT_EQ(dialog.ClimaMakerEdit->text(), "Dorsk");
  EXPECT_EQ(dialog.ClimaModelEdit->text(), "Station 5");
  EXPECT_EQ(dialog.ClimaSerNumEdit->text(), "0912AB2");
  EXPECT_EQ(dialog.ClimaVerEdit->text(), "2.01");
  EXPECT_EQ(dialog.ClimaComboBox->currentIndex(), 1) << "its own filling keeps the choice";
  dialog.ClimaMakerEdit->setText("Other");
  EXPECT_EQ(dialog.ClimaComboBox->currentIndex(), -1) << "a changed station field no longer names the station";

  emit dialog.TechnicianNameComboBox->activated(1);
  EXPECT_EQ(dialog.TechnicianLicenseEdit->text(), "LIC-9");
  EXPECT_EQ(dialog.TechnicianCatEdit->text(), "I");
  emit dialog.TechnicianNameComboBox->lineEdit()->textEdited("Someone else");
  EXPECT_EQ(dialog.TechnicianLicenseEdit->text(), "");
  EXPECT_EQ(dialog.TechnicianCatEdit->text(), "");

  xml->ClimaMakerList.clear();
  xml->ClimaModelList.clear();
  xml->ClimaSerNumList.clear();
  xml->ClimaVerList.clear();
  TfrmEditService empty(nullptr);
  EXPECT_EQ(empty.ClimaComboBox->count(), 0);
  empty.ClimaComboBoxChange();
  EXPECT_EQ(empty.ClimaMakerEdit->text(), "");
}

TEST_F(RecordDialogsTest, DateAndTimeFormatsFollowTheSettings) {
  sConfig.DateFormat = 1;
  TfrmEditService service(nullptr);
  EXPECT_EQ(service.StartDatePicker->displayFormat(), "M/d/yyyy");
  EXPECT_EQ(service.StartTimePicker->displayFormat(), "h:mm:ss AP");
  EXPECT_EQ(service.DurationPicker->displayFormat(), "HH:mm:ss");
  EXPECT_EQ(service.StartDatePicker->date(), QDate::currentDate());
  TfrmEditResidueLoadUnload residue(nullptr);
  EXPECT_EQ(residue.DatePicker->displayFormat(), "M/d/yyyy");
  sConfig.DateFormat = 0;
  TfrmEditResidueLoadUnload day_first(nullptr);
  EXPECT_EQ(day_first.DatePicker->displayFormat(), "dd/MM/yyyy");
  EXPECT_EQ(day_first.TimePicker->displayFormat(), "HH:mm:ss");
}

sXmlService StoredService() {
  sXmlService s;
  s.id = 5;
  s.ClimaMaker = "Quillmar", s.ClimaModel = "Station 4", s.ClimaSerNum = "0912AB1", s.ClimaVer = "1.23";
  s.ClimaNReport = "17";
  s.CarMaker = "Fiat", s.CarModel = "Punto", s.CarRegNo = "AB123CD", s.CarChassisNo = "ZFA188";
  s.CarGasType = "r134A", s.CarOilType = "PAG 46", s.CarDesc = "Leak test";
  s.CarOwnerName = "Mario Rossi", s.CarOwnerTown = "Torino";
  s.TechnicianName = "renée dupont", s.TechnicianLicense = "OLD-1", s.TechnicianCat = "III";
  s.cycleStartDateTime = ParseStoredDate("12/12/202409:30:15");
  s.cycleDuration = ParseStoredDate("02/01/000003:00:00");  // one day and three hours
  s.CycleGasRec = "612 g", s.CycleGasInj = "650 g", s.CycleOilRec = "5 ml", s.CycleTracInj = "YES";
  s.CycleVacTime = "12'", s.CycleVacTestTime = "300\"", s.CycleNotes = "Filter replaced";
  return s;
}

TEST_F(RecordDialogsTest, ServiceShownAndTakenBack) {
  TfrmEditService dialog(nullptr);
  const sXmlService stored = StoredService();
  dialog.ShowService(stored);
  EXPECT_EQ(dialog.ClimaComboBox->currentIndex(), 0);
  EXPECT_EQ(dialog.CarGasTypeComboBox->currentIndex(), 0) << "the listed gas type, whatever its case";
  EXPECT_EQ(dialog.CycleGasRecEdit->text(), "612");
  EXPECT_EQ(dialog.CycleVacTimeEdit->text(), "12") << "without its unit mark";
  EXPECT_EQ(dialog.CycleVacTestTimeEdit->text(), "300");
  EXPECT_EQ(dialog.StartDatePicker->date(), QDate(2024, 12, 12));
  EXPECT_EQ(dialog.StartTimePicker->time(), QTime(9, 30, 15));
  EXPECT_EQ(dialog.DurationPicker->time(), QTime(3, 0));
  // A name listed only in another letter case is the stored text, no list entry.
  EXPECT_EQ(dialog.TechnicianNameComboBox->currentIndex(), -1);
  EXPECT_EQ(dialog.TechnicianNameComboBox->currentText(), "renée dupont");
  EXPECT_EQ(dialog.TechnicianLicenseEdit->text(), "OLD-1");

  dialog.CycleVacTimeEdit->setText("15");
  dialog.DurationPicker->setTime(QTime(4, 10));
  dialog.CarRegNoEdit->setText("  XY987ZZ ");
  sXmlService taken = stored;
  dialog.TakeService(taken);
  EXPECT_EQ(taken.CycleVacTime, "15'");
  EXPECT_EQ(taken.CycleVacTestTime, "300\"");
  EXPECT_EQ(taken.CarRegNo, "XY987ZZ");
  EXPECT_EQ(taken.CarGasType, "r134A") << "the box left alone";
  EXPECT_EQ(taken.ClimaNReport, "17") << "the report number stays";
  EXPECT_EQ(taken.CycleGasRec, "612 g");
  EXPECT_EQ(StoredDateText(taken.cycleDuration), "02/01/000004:10:00") << "the day of the duration stays";
  EXPECT_EQ(StoredDateText(taken.cycleStartDateTime), "12/12/202409:30:15");
  EXPECT_EQ(taken.TechnicianName, "renée dupont");

  dialog.CycleVacTimeEdit->clear();
  dialog.TakeService(taken);
  EXPECT_EQ(taken.CycleVacTime, "0'");
}

TEST_F(RecordDialogsTest, ResidueQuantityAboveTheLimitIsCappedAndAskedAgain) {
  TfrmEditResidueLoadUnload dialog(nullptr);
  EXPECT_EQ(dialog.lblGasUnit->text(), "Kg");
  EXPECT_EQ(MaxInputLength(dialog.GasEdit), 8);
  EXPECT_EQ(dialog.DescMemo->MaxLength(), 108);
  ModalDriver driver;
  driver
      .Then<TfrmEditResidueLoadUnload>([](auto& d) {
        d.GasEdit->setText("10000");
        d.cmdOk->click();
      })
      .Then<TfrmEditResidueLoadUnload>([](auto& d) {
        EXPECT_EQ(d.GasEdit->text(), "9999.999");
        EXPECT_TRUE(d.isVisible()) << "the dialog stays open";
        d.cmdOk->click();
      });
  EXPECT_TRUE(dialog.ShowModal());

  sXmlResidue record;
  record.Gas = "1500";
  dialog.ShowResidue(record);
  EXPECT_EQ(dialog.GasEdit->text(), "1.500");
  dialog.GasEdit->setText("2.25");
  dialog.TakeResidue(record);
  EXPECT_EQ(record.Gas, "2250 g");

  sConfig.WeightUnit = 1;
  TfrmEditResidueLoadUnload pounds(nullptr);
  EXPECT_EQ(pounds.lblGasUnit->text(), "lb");
  sConfig.WeightUnit = 0;
}

// Every weight field takes at most 9999999 g, the same mass in either unit
// system, as its own unit shows it: more is replaced by the most, and the
// dialog stays open for the user to see it and confirm it with a second Ok,
// which stores that very mass.
TEST_F(RecordDialogsTest, EveryWeightFieldRefusesMoreThanTheMostVisibly) {
  struct Case {
    int unit;
    const char* field;  // the service's gas fields, or the residue's quantity
    const char* typed;
    const char* shown;  // after the first Ok; empty: accepted at once
    const char* stored;  // the grams the record takes
    const char* separator = ".";  // the user's decimal separator
  } cases[] = {
      {1, "CycleGasInjEdit", "99999999", "352739.6", "9999999 g"},
      {1, "CycleGasRecEdit", "352739.7", "352739.6", "9999999 g"},
      {1, "CycleGasInjEdit", "352739.6", "", "9999998 g"},
      {1, "CycleGasRecEdit", "176369.8", "", "4999999 g"},
      {0, "CycleGasRecEdit", "10000000", "9999999", "9999999 g"},
      {0, "CycleGasInjEdit", "9999999", "", "9999999 g"},
      {0, "GasEdit", "10000", "9999.999", "9999999 g"},
      {0, "GasEdit", "9999.999", "", "9999999 g"},
      {1, "GasEdit", "22046.23", "22046.22", "9999999 g"},
      {1, "GasEdit", "22046.22", "", "9999997 g"},
      {1, "GasEdit", "10000.5", "", "4536150 g"},
      {1, "CycleGasRecEdit", "352739,7", "352739.6", "9999999 g", ","},
      {1, "CycleGasRecEdit", "352739,6", "", "9999998 g", ","},
      {0, "GasEdit", "10000,99", "9999,999", "9999999 g", ","},
      {1, "GasEdit", "22046,3", "22046,22", "9999999 g", ","},
      {1, "GasEdit", "22046,22", "", "9999997 g", ","},
  };
  const std::string separator = LocaleFormatSettings.DecimalSeparator;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " in unit " + std::to_string(c.unit) + ": " + c.typed);
    sConfig.WeightUnit = c.unit;
    LocaleFormatSettings.DecimalSeparator = c.separator;
    std::unique_ptr<TRecordDialog> dialog;
    auto* residue = std::string(c.field) == "GasEdit" ? new TfrmEditResidueLoadUnload(nullptr) : nullptr;
    auto* service = residue == nullptr ? new TfrmEditService(nullptr) : nullptr;
    dialog.reset(residue != nullptr ? static_cast<TRecordDialog*>(residue) : service);
    auto* field = dialog->findChild<QLineEdit*>(c.field);
    ASSERT_NE(field, nullptr);
    ModalDriver driver;
    driver.Then<TRecordDialog>([&](TRecordDialog& d) {
      field->setFocus();
      Type(field, c.typed);
      ASSERT_EQ(field->text(), c.typed);
      d.cmdOk->click();
      if (!*c.shown) return;
      EXPECT_TRUE(d.isVisible()) << "the dialog stays open";
      EXPECT_FALSE(d.Accepted);
      EXPECT_EQ(field->text(), c.shown);
      EXPECT_EQ(field->selectedText(), c.shown);
      EXPECT_TRUE(field->hasFocus());
      d.cmdOk->click();
    });
    EXPECT_TRUE(dialog->ShowModal()) << "accepted with what the field shows";
    EXPECT_TRUE(driver.Done());
    if (residue != nullptr) {
      sXmlResidue record;
      residue->TakeResidue(record);
      EXPECT_EQ(record.Gas, c.stored);
    } else {
      sXmlService record;
      service->TakeService(record);
      EXPECT_EQ(field == service->CycleGasRecEdit ? record.CycleGasRec : record.CycleGasInj, c.stored);
    }
  }
  LocaleFormatSettings.DecimalSeparator = separator;
  sConfig.WeightUnit = 0;
}

// Confirming a record with its quantities, vacuum times and duration left
// alone stores them as they were, whatever the unit shows of them and
// whether or not they are in the form the dialog would write; what the user
// changes is written in that form.
TEST_F(RecordDialogsTest, FieldsLeftAloneAreTakenBackAsStored) {
  sXmlService stored = StoredService();
  stored.CycleGasRec = "5000000 g", stored.CycleGasInj = "650";
  stored.CycleVacTime = "5 min", stored.CycleVacTestTime = "";
  stored.cycleDuration = ParseStoredDate("25 min");
  ASSERT_FALSE(DateTimeIsValid(&stored.cycleDuration));
  sXmlResidue residue;
  residue.Gas = "5000000";
  for (int unit : {0, 1}) {
    SCOPED_TRACE(unit);
    sConfig.WeightUnit = unit;
    TfrmEditService service(nullptr);
    service.ShowService(stored);
    EXPECT_EQ(service.CycleGasRecEdit->text(), unit == 1 ? "176369.8" : "5000000");
    ModalDriver driver;
    driver.Then<TfrmEditService>([](TfrmEditService& d) {
      d.CarOwnerNameEdit->setText("New owner");
      d.cmdOk->click();
      EXPECT_TRUE(d.Accepted) << "the first Ok";
    });
    EXPECT_TRUE(service.ShowModal());
    sXmlService taken = stored;
    service.TakeService(taken);
    EXPECT_EQ(taken.CycleGasRec, "5000000 g");
    EXPECT_EQ(taken.CycleGasInj, "650");
    EXPECT_EQ(taken.CycleVacTime, "5 min");
    EXPECT_EQ(taken.CycleVacTestTime, "");
    EXPECT_FALSE(DateTimeIsValid(&taken.cycleDuration)) << "no date still, which the data base keeps as stored";
    EXPECT_EQ(taken.CarOwnerName, "New owner");

    service.CycleGasInjEdit->setText(service.CycleGasInjEdit->text());  // set again as it was: still alone
    service.CycleVacTestTimeEdit->setText("30");
    service.DurationPicker->setTime(QTime(0, 25));
    service.TakeService(taken);
    EXPECT_EQ(taken.CycleGasInj, "650");
    EXPECT_EQ(taken.CycleVacTestTime, "30\"");
    EXPECT_EQ(StoredDateText(taken.cycleDuration), "01/01/000000:25:00");

    TfrmEditResidueLoadUnload dialog(nullptr);
    dialog.ShowResidue(residue);
    EXPECT_EQ(dialog.GasEdit->text(), unit == 1 ? "11023.11" : "5000.000");
    driver.Then<TfrmEditResidueLoadUnload>([](TfrmEditResidueLoadUnload& d) {
      d.DescMemo->setPlainText("changed");
      d.cmdOk->click();
      EXPECT_TRUE(d.Accepted) << "the first Ok";
    });
    EXPECT_TRUE(dialog.ShowModal());
    sXmlResidue taken_residue = residue;
    dialog.TakeResidue(taken_residue);
    EXPECT_EQ(taken_residue.Gas, "5000000");
  }
  sConfig.WeightUnit = 0;
}

// Every field the user leaves alone, line edit, memo or box, gives back the
// stored text exactly: with its blanks, in the letters it was stored in though
// a list entry matches it, and whole beyond what a line edit holds (32767
// characters). What the user types or chooses is trimmed.
TEST_F(RecordDialogsTest, FieldsLeftAloneGiveBackTheStoredTextExactly) {
  const std::string long_model(40000, 'M');
  struct Field {
    std::string sXmlService::*text;
    std::string stored;
  } const fields[] = {
      {&sXmlService::CarMaker, "  Padded  "},
      {&sXmlService::CarModel, long_model},
      {&sXmlService::CarOilType, "\tPAG 46 "},
      {&sXmlService::TechnicianLicense, " OLD-1 "},
      {&sXmlService::CarGasType, "r134a"},
      {&sXmlService::TechnicianName, " Renée Dupont "},
      {&sXmlService::CarDesc, " desc \r\n two "},
      {&sXmlService::CycleNotes, "notes\n"},
  };
  sXmlService stored = StoredService();
  for (const Field& field : fields) stored.*field.text = field.stored;
  TfrmEditService service(nullptr);
  service.ShowService(stored);
  ASSERT_LT(service.CarModelEdit->text().size(), 40000) << "a line edit holds less";
  service.CarRegNoEdit->setText("CHANGED");
  sXmlService taken = stored;
  service.TakeService(taken);
  for (const Field& field : fields) EXPECT_EQ(taken.*field.text, field.stored);
  EXPECT_EQ(taken.CarRegNo, "CHANGED");

  service.CarModelEdit->setText(service.CarModelEdit->text());  // set again as it was: still alone
  service.CarMakerEdit->setText("  Fiat ");
  service.CarGasTypeComboBox->setCurrentIndex(1);
  service.CarDescMemo->setPlainText(" typed\n");
  emit service.TechnicianNameComboBox->activated(1);
  service.TechnicianNameComboBox->setCurrentIndex(1);
  service.TakeService(taken);
  EXPECT_EQ(taken.CarModel, long_model);
  EXPECT_EQ(taken.CarMaker, "Fiat");
  EXPECT_EQ(taken.CarGasType, "R1234yf");
  EXPECT_EQ(taken.CarDesc, "typed");
  EXPECT_EQ(taken.TechnicianName, "Hans Müller");
  EXPECT_EQ(taken.TechnicianLicense, "LIC-9");
  EXPECT_EQ(taken.CycleNotes, "notes\n");

  sXmlResidue residue;
  residue.GasType = "r134a", residue.Gas = "1500", residue.Desc = " d\n ";
  TfrmEditResidueLoadUnload dialog(nullptr);
  dialog.ShowResidue(residue);
  EXPECT_EQ(dialog.GasTypeComboBox->currentIndex(), 0);
  dialog.GasEdit->setText("2");
  sXmlResidue taken_residue = residue;
  dialog.TakeResidue(taken_residue);
  EXPECT_EQ(taken_residue.GasType, "r134a");
  EXPECT_EQ(taken_residue.Desc, " d\n ");
  EXPECT_EQ(taken_residue.Gas, "2000 g");
  dialog.GasTypeComboBox->setEditText("  r22 ");
  dialog.DescMemo->setPlainText(" d\n x");
  dialog.TakeResidue(taken_residue);
  EXPECT_EQ(taken_residue.GasType, "r22");
  EXPECT_EQ(taken_residue.Desc, "d\n x");
}

// The gas type boxes select the listed gas type that a record's gas type is,
// whatever blanks surround it and whatever its case, as the records window's
// list compares them; the record keeps its text while the box is left alone.
TEST_F(RecordDialogsTest, GasTypeBoxesSelectTheListedGasTypeWhateverItsBlanksAndCase) {
  const struct Case {
    const char* stored;
    int listed;  // the item selected; -1 shows the stored text itself
  } cases[] = {{" R134a", 0}, {"r134A ", 0}, {"  R1234YF\t", 1}, {"R 134a", -1}, {"R22", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    TfrmEditService service(nullptr);
    sXmlService stored = StoredService();
    stored.CarGasType = c.stored;
    service.ShowService(stored);
    TfrmEditResidueLoadUnload residue(nullptr);
    sXmlResidue stored_residue;
    stored_residue.GasType = c.stored;
    residue.ShowResidue(stored_residue);
    for (const QComboBox* box : {service.CarGasTypeComboBox, residue.GasTypeComboBox}) {
      EXPECT_EQ(box->currentIndex(), c.listed);
      if (c.listed < 0) {
        EXPECT_EQ(box->currentText().toStdString(), c.stored);
      }
    }
    sXmlService taken = stored;
    service.TakeService(taken);
    EXPECT_EQ(taken.CarGasType, c.stored);
    sXmlResidue taken_residue = stored_residue;
    residue.TakeResidue(taken_residue);
    EXPECT_EQ(taken_residue.GasType, c.stored);
  }
}

TEST_F(RecordDialogsTest, PickersOfferTheirChoicesAndTheCloseBoxCancels) {
  TfrmSelectYear years(nullptr);
  EXPECT_EQ(years.windowTitle(), "NorviaManager - Year");
  ASSERT_EQ(years.YearComboBox->count(), 101);
  EXPECT_EQ(years.YearComboBox->itemText(0), "All");
  EXPECT_EQ(years.YearComboBox->itemText(1), "2000");
  EXPECT_EQ(years.YearComboBox->itemText(100), "2099");

  const std::vector<std::string> choices = {"R1234yf", "r134a", "R22"};
  TfrmSelectGasType types(nullptr, &choices);
  EXPECT_EQ(types.windowTitle(), "NorviaManager - Gas type");
  ASSERT_EQ(types.GasTypeComboBox->count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(types.GasTypeComboBox->itemText(i).toStdString(), choices[i]);

  TfrmSelectTipoDati kinds(nullptr);
  EXPECT_EQ(kinds.windowTitle(), "NorviaManager - New record type");
  EXPECT_TRUE(kinds.ServiceRadioButton->isChecked());

  ModalDriver driver;
  driver.Then<TfrmSelectYear>([](auto& d) { d.close(); })
      .Then<TfrmSelectGasType>([](auto& d) { d.cmdCancel->click(); })
      .Then<TfrmSelectTipoDati>([](auto& d) {
        d.LoadRadioButton->setChecked(true);
        d.cmdOk->click();
      });
  EXPECT_FALSE(years.ShowModal()) << "the close box is Cancel";
  EXPECT_FALSE(types.ShowModal());
  EXPECT_TRUE(kinds.ShowModal());
  EXPECT_TRUE(kinds.LoadRadioButton->isChecked());

  // The edit dialogs: the close box and Escape are Cancel too, whatever was typed.
  TfrmEditService service(nullptr);
  TfrmEditResidueLoadUnload residue(nullptr);
  for (TRecordDialog* dialog : std::initializer_list<TRecordDialog*>{&service, &residue}) {
    SCOPED_TRACE(dialog->objectName().toStdString());
    driver.Then<TRecordDialog>([](TRecordDialog& d) { d.close(); })
        .Then<TRecordDialog>([](TRecordDialog& d) {
          QLineEdit* field = d.findChild<QLineEdit*>();
          ASSERT_NE(field, nullptr);
          field->setFocus();
          Type(field, "12");
          QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
          QApplication::sendEvent(field, &escape);
        });
    EXPECT_FALSE(dialog->ShowModal()) << "the close box";
    EXPECT_FALSE(dialog->Accepted);
    EXPECT_FALSE(dialog->ShowModal()) << "Escape";
    EXPECT_FALSE(dialog->Accepted);
    EXPECT_TRUE(driver.Done());
  }
}


void TypeKeys(const QString& text) {
  for (QChar c : text) PressKey(Qt::Key_unknown, QString(c));
}

// Gives the dialog the keyboard, as the desktop does with the window on top.
// (Waiting for it here would run the events that let the driver take this
// dialog for the next step.)
void GiveKeyboard(QWidget& dialog) {
  if (!dialog.isActiveWindow()) QApplication::setActiveWindow(&dialog);
  ASSERT_NE(QApplication::focusWidget(), nullptr) << dialog.objectName().toStdString();
}

// The user's way through each dialog by keyboard alone: it opens on its first
// field, Tab goes through the fields in the order of the layout (a choice of
// radio buttons is one stop), then to Ok and Cancel and round again, and
// Shift+Tab goes back. Escape cancels, and so does Enter on Cancel. Enter in
// a field moves on where the dialog's fields take it, and confirms where the
// field is a choice: the keys given here fill the dialog and end on Ok.
TEST_F(RecordDialogsTest, EveryDialogAnswersTheKeyboard) {
  const std::vector<std::string> gas_types = {"R1234yf", "r134a", "R22"};
  const struct Case {
    std::function<TRecordDialog*()> make;
    std::vector<std::string> fields;  // in Tab order
    std::function<void()> keys;       // from the first field, confirming the dialog
    std::function<void(TRecordDialog&)> check;
  } cases[] = {
      {[] { return new TfrmSelectTipoDati(nullptr); },
       {"ServiceRadioButton"},
       [] {
         PressKey(Qt::Key_Down);
         EXPECT_EQ(FocusedName(), "LoadRadioButton");
         PressEnter();
       },
       [](TRecordDialog& d) { EXPECT_TRUE(static_cast<TfrmSelectTipoDati&>(d).LoadRadioButton->isChecked()); }},
      {[&] { return new TfrmSelectGasType(nullptr, &gas_types); },
       {"GasTypeComboBox"},
       [] {
         PressKey(Qt::Key_Down);
         PressEnter();
       },
       [](TRecordDialog& d) { EXPECT_EQ(static_cast<TfrmSelectGasType&>(d).GasTypeComboBox->currentText(), "r134a"); }},
      {[] { return new TfrmSelectYear(nullptr); },
       {"YearComboBox"},
       [] {
         PressKey(Qt::Key_Down);
         PressKey(Qt::Key_Enter, "\r", Qt::KeypadModifier);
       },
       [](TRecordDialog& d) { EXPECT_EQ(static_cast<TfrmSelectYear&>(d).YearComboBox->currentText(), "2000"); }},
      {[] { return new TfrmEditResidueLoadUnload(nullptr); },
       {"DatePicker", "TimePicker", "GasTypeComboBox", "GasEdit", "DescMemo"},
       [] {
         for (int field = 0; field < 3; ++field) PressEnter();
         EXPECT_EQ(FocusedName(), "GasEdit");
         TypeKeys("12.5");
         PressKey(Qt::Key_Down);
         TypeKeys("Bought");
         PressEnter();
         EXPECT_EQ(FocusedName(), "cmdOk");
         PressEnter();
       },
       [](TRecordDialog& d) {
         auto& residue = static_cast<TfrmEditResidueLoadUnload&>(d);
         EXPECT_EQ(residue.GasEdit->text(), "12.5");
         EXPECT_EQ(residue.DescMemo->toPlainText(), "Bought");
       }},
      {[] { return new TfrmEditService(nullptr); },
       {"ClimaComboBox",        "CarMakerEdit",        "CarModelEdit",       "CarRegNoEdit",
        "CarChassisNoEdit",     "CarGasTypeComboBox",  "CarOilTypeEdit",     "CarDescMemo",
        "CycleGasRecEdit",      "CycleGasInjEdit",     "CycleOilRecEdit",    "CycleOilInjEdit",
        "CycleTracInjEdit",     "CycleVacTimeEdit",    "CycleVacTestTimeEdit", "CycleNotesMemo",
        "StartDatePicker",      "StartTimePicker",     "DurationPicker",     "CarOwnerNameEdit",
        "CarOwnerStreetEdit",   "CarOwnerTownEdit",    "CarOwnerCountyEdit", "CarOwnerZipCodeEdit",
        "CarOwnerCountryEdit",  "TechnicianNameComboBox"},
       [] {
         // Enter on each of the 26 fields moves on, from the last to Ok.
         PressEnter();
         TypeKeys("Fiat");
         for (int field = 1; field < 26; ++field) PressEnter();
         EXPECT_EQ(FocusedName(), "cmdOk");
         PressEnter();
       },
       [](TRecordDialog& d) { EXPECT_EQ(static_cast<TfrmEditService&>(d).CarMakerEdit->text(), "Fiat"); }},
      {[] { return new TfrmEditGasType(nullptr); },
       {"GasTypeEdit"},
       [] {
         TypeKeys("R32");
         PressEnter();
       },
       [](TRecordDialog& d) { EXPECT_EQ(static_cast<TfrmEditGasType&>(d).Values()[0], "R32"); }},
      {[] { return new TfrmEditClima(nullptr); },
       {"ClimaMakerEdit", "ClimaModelEdit", "ClimaSerNumEdit", "ClimaVerEdit"},
       [] {
         TypeKeys("Quillmar");
         PressEnter();
         TypeKeys("NV-30");
         PressKey(Qt::Key_Down);
         TypeKeys("1001");
         PressKey(Qt::Key_Up);
         EXPECT_EQ(FocusedName(), "ClimaModelEdit");
         PressKey(Qt::Key_Down);
         PressEnter();
         TypeKeys("2.0");
         PressEnter();
         PressEnter();
       },
       [](TRecordDialog& d) {
         EXPECT_EQ(static_cast<TfrmEditClima&>(d).Values(),
                   (std::vector<std::string>{"Quillmar", "NV-30", "1001", "2.0"}));
       }},
      {[] { return new TfrmEditTechnician(nullptr); },
       {"TechnicianNameEdit", "TechnicianLicenseEdit", "TechnicianCatEdit"},
       [] {
         TypeKeys("Hans");
         PressEnter();
         PressEnter();
         TypeKeys("II");
         PressEnter();
         PressEnter();
       },
       [](TRecordDialog& d) {
         EXPECT_EQ(static_cast<TfrmEditTechnician&>(d).Values(), (std::vector<std::string>{"Hans", "", "II"}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields.front());
    // Each way through on a dialog of its own, as the program opens them.
    const auto show = [&c](const std::function<void()>& keys) {
      std::unique_ptr<TRecordDialog> dialog(c.make());
      ModalDriver driver;
      driver.Then<TRecordDialog>([&](TRecordDialog& d) {
        GiveKeyboard(d);
        EXPECT_EQ(FocusedName(), c.fields.front()) << "the focus at the start";
        keys();
      });
      const bool accepted = dialog->ShowModal();
      EXPECT_TRUE(driver.Done());
      if (accepted) c.check(*dialog);
      return accepted;
    };
    std::vector<std::string> order = c.fields;
    order.insert(order.end(), {"cmdOk", "cmdCancel", c.fields.front()});
    EXPECT_FALSE(show([&] {
      std::vector<std::string> tabbed = {FocusedName()};
      for (std::size_t stop = 1; stop < order.size(); ++stop) {
        PressKey(Qt::Key_Tab);
        tabbed.push_back(FocusedName());
      }
      EXPECT_EQ(tabbed, order);
      PressKey(Qt::Key_Backtab, {}, Qt::ShiftModifier);
      EXPECT_EQ(FocusedName(), "cmdCancel") << "Shift+Tab goes back";
      PressEnter();
    })) << "Enter on Cancel";
    EXPECT_FALSE(show([] { PressKey(Qt::Key_Escape); })) << "Escape";
    EXPECT_TRUE(show(c.keys)) << "the keys end on Ok";
  }
}

// Ok on a required field left empty keeps the dialog open and says why, and
// the keyboard goes to that field.
TEST_F(RecordDialogsTest, OkOnAnEmptyRequiredFieldSaysWhy) {
  const struct Case {
    std::function<TRecordDialog*()> make;
    const char* typed_into;  // a field filled first; null for none
    const char* empty;       // the required field left empty
    const char* told;
  } cases[] = {
      {[] { return new TfrmEditGasType(nullptr); }, nullptr, "GasTypeEdit", "The gas type cannot be empty."},
      {[] { return new TfrmEditClima(nullptr); }, "ClimaModelEdit", "ClimaSerNumEdit",
       "The model and the serial number of the A/C station cannot be empty."},
      {[] { return new TfrmEditClima(nullptr); }, "ClimaSerNumEdit", "ClimaModelEdit",
       "The model and the serial number of the A/C station cannot be empty."},
      {[] { return new TfrmEditTechnician(nullptr); }, "TechnicianLicenseEdit", "TechnicianNameEdit",
       "The operator's name cannot be empty."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.empty);
    std::unique_ptr<TRecordDialog> dialog(c.make());
    if (c.typed_into != nullptr) dialog->findChild<QLineEdit*>(c.typed_into)->setText("  given ");
    dialog->findChild<QLineEdit*>(c.empty)->setText("   ");
    std::string told;
    ModalDriver driver;
    driver
        .Then<TRecordDialog>([](TRecordDialog& d) {
          GiveKeyboard(d);
          d.cmdOk->setFocus();
          PressEnter();
        })
        .Then<TfrmShowMessage>([&](TfrmShowMessage& box) {
          told = box.MessageText;
          box.close();
        })
        .Then<TRecordDialog>([&](TRecordDialog& d) {
          GiveKeyboard(d);
          EXPECT_EQ(FocusedName(), c.empty);
          PressKey(Qt::Key_Escape);
        });
    EXPECT_FALSE(dialog->ShowModal());
    EXPECT_EQ(told, c.told);
    EXPECT_TRUE(driver.Done());
  }
}

}  // namespace
}  // namespace norvia
