// The main window's "Updates" request and its answers to the update manager:
// a fake device tree with a mounted stick, the real device watch and update
// manager (offline), the stand-in updater, the message boxes answered as a
// user would.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <filesystem>

#include "core/CriticalData.h"
#include "core/Globals.h"
#include "core/UpdateQuery.h"
#include "core/UpdaterMessage.h"
#include "gui/FormMainMenu.h"
#include "gui/FormShowMessage.h"
#include "gui/FormUpdates.h"
#include "gui/TrayIcon.h"
#include "platform/HttpClient.h"
#include "platform/MemoryKeyStore.h"
#include "platform/ProgramPath.h"
#include "platform/QtGuiDispatcher.h"
#include "tests/gui/WindowTestSupport.h"
#include "tests/platform/FakeDeviceTree.h"
#include "tests/support/ModalDriver.h"
#include "tests/gui/ProgramFixture.h"
#include "tests/support/TempDir.h"
#include "tests/updates/UpdateServers.h"
#include "updates/Updater.h"
#include "updates/UpdaterThread.h"

namespace norvia {
namespace {

namespace fs = std::filesystem;
using test::ChooseTheStick;
using test::Click;
using test::FakeDeviceTree;
using test::ModalDriver;
using test::ReadFile;
using test::StationPackage;
using test::TempDir;
using test::WaitFor;
using test::WriteFile;

// A tray that keeps what it was told.
class RecordingTray final : public TTrayDisplay {
 public:
  bool IsAvailable() const override { return true; }
  void SetIcon(const QIcon&) override {}
  void SetHint(const QString& text) override { hint = text.toStdString(); }
  void ShowBalloon(const QString& title, const QString& text) override {
    balloon_title = title.toStdString();
    balloon = text.toStdString();
  }
  void HideBalloon() override { balloon.clear(); }
  std::string hint, balloon, balloon_title;
};

const std::string kReadyNote =
    "Pen Drive is ready to update A/C stations:\n\n- Disconnect Pen Drive from PC\n- Turn OFF the A/C station\n"
    "- Connect Pen Drive to A/C station\n- Turn ON the A/C station and wait until update programming ends";

class UpdatesRequestTest : public testing::Test {
 protected:
  void SetUp() override {
    SetDefaultGuiDispatcher(&dispatcher_);
    SetDefaultKeyStore(&store_);
    OverrideProgramFolder(App().string() + "/");
    OverrideHostOnline(false);
    store_.WriteString("", "Url", "http://127.0.0.1:9/update/NorviaManager.xml");
    fs::create_directories(dir_ / "runtime");
    chmod((dir_ / "runtime").c_str(), 0700);
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_runtime_ = old;
    setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
    setenv("NORVIA_STANDIN_RECORD", Record().c_str(), 1);

    tree_ = std::make_unique<FakeDeviceTree>(dir_ / "root");
    tree_->AddUsbDisk("sdb", "8:16", 2, {"0951", "1666", "STICK1"}, {"Kingston", "DataTraveler", "1.00"});
    tree_->AddPartition("sdb", "sdb1", 1, "8:17");
    fs::create_directories(Stick() / "RVK/User/Devices");
    tree_->Mount("8:17", Stick().string());
  }

  // The main window, once the test has laid out the program folder.
  void Start() {
    auto tray = std::make_unique<RecordingTray>();
    tray_ = tray.get();
    window_ = std::make_unique<TfrmMainMenu>(std::move(tray), dir_ / "root");
    Updater->UpdaterImage = [] { return ReadFile(NORVIA_SOURCE_DIR "/tools/updater_standin/updater_standin.py"); };
    window_->show();
    // The device watch has listed the stick.
    ASSERT_TRUE(WaitFor([&] { return window_->ButtonStatus[1].Type == 2; }));
  }
  void TearDown() override {
    window_.reset();
    unsetenv("NORVIA_STANDIN_RECORD");
    if (old_runtime_.empty()) unsetenv("XDG_RUNTIME_DIR");
    else setenv("XDG_RUNTIME_DIR", old_runtime_.c_str(), 1);
    OverrideHostOnline(std::nullopt);
    OverrideProgramFolder("");
    SetDefaultKeyStore(nullptr);
    SetDefaultGuiDispatcher(nullptr);
  }

  fs::path App() const { return dir_ / "app"; }
  fs::path Stick() const { return dir_ / "media/STICK"; }
  fs::path Record() const { return dir_ / "record.json"; }
  std::string StickRoot() const { return Stick().string() + "/"; }
  // Family 0's package on the PC, where the manager reads it when it starts.
  static std::string PcPackage() {
    TCriticalData families;
    families.InitAvailClima();
    return families.AvailClima.Clima[0].LocalPackFile;
  }

