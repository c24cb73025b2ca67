#include "gui/FormUpdates.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <cstdlib>
#include <filesystem>

#include "core/CriticalData.h"
#include "core/Globals.h"
#include "core/QMLanguage.h"
#include "platform/HttpClient.h"
#include "platform/MemoryKeyStore.h"
#include "platform/ProgramPath.h"
#include "platform/QtGuiDispatcher.h"
#include "tests/gui/ProgramFixture.h"
#include "tests/support/CancelProbe.h"
#include "tests/support/TempDir.h"
#include "tests/updates/UpdateServers.h"
#include "updates/UpdaterThread.h"

namespace norvia {
namespace {

namespace fs = std::filesystem;
using test::StationPackage;
using test::TempDir;
using test::WaitFor;
using test::WriteFile;

const QColor kBlue(0, 0, 255);
const QColor kGrey(128, 128, 128);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);

QColor TextColour(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

// The families selected for updates, their shared state, the program folder
// and the settings are the test's own; the window's manager reports on the
// GUI thread.
class UpdatesWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    SetDefaultGuiDispatcher(&dispatcher_);
    SetDefaultKeyStore(&store_);
    OverrideProgramFolder(dir_.path().string() + "/app/");
    OverrideHostOnline(false);
    sConfig.Url = "http://127.0.0.1:9/update/NorviaManager.xml";
    Select(3);
  }
  void TearDown() override {
    window_.reset();
    delete CriticalData;
    CriticalData = nullptr;
    OverrideHostOnline(std::nullopt);
    OverrideProgramFolder("");
    SetDefaultKeyStore(nullptr);
    SetDefaultGuiDispatcher(nullptr);
  }

  // The first `count` families take part in updates.
  void Select(int count) {
    delete CriticalData;
    CriticalData = new TCriticalData;
    CriticalData->InitAvailClima();
    for (int i = 0; i < kStationFamilyCount; ++i) sConfig.Update[i] = i < count;
    CriticalData->SetBasePath("");
  }

  // A window whose manager has published its first status (before it is
  // started), so that what the test feeds it is not overwritten.
  TfrmUpdates& MakeWindow() {
    window_ = std::make_unique<TfrmUpdates>();
    EXPECT_TRUE(WaitFor([&] { return !Label("ServerConnectionLabel")->text().isEmpty(); }));
    return *window_;
  }

  QLabel* Label(const QString& name) const { return window_->findChild<QLabel*>(name); }
  QWidget* Page() const { return window_->findChild<QStackedWidget*>("ProgressPageControl")->currentWidget(); }

  TempDir dir_;
  QtGuiDispatcher dispatcher_;
  MemoryKeyStore store_;
  std::unique_ptr<TfrmUpdates> window_;
};

TEST_F(UpdatesWindowTest, RowsForThreeFiveAndNineFamilies) {
  struct Case {
    int families, row_height, first_top, panel_height;
  } cases[] = {{3, 35, 12, 115}, {5, 24, 5, 130}, {9, 24, 5, 226}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.families);
    window_.reset();
    Select(test.families);
    TfrmUpdates& window = MakeWindow();
    EXPECT_EQ(window.size(), QSize(794, 616)) << "the service-reports row is not shown";
    EXPECT_EQ(window.windowTitle(), QApplication::applicationDisplayName() + " - Updates");
    EXPECT_EQ(Label("TavroTitleLabel")->text(), "  Updates");
    ASSERT_EQ(window.RowCount, test.families);
    EXPECT_EQ(window.findChild<QWidget*>("ClimaPanel")->size(), QSize(685, test.panel_height));
    for (int k = 0; k < test.families; ++k) {
      const TfrmUpdates::TRow& row = window.Rows[k];
      const int top = test.first_top + k * test.row_height;
      EXPECT_EQ(row.Name->text().toStdString(), CriticalData->AvailClima.UpdateList[k]->Name);
      EXPECT_EQ(row.Name->geometry(), QRect(10, top, 200, test.row_height));
      EXPECT_EQ(row.ServerVersion->geometry(), QRect(208, top, 144, test.row_height));
      EXPECT_EQ(row.PCVersion->geometry(), QRect(364, top, 144, test.row_height));
      EXPECT_EQ(row.PenDriveVersion->geometry(), QRect(520, top - 6, 144, test.row_height + 12));
      EXPECT_TRUE(row.Name->font().bold());
      EXPECT_TRUE(row.Name->wordWrap());
    }
    if (test.families < kStationFamilyCount) {
      EXPECT_EQ(window.Rows[test.families].Name, nullptr) << "no row for a family not selected";
    }
  }
}

