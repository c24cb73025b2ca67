// The records window on a real data base file in a temporary folder; what
// reaches the file is read back with Python's XML reader.
#include "gui/FormServices.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTextLayout>
#include <QTimeEdit>
#include <filesystem>
#include <functional>
#include <map>

#include "core/Globals.h"
#include "core/Localedate.h"
#include "core/QMLanguage.h"
#include "gui/FormEditResidueLoadUnload.h"
#include "gui/FormEditService.h"
#include "gui/FormMainMenu.h"
#include "gui/FormSelectGasType.h"
#include "gui/FormSelectTipoDati.h"
#include "gui/FormSelectYear.h"
#include "gui/FormShowMessage.h"
#include "gui/GasRegisterModel.h"
#include "gui/MemoEdit.h"
#include "gui/WrapLabel.h"
#include "platform/MemoryKeyStore.h"
#include "records/Xml.h"
#include "tests/support/ObeyFilePermissions.h"
#include "tests/records/RecordsTestSupport.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/ProgramGlobals.h"
#include "tests/gui/WrapLabelChecks.h"

namespace norvia {
namespace {

namespace fs = std::filesystem;
using test::ModalDriver;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// 2024 holds a residue, three services, a purchase and a return of R134a;
// 2022 one service; a service of another gas type in 2024.
constexpr char kDataBase[] = R"(<?xml version="1.0"?>
<ROOT>
 <GLOBAL PatchRev="1"/>
 <GARAGE Garage="Officina Bianchi" Owner="Luca Bianchi" Street="Via Po 5" Town="Torino" County="" ZipCode="10123" Country="Italia"/>
 <GASTYPES><R id="1" Type="R134a"/><R id="2" Type="R1234yf"/></GASTYPES>
 <CLIMAS><R id="1" Maker="Quillmar" Model="Station 4" SerNum="0912AB1" Ver="1.23"/></CLIMAS>
 <TECHNICIANS><R id="1" Name="Renée Dupont" License="LIC-7" Cat="II"/></TECHNICIANS>
 <RESIDUES><R id="1" dateTime="10/01/202408:00:00" GasType="R134a" Gas="12500" Desc="Stock count"/></RESIDUES>
 <SERVICES>
  <R id="1" CarRegNo="AB123CD" CarGasType="R134a" CarDesc="First" cycleStartDateTime="15/01/202409:00:00" cycleDuration="01/01/000000:40:00" CycleGasRec="400 g" CycleGasInj="450 g" CycleOilRec="5 ml" CycleVacTime="20'" CycleVacTestTime="300&quot;" TechnicianName="Renée Dupont"/>
  <R id="2" CarRegNo="EF456GH" CarGasType="R134a" CarDesc="Second" cycleStartDateTime="02/03/202410:00:00" cycleDuration="01/01/000000:35:00" CycleGasRec="500 g" CycleGasInj="550 g" CycleOilRec=""/>
  <R id="3" CarRegNo="OLD2022" CarGasType="R134a" cycleStartDateTime="20/06/202208:00:00" CycleGasRec="300 g" CycleGasInj="300 g"/>
  <R id="4" CarRegNo="OTHERGAS" CarGasType="R1234yf" cycleStartDateTime="01/02/202408:00:00" CycleGasRec="100 g" CycleGasInj="100 g"/>
  <R id="5" CarRegNo="LATE" CarGasType="R134a" cycleStartDateTime="12/12/202415:00:00" cycleDuration="02/01/000003:00:00" CycleGasRec="600 g" CycleGasInj="650 g" TechnicianName="renée dupont"/>
 </SERVICES>
 <LOADS><R id="1" dateTime="20/02/202411:00:00" GasType="R134a" Gas="10000" Desc="Bottle"/></LOADS>
 <UNLOADS><R id="1" dateTime="05/06/202414:30:00" GasType="R134a" Gas="2000" Desc="Returned"/></UNLOADS>
</ROOT>
)";

// Turns each pair of hex digits into one byte, so "4142" gives "AB". The condition i + 1 < size
// drops a trailing odd digit, and an empty input gives an empty string. std::stoi throws when a
// pair starts with no hex digit, so a bad dump ends the test with an exception rather than a wrong
// value.
std::string Unhex(const std::string& hex) {
  std::string text;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return text;
}

using Attributes = std::map<std::string, std::string>;

// The records of a section as Python reads the file, by id.
std::map<std::string, Attributes> RecordsInFile(const fs::path& file, const std::string& section) {
  // Attributes arrive one per dump line, so they are first gathered under their record's path and
  // keyed by id only after every line has been read.
  std::map<std::string, Attributes> by_path;
  // Each dump line is read as four blank-separated fields: a kind, a path, an attribute name and
  // the value in hex. Hex keeps a value that has blanks or non-ASCII characters inside one field.
  for (const std::string& line : test::DumpWithPython(file)) {
    std::istringstream in(line);
    std::string kind, path, name, hex;
    in >> kind >> path >> name >> hex;
    // Only attribute lines (kind "A") of records in the wanted section pass. The slash before the
    // section name keeps "LOADS" from matching "/UNLOADS.", because there "LOADS." follows "UN"
    // and not a slash.
    if (kind != "A" || path.find("/" + section + ".") == std::string::npos || path.find("/R.") == std::string::npos)
      continue;
    // When a name appears twice on one path, the later value is kept.
    by_path[path][name] = Unhex(hex);
  }
  std::map<std::string, Attributes> by_id;
  // Records are keyed again, this time by their id attribute. A record with no id lands under "",
  // because operator[] inserts an empty value. When two records share an id, the one whose path
  // sorts last is kept.
  for (auto& [path, attributes] : by_path) by_id[attributes["id"]] = attributes;
  return by_id;
}

// Each test starts from kDataBase, written into a temporary folder of its own and opened in the
// global xml. The chosen year is 2024 and the chosen gas type R134a. Tests that need other data
// rewrite the file and open it again.
class RecordsWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    // The tests change these settings before calling Open and then check what the new window
    // lists, so the values set here are the starting point of every window.
    WriteFile(DataBase(), kDataBase);
    ASSERT_TRUE(xml->Open(DataBase().string())) << xml->LastError();
    sConfig.SelectedYear = "2024";
    sConfig.SelectedGasType = "R134a";
  }
  // QPointer::data() is null once the window has freed itself on close, and deleting null does
  // nothing. A test may therefore end with the window either open or closed.
  void TearDown() override { delete window_.data(); }

  fs::path DataBase() const { return dir_ / "User/DataBase/DataBase.xml"; }

  // The callback records which object reported the close, for the tests that check the owner is
  // told. The global frmServices is pointed at the window, and the close test expects it to be
  // null afterwards. The window is shown because isVisible is false for every child of a hidden
  // window.
  TfrmServices& Open() {
    window_ = new TfrmServices(nullptr, [this](QObject* sender) { closed_by_ = sender; }, nullptr);
    frmServices = window_;
    window_->show();
    return *window_;
  }

  // The shown rows as "date reason id".
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int row = 0; row < window_->ListModel->rowCount(); ++row) {
      const sGasRegisterRow* entry = window_->ListModel->RowAt(row);
      // For example, the first service of kDataBase gives "15/01/2024 SERVICE 1". A year with no
      // stored residue gets the row "01/01/<year> RESIDUE -1", whose id -1 is no record.
      rows.push_back(entry->DateText + " " + entry->Reason + " " + std::to_string(entry->Id));
    }
    return rows;
  }

  // The user asks for a new purchase of `gas` and confirms it.
  static void AddLoad(ModalDriver& driver, const char* gas) {
    // Queues the two dialogs of an add in the order they appear: the kind picker set to a
    // purchase, then the edit dialog. Nothing runs until the caller clicks cmdAddDati. The gas
    // text is in kilograms with a decimal point, so "3.5" is stored as "3500 g".
    driver
        .Then<TfrmSelectTipoDati>([](auto& d) {
          d.LoadRadioButton->setChecked(true);
          d.cmdOk->click();
        })
        .Then<TfrmEditResidueLoadUnload>([gas](TfrmEditResidueLoadUnload& d) {
          d.GasEdit->setText(gas);
          d.cmdOk->click();
        });
  }

  // The user clicks the row of that record.
  void Select(int kind, std::int32_t id) {
    // FindRecord gives -1 when the record is not listed. ASSERT_GE inside a void helper ends only
    // the helper, so the calling test goes on with no row selected and fails on its later checks.
    const int row = window_->ListModel->FindRecord(kind, id);
    ASSERT_GE(row, 0) << kind << "/" << id;
    // The window reacts to the selected row. It sets CurrentKind, the settings' SelectedTipoDati
    // and SelectedId, the detail page and the buttons.
    window_->ListView->selectRow(row);
  }

  std::string Text(const QLabel* label) const { return label->text().toStdString(); }

  // Whether the file holds the record (read by a data base of its own).
  bool InFile(int section, std::int32_t id) const {
    // A data base object of its own reads the file from disk. The check therefore sees what was
    // saved, not what the global xml holds in memory, and the two can differ after a failed save.
    TXml saved;
    return saved.Open(DataBase().string()) && saved.FindById(section, id);
  }

  // The close box; the window frees itself.
  void CloseWindow() {
    // Closing makes the window schedule its own deletion. Sending the posted DeferredDelete events
    // now frees it, so window_ is null and closed_by_ is set when this returns.
    window_->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // globals_ must stay declared before store_. Members are built in declaration order, and store_
  // is bound to globals_.Store.
  test::ProgramGlobals globals_;
  MemoryKeyStore& store_ = globals_.Store;
  TempDir dir_;
  // QPointer turns null when the window deletes itself. The tests and TearDown use this to tell
  // whether the window is still alive.
  QPointer<TfrmServices> window_;
  QObject* closed_by_ = nullptr;
};

