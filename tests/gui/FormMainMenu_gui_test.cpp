/*
 * Drives the main menu window through its layout, program language, tray icon states, hiding to
 * the tray, closing, a constructor that throws, device reports, data base messages and a report
 * transfer, and finally runs the real program as separate processes. The window sets the globals
 * frmMainMenu, CriticalData, Language and xml, and each of them must be null again once it goes.
 * Each fixture installs a GUI dispatcher, a memory key store and a program folder in SetUp and
 * removes them in TearDown in the reverse order. TwoProcessTest links the built program into a
 * temporary folder and points its XDG settings and runtime folders there, so the processes share a
 * socket with this test but not with the user's desktop.
 */
#include "gui/FormMainMenu.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <filesystem>

#include "platform/MemoryKeyStore.h"
#include "platform/ProgramPath.h"
#include "platform/ProcessLink.h"
#include "platform/QtGuiDispatcher.h"
#include "platform/SingleInstance.h"
#include "records/Xml.h"
#include "core/CriticalData.h"
#include "gui/FormServices.h"
#include "gui/FormShowMessage.h"
#include "gui/GasRegisterModel.h"
#include "core/Globals.h"
#include "core/QMLanguage.h"
#include "core/ServicesThread.h"
#include "gui/QtTrayDisplay.h"
#include "gui/TrayIcon.h"
#include "tests/gui/WindowTestSupport.h"
#include "tests/platform/FakeDeviceTree.h"
#include "tests/records/RecordsTestSupport.h"
#include "tests/support/SignalDisposition.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"

namespace norvia {

namespace {

namespace fs = std::filesystem;
using test::RunApplicationUntilQuit;
using test::WaitFor;
using norvia::test::ReadFile;
using norvia::test::TempDir;
using norvia::test::WriteFile;

// A tray that the test watches.
class FakeTray final : public TTrayDisplay {
 public:
  // `available` decides what minimising does: with a tray the window hides, without one it stays
  // minimised.
  explicit FakeTray(bool available) : available_(available) {}
  bool IsAvailable() const override { return available_; }
  // Only the icon's cache key is kept, so a test can tell whether the same icon came back.
  void SetIcon(const QIcon& icon) override { icon_key = icon.cacheKey(); }
  void SetHint(const QString&) override {}
  void ShowBalloon(const QString&, const QString&) override {}
  void HideBalloon() override {}
  // Zero until the first SetIcon; the window's constructor sets it, which is why the value read
  // just after construction is the normal icon.
  qint64 icon_key = 0;

 private:
  bool available_;
};

// The window's workers report through the program's GUI dispatcher.
class GuiDispatcherTest : public testing::Test {
 protected:
  void SetUp() override { norvia::SetDefaultGuiDispatcher(&dispatcher_); }
  // Set back to null because dispatcher_ goes with the fixture.
  void TearDown() override { norvia::SetDefaultGuiDispatcher(nullptr); }
  norvia::QtGuiDispatcher dispatcher_;
};

// The window's update manager checks a server that is not there.
constexpr const char* kAbsentUpdateServer = "http://127.0.0.1:9/update/NorviaManager.xml";

// Each test has its own settings and program folder (data base, packages).
class MainMenuTest : public GuiDispatcherTest {
 protected:
  // The dispatcher comes first, then the key store and the program folder, all before any window
  // is made in a test body; TearDown undoes them in the reverse order.
  void SetUp() override {
    GuiDispatcherTest::SetUp();
    norvia::SetDefaultKeyStore(&store_);
    // Written under the empty section before the window reads its settings, so the update check
    // goes to the absent server.
    store_.WriteString("", "Url", kAbsentUpdateServer);
    // The folder is given with a trailing separator, as it is at the program folder override
    // below.
    OverrideProgramFolder(program_folder_.path().string() + "/");
  }
  void TearDown() override {
    OverrideProgramFolder("");
    norvia::SetDefaultKeyStore(nullptr);
    GuiDispatcherTest::TearDown();
  }
  // The text of the message box that the main window shows once it opens
  // the data base at `file`; the box is answered No.
  static std::string DataBaseOpeningMessage(TfrmMainMenu& window, const fs::path& file) {
    // Stays empty until a message box has been answered, so the wait below fails if no box with
    // text is shown.
    std::string shown;
    QTimer answer;
    // The box is modal, so OpenDataBase may not return while it shows. The timer still fires
    // inside the box's own loop, answers it and lets the call return.
    QObject::connect(&answer, &QTimer::timeout, [&] {
      if (auto* box = dynamic_cast<TfrmShowMessage*>(QApplication::activeModalWidget())) {
        shown = box->MessageText;
        box->findChild<QPushButton*>("cmdNoNo")->click();
      }
    });
    // Started before OpenDataBase so that a box shown at once is caught. It keeps firing until the
    // function returns, and any later box is also answered No and replaces `shown`.
    answer.start(5);
    window.OpenDataBase(file.string());
    // Covers a box that shows only after OpenDataBase returned.
    EXPECT_TRUE(WaitFor([&] { return !shown.empty(); }));
    return shown;
  }