  void PressUpdates() { window_->findChild<QPushButton*>("cmdUpdates")->click(); }

  TempDir dir_;
  QtGuiDispatcher dispatcher_;
  MemoryKeyStore store_;
  std::string old_runtime_;
  std::unique_ptr<FakeDeviceTree> tree_;
  RecordingTray* tray_ = nullptr;
  std::unique_ptr<TfrmMainMenu> window_;
};

// Each state the manager reports, with the updates window hidden and no
// sub-window open: the tray icon, its hint and the balloon.
TEST_F(UpdatesRequestTest, TrayIconHintAndBalloonFollowTheManagersStates) {
  Start();
  struct Case {
    std::int32_t state;
    TTrayIcon::TImageList list;
    int index;
    bool animated;
    std::string hint, balloon;
  } cases[] = {
      {1, TTrayIcon::TrayWorkingImageList, 0, true, "Downloading software updates", ""},
      {3, TTrayIcon::TrayNormalImageList, 1, false, "New software updates available",
       "New software updates available.\nClick here to start updating."},
      {2, TTrayIcon::TrayNormalImageList, 1, false, "An error has occurred while downloading software updates", ""},
      {4, TTrayIcon::TrayWorkingImageList, 0, true, "Installing software updates", ""},
      {6, TTrayIcon::TrayNormalImageList, 1, false, "New Pen Drive updates available",
       "New Pen Drive updates available.\nClick here to start updating."},
      {7, TTrayIcon::TrayWorkingImageList, 0, true, "Programming Pen Drive updates", ""},
      {8, TTrayIcon::TrayNormalImageList, 1, false, "An error has occurred while programming Pen Drive updates", ""},
      {10, TTrayIcon::TrayNormalImageList, 1, false, "Pen Drive is ready to update A/C stations",
       "Pen Drive is ready to update A/C stations.\nClick here for details."},
      {0, TTrayIcon::TrayNormalImageList, 0, false, "", ""},
  };
  TTrayIcon& icon = window_->TrayIcon();
  for (const Case& test : cases) {
    SCOPED_TRACE(test.state);
    sUpdaterStatus status;
    status.State = test.state;
    window_->UpdaterStatusChanged(&status);
    EXPECT_EQ(window_->UpdateState, test.state);
    EXPECT_EQ(icon.ImageList(), test.list);
    EXPECT_EQ(icon.IconIndex(), test.index);
    EXPECT_EQ(icon.Animated(), test.animated);
    EXPECT_EQ(tray_->hint, test.hint);
    EXPECT_EQ(tray_->balloon, test.balloon);
    if (!test.balloon.empty()) {
      EXPECT_EQ(tray_->balloon_title, QApplication::applicationDisplayName().toStdString());
    }
  }

  // With a sub-window open the tray changes, but no balloon comes.
  QPushButton records;
  window_->OpenButton = &records;
  sUpdaterStatus status;
  status.State = 3;
  window_->UpdaterStatusChanged(&status);
  EXPECT_EQ(icon.IconIndex(), 1);
  EXPECT_EQ(tray_->hint, "New software updates available");
  EXPECT_EQ(tray_->balloon, "");
  window_->OpenButton = nullptr;
  // A state the window does not act on changes nothing.
  status.State = 11;
  window_->UpdaterStatusChanged(&status);
  EXPECT_EQ(icon.IconIndex(), 1);
  EXPECT_EQ(tray_->hint, "New software updates available");
}

TEST_F(UpdatesRequestTest, UpdatesButtonAsksForTheStickThenShowsTheUpdatesWindow) {
  Start();
  {
    ModalDriver driver;
    driver.Then<TfrmShowMessage>([](TfrmShowMessage& box) { Click(box, "cmdSelectNo"); });
    PressUpdates();
  }
  EXPECT_EQ(window_->OpenButton, nullptr) << "No keeps the main menu";
  EXPECT_TRUE(window_->isVisible());
  EXPECT_FALSE(frmUpdates->isVisible());

  // A balloon is taken down by the request.
  sUpdaterStatus status;
  status.State = 6;
  window_->UpdaterStatusChanged(&status);
  ASSERT_FALSE(tray_->balloon.empty());
  status.State = 0;
  window_->UpdaterStatusChanged(&status);
  {
    ModalDriver driver;
    driver.Then<TfrmShowMessage>([&](TfrmShowMessage& box) {
      EXPECT_EQ(box.Items(), std::vector<std::string>{StickRoot()});
      Click(box, "cmdSelectYes");
    });
    PressUpdates();
  }
  EXPECT_EQ(CriticalData->PenDrive.Path, StickRoot() + "RVK/");
  EXPECT_EQ(window_->OpenButton, window_->findChild<QPushButton*>("cmdUpdates"));
  EXPECT_FALSE(window_->isVisible());
  EXPECT_TRUE(frmUpdates->isVisible());

  // Its close box only hides it: the main menu comes back, the manager goes on.
  EXPECT_FALSE(frmUpdates->close());
  EXPECT_FALSE(frmUpdates->isVisible());
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(window_->OpenButton, nullptr);
  EXPECT_FALSE(frmUpdates->UpdaterThread->IsFinished());

  // The stick is chosen now: no box.
  PressUpdates();
  EXPECT_TRUE(frmUpdates->isVisible());
  // The main window's close box, with the updates window shown, hides that window.
  EXPECT_FALSE(window_->close());
  EXPECT_FALSE(frmUpdates->isVisible());
  EXPECT_TRUE(window_->isVisible());
}

// Offline, the manager compares the stick with the PC's packages: the stick
// lacks one, so it offers the copy; with the updates window shown the
// question comes at once, then the note that the stick is ready.
TEST_F(UpdatesRequestTest, StickQuestionCopyAndReadyNote) {
  const std::string package = PcPackage();
  WriteFile(package, StationPackage("2.5", 5000));
  Start();
  std::vector<std::string> hints;
  ModalDriver driver;
  ChooseTheStick(driver);
  driver
      .Then<TfrmShowMessage>([&](TfrmShowMessage& box) {
        hints.push_back(tray_->hint);
        EXPECT_EQ(box.MessageKind, MessageYesNo);
        EXPECT_EQ(box.MessageText, "Start updating Pen Drive ?");
        Click(box, "cmdYesNoYes");
      })
      .Then<TfrmShowMessage>([&](TfrmShowMessage& box) {
        hints.push_back(tray_->hint);
        EXPECT_EQ(box.MessageKind, MessageOk);
        EXPECT_EQ(box.MessageText, kReadyNote);
        Click(box, "cmdOkOk");
      });
  PressUpdates();
  ASSERT_TRUE(WaitFor([&] { return driver.Done() && window_->UpdateState == 0; }));
  EXPECT_EQ(hints, (std::vector<std::string>{"New Pen Drive updates available",
                                             "Pen Drive is ready to update A/C stations"}));
  EXPECT_EQ(ReadFile(Stick() / "RVK/User/Devices" / fs::path(package).filename()), ReadFile(package));
  EXPECT_EQ(tray_->hint, "") << "acknowledged: back to normal";
  EXPECT_EQ(tray_->balloon, "") << "the window was shown: no balloon";
}

TEST_F(UpdatesRequestTest, StickPulledOutWhileTheQuestionIsOpenCountsAsNo) {
  const std::string package = PcPackage();
  WriteFile(package, StationPackage("2.5", 5000));
  Start();
  ModalDriver driver;
  ChooseTheStick(driver);
  driver.ThenLeftOpen<TfrmShowMessage>([&](TfrmShowMessage& box) {
    EXPECT_EQ(box.MessageText, "Start updating Pen Drive ?");
    tree_->RemoveDisk("sdb");  // the box closes once the device watch tells
  });
  PressUpdates();
  ASSERT_TRUE(WaitFor([&] { return driver.Done() && QApplication::activeModalWidget() == nullptr; }));
  ASSERT_TRUE(WaitFor([&] { return window_->UpdateState == 0; }));
  EXPECT_FALSE(fs::exists(Stick() / "RVK/User/Devices" / fs::path(package).filename())) << "nothing was copied";
}

// A program update: with the updates window shown the question comes at
// once; Yes starts the updater with the manager's lists, after the offline
// question of the launcher.
TEST_F(UpdatesRequestTest, ProgramUpdateQuestionStartsTheUpdater) {
  Start();
  {
    ModalDriver driver;
    ChooseTheStick(driver);
    PressUpdates();
  }
  ASSERT_TRUE(frmUpdates->isVisible());
  sUpdaterStatus status;
  status.State = 3;
  status.ProgramState = 3;
  status.IncludeFiles = {"NorviaManager", "Docs\\Manual.pdf"};
  status.ExcludeFiles = {"RVK MMC\\User\\Devices\\QD4417-83-PACK.cli"};
  {
    ModalDriver driver;
    driver.Then<TfrmShowMessage>([](TfrmShowMessage& box) {
      EXPECT_EQ(box.MessageText, "Start updating PC ?");
      Click(box, "cmdYesNoNo");
    });
    window_->UpdaterStatusChanged(&status);
  }
  EXPECT_FALSE(fs::exists(Record())) << "No starts nothing";

  ModalDriver driver;
  driver
      .Then<TfrmShowMessage>([](TfrmShowMessage& box) {
        EXPECT_EQ(box.MessageText, "Start updating PC ?");
        Click(box, "cmdYesNoYes");
      })
      .Then<TfrmShowMessage>([](TfrmShowMessage& box) {
        EXPECT_EQ(box.MessageText, "DO YOU WANT TO CHECK FOR UPDATES ?");
        Click(box, "cmdYesNoYes");
      });
  window_->UpdaterStatusChanged(&status);
  ASSERT_TRUE(fs::exists(Record()));
  const QJsonArray argv = QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(Record())))["argv"].toArray();
  const std::string caption = window_->windowTitle().toStdString();
  const std::vector<std::string> expected = {std::to_string(getpid()),
                                             "0",
                                             "13",
                                             "http://127.0.0.1:9/update/NorviaManager.xml" + GetUpdateQuery({}),
                                             "",
                                             "",
                                             App().string() + "/",
                                             ProgramFilePath(),
                                             caption,
                                             "UpDate " + caption};
  ASSERT_EQ(argv.size(), static_cast<qsizetype>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(argv[i].toString().toStdString(), expected[i]) << i;
  EXPECT_EQ(ReadFile(App() / "Tmp/IncludeRelFilesList.txt"), "NorviaManager\r\nDocs\\Manual.pdf\r\n");
  EXPECT_EQ(ReadFile(App() / "Tmp/ExcludeRelFilesList.txt"), "RVK MMC\\User\\Devices\\QD4417-83-PACK.cli\r\n");
  EXPECT_FALSE(fs::exists(App() / "Updater")) << "removed once it has ended";
}

// Without the updater built into the program the launcher says so.
TEST_F(UpdatesRequestTest, ProgramWithoutItsUpdaterSaysSo) {
  Start();
  Updater->UpdaterImage = [] { return std::optional<std::string>(); };
  Updater->OnlineTest = [] { return true; };
  window_->OpenButton = window_->findChild<QPushButton*>("cmdUpdates");
  frmUpdates->show();
  sUpdaterStatus status;
  status.State = 3;
  std::string shown;
  ModalDriver driver;
  driver.Then<TfrmShowMessage>([](TfrmShowMessage& box) { Click(box, "cmdYesNoYes"); })
      .Then<TfrmShowMessage>([&](TfrmShowMessage& box) {
        shown = box.MessageText;
        Click(box, "cmdOkOk");
      });
  window_->UpdaterStatusChanged(&status);
  EXPECT_EQ(shown, "Update error The program carries no updater.");
  EXPECT_FALSE(fs::exists(Record()));
}

TEST_F(UpdatesRequestTest, NewSelectionMakesANewUpdatesWindowAndManager) {
  Start();
  EXPECT_EQ(frmUpdates->RowCount, 9);
  // A new window may take the freed address of the old one: the old one is
  // followed until it goes, not compared by address.
  const QPointer<TfrmUpdates> old = frmUpdates;
  sConfig.Update.fill(false);
  sConfig.Update[2] = sConfig.Update[5] = true;
  window_->RecreateUpdates();
  ASSERT_NE(frmUpdates, nullptr);
  EXPECT_TRUE(old.isNull()) << "the old window went";
  EXPECT_EQ(frmUpdates->RowCount, 2);
  EXPECT_EQ(CriticalData->AvailClima.UpdateList[1]->Name, CriticalData->AvailClima.Clima[5].Name);
  EXPECT_FALSE(frmUpdates->UpdaterThread->IsIdle()) << "the new manager was started";
  EXPECT_EQ(window_->OpenButton, nullptr);
}

// The updater's progress codes are taken and left alone; other codes are
// refused with their connection.
TEST(MainWindowLinkFrames, TakesTheUpdatersCodesOnly) {
  for (std::int32_t code = -1; code <= 15; ++code) {
    EXPECT_EQ(TfrmMainMenu::AcceptsLinkFrame({LinkKind::UpdaterCode, code, 0}), code >= mNeedDownload && code <= mClose)
        << code;
  }
  EXPECT_FALSE(TfrmMainMenu::AcceptsLinkFrame({LinkKind::UpdaterCode, 256 + mClose, 0}));
  EXPECT_TRUE(TfrmMainMenu::AcceptsLinkFrame({LinkKind::Show, 0, 0}));
  EXPECT_TRUE(TfrmMainMenu::AcceptsLinkFrame({LinkKind::Close, 0, 0}));
}

}  // namespace
}  // namespace norvia