TEST_F(RecordsWindowTest, ListsTheYearInDateOrderWithItsBalance) {
  TfrmServices& window = Open();
  EXPECT_EQ(window.windowTitle(), "NorviaManager - A/C Service");
  EXPECT_EQ(window.size(), QSize(1018, 736));
  EXPECT_EQ(window.ListView->geometry(), QRect(5, 130, 1008, 160));
  // By date, not by the text of day-first dates (02/03 would come before 15/01).
  EXPECT_EQ(Rows(), (std::vector<std::string>{"10/01/2024 RESIDUE 1", "15/01/2024 SERVICE 1",
                                              "20/02/2024 PURCHASE 1", "02/03/2024 SERVICE 2",
                                              "05/06/2024 RETURN 1", "12/12/2024 SERVICE 5"}));
  // Column 4, Gas IN, shows the gas a service recovered. Service 1 has CycleGasRec "400 g".
  EXPECT_EQ(window.ListModel->headerData(4, Qt::Horizontal).toString(), "Gas IN");
  EXPECT_EQ(window.ListModel->data(window.ListModel->index(1, 4)).toString(), "400 g");
  // Row 0, the residue, has a grey background; row 1, a service, has a white one.
  EXPECT_EQ(window.ListModel->data(window.ListModel->index(0, 0), Qt::BackgroundRole).value<QColor>(),
            QColor(192, 192, 192));
  EXPECT_EQ(window.ListModel->data(window.ListModel->index(1, 0), Qt::BackgroundRole).value<QColor>(),
            QColor(Qt::white));
  EXPECT_EQ(window.cmdYearBalance->text(), "2024");
  EXPECT_EQ(window.cmdGasTypeBalance->text(), "R134a");
  EXPECT_TRUE(window.BalancePanel1->isVisible());
  EXPECT_TRUE(window.cmdPrintBalance->isEnabled());
  EXPECT_EQ(Text(window.BalanceYearLabel), "2024");
  EXPECT_EQ(Text(window.BalanceStartGasLabel), "12.500 Kg");
  EXPECT_EQ(Text(window.BalanceTotGasInLabel), "11.500 Kg");   // 1500 g of services + 10 kg bought
  EXPECT_EQ(Text(window.BalanceTotGasOutLabel), "3.650 Kg");   // 1650 g of services + 2 kg returned
  // Worked balance of R134a in 2024. Start: 12500 g. In: 400 + 500 + 600 g recovered plus 10000 g
  // bought = 11500 g. Out: 450 + 550 + 650 g injected plus 2000 g returned = 3650 g. End: 12500 +
  // 11500 - 3650 = 20350 g. Service 3 (2022) and service 4 (R1234yf) take no part.
  EXPECT_EQ(Text(window.BalanceEndGasLabel), "20.350 Kg");
  EXPECT_TRUE(window.ListReady);
  EXPECT_EQ(window.CurrentKind, 0) << "no record chosen yet";
  EXPECT_FALSE(window.DatiPageControl->isVisible());
  EXPECT_FALSE(window.cmdModifyDati->isEnabled());
  EXPECT_FALSE(window.cmdDeleteDati->isEnabled());
}

TEST_F(RecordsWindowTest, DetailPageAndButtonsFollowTheSelectedKind) {
  TfrmServices& window = Open();
  // One entry per record kind. It gives the page the kind shows, the title expected on the page
  // shared by residues, purchases and returns, and whether Delete and Print are enabled. A residue
  // can be neither deleted nor printed, and only a service can be printed.
  struct Case {
    int kind;
    std::int32_t id;
    QWidget* page;
    const char* title;
    bool del, print;
  } cases[] = {
      {kSectionResidues, 1, window.ResidueLoadUnloadTS, "RESIDUE REPORT", false, false},
      {kSectionServices, 1, window.ServiceTS, "", true, true},
      {kSectionLoads, 1, window.ResidueLoadUnloadTS, "PURCHASE REPORT", true, false},
      {kSectionUnloads, 1, window.ResidueLoadUnloadTS, "RETURN/SALE REPORT", true, false},
  };
  for (const Case& c : cases) {
    Select(c.kind, c.id);
    EXPECT_EQ(window.CurrentKind, c.kind);
    EXPECT_EQ(sConfig.SelectedTipoDati, c.kind);
    EXPECT_EQ(sConfig.SelectedId, c.id);
    EXPECT_TRUE(window.DatiPageControl->isVisible()) << c.kind;
    EXPECT_EQ(window.DatiPageControl->currentWidget(), c.page) << c.kind;
    // An empty title marks the service page, where RLUTitleLabel is not checked.
    if (*c.title) {
      EXPECT_EQ(Text(window.RLUTitleLabel), c.title);
    }
    EXPECT_TRUE(window.cmdModifyDati->isEnabled()) << c.kind;
    EXPECT_EQ(window.cmdDeleteDati->isEnabled(), c.del) << c.kind;
    EXPECT_EQ(window.cmdPrintDati->isEnabled(), c.print) << c.kind;
  }
  Select(kSectionLoads, 1);
  EXPECT_EQ(Text(window.RLUGasLabel1), "Gas purchased");
  EXPECT_EQ(Text(window.RLUGasLabel), "10000 g");
  EXPECT_EQ(Text(window.RLUDateTimeLabel), "20/02/2024 11:00");

  Select(kSectionServices, 1);
  EXPECT_EQ(Text(window.CarRegNoLabel), "AB123CD");
  EXPECT_EQ(Text(window.CycleGasRecLabel), "400 g");
  // The start shows its date and time parted by two blanks. The stored duration
  // "01/01/000000:40:00" shows only its time, as "0:40".
  EXPECT_EQ(Text(window.StartDateTimeLabel), "15/01/2024  09:00");
  EXPECT_EQ(Text(window.DurationLabel), "0:40");
  EXPECT_TRUE(window.CycleOilRecLabel->isVisible());
  Select(kSectionServices, 2);
  // Service 2 stores CycleOilRec as "", so both the caption and the value of the oil line are
  // hidden.
  EXPECT_FALSE(window.CycleOilRecLabel1->isVisible()) << "no exhausted oil, no line";
  EXPECT_FALSE(window.CycleOilRecLabel->isVisible());

  // Clearing the selection leaves the page as it was.
  window.ListView->clearSelection();
  EXPECT_TRUE(window.DatiPageControl->isVisible());
  EXPECT_EQ(window.CurrentKind, kSectionServices);
}

TEST_F(RecordsWindowTest, AllYearsAndAYearOutOfRange) {
  // An empty SelectedYear stands for all years. No balance is shown and no placeholder residue is
  // added. The seven R134a records are residue 1, services 1, 2, 3 and 5, the purchase and the
  // return; service 4 is R1234yf.
  sConfig.SelectedYear = "";
  {
    // The reference is held only inside this block, because CloseWindow frees the window it refers
    // to.
    TfrmServices& window = Open();
    EXPECT_EQ(window.cmdYearBalance->text(), "All");
    EXPECT_EQ(Rows().size(), 7u) << "2022 is listed too, and no placeholder residue";
    EXPECT_EQ(Rows().front(), "20/06/2022 SERVICE 3");
    EXPECT_FALSE(window.BalancePanel1->isVisible());
    EXPECT_FALSE(window.cmdPrintBalance->isEnabled());
  }
  // The pointer is taken before closing, since window_ is null once the window has freed itself.
  const QObject* closing = window_.data();
  CloseWindow();
  EXPECT_EQ(closed_by_, closing) << "the owner learns that the window closed";
  EXPECT_TRUE(window_.isNull()) << "the window freed itself";
  EXPECT_EQ(frmServices, nullptr);

  // This year has no records at all. The list and the balance fall back to the current year, read
  // here with DateTimeNow so the test holds on any day. The button and the setting keep "1999".
  sConfig.SelectedYear = "1999";
  TfrmServices& window = Open();
  sDateTime now{};
  DateTimeNow(&now);
  const std::string year = std::to_string(now.Year);
  EXPECT_EQ(window.cmdYearBalance->text(), "1999") << "the button keeps the setting's text";
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows().front(), "01/01/" + year + " RESIDUE -1") << "the current year, without records";
  EXPECT_EQ(Text(window.BalanceYearLabel), year);

  // Handlers given to Then wait for a modal dialog of their type, and the clicks after them open
  // those dialogs. Done tells whether every queued handler has run.
  ModalDriver driver;
  driver.Then<TfrmSelectYear>([&](TfrmSelectYear& picker) {
    EXPECT_EQ(picker.YearComboBox->currentText().toStdString(), year) << "the picker offers the current year";
    picker.cmdCancel->click();
  });
  window.cmdYearBalance->click();
  // Cancel in the year picker leaves the setting unchanged.
  EXPECT_EQ(sConfig.SelectedYear, "1999");
  // A record added now can only be dated in 1999.
  driver.Then<TfrmSelectTipoDati>([](auto& kinds) {
    kinds.LoadRadioButton->setChecked(true);
    kinds.cmdOk->click();
  });
  driver.Then<TfrmEditResidueLoadUnload>([](auto& dialog) {
    // While the setting says 1999, the add dialog limits its date to that year, even though the
    // list shows the current year.
    EXPECT_EQ(dialog.DatePicker->minimumDate(), QDate(1999, 1, 1));
    EXPECT_EQ(dialog.DatePicker->maximumDate(), QDate(1999, 12, 31));
    dialog.cmdCancel->click();
  });
  window.cmdAddDati->click();
  EXPECT_TRUE(driver.Done());
}

TEST_F(RecordsWindowTest, YearAndGasTypePickers) {
  TfrmServices& window = Open();
  ModalDriver driver;
  driver.Then<TfrmSelectYear>([](TfrmSelectYear& picker) {
    EXPECT_EQ(picker.YearComboBox->currentText(), "2024");
    // Index 0 of the year picker is "All", which is stored as an empty SelectedYear.
    picker.YearComboBox->setCurrentIndex(0);
    picker.cmdOk->click();
  });
  window.cmdYearBalance->click();
  EXPECT_EQ(sConfig.SelectedYear, "");
  EXPECT_EQ(window.cmdYearBalance->text(), "All");
  EXPECT_EQ(Rows().size(), 7u);

  driver.Then<TfrmSelectYear>([](TfrmSelectYear& picker) {
    EXPECT_EQ(picker.YearComboBox->currentIndex(), 0) << "\"All\" is preselected";
    picker.YearComboBox->setCurrentText("2022");
    picker.cmdOk->click();
  });
  window.cmdYearBalance->click();
  EXPECT_EQ(sConfig.SelectedYear, "2022");
  // 2022 has no stored residue. The list therefore starts with the placeholder residue of 1
  // January, id -1, before service 3.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"01/01/2022 RESIDUE -1", "20/06/2022 SERVICE 3"}));

  // The gas types of the data base and of the records, sorted once.
  EXPECT_EQ(window.GasTypeChoices, (std::vector<std::string>{"R1234yf", "R134a"}));
  driver.Then<TfrmSelectGasType>([](TfrmSelectGasType& picker) {
    ASSERT_EQ(picker.GasTypeComboBox->count(), 2);
    EXPECT_EQ(picker.GasTypeComboBox->currentText(), "R134a");
    // Index 0 is "R1234yf" in that sorted order.
    picker.GasTypeComboBox->setCurrentIndex(0);
    picker.cmdOk->click();
  });
  window.cmdGasTypeBalance->click();
  EXPECT_EQ(sConfig.SelectedGasType, "R1234yf");
  EXPECT_EQ(window.cmdGasTypeBalance->text(), "R1234yf");
  EXPECT_EQ(Text(window.BalanceGasTypeLabel), "R1234yf");

  // A stored gas type that is no choice: a blank button, and still the list of that type.
  CloseWindow();
  // Neither the gas type list nor any record holds this gas type.
  sConfig.SelectedGasType = "R22";
  Open();
  EXPECT_EQ(window_->cmdGasTypeBalance->text(), "") << "R22 is no choice";
  EXPECT_EQ(window_->BalanceGasType, "");
  EXPECT_EQ(Text(window_->BalanceGasTypeLabel), "R22") << "the list is still that of the stored gas type";
  // The year is still 2022 from the picker above, and no record is R22, so only the placeholder
  // residue is listed.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"01/01/2022 RESIDUE -1"}));
}