  norvia::MemoryKeyStore store_;
  TempDir program_folder_;
};

// A tray whose icon cannot be set: the window's constructor throws half-way.
class BrokenTray final : public TTrayDisplay {
 public:
  bool IsAvailable() const override { return true; }
  // Throws from the constructor's first icon update, after parts of the window already exist.
  void SetIcon(const QIcon&) override { throw std::runtime_error("no tray icon"); }
  void SetHint(const QString&) override {}
  void ShowBalloon(const QString&, const QString&) override {}
  void HideBalloon() override {}
};

TEST_F(MainMenuTest, LayoutAndStartUp) {
  {
    TfrmMainMenu window(std::make_unique<FakeTray>(true));
    EXPECT_EQ(frmMainMenu, &window);
    ASSERT_NE(CriticalData, nullptr);
    // The message states what the count of nine stands for.
    EXPECT_EQ(CriticalData->AvailClima.UpdateCount, 9) << "the base path was set with every family selected";
    EXPECT_EQ(store_.ReadInt("Col", "Width0"), 92) << "the settings were written at once";
    EXPECT_EQ(window.windowTitle(), QApplication::applicationDisplayName());

    // Rows are 75 px apart (see `top` below), so hiding the fifth button takes 532 - 75 = 457.
    EXPECT_EQ(window.size(), QSize(499, 532 - 75)) << "hiding the fifth button takes its row away";
    const char* names[] = {"cmdServices", "cmdUpdates", "cmdTessaro", "cmdSettings"};
    const char* captions[] = {"A/C Service", "Updates", "Remote Service", "Settings"};
    // Buttons are placed 75 px apart from y = 155: 155, 230, 305, 380, all at x = 92 and 315 by
    // 50.
    int top = 155;
    for (int i = 0; i < 4; ++i) {
      auto* button = window.findChild<QPushButton*>(names[i]);
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->geometry(), QRect(92, top, 315, 50));
      EXPECT_EQ(button->text(), captions[i]);
      // ButtonStatus is indexed in the same order as the button names.
      EXPECT_EQ(window.ButtonStatus[i].Button, button);
      EXPECT_EQ(window.ButtonStatus[i].Type, 0);
      top += 75;
    }
    EXPECT_TRUE(window.findChild<QPushButton*>("cmdIndustria")->isHidden());
    window.SetIndustriaVisible(true);
    EXPECT_EQ(window.height(), 532);
    // A second call with the same value must not add another row: the height stays 532, not 607.
    window.SetIndustriaVisible(true);
    EXPECT_EQ(window.height(), 532) << "no change, no growth";
    window.SetIndustriaVisible(false);
    EXPECT_EQ(window.height(), 457);
  }
  // The window's destructor at the end of the block clears all four globals.
  EXPECT_EQ(frmMainMenu, nullptr);
  EXPECT_EQ(CriticalData, nullptr);
  EXPECT_EQ(Language, nullptr);
  EXPECT_EQ(xml, nullptr);
}

TEST_F(MainMenuTest, CaptionsInTheProgramLanguage) {
  // Written before construction because the captions are read when the window is built.
  store_.WriteString("", "ProgramLanguage", "IT");
  TfrmMainMenu window(std::make_unique<FakeTray>(true));
  ASSERT_NE(Language, nullptr);
  EXPECT_EQ(window.findChild<QPushButton*>("cmdServices")->text(), "Servizio A/C");
  EXPECT_EQ(window.findChild<QPushButton*>("cmdSettings")->text(), "Impostazioni");
}

TEST_F(MainMenuTest, TrayStatesAndAnimation) {
  auto tray = std::make_unique<FakeTray>(true);
  FakeTray* display = tray.get();
  TfrmMainMenu window(std::move(tray));
  TTrayIcon& icon = window.TrayIcon();
  // Read right after construction, so it is the normal icon's key that TrayIconNormal must bring
  // back.
  const qint64 normal = display->icon_key;

  window.TrayIconAlert();
  EXPECT_EQ(icon.IconIndex(), 1);
  EXPECT_FALSE(icon.Animated());
  EXPECT_NE(display->icon_key, normal);

  window.TrayIconWorking();
  EXPECT_EQ(icon.ImageList(), TTrayIcon::TrayWorkingImageList);
  EXPECT_TRUE(icon.Animated());
  std::vector<std::pair<int, int>> frames;  // frame, delay set after it
  // `forward` is the handler the icon already had, so frames go on as before. Frame and delay are
  // recorded after it, so the delay is the one that frame set.
  icon.OnAnimate = [&, forward = icon.OnAnimate](int frame) {
    forward(frame);
    frames.emplace_back(frame, icon.AnimateDelay());
  };
  // Nine frames cover a full round of eight plus one, enough to see the wrap back to frame 0 at
  // index 7.
  ASSERT_TRUE(WaitFor([&] { return frames.size() >= 9; }));
  // Frame 4 stays 400 ms, every other frame 200 ms.
  for (auto [frame, delay] : frames) EXPECT_EQ(delay, frame == 4 ? 400 : 200) << "frame " << frame;
  EXPECT_EQ(frames[0].first, 1);
  EXPECT_EQ(frames[7].first, 0) << "eight frames go round";

  window.TrayIconNormal();
  EXPECT_FALSE(icon.Animated());
  EXPECT_EQ(icon.ImageList(), TTrayIcon::TrayNormalImageList);
  // The same cache key means the very icon of the start is set again, not a copy of it.
  EXPECT_EQ(display->icon_key, normal);
}

TEST_F(MainMenuTest, MinimiseHidesToTheTrayAndComesBack) {
  // Runs once with a tray and once without; TrayIconDblClick must bring the window back in both
  // cases.
  for (bool has_tray : {true, false}) {
    TfrmMainMenu window(std::make_unique<FakeTray>(has_tray));
    window.show();
    window.setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(window.isVisible(), !has_tray) << "without a tray the window stays, minimised";
    window.TrayIconDblClick();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
  }
}

// The close box in the main menu ends the event loop at the first click, with
// the device watch stopped.
TEST_F(MainMenuTest, CloseBoxEndsTheProgramAtTheFirstClick) {
  TfrmMainMenu window(std::make_unique<FakeTray>(true));
  window.show();
  // A zero delay queues the close until window.Run() has started the event loop, so it reaches the
  // window as a close box click would.
  QTimer::singleShot(0, &window, [&] { window.close(); });
  EXPECT_TRUE(RunApplicationUntilQuit(20000, [&] { return window.Run(); }))
      << "the first click on the close box did not end the program";
  EXPECT_FALSE(window.isVisible());
  // The services thread object outlives the loop, and its finished state shows the device watch
  // stopped before the program ended.
  ASSERT_NE(window.ServicesThread, nullptr);
  EXPECT_TRUE(window.ServicesThread->IsFinished());
}

// A constructor that throws leaves no dangling window and frees what it made
// (the leak checker sees the rest).
TEST_F(MainMenuTest, ConstructorThatThrowsLeavesNothingBehind) {
  // The window object never exists outside EXPECT_THROW, so the globals checked below are left
  // only by the throwing constructor and its cleanup.
  EXPECT_THROW(TfrmMainMenu window(std::make_unique<BrokenTray>()), std::runtime_error);
  EXPECT_EQ(frmMainMenu, nullptr);
  EXPECT_EQ(CriticalData, nullptr);
  EXPECT_EQ(Language, nullptr);
  EXPECT_EQ(xml, nullptr);
}

// Trays that report a single click (StatusNotifierItem) bring the window back
// as a double click does; a context-menu request does not.
TEST_F(MainMenuTest, TrayClickOrDoubleClickBringsTheWindowBack) {
  TQtTrayDisplay display;
  int activations = 0;
  display.OnActivate = [&] { ++activations; };
  // Fed straight to the display without a window: Trigger and DoubleClick count, Context does not,
  // hence 2.
  display.Activated(QSystemTrayIcon::Trigger);
  display.Activated(QSystemTrayIcon::DoubleClick);
  display.Activated(QSystemTrayIcon::Context);
  EXPECT_EQ(activations, 2);
}

TEST_F(MainMenuTest, CloseBoxWithASubWindowOpenDoesNotEndTheProgram) {
  TfrmMainMenu window(std::make_unique<FakeTray>(true));
  window.show();
  QPushButton records;
  // A set OpenButton marks a sub-window as open; the main window is hidden as it is while one
  // shows.
  window.OpenButton = &records;
  window.hide();
  EXPECT_FALSE(window.close()) << "the close box with a sub-window open leaves the program running";
  // A second start while a sub-window is open must not show the main window over it.
  window.AppInstancesInstanceCreated();
  EXPECT_FALSE(window.isVisible()) << "the open sub-window is what the user sees";
  // Closing the sub-window of that button clears OpenButton and shows the main window again.
  window.SubFormClosed(&records);
  EXPECT_EQ(window.OpenButton, nullptr);
  EXPECT_TRUE(window.isVisible());
}

TEST_F(MainMenuTest, DeviceReportsSetTheSharedStateAndTheStatusEntries) {
  TfrmMainMenu window(std::make_unique<FakeTray>(true));
  sServicesStatus status;
  status.State = 1;
  status.PenDrive = {kDeviceStateChosen, "/media/u/STICK/", 1};
  status.PenDrives = {"/media/u/STICK/"};
  status.ComPort = {kDeviceStateChosen, "/dev/ttyUSB0", 1};
  status.ComPorts = {"/dev/ttyUSB0"};
  window.ShowDevicesStatus(&status);
  EXPECT_TRUE(CriticalData->IsPenDrivePresent());
  // The stick's mount path gets "RVK/" appended for the shared state, while the status text shows
  // it without the trailing slash.
  EXPECT_EQ(CriticalData->PenDrive.Path, "/media/u/STICK/RVK/");
  EXPECT_EQ(CriticalData->ComPort.PortName, "/dev/ttyUSB0");
  // Entry 1 reports the stick and entry 2 the COM port: type 3 in green for a connected stick,
  // type 2 for a chosen port.
  EXPECT_EQ(window.ButtonStatus[1].Type, 3);
  EXPECT_TRUE(window.ButtonStatus[1].Active);
  EXPECT_EQ(window.ButtonStatus[1].Colour, QColor(0, 255, 0));
  EXPECT_EQ(window.ButtonStatus[1].Text, "Pen Drive connected (/media/u/STICK)");
  EXPECT_EQ(window.ButtonStatus[2].Type, 2);

  struct Case {
    std::int32_t stick_state;
    std::vector<std::string> sticks;
    std::int32_t type;
    std::string text;
  } cases[] = {
      {kDeviceStateNotChosen, {"/media/a/"}, 2, "Manually select a Pen Drive"},
      {kDeviceStateNotChosen, {}, 4, "Connect a Pen Drive"},
      {kDeviceStateUnknown, {}, 0, "Enumerating..."},
  };
  for (const Case& test : cases) {
    // The port is never chosen and none is listed in these cases, so entry 2 is always type 4.
    status.PenDrive = {test.stick_state, "", 0};
    status.PenDrives = test.sticks;
    status.ComPort = {kDeviceStateNotChosen, "", 0};
    status.ComPorts.clear();
    window.ShowDevicesStatus(&status);
    EXPECT_FALSE(CriticalData->IsPenDrivePresent());
    EXPECT_FALSE(CriticalData->IsComPortPresent());
    EXPECT_EQ(window.ButtonStatus[1].Type, test.type);
    EXPECT_EQ(window.ButtonStatus[1].Text, test.text);
    EXPECT_EQ(window.ButtonStatus[2].Type, 4);
    EXPECT_EQ(window.ButtonStatus[2].Text, "Connect the PC to A/C station through USB port");
  }
  EXPECT_EQ(window.ButtonStatus[0].Type, 0) << "entries 0 and 3 keep their start values";
  EXPECT_EQ(window.ButtonStatus[3].Colour, QColor(255, 0, 0));
}

// A data base file that the program cannot read: the user is told in the
// program language which file and why, the program goes on, the file stays.
TEST_F(MainMenuTest, DataBaseThatCannotBeOpenedIsReportedAndLeftAlone) {
  // Italian is set before construction, so the message is looked for in Italian.
  store_.WriteString("", "ProgramLanguage", "IT");
  TfrmMainMenu window(std::make_unique<FakeTray>(true));
  TempDir dir;
  const fs::path file = dir / "DataBase.xml";
  // Cut off inside GARAGE, so the XML cannot be read.
  const std::string broken = "<ROOT><GLOBAL PatchRev=\"1\"><GARAGE>";
  WriteFile(file, broken);
  const std::string shown = DataBaseOpeningMessage(window, file);

  EXPECT_FALSE(xml->IsOpen());
  EXPECT_NE(shown.find("Impossibile aprire il data base"), std::string::npos) << shown;
  EXPECT_NE(shown.find(file.string()), std::string::npos) << shown;
  EXPECT_NE(shown.find(xml->LastError()), std::string::npos) << shown;
  // The file is left untouched and no backup is made of a file that could not be opened.
  EXPECT_EQ(ReadFile(file), broken);
  EXPECT_FALSE(fs::exists(dir / "DataBase.xml.bak"));

  // A path in a folder that does not exist yet: the data base is created and no box is shown, so
  // no answering timer is needed.
  window.OpenDataBase((dir / "Good/DataBase.xml").string());
  EXPECT_TRUE(xml->IsOpen()) << "a missing data base is a first run: created, nothing to tell";
}

// A data base whose first opening cannot save it (the file is read-only) is
// open for reading: the user is told so and why, not that it cannot be
// opened, and its records are there.
TEST_F(MainMenuTest, ADataBaseThatOpensButCannotBeSavedIsToldOpenForReading) {
  TfrmMainMenu window(std::make_unique<FakeTray>(true));
  TempDir dir;
  const fs::path file = dir / "DataBase.xml";
  const std::string content = "<ROOT><SERVICES><R id=\"1\" CarRegNo=\"AB 123\"/></SERVICES></ROOT>";
  WriteFile(file, content);
  // Read-only for everyone, so the save on first opening fails while reading still succeeds.
  fs::permissions(file, fs::perms(0444));
  const std::string shown = DataBaseOpeningMessage(window, file);

  EXPECT_TRUE(xml->IsOpen());
  EXPECT_NE(shown.find("open for reading"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("cannot be opened"), std::string::npos) << shown;
  EXPECT_NE(shown.find(xml->LastError()), std::string::npos) << shown;
  EXPECT_NE(xml->LastError().find("read-only"), std::string::npos) << xml->LastError();
  sXmlService service;
  EXPECT_TRUE(xml->GetService(1, service));
  EXPECT_EQ(ReadFile(file), content);
}

// The transfer of a stick's reports while the data base is not open (it could
// not be read again while its folder was away): the data base is read again
// first; while it cannot be, the user is told why and the reports stay on
// the stick.
TEST_F(MainMenuTest, ATransferReadsADataBaseThatIsNotOpenAgainFirst) {
  const fs::path root = program_folder_ / "root";
  const fs::path stick = program_folder_ / "media/STICK";
  const fs::path report = stick / "RVK/User/Reports/day.ClimaRep";
  // The fake device tree under `root` lists one USB disk with one partition, mounted at `stick`.
  // The window is given `root` below, so its device watch reads this tree.
  test::FakeDeviceTree tree(root);
  tree.AddUsbDisk("sdb", "8:16", 2, {"0951", "1666", "STICK1"}, {"Kingston", "DataTraveler", "1.00"});
  tree.AddPartition("sdb", "sdb1", 1, "8:17");
  // The reports lie under RVK/ on the stick, the folder added to the stick's path in the shared
  // state.
  fs::create_directories(report.parent_path());
  tree.Mount("8:17", stick.string());
  test::MakeReports(program_folder_, R"([{"path": ")" + report.string() + R"(", "blocks": [
      {"ModelCode": 34, "RegNo": "AA111AA"}, {"ModelCode": 34, "RegNo": "BB222BB"}]}])");
  const fs::path folder = program_folder_ / "User/DataBase";
  const fs::path data_base = folder / "DataBase.xml";
  WriteFile(data_base, R"(<ROOT><GLOBAL PatchRev="1"/><SERVICES>)"
                       R"(<R id="1" CarRegNo="KEPT" CarGasType="R134a" cycleStartDateTime="15/01/202409:00:00"/>)"
                       R"(</SERVICES></ROOT>)");
  store_.WriteString("", "SelectedYear", "");  // every year: the imported dates do not matter

  TfrmMainMenu window(std::make_unique<FakeTray>(true), root);
  ASSERT_TRUE(xml->IsOpen());
  window.show();
  // Type 2 means the stick is listed but not chosen (see the device report cases), so the choice
  // box comes at the press.
  ASSERT_TRUE(WaitFor([&] { return window.ButtonStatus[1].Type == 2; })) << "the device watch lists the stick";
  const fs::path away = program_folder_ / "away";
  // A file put where the folder was makes the data base impossible to read again, as Reopen
  // confirms.
  fs::rename(folder, away);
  WriteFile(folder, "a file where the folder belongs");
  ASSERT_FALSE(xml->Reopen());
  auto press_services = [&] { window.findChild<QPushButton*>("cmdServices")->click(); };
  auto close_records = [] {
    frmServices->close();
    // Delivers pending deferred deletions at once, so the closed records window is gone before the
    // next press or the end of the test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };

  // The driver answers modal boxes in the order given to Then; Done tells whether all of them were
  // answered.
  test::ModalDriver driver;
  std::string told;
  test::ChooseTheStick(driver);
  driver.Then<TfrmShowMessage>([&](TfrmShowMessage& box) {
    told = box.MessageText;
    test::Click(box, "cmdNoNo");
  });
  press_services();
  ASSERT_TRUE(driver.Done());
  EXPECT_NE(told.find("The service reports stay on the stick"), std::string::npos) << told;
  EXPECT_NE(told.find(xml->NotOpenReason()), std::string::npos) << told;
  EXPECT_TRUE(fs::exists(report));
  ASSERT_NE(frmServices, nullptr);
  EXPECT_TRUE(frmServices->NotOpenLabel->isVisible());
  close_records();

  // With the folder back, the same press reads the data base again first and then offers the two
  // reports.
  fs::remove(folder);
  fs::rename(away, folder);
  driver
      .Then<TfrmShowMessage>([](TfrmShowMessage& box) {
        EXPECT_EQ(box.MessageText, "2 new reports found.\nStart transferring service reports ?");
        test::Click(box, "cmdYesNoYes");
      })
      .Then<TfrmShowMessage>([](TfrmShowMessage& box) {
        EXPECT_EQ(box.MessageText, "Service reports transfer finished");
        test::Click(box, "cmdOkOk");
      });
  press_services();
  ASSERT_TRUE(driver.Done());
  EXPECT_FALSE(fs::exists(report));
  ASSERT_NE(frmServices, nullptr);
  EXPECT_FALSE(frmServices->NotOpenLabel->isVisible());
  // Three rows: the kept record and the two imported.
  EXPECT_EQ(frmServices->ListModel->rowCount(), 3);

  // What Python reads in the data base and in its backup.
  auto registrations = [](const fs::path& file) {
    std::vector<std::string> found;
    for (const std::string& line : test::DumpWithPython(file)) {
      const std::size_t at = line.find(" CarRegNo ");
      // " CarRegNo " is ten characters, so the value starts right after it. The values are sorted
      // so the order of records does not matter.
      if (at != std::string::npos) found.push_back(line.substr(at + 10));
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  EXPECT_EQ(registrations(data_base),
            (std::vector<std::string>{test::Hex("AA111AA"), test::Hex("BB222BB"), test::Hex("KEPT")}));
  // The backup holds only the record from before the import.
  EXPECT_EQ(registrations(data_base.string() + ".bak"), std::vector<std::string>{test::Hex("KEPT")});
  close_records();
}

// The program run as the user starts it, twice, from its own program folder;
// its settings and runtime folders point into a temporary folder.
class TwoProcessTest : public GuiDispatcherTest {
 protected:
  void SetUp() override {
    GuiDispatcherTest::SetUp();
    fs::create_directories(dir_ / "config");
    fs::create_directories(dir_ / "runtime");
    fs::create_directories(dir_ / "app");
    std::error_code linked;
    // A hard link keeps the folder layout the program expects; if linking fails, for example
    // across file systems, the binary is copied instead.
    fs::create_hard_link(NORVIA_APP_DIR "/NorviaManager", Program(), linked);
    if (linked) fs::copy_file(NORVIA_APP_DIR "/NorviaManager", Program());
    // The runtime folder is made owner-only, as the XDG base directory rules require.
    chmod((dir_ / "runtime").c_str(), 0700);
    environment_ = QProcessEnvironment::systemEnvironment();
    environment_.insert("XDG_CONFIG_HOME", QString::fromStdString((dir_ / "config").string()));
    environment_.insert("XDG_RUNTIME_DIR", QString::fromStdString((dir_ / "runtime").string()));
    environment_.insert("QT_QPA_PLATFORM", "offscreen");
    // Leak detection is off in the child processes only.
    environment_.insert("ASAN_OPTIONS", "detect_leaks=0");
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_runtime_ = old;
    // This process uses the same runtime folder, so SendLinkFrame and SingleInstance here find the
    // children's socket. The old value is restored in TearDown and unset if it was absent or
    // empty.
    setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
  }
  void TearDown() override {
    // Undoes what SecondStartBringsTheFirstBackFromTheTray sets; the other tests of this fixture
    // set neither.
    OverrideProgramFolder("");
    norvia::SetDefaultKeyStore(nullptr);
    GuiDispatcherTest::TearDown();
    if (old_runtime_.empty()) unsetenv("XDG_RUNTIME_DIR");
    else setenv("XDG_RUNTIME_DIR", old_runtime_.c_str(), 1);
  }

  void Start(QProcess& process) {
    process.setProcessEnvironment(environment_);
    // The child's error output goes straight to the test's, so its messages show in a failure.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QString::fromStdString(Program().string()), {});
    ASSERT_TRUE(process.waitForStarted(30000));
  }

  fs::path Program() const { return dir_ / "app/NorviaManager"; }
  fs::path SettingsFile() const { return dir_ / "config/Quillmar/NorviaManager.conf"; }
  fs::path Socket() const { return dir_ / "runtime/norvia/NorviaManager.sock"; }

  TempDir dir_;
  QProcessEnvironment environment_;
  std::string old_runtime_;
};

TEST_F(TwoProcessTest, SecondStartEndsAtOnceAndLeavesTheSettingsAlone) {
  QProcess first;
  Start(first);
  // The socket shows the first instance is listening, and the settings file that its first run
  // wrote them.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(Socket()) && fs::exists(SettingsFile()); }));
  const std::string settings = ReadFile(SettingsFile());
  // The write time catches a rewrite even with the same content.
  const auto written = fs::last_write_time(SettingsFile());
  EXPECT_NE(settings.find("WeightUnit=0"), std::string::npos) << "a first run writes every setting";

  QProcess second;
  Start(second);
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(ReadFile(SettingsFile()), settings);
  EXPECT_EQ(fs::last_write_time(SettingsFile()), written);
  EXPECT_EQ(first.state(), QProcess::Running);

  // The updater's close request ends the first one normally.
  EXPECT_TRUE(norvia::SendLinkFrame("NorviaManager", {norvia::LinkKind::Close, 0, 0}));
  ASSERT_TRUE(first.waitForFinished(60000));
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
}

// Once its window is shown, `kill` (and the desktop's log-out) ends the
// program through its teardown, not by the default action of the signal
// (which ends it before that: nothing to save yet).
TEST_F(TwoProcessTest, TerminationSignalEndsTheProgramInOrder) {
  QProcess program;
  Start(program);
  // Terminating before the handler is installed would end the program by the signal's default
  // action, not with exit code 0.
  ASSERT_TRUE(WaitFor([&] { return test::CatchesSignal(static_cast<pid_t>(program.processId()), SIGTERM); }))
      << "the program did not take the termination signal over";
  // On Unix QProcess::terminate sends SIGTERM.
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  // The data base lies under the folder of the executable, not under the XDG folders.
  EXPECT_TRUE(fs::exists(dir_ / "app/User/DataBase/DataBase.xml")) << "the data base lives in its own program folder";
}

// This process runs the main window as the first instance, hidden in the
// tray; the real program started again brings it back.
TEST_F(TwoProcessTest, SecondStartBringsTheFirstBackFromTheTray) {
  norvia::MemoryKeyStore store;
  norvia::SetDefaultKeyStore(&store);
  store.WriteString("", "Url", kAbsentUpdateServer);
  // Both instances share the program folder, as they would on the user's machine.
  OverrideProgramFolder(Program().parent_path().string() + "/");
  norvia::SingleInstance instance("NorviaManager");
  std::string error;
  // First only when no other instance holds the name; the second process must then end as a second
  // start.
  ASSERT_EQ(instance.ClaimCaption(&error), norvia::SingleInstance::Claim::First) << error;
  TfrmMainMenu window(std::make_unique<FakeTray>(true));
  // Only frames that AcceptsLinkFrame lets through reach the window.
  ASSERT_TRUE(instance.Listen(TfrmMainMenu::AcceptsLinkFrame,
                              [&](const norvia::LinkFrame& frame, const norvia::LinkPeer&) {
                                window.LinkFrameReceived(frame);
                              },
                              &error))
      << error;
  window.show();
  window.setWindowState(Qt::WindowMinimized);
  // With a tray, minimising hides the window; the second start has to bring it back from there.
  ASSERT_TRUE(WaitFor([&] { return !window.isVisible(); }));

  QProcess second;
  Start(second);
  ASSERT_TRUE(WaitFor([&] { return second.state() == QProcess::NotRunning; }));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(WaitFor([&] { return window.isVisible(); }));
  EXPECT_FALSE(window.isMinimized());
  // The folder would appear if the second process had read or written any setting.
  EXPECT_FALSE(fs::exists(dir_ / "config/Quillmar")) << "the second start read and wrote no setting";
}

}  // namespace

}  // namespace norvia
