// The main window's "A/C Service" request end to end: a fake device tree with
// a mounted stick, report files written by the independent generator, the
// real device watch, the message boxes answered as a user would.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QElapsedTimer>
#include <QPushButton>
#include <filesystem>

#include "core/CriticalData.h"
#include "core/Globals.h"
#include "core/ServicesThread.h"
#include "gui/FormMainMenu.h"
#include "gui/FormServices.h"
#include "gui/FormShowMessage.h"
#include "gui/GasRegisterModel.h"
#include "platform/MemoryKeyStore.h"
#include "platform/ProgramPath.h"
#include "platform/QtGuiDispatcher.h"
#include "records/Xml.h"
#include "tests/gui/WindowTestSupport.h"
#include "tests/platform/FakeDeviceTree.h"
#include "tests/records/RecordsTestSupport.h"
#include "tests/support/ModalDriver.h"

namespace norvia {
namespace {

namespace fs = std::filesystem;
using test::Click;
using test::NoTray;
using test::WaitFor;
using test::FakeDeviceTree;
using test::ModalDriver;
using test::TempDir;

class RecordsRequestTest : public testing::Test {
 protected:
  void SetUp() override {
    SetDefaultGuiDispatcher(&dispatcher_);
    SetDefaultKeyStore(&store_);
    store_.WriteString("", "SelectedYear", "");  // every year: the imported dates do not matter
    // The window's update manager checks a server that is not there.
    store_.WriteString("", "Url", "http://127.0.0.1:9/update/NorviaManager.xml");
    tree_ = std::make_unique<FakeDeviceTree>(dir_ / "root");
    tree_->AddUsbDisk("sdb", "8:16", 2, {"0951", "1666", "STICK1"}, {"Kingston", "DataTraveler", "1.00"});
    tree_->AddPartition("sdb", "sdb1", 1, "8:17");
    fs::create_directories(Reports());
    tree_->Mount("8:17", Stick().string());
    test::MakeReports(dir_, R"([{"path": ")" + (Reports() / "day.ClimaRep").string() + R"(", "blocks": [
        {"ModelCode": 34, "GasCode": 0, "RegNo": "AA111AA", "GasRec": 510, "GasInj": 520},
        {"ModelCode": 34, "GasCode": 0, "RegNo": "BB222BB", "GasRec": 610, "GasInj": 620},
        {"ModelCode": 34, "GasCode": 0, "RegNo": "CC333CC", "GasRec": 710, "GasInj": 720}]}])");
    OverrideProgramFolder(dir_.path().string() + "/");
    window_ = std::make_unique<TfrmMainMenu>(std::make_unique<NoTray>(), dir_ / "root");
    ASSERT_TRUE(xml->IsOpen());
    ASSERT_EQ(xml->FilePath(), DataBase().string());
    window_->show();
    // The device watch has listed the stick.
    ASSERT_TRUE(WaitFor([&] { return window_->ButtonStatus[1].Type == 2; }));
  }
  void TearDown() override {
    window_.reset();
    OverrideProgramFolder("");
    SetDefaultKeyStore(nullptr);
    SetDefaultGuiDispatcher(nullptr);
  }

  fs::path Stick() const { return dir_ / "media/STICK"; }
  fs::path Reports() const { return Stick() / "RVK/User/Reports"; }
  fs::path DataBase() const { return dir_ / "User/DataBase/DataBase.xml"; }
  std::string StickRoot() const { return Stick().string() + "/"; }

  void PressServices() { window_->findChild<QPushButton*>("cmdServices")->click(); }

  // The registration numbers the records window lists.
  std::vector<std::string> Listed() const {
    std::vector<std::string> numbers;
    for (int row = 0; row < frmServices->ListModel->rowCount(); ++row) {
      numbers.push_back(frmServices->ListModel->RowAt(row)->RegNo);
    }
    return numbers;
  }

  TempDir dir_;
  QtGuiDispatcher dispatcher_;
  MemoryKeyStore store_;
  std::unique_ptr<FakeDeviceTree> tree_;
  std::unique_ptr<TfrmMainMenu> window_;
};

TEST_F(RecordsRequestTest, ChoosesTheStickImportsItsReportsAndOpensTheRecords) {
  ModalDriver driver;
  driver
      .Then<TfrmShowMessage>([&](TfrmShowMessage& box) {
        EXPECT_EQ(box.MessageKind, MessageSelect);
        EXPECT_EQ(box.MessageText, "Connect a Pen Drive");
        EXPECT_EQ(box.Items(), std::vector<std::string>{StickRoot()});
        EXPECT_EQ(box.SelectedIndex(), 0);
        Click(box, "cmdSelectYes");
      })
      .Then<TfrmShowMessage>([](TfrmShowMessage& box) {
        EXPECT_EQ(box.MessageText, "3 new reports found.\nStart transferring service reports ?");
        Click(box, "cmdYesNoYes");
      })
      .Then<TfrmShowMessage>([](TfrmShowMessage& box) {
        EXPECT_EQ(box.MessageText, "Service reports transfer finished");
        Click(box, "cmdOkOk");
      });
  PressServices();
  ASSERT_TRUE(driver.Done());

  EXPECT_EQ(sConfig.SelectedPenDriveVolume, StickRoot());
  EXPECT_EQ(store_.ReadString("", "SelectedPenDriveVolume"), std::optional<std::string>(StickRoot()));
  EXPECT_EQ(CriticalData->PenDrive.Path, StickRoot() + "RVK/");
  EXPECT_FALSE(fs::exists(Reports() / "day.ClimaRep")) << "imported and saved, then deleted";
  ASSERT_NE(frmServices, nullptr);
  EXPECT_TRUE(frmServices->isVisible());
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(Listed(), (std::vector<std::string>{"AA111AA", "BB222BB", "CC333CC"}));
  int saved = 0;
  for (const std::string& line : test::DumpWithPython(DataBase())) saved += line.find(" CarRegNo ") != std::string::npos;
  EXPECT_EQ(saved, 3);

  // A click while the records window is open does nothing; closing it brings the menu back.
  PressServices();
  frmServices->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(frmServices, nullptr);
  EXPECT_EQ(window_->OpenButton, nullptr);
  EXPECT_TRUE(window_->isVisible());

  // The stick is chosen now: no box, and nothing more to import.
  PressServices();
  EXPECT_NE(frmServices, nullptr);
}