// A gas type may be stored with blanks around it or in other case (typed so,
// or sent so by a station). Each record is in the list and the balance of the
// choice that is its gas type, and the choices offer each gas type once.
TEST_F(RecordsWindowTest, GasTypesStoredWithBlanksOrInOtherCaseAreInTheirChoice) {
  // Every R134a record is stored with a different spelling: blanks before or after, or letters in
  // another case.
  WriteFile(DataBase(), R"(<?xml version="1.0"?>
<ROOT>
 <GLOBAL PatchRev="1"/>
 <GASTYPES><R id="1" Type="R134a"/><R id="2" Type="R1234yf"/></GASTYPES>
 <RESIDUES><R id="1" dateTime="10/01/202308:00:00" GasType=" R134a" Gas="4652" Desc=""/></RESIDUES>
 <SERVICES>
  <R id="1" CarGasType="R134a " cycleStartDateTime="15/01/202309:00:00" CycleGasRec="400 g" CycleGasInj="450 g"/>
  <R id="2" CarGasType="  r1234YF " cycleStartDateTime="16/01/202309:00:00" CycleGasRec="100 g" CycleGasInj="150 g"/>
  <R id="3" CarGasType="R22 " cycleStartDateTime="17/01/202309:00:00" CycleGasRec="10 g" CycleGasInj="20 g"/>
  <R id="4" CarGasType=" r22" cycleStartDateTime="18/01/202309:00:00" CycleGasRec="30 g" CycleGasInj="40 g"/>
 </SERVICES>
 <LOADS><R id="1" dateTime="20/02/202311:00:00" GasType="r134A" Gas="1000" Desc=""/></LOADS>
 <UNLOADS><R id="1" dateTime="05/06/202314:30:00" GasType="  R134A  " Gas="200" Desc=""/></UNLOADS>
</ROOT>
)");
  // The global xml is opened again, because the copy SetUp opened still holds the old file's
  // content.
  ASSERT_TRUE(xml->Open(DataBase().string())) << xml->LastError();
  sConfig.SelectedYear = "2023";
  sConfig.SelectedGasType = "R134a";
  const std::vector<std::string> r134a = {"10/01/2023 RESIDUE 1", "15/01/2023 SERVICE 1", "20/02/2023 PURCHASE 1",
                                          "05/06/2023 RETURN 1"};
  TfrmServices& window = Open();
  EXPECT_EQ(Rows(), r134a);
  EXPECT_EQ(Text(window.BalanceStartGasLabel), "4.652 Kg");
  EXPECT_EQ(Text(window.BalanceTotGasInLabel), "1.400 Kg");
  EXPECT_EQ(Text(window.BalanceTotGasOutLabel), "0.650 Kg");
  // Worked balance. In: the 400 g recovered by service 1 plus the 1000 g purchase = 1400 g. Out:
  // the 450 g injected plus the 200 g return = 650 g. End: 4652 + 1400 - 650 = 5402 g.
  EXPECT_EQ(Text(window.BalanceEndGasLabel), "5.402 Kg");
  // Spellings of a listed type merge into the listed spelling. R22 is held only by records, so it
  // appears as service 3 first stored it: "R22 ", with its trailing blank.
  EXPECT_EQ(window.GasTypeChoices, (std::vector<std::string>{"R1234yf", "R134a", "R22 "}));

  const struct Case {
    int choice;
    std::vector<std::string> rows;
  } cases[] = {
      {0, {"01/01/2023 RESIDUE -1", "16/01/2023 SERVICE 2"}},
      {2, {"01/01/2023 RESIDUE -1", "17/01/2023 SERVICE 3", "18/01/2023 SERVICE 4"}},
      {1, r134a},
  };
  ModalDriver driver;
  // Each case picks one choice by index and expects exactly the records of that gas type. The last
  // case goes back to R134a.
  for (const Case& c : cases) {
    SCOPED_TRACE(window.GasTypeChoices.at(c.choice));
    // The handler holds c by reference. That reference stays valid because Done is asserted before
    // the loop moves on.
    driver.Then<TfrmSelectGasType>([&](TfrmSelectGasType& picker) {
      picker.GasTypeComboBox->setCurrentIndex(c.choice);
      picker.cmdOk->click();
    });
    window.cmdGasTypeBalance->click();
    ASSERT_TRUE(driver.Done());
    // The setting takes the spelling of the choice, not the spelling of any record.
    EXPECT_EQ(sConfig.SelectedGasType, window.GasTypeChoices.at(c.choice));
    EXPECT_EQ(Rows(), c.rows);
  }

  // A chosen gas type kept in the settings with blanks and in other case
  // still lists its records, and the picker offers it preselected.
  CloseWindow();
  // A setting stored with blanks and in another case still selects the R134a choice, and
  // BalanceGasType takes the choice's spelling.
  sConfig.SelectedGasType = " r134A ";
  Open();
  EXPECT_EQ(Rows(), r134a);
  EXPECT_EQ(Text(window_->BalanceStartGasLabel), "4.652 Kg");
  EXPECT_EQ(window_->BalanceGasType, "R134a");
  driver.Then<TfrmSelectGasType>([](TfrmSelectGasType& picker) {
    EXPECT_EQ(picker.GasTypeComboBox->currentText(), "R134a");
    picker.cmdCancel->click();
  });
  window_->cmdGasTypeBalance->click();
  ASSERT_TRUE(driver.Done());
  // A new record takes the listed gas type.
  AddLoad(driver, "1");
  window_->cmdAddDati->click();
  ASSERT_TRUE(driver.Done());
  EXPECT_EQ(RecordsInFile(DataBase(), "LOADS")["2"]["GasType"], "R134a");
}

// Another program may store one gas type several times in the list, spelt
// differently, and blank gas types in the list and the records. Every list of
// the window that offers gas types offers each gas type once, as first
// stored, and no blank: the balance picker and the boxes of both record
// dialogs.
TEST_F(RecordsWindowTest, ListedSpellingsOfOneGasTypeAreOneChoiceAndBlanksNone) {
  std::string data_base = kDataBase;
  // std::string::replace throws std::out_of_range when find returns npos. A text that is missing
  // from the data base therefore ends the test at once.
  const auto replace = [&](const std::string& from, const std::string& to) {
    data_base.replace(data_base.find(from), from.size(), to);
  };
  // Eight listed types: R134a in three spellings, R1234yf in two, and three made only of blanks or
  // a whitespace character reference, the empty one first.
  replace(R"(<R id="1" Type="R134a"/><R id="2" Type="R1234yf"/>)",
          R"(<R id="1" Type=""/><R id="2" Type="R134a"/><R id="3" Type="R134A "/><R id="4" Type=" r134a"/>)"
          R"(<R id="5" Type="   "/><R id="6" Type="R1234yf"/><R id="7" Type="r1234YF"/><R id="8" Type=" &#9;"/>)");
  // A service with an empty gas type and a purchase with a blank one, so blank gas types come from
  // the records as well as from the list.
  replace(" </SERVICES>", R"(  <R id="6" CarRegNo="NOGAS" CarGasType="" cycleStartDateTime="03/03/202410:00:00"/>)"
                          "\n </SERVICES>");
  replace("</LOADS>", R"(<R id="2" dateTime="21/02/202411:00:00" GasType="  " Gas="100" Desc=""/></LOADS>)");
  WriteFile(DataBase(), data_base);
  ASSERT_TRUE(xml->Open(DataBase().string())) << xml->LastError();
  // All eight entries are read as stored. Merging spellings and dropping blanks happens only in
  // the window's choices.
  ASSERT_EQ(xml->GasTypeList.size(), 8u);
  TfrmServices& window = Open();
  EXPECT_EQ(window.GasTypeChoices, (std::vector<std::string>{"R1234yf", "R134a"}));

  using Items = std::vector<std::string>;
  const auto items = [](const QComboBox* box) {
    Items shown;
    for (int i = 0; i < box->count(); ++i) shown.push_back(box->itemText(i).toStdString());
    return shown;
  };
  Items picker_items, load_items, service_items;
  ModalDriver driver;
  driver.Then<TfrmSelectGasType>([&](TfrmSelectGasType& picker) {
    picker_items = items(picker.GasTypeComboBox);
    picker.cmdCancel->click();
  });
  window.cmdGasTypeBalance->click();
  driver
      .Then<TfrmSelectTipoDati>([](auto& d) {
        d.LoadRadioButton->setChecked(true);
        d.cmdOk->click();
      })
      .Then<TfrmEditResidueLoadUnload>([&](TfrmEditResidueLoadUnload& d) {
        load_items = items(d.GasTypeComboBox);
        d.cmdCancel->click();
      });
  window.cmdAddDati->click();
  Select(kSectionServices, 1);
  driver.Then<TfrmEditService>([&](TfrmEditService& d) {
    service_items = items(d.CarGasTypeComboBox);
    d.cmdCancel->click();
  });
  window.cmdModifyDati->click();
  ASSERT_TRUE(driver.Done());
  EXPECT_EQ(picker_items, (Items{"R1234yf", "R134a"}));
  // The picker is sorted, while both dialog boxes keep the order of the stored list, first stored
  // first: R134a (id 2) before R1234yf (id 6).
  EXPECT_EQ(load_items, (Items{"R134a", "R1234yf"}));
  EXPECT_EQ(service_items, (Items{"R134a", "R1234yf"}));
  EXPECT_EQ(xml->GasTypeList.size(), 8u) << "the list itself is as stored";
  CloseWindow();
}

// The chosen gas type kept in the settings spelt otherwise than the choice
// that the picker offers for it: the window names it as the choice does, on
// the balance button, in the balance and on the residue row of a year without
// one, and keeps that spelling.
TEST_F(RecordsWindowTest, TheChosenGasTypeIsShownAsItsChoiceIsSpelt) {
  std::string data_base = kDataBase;
  // The first listed spelling of R134a now has a capital A and a trailing blank, so this is the
  // spelling its choice shows.
  const std::string listed = R"(<R id="1" Type="R134a"/><R id="2" Type="R1234yf"/>)";
  data_base.replace(data_base.find(listed), listed.size(),
                    R"(<R id="1" Type="R134A "/><R id="2" Type="R134a"/><R id="3" Type="R1234yf"/>)");
  WriteFile(DataBase(), data_base);
  ASSERT_TRUE(xml->Open(DataBase().string())) << xml->LastError();
  sConfig.SelectedYear = "2022";
  sConfig.SelectedGasType = " r134a";
  TfrmServices& window = Open();
  // "R1234yf" still sorts first, since the third characters compare '2' < '3'.
  EXPECT_EQ(window.GasTypeChoices, (std::vector<std::string>{"R1234yf", "R134A "}));
  EXPECT_EQ(window.BalanceGasType, "R134A ");
  EXPECT_EQ(window.cmdGasTypeBalance->text(), "R134A ");
  EXPECT_EQ(Text(window.BalanceGasTypeLabel), "R134A ");
  EXPECT_EQ(window.GasRegister.Stats.GasType, "R134A ") << "as the balance is printed";
  EXPECT_EQ(Rows(), (std::vector<std::string>{"01/01/2022 RESIDUE -1", "20/06/2022 SERVICE 3"}));
  EXPECT_EQ(window.ListModel->RowAt(0)->GasType, "R134A ");
  // Opening the window rewrites the setting to the choice's spelling, so the picker below
  // preselects that choice.
  EXPECT_EQ(sConfig.SelectedGasType, "R134A ");
  ModalDriver driver;
  driver.Then<TfrmSelectGasType>([](TfrmSelectGasType& picker) {
    EXPECT_EQ(picker.GasTypeComboBox->currentText(), "R134A ");
    picker.cmdCancel->click();
  });
  window.cmdGasTypeBalance->click();
  ASSERT_TRUE(driver.Done());
  EXPECT_EQ(window.cmdGasTypeBalance->text(), "R134A ");
  CloseWindow();
}

TEST_F(RecordsWindowTest, ResidueRowOfAYearWithoutOneBecomesARecordOnModify) {
  sConfig.SelectedYear = "2022";
  TfrmServices& window = Open();
  // 2022 holds no residue, so the first row is the placeholder with id -1.
  ASSERT_EQ(Rows().front(), "01/01/2022 RESIDUE -1");
  Select(kSectionResidues, -1);
  EXPECT_FALSE(window.cmdDeleteDati->isEnabled());
  EXPECT_FALSE(window.cmdPrintDati->isEnabled());
  EXPECT_TRUE(window.cmdModifyDati->isEnabled());
  // The placeholder carries no gas, so its detail shows "0 g".
  EXPECT_EQ(Text(window.RLUGasLabel), "0 g");

  ModalDriver driver;
  driver.Then<TfrmEditResidueLoadUnload>([](TfrmEditResidueLoadUnload& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "NorviaManager - Residue");
    EXPECT_EQ(dialog.GasLabel1->text(), "Residue gas");
    EXPECT_FALSE(dialog.DatePicker->isEnabled()) << "a residue keeps its date";
    EXPECT_FALSE(dialog.TimePicker->isEnabled());
    EXPECT_FALSE(dialog.GasTypeComboBox->isEnabled());
    // The dialog shows the quantity in kilograms with three decimals.
    EXPECT_EQ(dialog.GasEdit->text(), "0.000");
    dialog.GasEdit->setText("8.25");
    dialog.cmdOk->click();
  });
  window.cmdModifyDati->click();
  ASSERT_TRUE(driver.Done());

  const auto residues = RecordsInFile(DataBase(), "RESIDUES");
  // Confirming the placeholder adds a real residue with the next free id, 2, after residue 1.
  ASSERT_EQ(residues.count("2"), 1u) << "added with the next id";
  // The residue is dated at midnight of 1 January of the shown year. The "8.25" kg typed above is
  // stored as "8250 g" of the chosen gas type.
  EXPECT_EQ(residues.at("2").at("dateTime"), "01/01/202200:00:00");
  EXPECT_EQ(residues.at("2").at("Gas"), "8250 g");
  EXPECT_EQ(residues.at("2").at("GasType"), "R134a");
  EXPECT_EQ(Rows().front(), "01/01/2022 RESIDUE 2");
  // The new residue becomes the starting gas of the 2022 balance.
  EXPECT_EQ(Text(window.BalanceStartGasLabel), "8.250 Kg");
}

