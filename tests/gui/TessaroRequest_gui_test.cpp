// The main window's "Remote Service" request end to end: a fake device tree
// whose serial adapter is the station simulator's pseudo terminal, the real
// device watch, the fake remote service, the boxes answered as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <filesystem>

#include "core/CriticalData.h"
#include "core/Globals.h"
#include "core/ServicesThread.h"
#include "gui/FormMainMenu.h"
#include "gui/FormShowMessage.h"
#include "gui/FormTessaro.h"
#include "gui/TrayDisplay.h"
#include "platform/MemoryKeyStore.h"
#include "platform/ProgramPath.h"
#include "platform/QtGuiDispatcher.h"
#include "tests/gui/RemoteServiceSetup.h"
#include "tests/gui/WindowTestSupport.h"
#include "tests/platform/FakeDeviceTree.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TempDir.h"
#include "tools/fake_remote/FakeRemoteProcess.h"
#include "tools/station_sim/SimulatorProcess.h"

namespace norvia {
namespace {

using test::Click;
using test::NoTray;
using test::WaitFor;
using test::FakeDeviceTree;
using test::FakeRemoteProcess;
using test::ModalDriver;
using test::SimulatorProcess;
using test::TempDir;

constexpr const char* kPortBoxText = "Manually select a COM port for connecting to A/C station";

class TessaroRequestTest : public testing::Test {
 protected:
  // `with_station`: the tree holds a USB serial adapter whose node is the simulator's terminal.
  void Start(bool with_station) {
    SetDefaultGuiDispatcher(&dispatcher_);
    SetDefaultKeyStore(&store_);
    OverrideProgramFolder((dir_ / "program").string() + "/");
    test::UseTheFakeService(store_, service_);
    tree_ = std::make_unique<FakeDeviceTree>(dir_ / "root");
    if (with_station) test::ConnectTheStation(*tree_, station_);
    window_ = std::make_unique<TfrmMainMenu>(std::make_unique<NoTray>(), dir_ / "root");
    window_->show();
    // The device watch has finished its first pass.
    ASSERT_TRUE(WaitFor([&] { return window_->ButtonStatus[2].Type != 0; }));
  }
  void TearDown() override {
    window_.reset();
    OverrideProgramFolder("");
    SetDefaultKeyStore(nullptr);
    SetDefaultGuiDispatcher(nullptr);
  }

  void PressTessaro() { window_->findChild<QPushButton*>("cmdTessaro")->click(); }
  std::int32_t PublishedPortState() {
    window_->ServicesThread->LockStatus();
    const std::int32_t state = window_->ServicesThread->Published().ComPort.State;
    window_->ServicesThread->UnlockStatus();
    return state;
  }

  TempDir dir_;
  SimulatorProcess station_{{"--display", "graphic"}};
  FakeRemoteProcess service_;
  QtGuiDispatcher dispatcher_;
  MemoryKeyStore store_;
  std::unique_ptr<FakeDeviceTree> tree_;
  std::unique_ptr<TfrmMainMenu> window_;
};

TEST_F(TessaroRequestTest, ChoosesThePortOpensTheSessionAndReleasesThePortWhenTheWindowCloses) {
  Start(true);
  ASSERT_EQ(window_->ButtonStatus[2].Type, 2);
  {
    ModalDriver driver;
    driver.Then<TfrmShowMessage>([&](TfrmShowMessage& box) {
      EXPECT_EQ(box.MessageKind, MessageSelect);
      EXPECT_EQ(box.MessageText, kPortBoxText);
      EXPECT_EQ(box.Items(), std::vector<std::string>{station_.path()});
      EXPECT_EQ(box.SelectedIndex(), 0);
      Click(box, "cmdSelectYes");
    });
    PressTessaro();
  }
  // The window is open on the chosen port, the main window makes way.
  ASSERT_NE(frmTessaro, nullptr);
  QPointer<TfrmTessaro> remote = frmTessaro;
  EXPECT_TRUE(remote->isVisible());
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(window_->OpenButton, window_->findChild<QPushButton*>("cmdTessaro"));
  EXPECT_EQ(store_.ReadString("", "SelectedComPortName"), station_.path());
  // The session reached the station through it and registered.
  ASSERT_TRUE(WaitFor([&] { return service_.Count("202") >= 1; }));
  ASSERT_TRUE(WaitFor([&] { return remote->TavroNrSerieLabel->text() == "2412345678"; }));

  // Another request while the window is open does nothing.
  PressTessaro();
  EXPECT_EQ(frmTessaro, remote.data());

  remote->close();
  ASSERT_TRUE(WaitFor([&] { return remote.isNull(); }));
  EXPECT_EQ(frmTessaro, nullptr);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(window_->OpenButton, nullptr);
  EXPECT_FALSE(CriticalData->IsComPortPresent());
  // The device watch lets the port go.
  ASSERT_TRUE(WaitFor([&] { return PublishedPortState() == kDeviceStateNotChosen; }));

  // The next request asks for a port again; No opens nothing.
  {
    ModalDriver driver;
    driver.Then<TfrmShowMessage>([&](TfrmShowMessage& box) {
      EXPECT_EQ(box.MessageText, kPortBoxText);
      Click(box, "cmdSelectNo");
    });
    PressTessaro();
  }
  EXPECT_EQ(frmTessaro, nullptr);
  EXPECT_EQ(window_->OpenButton, nullptr);
  EXPECT_TRUE(window_->isVisible());
}

TEST_F(TessaroRequestTest, WithoutAPortYesAsksAgainAndNoOpensNothing) {
  Start(false);
  ASSERT_EQ(window_->ButtonStatus[2].Type, 4);
  ModalDriver driver;
  for (const char* button : {"cmdSelectYes", "cmdSelectNo"}) {
    driver.Then<TfrmShowMessage>([button](TfrmShowMessage& box) {
      EXPECT_EQ(box.MessageText, kPortBoxText);
      EXPECT_TRUE(box.Items().empty());
      Click(box, button);
    });
  }
  PressTessaro();
  EXPECT_TRUE(driver.Done());
  EXPECT_EQ(frmTessaro, nullptr);
  EXPECT_EQ(window_->OpenButton, nullptr);
  EXPECT_TRUE(window_->isVisible());
}

}  // namespace
}  // namespace norvia