// One status per line; each names the texts and colours it must give.
TEST_F(UpdatesWindowTest, TextsColoursAndPicturesPerState) {
  TfrmUpdates& window = MakeWindow();
  ASSERT_EQ(window.RowCount, 3);
  struct Shown {
    std::string text;
    QColor colour;
  };
  struct Case {
    const char* name;
    sUpdaterStatus status;
    Shown server, stick;        // the connection labels
    Shown app_server, app_pc;  // the program row
    Shown row_server, row_pc, row_stick;  // row 0
    bool stick_picture, app_mark, rows_mark;
    const char* page;
  };
  auto status = [](std::int32_t phase, bool stick, std::int32_t program, std::int32_t pc, std::int32_t device,
                   bool for_device = true) {
    sUpdaterStatus s;
    s.CheckPhase = phase;
    s.DevicePresent = stick;
    s.DevicePath = stick ? "/media/user/STICK/RVK/" : "";
    s.ServerVersion = phase == 2 ? "1.2.4" : "";
    s.PCVersion = "1.2.3";
    s.ProgramStatus = program;
    s.GroupCount = 3;
    for (sUpdateGroupStatus& row : s.Groups) {
      row = {"F7E0D", "F7E0C", for_device, stick ? "F7E0B" : "", pc, device};
    }
    return s;
  };
  const std::vector<Case> cases = {
      {"no check, no stick", status(0, false, 0, 0, 0), {"Not connected", kRed}, {"Not connected", kRed},
       {"---", kGrey}, {"1.2.3", kBlue}, {"---", kGrey}, {"1.015.308", kBlue}, {"---", kGrey},
       false, false, false, "NoneTS"},
      {"checking", status(1, false, 0, 0, 0), {"Connecting", kBlue}, {"Not connected", kRed},
       {"---", kGrey}, {"1.2.3", kBlue}, {"---", kGrey}, {"1.015.308", kBlue}, {"---", kGrey},
       false, false, false, "NoneTS"},
      {"check error", status(3, false, 0, 0, 0), {"Connection error", kRed}, {"Not connected", kRed},
       {"---", kGrey}, {"1.2.3", kBlue}, {"---", kGrey}, {"1.015.308", kBlue}, {"---", kGrey},
       false, false, false, "NoneTS"},
      {"everything differs", status(2, true, 1, 1, 1), {"Connected", kGreen}, {"Connected (STICK)", kGreen},
       {"1.2.4", kBlue}, {"1.2.3", kRed}, {"1.015.309", kBlue}, {"1.015.308", kRed}, {"1.015.307", kRed},
       true, false, false, "NoneTS"},
      {"installing and programming", status(2, true, 2, 2, 2), {"Connected", kGreen},
       {"Connected (STICK)", kGreen}, {"1.2.4", kBlue}, {"Updating...", kBlue}, {"1.015.309", kBlue},
       {"Updating...", kBlue}, {"Programming...", kBlue}, true, false, false, "NoneTS"},
      {"up to date", status(2, true, 3, 3, 3), {"Connected", kGreen}, {"Connected (STICK)", kGreen},
       {"1.2.4", kBlue}, {"1.2.3", kGreen}, {"1.015.309", kBlue}, {"1.015.308", kGreen}, {"1.015.307", kGreen},
       true, true, true, "UpdatedTS"},
      {"not for the stick", status(2, true, 3, 3, 3, false), {"Connected", kGreen}, {"Connected (STICK)", kGreen},
       {"1.2.4", kBlue}, {"1.2.3", kGreen}, {"1.015.309", kBlue}, {"1.015.308", kGreen}, {"", kGrey},
       true, true, true, "UpdatedTS"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    window.UpdaterStatusChanged(&test.status, false);
    const auto expect = [](const QLabel* label, const Shown& shown, const char* what) {
      EXPECT_EQ(label->text().toStdString(), shown.text) << what;
      EXPECT_EQ(TextColour(label), shown.colour) << what;
    };
    expect(Label("ServerConnectionLabel"), test.server, "server connection");
    expect(Label("RVKConnectionLabel"), test.stick, "stick connection");
    expect(Label("AppServerVerLabel"), test.app_server, "program on the server");
    expect(Label("AppPCVerLabel"), test.app_pc, "program on the PC");
    expect(window.Rows[0].ServerVersion, test.row_server, "package on the server");
    expect(window.Rows[0].PCVersion, test.row_pc, "package on the PC");
    expect(window.Rows[0].PenDriveVersion, test.row_stick, "package on the stick");
    EXPECT_EQ(!Label("PenDriveImage")->isHidden(), test.stick_picture);
    EXPECT_EQ(!Label("RVKPenDriveImage")->isHidden(), !test.stick_picture);
    EXPECT_EQ(!Label("AppStatusImage")->pixmap().isNull(), test.app_mark);
    EXPECT_EQ(!Label("ClimaStatusImage")->pixmap().isNull(), test.rows_mark);
    EXPECT_EQ(Page()->objectName(), test.page);
  }

  // The progress page shows while the manager downloads, installs or copies.
  for (auto [program_state, device_state] : {std::pair{1, 0}, {4, 0}, {0, 7}}) {
    sUpdaterStatus busy = status(2, true, 3, 3, 3);
    busy.ProgramState = program_state;
    busy.DeviceState = device_state;
    window.UpdaterStatusChanged(&busy, false);
    EXPECT_EQ(Page()->objectName(), "ProgressTS") << program_state << " " << device_state;
  }
  // Up to date on the PC, but one row's stick package differs: no "Updated".
  sUpdaterStatus one_differs = status(2, true, 3, 3, 3);
  one_differs.Groups[2].DeviceStatus = 1;
  window.UpdaterStatusChanged(&one_differs, false);
  EXPECT_EQ(Page()->objectName(), "NoneTS");
  EXPECT_TRUE(Label("ClimaStatusImage")->pixmap().isNull());
}

TEST_F(UpdatesWindowTest, OnlyStateChangesGoOnToTheMainWindow) {
  TfrmUpdates& window = MakeWindow();
  std::vector<std::int32_t> passed;
  window.OnUpdaterStatus = [&](const sUpdaterStatus* status) { passed.push_back(status->State); };
  sUpdaterStatus status;
  status.State = 6;
  window.UpdaterStatusChanged(&status, false);
  window.UpdaterStatusChanged(&status, true);
  EXPECT_EQ(passed, std::vector<std::int32_t>{6});
}

TEST_F(UpdatesWindowTest, ProgressOfCopiesAndDownloads) {
  TfrmUpdates& window = MakeWindow();
  auto* bar = window.findChild<QProgressBar*>("ProgressBar");
  QLabel* text = Label("ProgressLabel");

  window.UpdaterProgress(150, 200, "3 KB of 4 KB (75%)");
  EXPECT_EQ(bar->value(), 150);
  EXPECT_EQ(bar->maximum(), 200);
  EXPECT_EQ(text->text(), "3 KB of 4 KB (75%)");

  // Outside a download the engine's overall progress changes the text only.
  window.EngineStatus(16, {});
  window.EngineOverallProgress(10, 20, "Installing");
  EXPECT_EQ(text->text(), "Installing");
  EXPECT_EQ(bar->value(), 150);
  // While downloading it moves the bar, also past what an int holds.
  window.EngineStatus(13, {});
  const std::int64_t size = 6'000'000'000;
  window.EngineOverallProgress(size / 2, size, "half");
  EXPECT_GT(bar->maximum(), 1000);
  EXPECT_LE(std::abs(bar->value() * 2 - bar->maximum()), 2) << bar->value() << " of " << bar->maximum();
  window.EngineOverallProgress(0, 0, "");
  EXPECT_EQ(bar->maximum(), 1) << "an empty download is an empty bar, not a busy one";
}

// The close box hides the window; its manager keeps running. Only
// StopAndClose stops the manager and closes the window.
TEST_F(UpdatesWindowTest, CloseBoxOnlyHidesTheWindow) {
  TfrmUpdates& window = MakeWindow();
  int hidden = 0, closed = 0;
  window.OnUpdatesHidden = [&](QObject* sender) {
    EXPECT_EQ(sender, &window);
    ++hidden;
  };
  window.OnUpdatesClosed = [&](QObject*) { ++closed; };
  ASSERT_TRUE(window.UpdaterThread->Start());
  window.show();
  ASSERT_TRUE(WaitFor([&] { return window.isVisible(); }));
  EXPECT_FALSE(window.close());
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(hidden, 1);
  EXPECT_EQ(closed, 0);
  EXPECT_FALSE(window.UpdaterThread->IsFinished()) << "the manager goes on";

  window.StopAndClose();
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(window.UpdaterThread->IsFinished());
}

// After the settings window changed the language, the open window follows.
TEST_F(UpdatesWindowTest, FollowsAChangeOfLanguage) {
  Language = new QMLanguage;
  TfrmUpdates& window = MakeWindow();
  EXPECT_EQ(Label("ServerConnectionLabel")->text(), "Not connected");
  Language->SelectLanguage("DE");
  window.Retranslate();
  EXPECT_EQ(window.windowTitle(), QApplication::applicationDisplayName() + " - Aktualisierungen");
  EXPECT_EQ(Label("TavroTitleLabel")->text(), "  Aktualisierungen");
  EXPECT_EQ(Label("UpdatedLabel")->text(), "Aktualisiert");
  EXPECT_EQ(Label("ServerConnectionLabel")->text(), "Nicht verbunden") << "the last status is shown again";
  window_.reset();
  delete Language;
  Language = nullptr;
}

// The window's own manager, offline, finds the stick's package older than
// the PC's: the rows and the state the main window gets follow it.
TEST_F(UpdatesWindowTest, ShowsWhatItsManagerFinds) {
  const std::string stick = (dir_ / "stick").string() + "/";
  const std::string& pc_package = CriticalData->AvailClima.UpdateList[0]->LocalPackFile;
  WriteFile(pc_package, StationPackage("2.5", 3000));
  CriticalData->SetPenDrive(stick + "RVK/");
  WriteFile(stick + "RVK/User/Devices/" + fs::path(pc_package).filename().string(), StationPackage("2.4", 3000));

  TfrmUpdates& window = MakeWindow();
  window.UpdaterThread->DevicePollPause = std::chrono::milliseconds(50);
  std::int32_t state = -1;
  window.OnUpdaterStatus = [&](const sUpdaterStatus* status) { state = status->State; };
  ASSERT_TRUE(window.UpdaterThread->Start());
  ASSERT_TRUE(WaitFor([&] { return state == 6; }));
  EXPECT_EQ(window.Rows[0].PCVersion->text(), "2.5");
  EXPECT_EQ(window.Rows[0].PenDriveVersion->text(), "2.4");
  EXPECT_EQ(TextColour(window.Rows[0].PenDriveVersion), kRed);
  EXPECT_EQ(Label("ServerConnectionLabel")->text(), "Not connected");
  EXPECT_EQ(Label("RVKConnectionLabel")->text(), "Connected (stick)");

  window.UpdaterThread->ConfirmDeviceUpdate();
  ASSERT_TRUE(WaitFor([&] { return state == 10; }));
  EXPECT_EQ(window.Rows[0].PenDriveVersion->text(), "2.5");
  EXPECT_EQ(TextColour(window.Rows[0].PenDriveVersion), kGreen);
  EXPECT_EQ(window.findChild<QProgressBar*>("ProgressBar")->value(), 100);
}

// The main program stops the window's manager (at its end, before the
// window is made again) or aborts it (before the remote service) while a
// large file downloads: the download ends at once instead of after the rest
// of the file, and the part downloaded stays. A handler of the manager's end
// makes the stop wait for one more call of the manager: the window answers
// it, and before it a call posted behind the stop, while the stop waits.
TEST_F(UpdatesWindowTest, StopOrAbortEndsALargeDownloadAtOnce) {
  constexpr std::uintmax_t kSize = 32 << 20;
  test::UpdateTree tree;
  tree.Add("big.bin", std::string(kSize, 'x'));  // what it holds does not matter here
  tree.Publish();
  test::NginxServer nginx(tree.root());
  sConfig.Url = nginx.Url(test::UpdateTree::kListPath);
  OverrideHostOnline(true);
  struct Case {
    const char* name;
    void (*end)(TfrmUpdates&);
    bool waits_for_a_call;  // the manager's end
  } cases[] = {
      {"stop", [](TfrmUpdates& window) { window.StopAndClose(); }, true},
      {"abort", [](TfrmUpdates& window) { window.UpdaterThread->Abort(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "app/Tmp");
    TfrmUpdates& window = MakeWindow();
    window.UpdaterThread->OnFinished = [] {};
    test::CancelOnProgress probe(window.findChild<QProgressBar*>("ProgressBar"), [] { return true; },
                                 [&window, &c] { c.end(window); });
    ASSERT_TRUE(window.UpdaterThread->Start());
    ASSERT_TRUE(WaitFor([&] { return probe.done(); }));
    EXPECT_LT(probe.took(), std::chrono::seconds(2));
    if (c.waits_for_a_call) EXPECT_TRUE(probe.answered()) << "the window did not answer while the stop waited";
    std::error_code error;
    const std::uintmax_t part = fs::file_size(dir_ / "app/Tmp/big.bin", error);
    EXPECT_GT(part, 0u);
    EXPECT_LT(part, kSize);
    window_.reset();
  }
}

}  // namespace
}  // namespace norvia