// The kinds that one dialog edits: purchases and returns.
struct MovementKind {
  int kind;
  const char* section;
  // A pointer to the radio button on the kind picker that selects this kind; it is used as
  // (d.*radio).
  QRadioButton* TfrmSelectTipoDati::*radio;
  const char* caption;
  const char* gas_caption;
  const char* reason;
};

TEST_F(RecordsWindowTest, AddModifyDeleteAndCancelPurchasesAndReturns) {
  const MovementKind kinds[] = {
      {kSectionLoads, "LOADS", &TfrmSelectTipoDati::LoadRadioButton, "NorviaManager - Purchase", "Gas purchased", "PURCHASE"},
      {kSectionUnloads, "UNLOADS", &TfrmSelectTipoDati::UnloadRadioButton, "NorviaManager - Return/Sale", "Gas returned", "RETURN"},
  };
  TfrmServices& window = Open();
  ModalDriver driver;
  for (const MovementKind& k : kinds) {
    SCOPED_TRACE(k.section);
    auto choose = [&](TfrmSelectTipoDati& d) {
      (d.*k.radio)->setChecked(true);
      d.cmdOk->click();
    };
    // Cancel changes nothing.
    const std::string before = ReadFile(DataBase());
    // For Cancel, the file's bytes are compared whole, so even a rewrite holding the same records
    // would fail.
    driver.Then<TfrmSelectTipoDati>(choose).Then<TfrmEditResidueLoadUnload>([](auto& d) { d.cmdCancel->click(); });
    window.cmdAddDati->click();
    EXPECT_EQ(ReadFile(DataBase()), before);

    // Add.
    driver.Then<TfrmSelectTipoDati>(choose).Then<TfrmEditResidueLoadUnload>([&](TfrmEditResidueLoadUnload& d) {
      EXPECT_EQ(d.windowTitle(), k.caption);
      EXPECT_EQ(d.GasLabel1->text(), k.gas_caption);
      EXPECT_FALSE(d.GasTypeComboBox->isEnabled());
      EXPECT_EQ(d.GasTypeComboBox->currentText(), "R134a");
      // The date is limited to the shown year, 2024.
      EXPECT_EQ(d.DatePicker->minimumDate(), QDate(2024, 1, 1));
      EXPECT_EQ(d.DatePicker->maximumDate(), QDate(2024, 12, 31));
      d.DatePicker->setDate(QDate(2024, 5, 15));
      d.TimePicker->setTime(QTime(10, 20, 30));
      d.GasEdit->setText("3.5");
      // The description is stored with its outer blanks trimmed.
      d.DescMemo->setPlainText("  New bottle ");
      d.cmdOk->click();
    });
    window.cmdAddDati->click();
    auto records = RecordsInFile(DataBase(), k.section);
    // Id 2 follows the one purchase or return of kDataBase; loads and unloads number their ids
    // separately.
    ASSERT_EQ(records.count("2"), 1u);
    // The stored date and time run together, day first, so 15 May 2024 at 10:20:30 becomes
    // "15/05/202410:20:30".
    EXPECT_EQ(records["2"]["dateTime"], "15/05/202410:20:30");
    EXPECT_EQ(records["2"]["GasType"], "R134a");
    EXPECT_EQ(records["2"]["Gas"], "3500 g");
    EXPECT_EQ(records["2"]["Desc"], "New bottle");
    EXPECT_NE(std::find(Rows().begin(), Rows().end(), std::string("15/05/2024 ") + k.reason + " 2"), Rows().end());

    // Modify.
    Select(k.kind, 2);
    driver.Then<TfrmEditResidueLoadUnload>([](TfrmEditResidueLoadUnload& d) {
      // The stored 3500 g comes back as "3.500", kilograms with three decimals.
      EXPECT_EQ(d.GasEdit->text(), "3.500");
      EXPECT_EQ(d.DatePicker->date(), QDate(2024, 5, 15));
      EXPECT_EQ(d.DescMemo->toPlainText(), "New bottle");
      d.GasEdit->setText("4");
      d.cmdOk->click();
    });
    window.cmdModifyDati->click();
    records = RecordsInFile(DataBase(), k.section);
    // The typed "4" is 4 kg and is stored as "4000 g"; the date is left as it was.
    EXPECT_EQ(records["2"]["Gas"], "4000 g");
    EXPECT_EQ(records["2"]["dateTime"], "15/05/202410:20:30");
    EXPECT_EQ(window.CurrentId, 2) << "the record stays selected";

    // Delete: No keeps it, Yes removes it.
    driver.Then<TfrmShowMessage>([](TfrmShowMessage& box) {
      EXPECT_EQ(box.MessageText, "Delete selected records ?");
      // The message box's buttons are found by object name. The No button of the Yes/No question
      // keeps the record.
      box.findChild<QPushButton*>("cmdYesNoNo")->click();
    });
    window.cmdDeleteDati->click();
    EXPECT_TRUE(InFile(k.kind, 2));
    driver.Then<TfrmShowMessage>([](TfrmShowMessage& box) { box.findChild<QPushButton*>("cmdYesNoYes")->click(); });
    window.cmdDeleteDati->click();
    EXPECT_FALSE(InFile(k.kind, 2));
    EXPECT_EQ(window.ListModel->FindRecord(k.kind, 2), -1);
    // Once the selected record is gone, the detail page is hidden.
    EXPECT_FALSE(window.DatiPageControl->isVisible());
  }
}

TEST_F(RecordsWindowTest, AddModifyDeleteAndCancelAService) {
  TfrmServices& window = Open();
  ModalDriver driver;
  auto choose_service = [](TfrmSelectTipoDati& d) { d.cmdOk->click(); };  // "Service" is checked at start

  const std::string before = ReadFile(DataBase());
  // Closing the edit dialog with its close box is taken as Cancel.
  driver.Then<TfrmSelectTipoDati>(choose_service).Then<TfrmEditService>([](auto& d) { d.close(); });
  window.cmdAddDati->click();
  EXPECT_EQ(ReadFile(DataBase()), before) << "the close box is Cancel";

  driver.Then<TfrmSelectTipoDati>(choose_service).Then<TfrmEditService>([](TfrmEditService& d) {
    // The gas type is fixed to the listed R134a, and the start date cannot go past the end of
    // 2024.
    EXPECT_FALSE(d.CarGasTypeComboBox->isEnabled());
    EXPECT_EQ(d.CarGasTypeComboBox->currentText(), "R134a");
    EXPECT_EQ(d.StartDatePicker->maximumDate(), QDate(2024, 12, 31));
    d.ClimaComboBox->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice. It is
    // emitted here so the dialog fills in the station's maker and serial number from CLIMAS.
    emit d.ClimaComboBox->activated(0);
    d.CarRegNoEdit->setText("NEW123");
    // Quantities and times are typed as bare numbers, and saving adds their marks. "700" becomes
    // "700 g", "12" becomes "12'" and "30" becomes "30\"".
    d.CycleGasRecEdit->setText("700");
    d.CycleGasInjEdit->setText("720");
    d.CycleVacTimeEdit->setText("12");
    d.CycleVacTestTimeEdit->setText("30");
    d.StartDatePicker->setDate(QDate(2024, 7, 1));
    d.StartTimePicker->setTime(QTime(8, 5, 0));
    d.DurationPicker->setTime(QTime(0, 45, 0));
    d.TechnicianNameComboBox->setCurrentIndex(0);
    // Emitted for the same reason as the station's, so the technician's license is taken from
    // TECHNICIANS.
    emit d.TechnicianNameComboBox->activated(0);
    d.cmdOk->click();
  });
  window.cmdAddDati->click();
  auto services = RecordsInFile(DataBase(), "SERVICES");
  // The new service gets id 6, after the highest id 5. Services of another gas type or another
  // year count toward that highest id too.
  ASSERT_EQ(services.count("6"), 1u);
  Attributes added = services["6"];
  EXPECT_EQ(added["ClimaMaker"], "Quillmar");
  EXPECT_EQ(added["ClimaSerNum"], "0912AB1");
  EXPECT_EQ(added["ClimaNReport"], "");
  EXPECT_EQ(added["CarRegNo"], "NEW123");
  EXPECT_EQ(added["CarGasType"], "R134a");
  EXPECT_EQ(added["CycleGasRec"], "700 g");
  EXPECT_EQ(added["CycleGasInj"], "720 g");
  EXPECT_EQ(added["CycleVacTime"], "12'");
  EXPECT_EQ(added["CycleVacTestTime"], "30\"");
  EXPECT_EQ(added["cycleStartDateTime"], "01/07/202408:05:00");
  // A duration is stored as a time after the date part "01/01/0000", so 45 minutes become
  // "01/01/000000:45:00".
  EXPECT_EQ(added["cycleDuration"], "01/01/000000:45:00");
  EXPECT_EQ(added["TechnicianName"], "Renée Dupont");
  EXPECT_EQ(added["TechnicianLicense"], "LIC-7");
  // Worked: the 11500 g in from before, plus the 700 g recovered by the new service, gives 12200
  // g.
  EXPECT_EQ(Text(window.BalanceTotGasInLabel), "12.200 Kg");

  // Modify: the vacuum time without its mark; an operator listed in another
  // letter case stays typed text; a duration of a day and more keeps its day.
  Select(kSectionServices, 5);
  driver.Then<TfrmEditService>([](TfrmEditService& d) {
    EXPECT_EQ(d.CarRegNoEdit->text(), "LATE");
    // The stored name differs from the listed one only in letter case. No list entry is selected,
    // and the name stays as typed text.
    EXPECT_EQ(d.TechnicianNameComboBox->currentIndex(), -1);
    EXPECT_EQ(d.TechnicianNameComboBox->currentText(), "renée dupont");
    EXPECT_EQ(d.DurationPicker->time(), QTime(3, 0));
    d.CarDescMemo->setPlainText("Changed");
    d.cmdOk->click();
  });
  window.cmdModifyDati->click();
  services = RecordsInFile(DataBase(), "SERVICES");
  EXPECT_EQ(services["5"]["CarDesc"], "Changed");
  // The duration's day part "02" survives, although the picker shows only 3:00.
  EXPECT_EQ(services["5"]["cycleDuration"], "02/01/000003:00:00");
  EXPECT_EQ(services["5"]["TechnicianName"], "renée dupont");
  EXPECT_EQ(services["5"]["cycleStartDateTime"], "12/12/202415:00:00");

  // Closing the question with its close box counts as answering no.
  driver.Then<TfrmShowMessage>([](TfrmShowMessage& box) { box.close(); });
  window.cmdDeleteDati->click();
  EXPECT_TRUE(InFile(kSectionServices, 5)) << "a closed question deletes nothing";
  driver.Then<TfrmShowMessage>([](TfrmShowMessage& box) { box.findChild<QPushButton*>("cmdYesNoYes")->click(); });
  window.cmdDeleteDati->click();
  EXPECT_FALSE(InFile(kSectionServices, 5));
  // Deleting service 5 takes its 600 g recovered out again: 12200 - 600 = 11600 g.
  EXPECT_EQ(Text(window.BalanceTotGasInLabel), "11.600 Kg");
}