TEST_F(RecordsRequestTest, AStickPulledOutWhileTheQuestionIsOpenCountsAsNo) {
  ModalDriver driver;
  driver.Then<TfrmShowMessage>([](TfrmShowMessage& box) { Click(box, "cmdSelectYes"); })
      .ThenLeftOpen<TfrmShowMessage>([&](TfrmShowMessage& box) {
        EXPECT_EQ(box.MessageKind, MessageYesNo);
        tree_->RemoveDisk("sdb");  // the box closes once the device watch tells
      });
  PressServices();
  ASSERT_TRUE(driver.Done());
  EXPECT_TRUE(fs::exists(Reports() / "day.ClimaRep")) << "nothing was imported";
  EXPECT_EQ(xml->MaxId(kSectionServices), 0);
  ASSERT_NE(frmServices, nullptr) << "the records window opens all the same";
  EXPECT_TRUE(Listed().empty());
}

// Without a stick nothing is imported, not even from a report folder that
// happens to lie under the current folder.
TEST_F(RecordsRequestTest, WithoutAStickNothingIsImported) {
  const fs::path old_folder = fs::current_path();
  fs::create_directories(dir_ / "work/User/Reports");
  fs::copy_file(Reports() / "day.ClimaRep", dir_ / "work/User/Reports/day.ClimaRep");
  fs::current_path(dir_ / "work");
  ModalDriver driver;
  driver.Then<TfrmShowMessage>([](TfrmShowMessage& box) { Click(box, "cmdSelectNo"); });
  PressServices();
  fs::current_path(old_folder);
  ASSERT_TRUE(driver.Done()) << "no question about reports";
  EXPECT_TRUE(fs::exists(dir_ / "work/User/Reports/day.ClimaRep"));
  EXPECT_EQ(xml->MaxId(kSectionServices), 0);
  EXPECT_NE(frmServices, nullptr);
}

// A choice the device watch cannot take (the stick went), or one it does not
// answer in time, brings the box back.
TEST_F(RecordsRequestTest, TheWaitForAChosenStickEnds) {
  ModalDriver driver;
  driver
      .Then<TfrmShowMessage>([](TfrmShowMessage& box) {
        box.ListProvider = nullptr;  // the list as the user saw it a moment ago
        box.SetItems({"/media/gone/"}, 0);
        Click(box, "cmdSelectYes");
      })
      .Then<TfrmShowMessage>([](TfrmShowMessage& box) {
        EXPECT_EQ(box.MessageKind, MessageSelect) << "asked again once the watch answered";
        Click(box, "cmdSelectNo");
      });
  PressServices();
  ASSERT_TRUE(driver.Done());
  EXPECT_FALSE(CriticalData->IsPenDrivePresent());
  frmServices->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // A watch that answers nothing: the time limit ends the wait.
  window_->ServicesThread->Stop(1);
  window_->DeviceWaitLimit = std::chrono::milliseconds(300);
  QElapsedTimer waited;
  driver.Then<TfrmShowMessage>([&](TfrmShowMessage& box) {
          waited.start();
          Click(box, "cmdSelectYes");
        })
      .Then<TfrmShowMessage>([](TfrmShowMessage& box) { Click(box, "cmdSelectNo"); });
  PressServices();
  ASSERT_TRUE(driver.Done());
  EXPECT_GE(waited.elapsed(), 300);
}

// Each time the main window shows itself it sets its garage lines from the
// data base; an empty part of the last line goes with its separator.
TEST_F(RecordsRequestTest, GarageLinesWhenTheMenuShows) {
  xml->GarageData.Garage = "Officina Bianchi";
  xml->GarageData.Town = "Torino";
  xml->GarageData.County = "";
  xml->GarageData.ZipCode = "10123";
  xml->GarageData.Country = "Italia";
  window_->hide();
  window_->show();
  auto line = [&](int n) {
    return window_->findChild<QLabel*>(QStringLiteral("lblOfficina%1").arg(n))->text().toStdString();
  };
  EXPECT_EQ(line(1), "Officina Bianchi");
  EXPECT_EQ(line(3), "");
  EXPECT_EQ(line(4), "Torino");
  EXPECT_EQ(line(5), "10123 - Italia");
  EXPECT_FALSE(window_->findChild<QLabel*>("lblOfficina5")->isVisible()) << "the lines are kept, not seen";
}

}  // namespace
}  // namespace norvia