// A save that fails is told with the data base's reason; the dialog keeps
// the input, and neither the file nor the list shows the record.
TEST_F(RecordsWindowTest, AFailedSaveIsShownAndTheDialogKeepsTheInput) {
  TfrmServices& window = Open();
  // The folder that holds the file; its permissions are changed below.
  const fs::path folder = DataBase().parent_path();
  const std::string before = ReadFile(DataBase());
  const auto rows_before = Rows();
  ModalDriver driver;
  std::string shown;
  {
    // obey lives for the block in which the folder is read-only, and the folder's permissions are
    // restored before the block ends.
    test::ObeyFilePermissions obey;
    // 0555 keeps read and search on the folder but removes write. No entry can then be created,
    // removed or renamed in it.
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    driver
        .Then<TfrmSelectTipoDati>([](auto& d) {
          d.LoadRadioButton->setChecked(true);
          d.cmdOk->click();
        })
        .Then<TfrmEditResidueLoadUnload>([](TfrmEditResidueLoadUnload& d) {
          d.GasEdit->setText("3.5");
          d.DescMemo->setPlainText("Kept");
          d.cmdOk->click();
        })
        .Then<TfrmShowMessage>([&](TfrmShowMessage& box) {
          shown = box.MessageText;
          box.findChild<QPushButton*>("cmdNoNo")->click();
        })
        .Then<TfrmEditResidueLoadUnload>([](TfrmEditResidueLoadUnload& d) {
          EXPECT_EQ(d.GasEdit->text(), "3.5") << "the input is still there";
          EXPECT_EQ(d.DescMemo->toPlainText(), "Kept");
          d.cmdCancel->click();
        });
    window.cmdAddDati->click();
    ASSERT_TRUE(driver.Done());
    EXPECT_NE(shown.find("The change could not be saved"), std::string::npos) << shown;
    EXPECT_NE(shown.find("DataBase.xml"), std::string::npos) << "the data base's own reason: " << shown;
    // MaxId is still 1 because the failed purchase was also taken back out of the data base held
    // in memory.
    EXPECT_EQ(xml->MaxId(kSectionLoads), 1) << "the change is gone from memory too";
    EXPECT_EQ(Rows(), rows_before);

    // A deletion that cannot be saved leaves the record where it was.
    Select(kSectionLoads, 1);
    // Two message boxes follow the delete click: the question, answered yes, and then the failure,
    // dismissed with its No button.
    driver.Then<TfrmShowMessage>([](TfrmShowMessage& box) { box.findChild<QPushButton*>("cmdYesNoYes")->click(); })
        .Then<TfrmShowMessage>([](TfrmShowMessage& box) { box.findChild<QPushButton*>("cmdNoNo")->click(); });
    window.cmdDeleteDati->click();
    ASSERT_TRUE(driver.Done());
    sXmlLoad load;
    // The purchase is still in memory and still listed.
    EXPECT_TRUE(xml->GetLoad(1, load));
    EXPECT_GE(window.ListModel->FindRecord(kSectionLoads, 1), 0);
    chmod(folder.c_str(), 0755);
  }
  // Outside the block, with the folder writable again, the file is byte for byte what it was
  // before either change.
  EXPECT_EQ(ReadFile(DataBase()), before);

  // Once the folder can be written again the same request goes through.
  AddLoad(driver, "3.5");
  window.cmdAddDati->click();
  EXPECT_TRUE(InFile(kSectionLoads, 2));
}

// The data base's folder away at a save (a file in its place, as a drive
// that went away can look): the change fails and the file cannot be read
// again. The window then shows no record and takes no change, saying why;
// once the folder is back the next changes keep every record, in the data
// base and in its backup.
TEST_F(RecordsWindowTest, AFolderAwayAtASaveLosesNoRecord) {
  // Every record of the data base as the window was opened on it, by section and id.
  auto holdsEveryRecord = [](const fs::path& file) {
    const std::pair<const char*, std::vector<std::string>> sections[] = {
        {"RESIDUES", {"1"}}, {"SERVICES", {"1", "2", "3", "4", "5"}}, {"LOADS", {"1"}}, {"UNLOADS", {"1"}}};
    for (const auto& [section, ids] : sections) {
      auto records = RecordsInFile(file, section);
      for (const std::string& id : ids) {
        if (records.count(id) == 0) return testing::AssertionFailure() << file << " lacks " << section << " " << id;
      }
    }
    // Service 2 keeps "Second", so the change that failed reached neither the file nor its backup.
    if (RecordsInFile(file, "SERVICES")["2"]["CarDesc"] != "Second") {
      return testing::AssertionFailure() << file << ": the failed change is in it";
    }
    return testing::AssertionSuccess();
  };
  // Builds a handler that stores the message's text in *told and dismisses the box with its No
  // button.
  auto answer = [](std::string* told) {
    return [told](TfrmShowMessage& box) {
      *told = box.MessageText;
      box.findChild<QPushButton*>("cmdNoNo")->click();
    };
  };
  // Two passes. The first replaces the data base's own folder with a plain file; the second
  // replaces the User folder above it.
  for (const char* replaced : {"User/DataBase", "User"}) {
    SCOPED_TRACE(replaced);
    WriteFile(DataBase(), kDataBase);
    // The backup is removed so that the one checked at the end of the pass was written during this
    // pass.
    fs::remove(DataBase().string() + ".bak");
    ASSERT_TRUE(xml->Open(DataBase().string())) << xml->LastError();
    TfrmServices& window = Open();
    Select(kSectionServices, 2);
    const fs::path folder = dir_ / replaced;
    const fs::path away = dir_ / "away";
    fs::rename(folder, away);
    // A regular file now stands where the folder was, so the path to the data base leads nowhere.
    WriteFile(folder, "a file where the folder belongs");

    ModalDriver driver;
    std::string told;
    // The expected order: Ok in the edit dialog, then the failure message, then the same dialog
    // again, which is cancelled.
    driver
        .Then<TfrmEditService>([](TfrmEditService& d) {
          d.CarDescMemo->setPlainText("Changed");
          d.cmdOk->click();
        })
        .Then<TfrmShowMessage>(answer(&told))
        .Then<TfrmEditService>([](TfrmEditService& d) { d.cmdCancel->click(); });
    window.cmdModifyDati->click();
    ASSERT_TRUE(driver.Done());
    EXPECT_NE(told.find("The change could not be saved"), std::string::npos) << told;
    EXPECT_NE(told.find("The data base is not open"), std::string::npos) << told;
    // After the failed save, the data base could not be read again and is closed.
    ASSERT_FALSE(xml->IsOpen());
    // The window's not-open state. The notice with the data base's reason stands in place of the
    // list, no rows are held, and neither the balance nor the detail page is shown.
    auto saysNotOpen = [&] {
      return window.NotOpenLabel->isVisible() && !window.ListView->isVisible() && window.ListModel->rowCount() == 0 &&
             !window.BalancePanel1->isVisible() && !window.DatiPageControl->isVisible() &&
             window.NotOpenLabel->text().toStdString().find(xml->NotOpenReason()) != std::string::npos;
    };
    EXPECT_TRUE(saysNotOpen());
    EXPECT_NE(xml->NotOpenReason().find(DataBase().string()), std::string::npos) << xml->NotOpenReason();
    // The notice is at least as tall as its text needs at its current width.
    EXPECT_LE(window.NotOpenLabel->heightForWidth(window.NotOpenLabel->width()), window.NotOpenLabel->height())
        << "the notice is not cut off";

    // A change asked for while the folder is away: the reason, and no dialog.
    told.clear();
    // Only a message is queued: while the data base is closed, Add shows the reason and opens no
    // dialog.
    driver.Then<TfrmShowMessage>(answer(&told));
    window.cmdAddDati->click();
    ASSERT_TRUE(driver.Done());
    EXPECT_NE(told.find(xml->NotOpenReason()), std::string::npos) << told;
    EXPECT_TRUE(saysNotOpen());
    // Nothing was written through the file that stands in the folder's place.
    EXPECT_EQ(ReadFile(folder), "a file where the folder belongs");

    fs::remove(folder);
    fs::rename(away, folder);
    // Putting the folder back does not change the window by itself.
    EXPECT_TRUE(saysNotOpen()) << "until the data base is read again";
    for (int change = 0; change < 2; ++change) {
      // Two purchases are added after the folder is back, and by the end of these adds the data
      // base is open again.
      AddLoad(driver, "1");
      window.cmdAddDati->click();
      ASSERT_TRUE(driver.Done());
    }
    EXPECT_TRUE(xml->IsOpen());
    EXPECT_FALSE(window.NotOpenLabel->isVisible());
    EXPECT_TRUE(window.ListView->isVisible());
    EXPECT_GE(window.ListModel->FindRecord(kSectionServices, 2), 0);
    EXPECT_TRUE(holdsEveryRecord(DataBase()));
    EXPECT_TRUE(holdsEveryRecord(DataBase().string() + ".bak"));
    // Three purchases: the one stored before plus both added now, so neither add was lost.
    EXPECT_EQ(RecordsInFile(DataBase(), "LOADS").size(), 3u);
    CloseWindow();
  }
}

// The notice in the list's place while the data base is not open holds a
// reason of any length whole, in either language: every line within the
// list's width, the last one reached by scrolling. The window still closes.
TEST_F(RecordsWindowTest, TheNoticeOfADataBaseThatIsNotOpenCanBeReadWhole) {
  // Four folders of 120 letters each (a, b, c, d) are added under User/DataBase, which makes the
  // reason in the notice long.
  std::string deep = "User/DataBase";
  for (int level = 0; level < 4; ++level) deep += "/" + std::string(120, char('a' + level));
  for (const std::string& folder : {std::string("User/DataBase"), deep}) {
    const fs::path data_base = dir_ / folder / "DataBase.xml";
    // Only the backup exists, so opening the data base fails. The notice is expected to end by
    // naming the file that renaming the backup would bring back.
    WriteFile(data_base.string() + ".bak", kDataBase);
    fs::remove(data_base);
    ASSERT_FALSE(xml->Open(data_base.string()));
    for (const char* language : {"GB", "DE"}) {
      // The trace calls the path "a long path" rather than printing hundreds of letters.
      SCOPED_TRACE(folder.size() > 20 ? "a long path" : folder);
      SCOPED_TRACE(language);
      // The language is switched before the window is built, and the last line sets it back to GB
      // for the other tests.
      Language->SelectLanguage(language);
      TfrmServices& window = Open();
      // Lets the layout settle, so sizes and scroll ranges are final before they are checked.
      QApplication::processEvents();
      QScrollArea* area = window.NotOpenArea;
      auto* notice = dynamic_cast<TWrapLabel*>(window.NotOpenLabel);
      ASSERT_NE(notice, nullptr);
      ASSERT_TRUE(area->isVisible());
      // The notice takes the same rectangle the list has in the first test.
      EXPECT_EQ(area->geometry(), QRect(5, 130, 1008, 160)) << "in the list's place";
      const QString text = notice->text();
      // The sentence goes through _() so the check also holds in German.
      EXPECT_TRUE(text.endsWith(QString::fromStdString(_("Renaming it to this name brings it back:")) +
                                "\nDataBase.xml"))
          << text.toStdString();

      test::ExpectEveryLineReadable(*notice, *area);
      QScrollBar* scroll = area->verticalScrollBar();
      // Only the long path has to need scrolling.
      if (folder.size() > 20) {
        EXPECT_GT(scroll->maximum(), 0) << "a notice longer than the room scrolls";
      }

      // Escape on the notice passes on to the window; the close box closes it.
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(area, &escape);
      // The scroll area leaves Escape unaccepted, so the key passes on to the window.
      EXPECT_FALSE(escape.isAccepted());
      const QObject* closing = &window;
      // Cleared because an earlier pass of the loop already set it.
      closed_by_ = nullptr;
      CloseWindow();
      EXPECT_EQ(closed_by_, closing);
      EXPECT_TRUE(window_.isNull());
    }
  }
  Language->SelectLanguage("GB");
}

// A service imported from a station report holds longer texts than the
// dialog lets the user type. Confirming it with only the owner changed stores
// every other text as it was.
TEST_F(RecordsWindowTest, ModifyKeepsEveryStoredTextWhole) {
  // These texts are written into the XML exactly as they stand, so none of them may contain a
  // quote, an ampersand or '<'.
  const std::map<std::string, std::string> long_texts = {
      {"ClimaMaker", "Quillmar Refrigeration Sys. Ltd."},
      {"ClimaModel", "Station 4 Premium Plus Edition"},
      {"ClimaSerNum", "0912AB1-000042"},
      {"ClimaVer", "1.23.456.7890 build 2024-01-15"},
      {"CarMaker", "Mercedes-Benz Nutzfahrzeuge GmbH"},  // 32 characters
      {"CarModel", "Sprinter 316 CDI Kastenwagen Hochdach Lang Allrad Automatik Euro6"},  // 65
      {"CarRegNo", "AB-123-CD-4567-XYZ-2024-00"},
      {"CarChassisNo", "WDB9066331S123456 / 2nd frame no."},
      {"CarOilType", "PAG 46 double end-capped, low viscosity"},
      {"CarDesc", "Klimaanlage kühlt nicht ausreichend, Kompressor laut, Leck am Kondensator, Öl prüfen"},
      {"CycleOilRec", "12.5 ml PAG"},
      {"CycleOilInj", "15.25 ml PAG"},
      {"CycleTracInj", "YES, 7.5 ml UV"},
      {"CycleNotes", "Filter replaced, the whole system flushed twice with nitrogen and tested for 30 min"},
      {"CarOwnerStreet", "Via Giuseppe Garibaldi 123/B, scala C"},
      {"CarOwnerTown", "San Giovanni in Persiceto (Bologna)"},
      {"CarOwnerCountry", "Repubblica Italiana"},
      {"TechnicianName", "Anna-Maria Dupont-Rossi-Bianchi"},
      {"TechnicianLicense", "LIC-2024-000000000017-EU-IT"},
      {"TechnicianCat", "I (all quantities and kinds)"},
  };
  // The lengths are checked so the counts in the comments hold. CarDesc has 84 UTF-16 units as a
  // QString. Its std::string is longer, because each of its non-ASCII letters takes two bytes in
  // UTF-8.
  ASSERT_EQ(long_texts.at("CarMaker").size(), 32u);
  ASSERT_EQ(long_texts.at("CarModel").size(), 65u);
  ASSERT_EQ(QString::fromStdString(long_texts.at("CarDesc")).size(), 84);
  // Service 9, with a six-digit gas quantity and an owner that the test replaces.
  std::string record = R"(<R id="9" CarGasType="R134a" cycleStartDateTime="03/04/202410:00:00" CycleGasRec="700 g" CycleGasInj="123456 g" CycleVacTime="20'" CycleVacTestTime="300&quot;" CarOwnerName="Old owner")";
  for (const auto& [name, text] : long_texts) record += " " + name + "=\"" + text + "\"";
  std::string data_base = kDataBase;
  // Inserted before the closing tag, so it is the last service.
  data_base.insert(data_base.find(" </SERVICES>"), "  " + record + "/>\n");
  WriteFile(DataBase(), data_base);
  ASSERT_TRUE(xml->Open(DataBase().string())) << xml->LastError();

  TfrmServices& window = Open();
  Select(kSectionServices, 9);
  ModalDriver driver;
  driver.Then<TfrmEditService>([](TfrmEditService& d) {
    // Selecting all and then typing replaces the owner the way a user would.
    d.CarOwnerNameEdit->selectAll();
    QTest::keyClicks(d.CarOwnerNameEdit, "New owner");
    d.cmdOk->click();
  });
  window.cmdModifyDati->click();
  ASSERT_TRUE(driver.Done());

  Attributes saved = RecordsInFile(DataBase(), "SERVICES")["9"];
  EXPECT_EQ(saved["CarOwnerName"], "New owner");
  // Every text left untouched comes back whole, even though the dialog held each one in its edit
  // boxes.
  for (const auto& [name, text] : long_texts) EXPECT_EQ(saved[name], text) << name;
  EXPECT_EQ(saved["CycleGasInj"], "123456 g");
}

// A date the pickers cannot show (the unset date, which no calendar date
// is, or a stored text that is no date) is kept, as it was stored, when the
// record is confirmed with its pickers untouched: the residue's pickers cannot even be touched.
// A date the user picks replaces it.
TEST_F(RecordsWindowTest, ModifyKeepsADateThePickersCannotShow) {
  std::string data_base = kDataBase;
  // A residue and a purchase with an empty date, and a service whose date is not in the stored
  // form: day and month have no leading zeros, and a blank comes before the time.
  data_base.insert(data_base.find("</RESIDUES>"), R"(<R id="2" dateTime="" GasType="R134a" Gas="700" Desc="Unset"/>)");
  data_base.insert(data_base.find(" </SERVICES>"),
                   R"(  <R id="9" CarGasType="R134a" cycleStartDateTime="5/3/2024 10:00:00" CycleGasRec="70 g"/>)" "\n");
  data_base.insert(data_base.find("</LOADS>"), R"(<R id="2" dateTime="" GasType="R134a" Gas="300"/>)");
  WriteFile(DataBase(), data_base);
  ASSERT_TRUE(xml->Open(DataBase().string())) << xml->LastError();
  struct Case {
    const char* year;  // the records window's year; "" is "All"
    int kind;
    const char* section;
    const char* id;
    const char* attribute;
    bool pick;
    const char* stored;
  } cases[] = {
      {"2024", kSectionResidues, "RESIDUES", "2", "dateTime", false, ""},
      {"", kSectionServices, "SERVICES", "9", "cycleStartDateTime", false, "5/3/2024 10:00:00"},
      {"2024", kSectionLoads, "LOADS", "2", "dateTime", false, ""},
      {"2024", kSectionLoads, "LOADS", "2", "dateTime", true, "07/07/202407:07:07"},
  };
  ModalDriver driver;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + " " + c.id + (c.pick ? " picked" : ""));
    sConfig.SelectedYear = c.year;
    TfrmServices& window = Open();
    Select(c.kind, std::stoi(c.id));
    // The pickers are touched only in the case that picks a date.
    const auto pickOrNot = [&c](QDateEdit* date, QTimeEdit* time) {
      if (!c.pick) return;
      date->setDate(QDate(2024, 7, 7));
      time->setTime(QTime(7, 7, 7));
    };
    if (c.kind == kSectionServices) {
      driver.Then<TfrmEditService>([&](TfrmEditService& d) {
        pickOrNot(d.StartDatePicker, d.StartTimePicker);
        d.CarRegNoEdit->setText("CHANGED");
        d.cmdOk->click();
      });
    } else {
      driver.Then<TfrmEditResidueLoadUnload>([&](TfrmEditResidueLoadUnload& d) {
        pickOrNot(d.DatePicker, d.TimePicker);
        d.DescMemo->setPlainText("changed");
        d.cmdOk->click();
      });
    }
    window.cmdModifyDati->click();
    ASSERT_TRUE(driver.Done());
    Attributes saved = RecordsInFile(DataBase(), c.section)[c.id];
    // Untouched pickers leave the stored text as it was, either "" or "5/3/2024 10:00:00". The
    // picked 7 July 2024 at 07:07:07 is stored as "07/07/202407:07:07".
    EXPECT_EQ(saved[c.attribute], c.stored);
    // The other change made in the same Ok was saved, which shows the record was written.
    EXPECT_EQ(saved[c.kind == kSectionServices ? "CarRegNo" : "Desc"], c.kind == kSectionServices ? "CHANGED" : "changed");
    CloseWindow();
  }
}

// Every value of the detail page is on show whole: wrapped onto more lines
// where it runs long, in either language.
TEST_F(RecordsWindowTest, DetailPageShowsEveryValueWhole) {
  std::string data_base = kDataBase;
  const std::string vin = "WDB9066331S123456";
  // 18 is the length of CarRegNo="AB123CD": 8 letters, the equals sign, two quotes and 7
  // characters.
  data_base.replace(data_base.find(R"(CarRegNo="AB123CD")"), 18,
                    R"(CarRegNo="AB123CD" CarChassisNo=")" + vin +
                        R"(" CarMaker="Mercedes-Benz Nutzfahrzeuge GmbH" CarModel="Sprinter 316 CDI Kastenwagen Hochdach Lang Allrad Automatik Euro6d" CycleNotes="Filter replaced, the whole system flushed twice with nitrogen and tested for 30 min")");
  WriteFile(DataBase(), data_base);
  ASSERT_TRUE(xml->Open(DataBase().string())) << xml->LastError();
  for (const char* language : {"GB", "DE"}) {
    SCOPED_TRACE(language);
    Language->SelectLanguage(language);
    TfrmServices& window = Open();
    Select(kSectionServices, 1);
    QApplication::processEvents();
    EXPECT_EQ(Text(window.CarChassisNoLabel), vin);
    for (QLabel* value : window.ServiceTS->findChildren<QLabel*>()) {
      // Only labels marked with the norviaValue property hold values; captions and hidden labels
      // are skipped.
      if (!value->property("norviaValue").toBool() || !value->isVisible()) continue;
      const QString text = value->text();
      SCOPED_TRACE(value->objectName().toStdString() + ": " + text.toStdString());
      // Each value's tooltip holds the same text as the value.
      EXPECT_EQ(value->toolTip(), text);
      EXPECT_GE(value->height(), value->heightForWidth(value->width())) << "no line is cut off";
      // Every word, split at blanks, fits within the label's width.
      for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
        EXPECT_LE(value->fontMetrics().horizontalAdvance(word), value->contentsRect().width()) << word.toStdString();
      }
    }
    CloseWindow();
  }
  // Set back to GB for the tests that follow.
  Language->SelectLanguage("GB");
}

// With no page on show the button rows stay where they are above a page.
TEST_F(RecordsWindowTest, ButtonRowsStayAtTheTopOfTheirPanels) {
  TfrmServices& window = Open();
  Select(kSectionServices, 1);
  QApplication::processEvents();
  // The top of each button row while a detail page is shown; the cases below must match these
  // positions.
  const int balance_top = window.cmdYearBalance->y();
  const int record_top = window.cmdAddDati->y();
  ASSERT_TRUE(window.BalancePanel1->isVisible());
  ASSERT_TRUE(window.DatiPageControl->isVisible());
  CloseWindow();

  struct Case {
    const char* name;
    const char* year;
    const char* data_base;
  } cases[] = {{"all years", "", kDataBase}, {"empty data base", "2024", "<?xml version=\"1.0\"?>\n<ROOT/>\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(DataBase(), c.data_base);
    ASSERT_TRUE(xml->Open(DataBase().string())) << xml->LastError();
    sConfig.SelectedYear = c.year;
    // Also clears the record remembered from the selection above.
    sConfig.SelectedTipoDati = 0;  // nothing chosen
    TfrmServices& empty = Open();
    QApplication::processEvents();
    EXPECT_FALSE(empty.DatiPageControl->isVisible());
    EXPECT_EQ(empty.cmdYearBalance->y(), balance_top);
    EXPECT_EQ(empty.cmdAddDati->y(), record_top);
    CloseWindow();
  }
}

TEST_F(RecordsWindowTest, ColumnClicksSortAndTheSelectionFollows) {
  TfrmServices& window = Open();
  Select(kSectionServices, 2);
  // The header's signal is emitted directly, as a click would emit it. Gas IN sorts by its
  // numbers; sorted as text, "10000 g" would come before "400 g". The return has no Gas IN and
  // goes last.
  window.ListView->horizontalHeader()->sectionClicked(4);  // Gas IN, by its numbers
  std::vector<std::string> gas_in;
  for (int row = 0; row < window.ListModel->rowCount(); ++row) gas_in.push_back(window.ListModel->RowAt(row)->GasIn);
  EXPECT_EQ(gas_in, (std::vector<std::string>{"400 g", "500 g", "600 g", "10000 g", "12500 g", ""}));
  // The selection moved with service 2 through the sort.
  EXPECT_EQ(window.ListModel->RowAt(window.ListView->selectionModel()->selectedRows().first().row())->Id, 2);
  window.ListView->horizontalHeader()->sectionClicked(4);
  EXPECT_EQ(window.ListModel->RowAt(0)->GasIn, "") << "a second click turns the order round";

  window.ListView->horizontalHeader()->sectionClicked(1);  // Time
  // Sorted by time: the 08:00 rows come first and the 15:00 service last.
  EXPECT_EQ(window.ListModel->RowAt(0)->TimeText, "08:00");
  EXPECT_EQ(window.ListModel->RowAt(5)->TimeText, "15:00");
  EXPECT_EQ(LocaleFormatSettings.DecimalSeparator, ".");
  window.ListView->horizontalHeader()->sectionClicked(0);  // Date
  // Sorting by date again puts 02/03/2024 after 20/02/2024, which sorting the text would not do.
  EXPECT_EQ(window.ListModel->RowAt(0)->DateText, "10/01/2024");
  EXPECT_EQ(window.ListModel->RowAt(3)->DateText, "02/03/2024");
}

// Clicks of the mouse on a header, where the header turns its own indicator
// as well: every further click on the same column turns the order round.
TEST_F(RecordsWindowTest, MouseClicksOnAHeaderTurnTheOrderRound) {
  TfrmServices& window = Open();
  QHeaderView* header = window.ListView->horizontalHeader();
  auto click = [&](int column) {
    // The middle of the column's section, in the coordinates of the header's viewport.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  };
  auto first_reason = [&] { return window.ListModel->RowAt(0)->Reason; };
  auto first_date = [&] { return window.ListModel->RowAt(0)->DateText; };
  // Reasons sort as PURCHASE, RESIDUE, RETURN, SERVICE, so ascending starts with PURCHASE and
  // descending with SERVICE.
  struct Step {
    int column;
    Qt::SortOrder order;
    std::function<std::string()> first;
    const char* expected;
  } steps[] = {
      {2, Qt::AscendingOrder, first_reason, "PURCHASE"},
      {2, Qt::DescendingOrder, first_reason, "SERVICE"},
      {2, Qt::AscendingOrder, first_reason, "PURCHASE"},
      {0, Qt::AscendingOrder, first_date, "10/01/2024"},
      {0, Qt::DescendingOrder, first_date, "12/12/2024"},
      {0, Qt::AscendingOrder, first_date, "10/01/2024"},
  };
  for (const Step& step : steps) {
    click(step.column);
    EXPECT_EQ(step.first(), step.expected) << "column " << step.column << ", order " << step.order;
    EXPECT_EQ(header->sortIndicatorSection(), step.column);
    // After each click, the header's own indicator agrees with the window's order, so the order is
    // not turned twice.
    EXPECT_EQ(header->sortIndicatorOrder(), step.order) << "column " << step.column;
  }
}

TEST_F(RecordsWindowTest, RemembersYearGasTypeRecordAndColumnWidths) {
  {
    TfrmServices& window = Open();
    Select(kSectionUnloads, 1);
    // The width is set on column 7, so it can be found in the store after the window closes.
    window.ListView->setColumnWidth(7, 250);
  }
  CloseWindow();
  EXPECT_EQ(window_, nullptr) << "the window frees itself";
  // Stored under the section "Col" as "Width7" when the window closes.
  EXPECT_EQ(store_.ReadInt("Col", "Width7"), std::optional<std::int32_t>(250));
  EXPECT_EQ(store_.ReadInt("", "SelectedTipoDati"), std::optional<std::int32_t>(kSectionUnloads));
  EXPECT_EQ(store_.ReadInt("", "SelectedId"), std::optional<std::int32_t>(1));
  EXPECT_EQ(store_.ReadString("", "SelectedYear"), std::optional<std::string>("2024"));

  // The new window is built from the store and the settings: the return is selected, its page and
  // title are shown, and the column width is restored.
  TfrmServices& again = Open();
  EXPECT_EQ(again.CurrentKind, kSectionUnloads);
  EXPECT_EQ(again.ListView->columnWidth(7), 250);
  ASSERT_EQ(again.ListView->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(again.DatiPageControl->currentWidget(), again.ResidueLoadUnloadTS);
  EXPECT_EQ(Text(again.RLUTitleLabel), "RETURN/SALE REPORT");
}

// Print sends the selected service, or the shown year's balance, to the
// printer; the PDF is read back with pdftotext.
TEST_F(RecordsWindowTest, PrintsTheSelectedServiceAndTheBalance) {
  TfrmServices& window = Open();
  const fs::path pdf = dir_ / "printed.pdf";
  // A PDF printer writing into the temporary folder. Pointing window.Printer at it makes every
  // print go there.
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf.string()));
  window.Printer = &printer;
  auto printed = [&] {
    std::string text;
    // Extracts the PDF's text, laid out as on the page, then removes the file so each check reads
    // only its own print.
    EXPECT_EQ(test::RunCommand("pdftotext -layout " + test::Quoted(pdf) + " -", &text), 0);
    fs::remove(pdf);
    return text;
  };

  Select(kSectionLoads, 1);
  EXPECT_FALSE(window.cmdPrintDati->isEnabled());
  // Called directly because the button is disabled. A purchase has no report, so no file is made.
  window.cmdPrintDatiClick();
  EXPECT_FALSE(fs::exists(pdf)) << "only a service has a report";

  Select(kSectionServices, 2);
  window.cmdPrintDati->click();
  std::string text = printed();
  EXPECT_NE(text.find("A/C SERVICE REPORT"), std::string::npos) << text;
  EXPECT_NE(text.find("EF456GH"), std::string::npos) << text;
  // Only the selected service appears on the report.
  EXPECT_EQ(text.find("AB123CD"), std::string::npos) << "the selected service alone";

  window.cmdPrintBalance->click();
  text = printed();
  EXPECT_NE(text.find("A/C BALANCE REPORT"), std::string::npos) << text;
  EXPECT_NE(text.find("Page 1 / 1"), std::string::npos) << text;
  // The total gas in, as the window's balance shows it.
  EXPECT_NE(text.find("11.500 Kg"), std::string::npos) << "the totals of the shown register: " << text;
  EXPECT_NE(text.find("LATE"), std::string::npos) << "its rows: " << text;
}

// Modify and a first Ok with only the owner (a description) changed store
// every other field as it was, in either unit system: a duration that is no
// date, quantities that ounces or pounds show with fewer digits than their
// grams, and a quantity above what 9999.999 lb would be.
TEST_F(RecordsWindowTest, ModifyStoresUntouchedFieldsBackInEitherUnitSystem) {
  std::string data_base = kDataBase;
  // A duration stored as no date, quantities of 5000000 g, and a vacuum time in free form. At
  // 453.59237 g to the pound, 5000000 g is about 11023 lb, above 9999.999 lb.
  data_base.insert(data_base.find(" </SERVICES>"),
                   R"(  <R id="9" CarGasType="R134a" cycleStartDateTime="03/04/202410:00:00" cycleDuration="25 min" )"
                   R"(CycleGasRec="5000000 g" CycleGasInj="5000000 g" CycleVacTime="5 min" CarOwnerName="Old owner"/>)"
                   "\n");
  data_base.insert(data_base.find("</LOADS>"),
                   R"(<R id="2" dateTime="03/04/202411:00:00" GasType="R134a" Gas="5000000" Desc="Old"/>)");
  struct Case {
    int kind;
    const char* section;
    const char* id;
    const char* changed;  // the one attribute the user changes
  } cases[] = {{kSectionServices, "SERVICES", "9", "CarOwnerName"}, {kSectionLoads, "LOADS", "2", "Desc"}};
  ModalDriver driver;
  for (int unit : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.section) + " in unit " + std::to_string(unit));
      WriteFile(DataBase(), data_base);
      ASSERT_TRUE(xml->Open(DataBase().string())) << xml->LastError();
      // The record as written, read before the window changes anything.
      const Attributes before = RecordsInFile(DataBase(), c.section)[c.id];
      // At least five attributes shows the record was found; a missing id would give an empty map
      // here.
      ASSERT_GE(before.size(), 5u);
      // 0 and 1 are the two unit systems, and the window is built after the unit is set.
      sConfig.WeightUnit = unit;
      TfrmServices& window = Open();
      Select(c.kind, std::stoi(c.id));
      if (c.kind == kSectionServices) {
        driver.Then<TfrmEditService>([](TfrmEditService& d) {
          d.CarOwnerNameEdit->selectAll();
          QTest::keyClicks(d.CarOwnerNameEdit, "New");
          d.cmdOk->click();
          // Accepted after the first Ok, so no warning about the untouched values held the dialog
          // open.
          EXPECT_TRUE(d.Accepted) << "the first Ok";
        });
      } else {
        driver.Then<TfrmEditResidueLoadUnload>([](TfrmEditResidueLoadUnload& d) {
          d.DescMemo->selectAll();
          QTest::keyClicks(d.DescMemo, "New");
          d.cmdOk->click();
          EXPECT_TRUE(d.Accepted) << "the first Ok";
        });
      }
      window.cmdModifyDati->click();
      ASSERT_TRUE(driver.Done());
      Attributes after = RecordsInFile(DataBase(), c.section)[c.id];
      EXPECT_EQ(after[c.changed], "New");
      // Every other attribute must be byte for byte what it was before.
      for (const auto& [name, text] : before) {
        if (name != c.changed) {
          EXPECT_EQ(after[name], text) << name;
        }
      }
      CloseWindow();
    }
  }
}

// A value with no blank where it could wrap (a model of 28 "M", wider than
// its column) wraps within itself; one with blanks wraps between its words.
// Every character is on the page, in lines that fit the column, in either
// language, and the tooltip holds the whole text.
TEST_F(RecordsWindowTest, DetailValuesWrapWithinAWordLongerThanTheirColumn) {
  // 28 capital Ms, with no blank to break at.
  const std::string model(28, 'M');
  const std::string vin = "WDB9066331S123456";
  const std::string description = "Klimaanlage kühlt nicht ausreichend, Kompressor laut, Leck am Kondensator";
  std::string data_base = kDataBase;
  data_base.replace(data_base.find(R"(CarRegNo="AB123CD")"), 18,
                    R"(CarRegNo="AB123CD" CarModel=")" + model + R"(" CarChassisNo=")" + vin + R"(" )" +
                        R"(CarDesc=")" + description + R"(")");
  // The original CarDesc="First" is removed because the replacement above already added a CarDesc,
  // and an XML element may not hold the same attribute twice. 16 is its length including the
  // leading blank.
  data_base.erase(data_base.find(R"( CarDesc="First")"), 16);
  WriteFile(DataBase(), data_base);
  ASSERT_TRUE(xml->Open(DataBase().string())) << xml->LastError();
  for (const char* language : {"GB", "DE"}) {
    SCOPED_TRACE(language);
    Language->SelectLanguage(language);
    TfrmServices& window = Open();
    Select(kSectionServices, 1);
    QApplication::processEvents();
    ASSERT_EQ(window.DatiPageControl->currentWidget(), window.ServiceTS);
    for (QLabel* label : {window.CarModelLabel, window.CarChassisNoLabel, window.CarDescLabel}) {
      auto* value = dynamic_cast<TWrapLabel*>(label);
      ASSERT_NE(value, nullptr);
      const QString text = value->text();
      SCOPED_TRACE(text.toStdString());
      EXPECT_EQ(value->toolTip(), text);
      // The label's rectangle in the page's coordinates.
      const QRect on_page(value->mapTo(window.ServiceTS, QPoint(0, 0)), value->size());
      EXPECT_TRUE(window.ServiceTS->rect().contains(on_page.topLeft()) &&
                  on_page.right() < window.ServiceTS->width())
          << "within the page's width";
      const int width = value->contentsRect().width();
      // Lines() is the label's own line breaking at a given width. Joined without separators, the
      // lines must give back the text, so no character, blanks included, is dropped.
      const QStringList lines = value->Lines(width);
      EXPECT_EQ(lines.join(QString()), text) << "every character, in order";
      EXPECT_GE(value->height(), value->heightForWidth(value->width())) << "no line is cut off";
      EXPECT_GE(value->height(), lines.size() * value->fontMetrics().height());
      for (const QString& line : lines) {
        // Each line is trimmed, since a line may end with the blank it broke at.
        EXPECT_LE(value->fontMetrics().horizontalAdvance(line.trimmed()), width) << line.toStdString();
      }
      if (label == window.CarModelLabel) {
        ASSERT_GT(value->fontMetrics().horizontalAdvance(text), width) << "the model is wider than its column";
        EXPECT_GE(lines.size(), 2);
      } else if (label == window.CarDescLabel) {
        ASSERT_GT(value->fontMetrics().horizontalAdvance(text), width);
        // Each line after the first must start right after a blank. indexOf finds the first place
        // the line occurs in the text.
        for (const QString& line : lines.mid(1)) {
          const qsizetype start = text.indexOf(line);
          EXPECT_TRUE(start > 0 && text[start - 1] == ' ') << "wrapped between words: " << line.toStdString();
        }
      }
    }
    CloseWindow();
  }
  Language->SelectLanguage("GB");
}

// A value of any length, such as a description of a million characters with
// no blank, shows its start, some thousands of characters marked as cut with
// an ellipsis, wrapped as any value; its tooltip a shorter start. A start never
// ends within a character of two UTF-16 units.
TEST_F(RecordsWindowTest, AValueOfAnyLengthShowsItsStart) {
  // A description of a million characters with no blank, and a model of "x" followed by 3000
  // copies of one four-byte UTF-8 sequence.
  const std::string description(1000000, 'D');
  std::string model = "x";
  for (int i = 0; i < 3000; ++i) model += "\xF0\x9F\x98\x80";
  std::string data_base = kDataBase;
  data_base.replace(data_base.find(R"(CarRegNo="AB123CD")"), 18,
                    R"(CarRegNo="AB123CD" CarModel=")" + model + R"(" CarDesc=")" + description + R"(")");
  data_base.erase(data_base.find(R"( CarDesc="First")"), 16);
  WriteFile(DataBase(), data_base);
  ASSERT_TRUE(xml->Open(DataBase().string())) << xml->LastError();
  TfrmServices& window = Open();
  Select(kSectionServices, 1);
  QApplication::processEvents();
  for (QLabel* label : {window.CarDescLabel, window.CarModelLabel}) {
    auto* value = dynamic_cast<TWrapLabel*>(label);
    ASSERT_NE(value, nullptr);
    const QString stored = QString::fromStdString(label == window.CarDescLabel ? description : model);
    SCOPED_TRACE(label->objectName().toStdString());
    // The shown text and the tooltip each end with the ellipsis U+2026. Before it there must be a
    // start of the stored value, between 100 and 10000 UTF-16 units long, that does not end in a
    // high surrogate.
    for (const QString& shown : {value->text(), value->toolTip()}) {
      ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << "marked as cut";
      const QString start = shown.chopped(1);
      EXPECT_TRUE(stored.startsWith(start));
      EXPECT_GE(start.size(), 100);
      EXPECT_LE(start.size(), 10000);
      EXPECT_FALSE(start.back().isHighSurrogate());
    }
    // The tooltip holds the shorter of the two starts.
    EXPECT_LT(value->toolTip().size(), value->text().size());
    const int width = value->contentsRect().width();
    EXPECT_EQ(value->Lines(width).join(QString()), value->text()) << "wrapped whole";
    // The value wraps over more than ten lines.
    EXPECT_GT(value->heightForWidth(value->width()), 10 * value->fontMetrics().height());
  }
  // The list's description column shows a start of the value as well.
  const QModelIndex row = window.ListModel->index(window.ListModel->FindRecord(kSectionServices, 1), 0);
  const QString cell = row.siblingAtColumn(window.ListModel->columnCount() - 1).data().toString();
  EXPECT_TRUE(cell.endsWith(QChar(0x2026)));
  EXPECT_TRUE(QString::fromStdString(description).startsWith(cell.chopped(1)));
  EXPECT_LE(cell.size(), 1000);
  CloseWindow();
}

// The label breaks its lines where Qt's own wrapping at word boundaries, or
// anywhere in a word longer than a line, breaks them.
TEST(WrapLabelTest, BreaksLinesWhereQtsWordWrappingBreaksThem) {
  // Plain words, a word longer than a line, one-letter words, double blanks, a newline, accented
  // letters and a no-break space.
  const char* const texts[] = {
      "Klimaanlage kühlt nicht ausreichend, Kompressor laut, Leck am Kondensator",
      "WDB9066331S123456WDB9066331S123456 and words after it",
      "a b c d e f g h i j k l m n o p q r s t u v w x y z",
      "Mercedes-Benz Nutzfahrzeuge GmbH  two  blanks",
      "first line\nsecond line, longer than the first",
      "Renée Dupont, Straße 12, 80331 München",
      "office fifty\u00A0flights, affine traffic-officer",
  };
  TWrapLabel label;
  for (const char* text : texts) {
    label.setText(QString::fromUtf8(text));
    QString laid_out = label.text();
    // QTextLayout breaks at QChar::LineSeparator, not at '\n', so the reference layout gets the
    // newline as a line separator.
    laid_out.replace(QLatin1Char('\n'), QChar::LineSeparator);
    // Widths from 1 pixel, where a line holds little more than one character, up to 400.
    for (int width : {1, 40, 76, 150, 400}) {
      SCOPED_TRACE(std::string(text) + " in " + std::to_string(width) + " px");
      QTextLayout qt(laid_out, label.font());
      QTextOption option;
      option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
      qt.setTextOption(option);
      qt.beginLayout();
      QStringList expected;
      // The reference lines come from Qt's layout at the same width and font, each kept with its
      // trailing blanks.
      for (QTextLine line = qt.createLine(); line.isValid(); line = qt.createLine()) {
        line.setLineWidth(width);
        expected << laid_out.mid(line.textStart(), line.textLength());
      }
      qt.endLayout();
      EXPECT_EQ(label.Lines(width), expected);
    }
  }
}

}  // namespace
}  // namespace norvia
