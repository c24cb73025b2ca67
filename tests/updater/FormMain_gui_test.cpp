// The updater's window and control flow, run in this process against a
// private nginx, with this process or the stand-in program as the main
// program at the other end of the process link.
#include "updater/FormMain.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/UpdaterMessage.h"
#include "core/Utilfunctions.h"
#include "gui/FormShowMessage.h"
#include "platform/ChildProcess.h"
#include "platform/GuiDispatcher.h"
#include "platform/HttpClient.h"
#include "platform/LinkFrame.h"
#include "platform/ProcessLink.h"
#include "platform/QtGuiDispatcher.h"
#include "platform/SingleInstance.h"
#include "tests/gui/SessionBusPeers.h"
#include "tests/gui/WindowTestSupport.h"
#include "tests/support/CancelProbe.h"
#include "tests/support/ModalDriver.h"
#include "tests/updater/MainStandIn.h"
#include "updater/UpdaterCommandLine.h"
#include "updater/UpdaterEngine.h"
#include "updates/StatusTexts.h"

// Qt's own entry for a key from the window system (what QTest uses).
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* window, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers,
                                    const QString& text, bool autorepeat, ushort count);

namespace norvia {
namespace {

namespace fs = std::filesystem;
using test::FaultServer;
using test::NginxServer;
using test::Click;
using test::kMain;
using test::kUpdaterCaption;
using test::ReadFile;
using test::RecordLines;
using test::TempDir;
using test::UpdateTree;
using test::WriteFile;


std::string Text(const QLabel* label) { return label->text().toStdString(); }

class UpdaterWindow : public testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("http_proxy");
    ::unsetenv("https_proxy");
    test::UsePrivateLinkFolder(dir_ / "runtime");
    ::setenv("NORVIA_STANDIN_RECORD", Record().c_str(), 1);
    fs::create_directories(App());
    SetDefaultGuiDispatcher(&dispatcher_);
  }

  void TearDown() override {
    window_.reset();
    main_.reset();
    SetDefaultGuiDispatcher(nullptr);
    // A stand-in started again by the updater ends with this test.
    if (IsLinkCaptionOwned(kMain)) {
      LinkPeer standin;
      if (SendLinkFrame(kMain, {LinkKind::Close, 0, 0}, 3000, &standin)) {
        EXPECT_TRUE(WaitForProcessEnd(standin.pid, 10000));
      }
    }
  }

  fs::path App() const { return dir_ / "app"; }
  fs::path Record() const { return dir_ / "record.txt"; }
  fs::path LogFile() const { return dir_ / "UpdateLog.txt"; }

  std::vector<std::string> Arguments(const std::string& url, int flags, const std::string& list_date = "",
                                     const std::string& language = " ", int mode = 0) const {
    return {"4242",        std::to_string(mode), std::to_string(flags), url,  list_date, language, App().string() + "/",
            (App() / kMain).string(), kMain,     kUpdaterCaption};
  }

  void Open(std::vector<std::string> arguments) {
    window_ = std::make_unique<TfrmMain>(std::move(arguments), LogFile());
    window_->OnClosed = [this] { closed_ = true; };
    window_->Engine->OnlineTest = [](std::string*) { return true; };  // loopback servers only
    window_->Engine->TempPath = dir_ / "temp";
    fs::create_directories(dir_ / "temp");
  }

  bool RunUntil(const std::function<bool()>& done, int limit_ms = 60000) {
    return test::WaitFor(done, limit_ms);
  }
  bool RunUntilClosed() { return RunUntil([this] { return closed_; }); }

  // This process as the main program: it owns the main program's caption and
  // keeps the frames sent to it.
  void BeTheMainProgram() {
    main_ = std::make_unique<SingleInstance>(kMain);
    std::string error;
    ASSERT_EQ(main_->ClaimCaption(&error), SingleInstance::Claim::First) << error;
    ASSERT_TRUE(main_->Listen([](const LinkFrame&) { return true; },
                              [this](const LinkFrame& frame, const LinkPeer&) { frames_.push_back(frame); }, &error))
        << error;
  }

  void SendToUpdater(std::int32_t code) {
    ASSERT_TRUE(SendLinkFrame(kUpdaterCaption, {LinkKind::UpdaterCode, code, 0}));
  }

  // The arguments of setup mode, with the setup's template and header fields.
  std::vector<std::string> SetupArguments(const std::string& url, int flags) const {
    std::vector<std::string> arguments = Arguments(url, flags, "", " ", 1);
    for (const std::string& more : {(dir_ / "template").string(), std::string("7"), std::string("Norvia"),
                                   std::string("Установка"), std::string("1.0"), std::string("entry")}) {
      arguments.push_back(more);
    }
    return arguments;
  }

  // Cancel is clicked from the first events the updater runs once its engine
  // has reported `status`.
  void CancelAtStatus(int status) {
    const clsThread::TStatusEvent report = window_->Engine->OnStatus;
    window_->Engine->OnStatus = [this, status, report](int code, const sStatusStrings& texts) {
      if (code == status) QMetaObject::invokeMethod(window_->cmdCancel, &QPushButton::click, Qt::QueuedConnection);
      report(code, texts);
    };
  }

  // Runs until the main program has heard mAborted, the updater's last report.
  bool RunUntilToldAborted() {
    return RunUntil([this] { return !frames_.empty() && frames_.back().code == mAborted; }, 5000);
  }

  // The log once the window is gone (its closing lines are written then),
  // without the date of the last line.
  std::string Log() {
    window_.reset();
    std::string log = ReadFile(LogFile());
    const std::size_t date = log.rfind("Data = ");
    return date == std::string::npos ? log : log.substr(0, date + 7);
  }

  // A served program update: a new main program and a manual; the station
  // package is the same on both sides. Tests that start the main program
  // install the stand-in.
  void PublishUpdate(const std::string& installed = "program 1", const std::string& served = "program 2") {
    tree_.Add(kMain, served);
    tree_.Add("Help/manual.txt", "the manual");
    tree_.Add("RVK MMC/User/Devices/QD4417-20-PACK.cli", test::StationPackage("1.2.3", 100));
    tree_.Publish();
    test::InstallProgram(App() / kMain, installed);
    WriteFile(App() / "RVK MMC/User/Devices/QD4417-20-PACK.cli", test::StationPackage("1.2.3", 100));
  }

  std::string ListDate() const { return test::ListDateOf(tree_.root() / UpdateTree::kListPath); }
  std::uint32_t ListDateValue() const { return static_cast<std::uint32_t>(AtoiWrapping(ListDate())); }

  TempDir dir_;
  QtGuiDispatcher dispatcher_;
  UpdateTree tree_;
  std::unique_ptr<TfrmMain> window_;
  bool closed_ = false;
  std::unique_ptr<SingleInstance> main_;
  std::vector<LinkFrame> frames_;
};

TEST_F(UpdaterWindow, FewerThanTenArgumentsEndAtOnceWithOnlyTheClosingLines) {
  Open({"1", "0", "13", "http://127.0.0.1:1/update/NorviaManager.xml", "", "", App().string(), "x", kMain});
  ASSERT_TRUE(RunUntilClosed());
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(Log(), "[End]\r\nData = ");
}

TEST_F(UpdaterWindow, ShowsTheEngineTextsAndProgress) {
  Open(Arguments("http://127.0.0.1:1/update/NorviaManager.xml", 0));
  window_->StartTimer->stop();  // the display alone
  window_->show();
  sStatusStrings texts{"", "Download", "UpDate is now downloading additional files to your computer",
                       "Help\\manual.txt (1 of 2)", "0.0 KB/s", "Receiving...", "00:00:00", "", "Current File:"};
  window_->EngineStatus(4, texts);
  EXPECT_EQ(Text(window_->TopTitleLabel), "Download");
  EXPECT_EQ(Text(window_->TopStatusLabel), "UpDate is now downloading additional files to your computer");
  EXPECT_EQ(Text(window_->WorkFileNameLabel), "Help\\manual.txt (1 of 2)");
  EXPECT_EQ(Text(window_->WorkStatusLabel), "Receiving...");
  EXPECT_EQ(Text(window_->WorkFileProgressTitleLabel), "Current File:");

  window_->EngineFileProgress(512, 2048, "0 KB of 2 KB (25%)");
  EXPECT_EQ(Text(window_->WorkFileProgressLabel), "0 KB of 2 KB (25%)");
  EXPECT_EQ(window_->WorkFileProgressBar->value() * 4, window_->WorkFileProgressBar->maximum());
  // Byte counts beyond an int keep their proportion.
  window_->EngineOverallProgress(3000000000LL, 6000000000LL, "(50%)");
  EXPECT_NEAR(window_->WorkOverallProgressBar->value() * 2.0, window_->WorkOverallProgressBar->maximum(), 2);
  window_->EngineSpeed(2048, "2.0 KB/s");
  window_->EngineElapsedTime(68, "00:01:08");
  window_->EngineRemainingTime(62, "00:01:02");
  EXPECT_EQ(Text(window_->WorkSpeedLabel), "2.0 KB/s");
  EXPECT_EQ(Text(window_->WorkElapsedTimeLabel), "00:01:08");
  EXPECT_EQ(Text(window_->WorkRemTimeLabel), "00:01:02");

  // A path wider than its label loses its leading folders first.
  const std::string deep = "RVK MMC\\User\\Devices\\Very long folder name of a station family\\QD4417-20-PACK.cli (7 of 9)";
  window_->EngineFileName(deep);
  const QString shown = window_->WorkFileNameLabel->text();
  EXPECT_TRUE(shown.startsWith("...\\")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("QD4417-20-PACK.cli (7 of 9)")) << shown.toStdString();
  EXPECT_LE(window_->WorkFileNameLabel->fontMetrics().horizontalAdvance(shown), window_->WorkFileNameLabel->width());

  // A new operation starts from an empty display; the progress caption stays.
  window_->setEnabled(false);
  window_->ResetDisplay();
  for (const QLabel* label : {window_->TopTitleLabel, window_->TopStatusLabel, window_->WorkFileNameLabel,
                              window_->WorkSpeedLabel, window_->WorkStatusLabel, window_->WorkElapsedTimeLabel,
                              window_->WorkRemTimeLabel, window_->WorkFileProgressLabel,
                              window_->WorkOverallProgressLabel}) {
    EXPECT_EQ(Text(label), "") << label->objectName().toStdString();
  }
  EXPECT_EQ(window_->WorkFileProgressBar->value(), 0);
  EXPECT_EQ(window_->WorkOverallProgressBar->value(), 0);
  EXPECT_EQ(Text(window_->WorkFileProgressTitleLabel), "Current File:");
  EXPECT_TRUE(window_->isEnabled());
  EXPECT_TRUE(window_->cmdCancel->isEnabled());
}

// The main program's own flags: no question; the main program is closed,
// the files installed, the main program started again and told, and the
// notice confirmed.
TEST_F(UpdaterWindow, UpdatesClosingAndRestartingTheMainProgram) {
  PublishUpdate(test::StandInProgram(), test::StandInProgram("version 2"));
  WriteFile(App() / "Tmp/ExcludeRelFilesList.txt", "Docs\\old.pdf\r\n");
  NginxServer nginx(tree_.root());
  test::ChildProcess standin({(App() / kMain).string()});
  ASSERT_TRUE(test::WaitFor([] { return IsLinkCaptionListening(kMain); }));

  Open(Arguments(nginx.Url(UpdateTree::kListPath), 13));
  std::string notice;
  test::ModalDriver driver;
  driver.Then<TfrmShowMessage>([&](TfrmShowMessage& box) {
    notice = box.MessageText;
    Click(box, "cmdOkOk");
  });
  ASSERT_TRUE(RunUntilClosed());
  EXPECT_EQ(notice, "UPDATING SUCCESSFULLY COMPLETED");
  EXPECT_EQ(standin.Wait(), 0) << "the main program ended when asked to";

  EXPECT_EQ(Text(window_->TopTitleLabel), "Update");
  EXPECT_EQ(Text(window_->TopStatusLabel), "Update complete");
  EXPECT_EQ(window_->WorkOverallProgressBar->value(), window_->WorkOverallProgressBar->maximum());
  EXPECT_EQ(test::DiffTrees(App(), tree_.files()), "");
  EXPECT_FALSE(fs::exists(App() / "Tmp")) << "removed after the installation, filters or not";
  EXPECT_EQ(nginx.AccessLog().find(".cli"), std::string::npos) << "the same package version is not downloaded";

  const std::vector<std::string> record = RecordLines(Record());
  ASSERT_GE(record.size(), 6u) << ReadFile(Record());
  EXPECT_EQ(record[1], "frame 1 11 0") << "mClose";
  EXPECT_EQ(record[2], "frame 2 0 0") << "then the close request";
  EXPECT_EQ(record[3].rfind("end ", 0), 0u);
  const std::string new_size = std::to_string(test::StandInProgram("version 2").size());
  EXPECT_EQ(record[4].substr(record[4].rfind(' ') + 1), new_size) << "the new program was started: " << record[4];
  EXPECT_EQ(record[5], "frame 1 3 " + std::to_string(ListDateValue())) << "mUpdateDone with the list date";
  EXPECT_EQ(Log(), "Send: mClose\r\nSend: mUpdateDone\r\n[End]\r\nData = ");
}

// Interactive without the automatic steps: the user's answers decide, and
// show in the log as the main program's codes would; the texts are German.
TEST_F(UpdaterWindow, TheUsersAnswersDecideInTheProgramLanguage) {
  PublishUpdate();
  NginxServer nginx(tree_.root());
  BeTheMainProgram();
  Open(Arguments(nginx.Url(UpdateTree::kListPath), 1, "", " De "));
  EXPECT_EQ(window_->cmdCancel->text(), "Abbrechen");
  EXPECT_EQ(window_->WorkOverallProgressTitleLabel->text(), "Gesamtfortschritt");
  EXPECT_EQ(window_->windowTitle(), "UpDate") << "the caption is never translated";

  std::vector<std::string> questions;
  test::ModalDriver driver;
  driver
      .Then<TfrmShowMessage>([&](TfrmShowMessage& box) {
        questions.push_back(box.MessageText);
        Click(box, "cmdYesNoYes");
      })
      .Then<TfrmShowMessage>([&](TfrmShowMessage& second) {
        questions.push_back(second.MessageText);
        Click(second, "cmdYesNoNo");
      });
  ASSERT_TRUE(RunUntilClosed());
  EXPECT_EQ(questions, (std::vector<std::string>{"NEUE AKTUALISIERUNGEN GEFUNDEN. HERUNTERLADEN STARTEN?",
                                                 "AKTUALISIERUNGEN ERFOLGREICH HERUNTERGELADEN. JETZT INSTALLIEREN?"}));
  EXPECT_EQ(Text(window_->TopStatusLabel), "Download abgeschlossen");
  EXPECT_EQ(window_->windowTitle(), kUpdaterCaption);
  RunUntil([this] { return frames_.size() >= 2; }, 5000);
  ASSERT_EQ(frames_.size(), 2u);
  EXPECT_EQ(frames_[0], (LinkFrame{LinkKind::UpdaterCode, mNeedDownload, 0}));
  EXPECT_EQ(frames_[1], (LinkFrame{LinkKind::UpdaterCode, mNeedUpdate, 0}));
  EXPECT_EQ(ReadFile(App() / "Tmp/Help/manual.txt"), "the manual") << "downloaded";
  EXPECT_EQ(ReadFile(App() / kMain), "program 1") << "not installed";
  EXPECT_EQ(Log(),
            "Send: mNeedDownload\r\nReceive: mStartDownload\r\nSend: mNeedUpdate\r\nReceive: mAbort\r\n[End]\r\nData = ");
}

TEST_F(UpdaterWindow, SilentCheckWithNothingToDoReportsTheListDateUnseen) {
  PublishUpdate();
  NginxServer nginx(tree_.root());
  BeTheMainProgram();
  Open(Arguments(nginx.Url(UpdateTree::kListPath), 2, ListDate()));
  bool shown = false;
  ASSERT_TRUE(RunUntil([&] {
    shown = shown || window_->isVisible();
    return closed_;
  }));
  EXPECT_FALSE(shown);
  RunUntil([this] { return !frames_.empty(); }, 5000);
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0], (LinkFrame{LinkKind::UpdaterCode, mAlreadyUpdated, ListDateValue()}));
  EXPECT_EQ(nginx.AccessLog().find("GET"), std::string::npos) << "the list's date said it all";
  EXPECT_EQ(Log(), "Send: mAlreadyUpdated\r\n[End]\r\nData = ");
}

// A silent updater that finds work shows itself and waits for the main
// program, which alone decides; closing the window meanwhile does nothing.
TEST_F(UpdaterWindow, SilentCheckWaitsForTheMainProgramsDecision) {
  PublishUpdate();
  NginxServer nginx(tree_.root());
  BeTheMainProgram();
  Open(Arguments(nginx.Url(UpdateTree::kListPath), 2));
  ASSERT_TRUE(RunUntil([this] { return frames_.size() == 2; }));
  EXPECT_EQ(frames_[0].code, mShowed);
  EXPECT_EQ(frames_[1].code, mNeedDownload);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_FALSE(window_->isEnabled());
  window_->close();
  test::RunPendingEvents();
  EXPECT_FALSE(closed_) << "the close button waits for the main program too";

  SendToUpdater(mStartUpdate);  // not now: the engine refuses
  SendToUpdater(12 + 256);      // the low 8 bits count: mStartDownload
  ASSERT_TRUE(RunUntil([this] { return frames_.size() == 3; }));
  EXPECT_EQ(frames_[2].code, mNeedUpdate);
  SendToUpdater(20);
  SendToUpdater(mAbort);
  ASSERT_TRUE(RunUntilClosed());
  RunUntil([] { return false; }, 300);
  EXPECT_EQ(frames_.size(), 3u) << "no mAborted after the main program's own abort";
  EXPECT_EQ(Log(),
            "Send: mShowed\r\nSend: mNeedDownload\r\nReceive: mStartUpdate\r\nReceive: mStartDownload\r\n"
            "Send: mNeedUpdate\r\nReceive: UNKNOWN\r\nReceive: mAbort\r\n[End]\r\nData = ");
}

// The main program ends while the updater waits for its decision: the
// updater does not wait for ever.
TEST_F(UpdaterWindow, TheWaitForADecisionEndsWithTheMainProgram) {
  PublishUpdate();
  NginxServer nginx(tree_.root());
  BeTheMainProgram();
  Open(Arguments(nginx.Url(UpdateTree::kListPath), 0));
  ASSERT_TRUE(RunUntil([this] { return frames_.size() == 1; }));
  EXPECT_EQ(frames_[0].code, mNeedDownload);
  main_.reset();
  std::string box_text;
  test::ModalDriver driver;
  driver.Then<QMessageBox>([&](QMessageBox& box) {
    box_text = box.text().toStdString();
    box.accept();
  });
  ASSERT_TRUE(RunUntilClosed());
  EXPECT_EQ(box_text, "UpDate Error: NorviaManager closed");
  EXPECT_EQ(Log(),
            "Send: mNeedDownload\r\nUpDate Error: NorviaManager closed while the updater waited for its decision\r\n"
            "[End]\r\nData = ");
}

// A check fails while the updater's window is visible. With no main program
// to hear it, the updater shows the check's own error, in the program
// language, and ends; asking its own questions, it tells it by its notice.
// A main program that runs hears the error and the updater shows nothing.
TEST_F(UpdaterWindow, AFailedCheckIsShownByTheUpdaterWhenNoMainProgramHearsIt) {
  PublishUpdate();
  NginxServer nginx(tree_.root());
  FaultServer faults(tree_.root());
  const std::string reported = "Send: mErrorDownloading\r\n";
  const std::string unheard = "UpDate: NorviaManager is not running: mErrorDownloading not delivered\r\n";
  const struct {
    int flags;
    const char* language;
    std::string list_url;
    bool main_program_runs;
    const char* box;  // the text of the updater's own box; nullptr: none
    const char* title;
    const char* status_line;
    std::string log;  // a pattern
  } cases[] = {
      {12, " ", nginx.Url("update/Missing.xml"), false, "An error occured while downloading information", "Check error",
       "An error occured while downloading information",
       "Check error: An error occured while downloading information \\(The requested URL returned error: 404\\)\r\n" +
           reported + unheard},
      {12, "de", faults.Url("l500", UpdateTree::kListPath), false,
       "Beim Herunterladen der Informationen ist ein Fehler aufgetreten", "Prüfungsfehler",
       "Beim Herunterladen der Informationen ist ein Fehler aufgetreten",
       "Check error: An error occured while downloading information \\(The requested URL returned error: 500\\)\r\n" +
           reported + unheard},
      {13, " ", "http://127.0.0.1:1/update/NorviaManager.xml", false, "DOWNLOAD ERROR", "Check error",
       "An error occured while downloading information",
       "Check error: An error occured while downloading information \\([^\r\n]+\\)\r\n" + reported + unheard},
      {12, " ", nginx.Url("update/Missing.xml"), true, nullptr, "Check error",
       "An error occured while downloading information",
       "Check error: An error occured while downloading information \\(The requested URL returned error: 404\\)\r\n" +
           reported},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags) + ", " + c.list_url);
    closed_ = false;
    frames_.clear();
    fs::remove(LogFile());
    if (c.main_program_runs) BeTheMainProgram();
    Open(Arguments(c.list_url, c.flags, "", c.language));
    std::string box_text;
    test::ModalDriver driver;  // fails on a box that is not expected
    if (c.box && (c.flags & UpdaterCommandLine::fInteractive)) {
      driver.Then<TfrmShowMessage>([&](TfrmShowMessage& box) {
        box_text = box.MessageText;
        Click(box, "cmdOkOk");
      });
    } else if (c.box) {
      driver.Then<QMessageBox>([&](QMessageBox& box) {
        box_text = box.text().toStdString();
        box.accept();
      });
    }
    ASSERT_TRUE(RunUntilClosed());
    EXPECT_EQ(box_text, c.box ? c.box : "");
    EXPECT_EQ(Text(window_->TopTitleLabel), c.title);
    EXPECT_EQ(Text(window_->TopStatusLabel), c.status_line);
    if (c.main_program_runs) {
      RunUntil([this] { return !frames_.empty(); }, 5000);
      EXPECT_EQ(frames_, (std::vector<LinkFrame>{{LinkKind::UpdaterCode, mErrorDownloading, 0}}));
      main_.reset();
    }
    const std::string log = Log();
    EXPECT_TRUE(std::regex_match(log, std::regex(c.log + "\\[End\\]\r\nData = "))) << log;
  }
}

// A failure box that nobody answers (a silent update) closes by itself and
// the updater ends, the failure in its log.
TEST_F(UpdaterWindow, AFailureBoxNobodyAnswersClosesByItself) {
  PublishUpdate();
  NginxServer nginx(tree_.root());
  BeTheMainProgram();
  Open(Arguments(nginx.Url(UpdateTree::kListPath), 0));
  window_->FailureBoxLimitMs = 300;
  ASSERT_TRUE(RunUntil([this] { return frames_.size() == 1; }));
  main_.reset();
  ASSERT_TRUE(RunUntilClosed());
  EXPECT_EQ(Log(),
            "Send: mNeedDownload\r\nUpDate Error: NorviaManager closed while the updater waited for its decision\r\n"
            "[End]\r\nData = ");
}

// The main program takes the close request but does not end: the updater
// gives up within its limit, shows why, logs it and installs nothing.
TEST_F(UpdaterWindow, AMainProgramThatDoesNotEndStopsTheInstallation) {
  PublishUpdate();
  NginxServer nginx(tree_.root());
  BeTheMainProgram();
  Open(Arguments(nginx.Url(UpdateTree::kListPath), 12));
  window_->MainProgramEndLimitMs = 1500;
  std::string box_text;
  test::ModalDriver driver;
  driver.Then<QMessageBox>([&](QMessageBox& box) {
    box_text = box.text().toStdString();
    box.accept();
  });
  ASSERT_TRUE(RunUntilClosed());
  EXPECT_EQ(box_text, "UpDate Error: Close NorviaManager");
  EXPECT_EQ(Text(window_->TopStatusLabel), "UpDate Error: Close NorviaManager");
  EXPECT_EQ(ReadFile(App() / kMain), "program 1") << "nothing installed";
  EXPECT_TRUE(fs::exists(App() / "Tmp" / kMain)) << "the download waits for the next run";
  ASSERT_GE(frames_.size(), 2u);
  EXPECT_EQ(frames_[0], (LinkFrame{LinkKind::UpdaterCode, mClose, 0}));
  EXPECT_EQ(frames_[1], (LinkFrame{LinkKind::Close, 0, 0}));
  EXPECT_EQ(Log(), "Send: mClose\r\nUpDate Error: Close NorviaManager: process " + std::to_string(::getpid()) +
                       " did not end within 2 s; nothing was installed\r\n[End]\r\nData = ");
}

// A main program's caption that names the updater itself: nothing to wait
// for, said at once.
TEST_F(UpdaterWindow, AMainProgramCaptionThatIsTheUpdatersOwnStopsTheInstallation) {
  PublishUpdate();
  NginxServer nginx(tree_.root());
  std::vector<std::string> arguments = Arguments(nginx.Url(UpdateTree::kListPath), 12);
  arguments[8] = kUpdaterCaption;
  Open(arguments);
  std::string box_text;
  test::ModalDriver driver;
  driver.Then<QMessageBox>([&](QMessageBox& box) {
    box_text = box.text().toStdString();
    box.accept();
  });
  ASSERT_TRUE(RunUntilClosed());
  EXPECT_EQ(box_text, std::string("UpDate Error: Close ") + kUpdaterCaption);
  EXPECT_EQ(ReadFile(App() / kMain), "program 1") << "nothing installed";
  EXPECT_EQ(Log(), "Send: mClose\r\nUpDate Error: Close UpDate NorviaManager: the caption is the updater's own\r\n"
                   "[End]\r\nData = ");
}

// The main program's abort while the updater asks its question: the question
// goes with the updater, which ends at once.
TEST_F(UpdaterWindow, TheMainProgramsAbortClosesAnOpenQuestion) {
  PublishUpdate();
  NginxServer nginx(tree_.root());
  BeTheMainProgram();
  Open(Arguments(nginx.Url(UpdateTree::kListPath), 1));
  test::ModalDriver driver;
  driver.ThenLeftOpen<TfrmShowMessage>([this](TfrmShowMessage&) { SendToUpdater(mAbort); });
  ASSERT_TRUE(RunUntilClosed());
  const bool question_closed = RunUntil([] { return QApplication::activeModalWidget() == nullptr; }, 5000);
  if (auto* left = QApplication::activeModalWidget()) static_cast<QDialog*>(left)->reject();
  EXPECT_TRUE(question_closed) << "the question outlives the updater";
  EXPECT_EQ(Log(), "Send: mNeedDownload\r\nReceive: mAbort\r\n[End]\r\nData = ");
}

// Escape (as the close box) while the updater waits for the main program to
// end: the wait ends at once, without a box, nothing is installed, and the
// main program hears mAborted.
TEST_F(UpdaterWindow, EscapeWhileTheMainProgramClosesEndsTheWaitAtOnce) {
  PublishUpdate();
  NginxServer nginx(tree_.root());
  BeTheMainProgram();  // takes the close request and does not end
  Open(Arguments(nginx.Url(UpdateTree::kListPath), 12));
  auto* press = new QTimer(window_.get());
  QObject::connect(press, &QTimer::timeout, [&, press] {
    if (frames_.size() < 2) return;
    press->stop();
    // A key from the window system, as QTest sends one.
    qt_handleKeyEvent(window_->windowHandle(), QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, {}, false, 1);
  });
  press->start(5);
  bool boxed = false;
  auto* box_watch = new QTimer(window_.get());
  QObject::connect(box_watch, &QTimer::timeout, [&] {
    if (auto* box = dynamic_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxed = true;
      box->accept();
    }
  });
  box_watch->start(5);
  ASSERT_TRUE(RunUntilClosed());
  RunUntil([this] { return frames_.size() >= 3; }, 5000);
  EXPECT_FALSE(boxed);
  ASSERT_EQ(frames_.size(), 3u);
  EXPECT_EQ(frames_[1], (LinkFrame{LinkKind::Close, 0, 0}));
  EXPECT_EQ(frames_[2], (LinkFrame{LinkKind::UpdaterCode, mAborted, 0}));
  EXPECT_EQ(ReadFile(App() / kMain), "program 1") << "nothing installed";
  EXPECT_EQ(Log(), "Send: mClose\r\nSend: mAborted\r\n[End]\r\nData = ");
}

// A termination signal (which cancels as Cancel does) while the main program
// or the user decides on the next step, which the engine waits for: the main
// program hears mAborted, as after a cancel at any other step.
TEST_F(UpdaterWindow, ACancelWhileTheNextStepIsDecidedReportsAborted) {
  PublishUpdate();
  NginxServer nginx(tree_.root());
  for (const int flags : {0, 1}) {  // the main program decides; the updater asks its own question
    SCOPED_TRACE("flags " + std::to_string(flags));
    closed_ = false;
    frames_.clear();
    fs::remove(LogFile());
    BeTheMainProgram();
    Open(Arguments(nginx.Url(UpdateTree::kListPath), flags));
    test::ModalDriver driver;
    if (flags == 1) driver.ThenLeftOpen<TfrmShowMessage>([this](TfrmShowMessage&) { window_->cmdCancelClick(); });
    ASSERT_TRUE(RunUntil([this] { return !frames_.empty(); }));
    if (flags == 0) window_->cmdCancelClick();
    ASSERT_TRUE(RunUntilClosed());
    ASSERT_TRUE(RunUntilToldAborted());
    EXPECT_EQ(frames_, (std::vector<LinkFrame>{{LinkKind::UpdaterCode, mNeedDownload, 0},
                                                {LinkKind::UpdaterCode, mAborted, 0}}));
    EXPECT_EQ(Log(), "Send: mNeedDownload\r\nSend: mAborted\r\n[End]\r\nData = ");
    main_.reset();
  }
}

// Cancel as the installation begins, while the updater brings its window to
// the front: the main program is not asked to close, nothing is installed,
// and the main program hears mAborted.
TEST_F(UpdaterWindow, ACancelAsTheInstallationBeginsLeavesTheMainProgramRunning) {
  PublishUpdate();
  NginxServer nginx(tree_.root());
  BeTheMainProgram();
  Open(Arguments(nginx.Url(UpdateTree::kListPath), 12));
  CancelAtStatus(16);
  ASSERT_TRUE(RunUntilClosed());
  ASSERT_TRUE(RunUntilToldAborted());
  EXPECT_EQ(frames_, (std::vector<LinkFrame>{{LinkKind::UpdaterCode, mAborted, 0}}));
  EXPECT_EQ(ReadFile(App() / kMain), "program 1") << "nothing installed";
  EXPECT_EQ(Log(), "Send: mAborted\r\n[End]\r\nData = ");
}

// Cancel as the hidden updater shows itself to ask for the setup's name: no
// dialog opens once the updater has ended, and the main program hears
// mAborted.
TEST_F(UpdaterWindow, ACancelAsTheSetupsNameIsAskedForOpensNoDialog) {
  tree_.Add(kMain, "the main program");
  tree_.Publish();
  WriteFile(App() / kMain, "the main program");
  WriteFile(dir_ / "template", "template program");
  NginxServer nginx(tree_.root());
  BeTheMainProgram();
  Open(SetupArguments(nginx.Url(UpdateTree::kListPath), UpdaterCommandLine::fStartHidden));
  test::ModalDriver no_dialog;  // a modal widget fails the test
  CancelAtStatus(7);
  ASSERT_TRUE(RunUntilClosed());
  ASSERT_TRUE(RunUntilToldAborted());
  EXPECT_EQ(frames_, (std::vector<LinkFrame>{{LinkKind::UpdaterCode, mShowed, 0},
                                              {LinkKind::UpdaterCode, mAborted, 0}}));
  EXPECT_EQ(Log(), "Send: mShowed\r\nSend: mAborted\r\n[End]\r\nData = ");
}

TEST_F(UpdaterWindow, CancelDuringADownloadReportsAborted) {
  tree_.Add("big.bin", test::RandomBytes(100000, 3));
  tree_.Publish();
  FaultServer stalling(tree_.root());
  BeTheMainProgram();
  Open(Arguments(stalling.Url("stall", UpdateTree::kListPath), 4));
  ASSERT_TRUE(RunUntil([this] {
    return Text(window_->TopTitleLabel) == "Download" && window_->WorkFileNameLabel->text().startsWith("big.bin");
  }));
  window_->cmdCancel->click();
  ASSERT_TRUE(closed_);
  RunUntil([this] { return !frames_.empty(); }, 5000);
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0].code, mAborted);
  EXPECT_EQ(Log(), "Send: mAborted\r\n[End]\r\nData = ");
}

// Cancel, Escape or the close box while a large file comes from a fast
// server: the download ends at once instead of after the rest of the file,
// the window answers while the cancel waits for the engine, the part
// downloaded stays for the resume, and the main program hears mAborted.
TEST_F(UpdaterWindow, ACancelEndsALargeDownloadAtOnce) {
  constexpr std::uintmax_t kSize = 32 << 20;
  tree_.Add("big.bin", std::string(kSize, 'x'));  // what it holds does not matter here
  tree_.Publish();
  NginxServer nginx(tree_.root());
  BeTheMainProgram();
  const std::pair<const char*, std::function<void(TfrmMain&)>> cancels[] = {
      {"Cancel", [](TfrmMain& window) { window.cmdCancel->click(); }},
      {"Escape",
       [](TfrmMain& window) {
         qt_handleKeyEvent(window.windowHandle(), QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, {}, false, 1);
       }},
      {"close box", [](TfrmMain& window) { window.close(); }},
  };
  for (const auto& [name, cancel] : cancels) {
    SCOPED_TRACE(name);
    fs::remove_all(App() / "Tmp");
    closed_ = false;
    frames_.clear();
    Open(Arguments(nginx.Url(UpdateTree::kListPath), UpdaterCommandLine::fAutoDownload));
    test::CancelOnProgress probe(
        window_->WorkFileProgressBar,
        [this] { return Text(window_->TopTitleLabel) == "Download" && window_->WorkFileNameLabel->text().startsWith("big.bin"); },
        [this, &cancel] { cancel(*window_); });
    ASSERT_TRUE(RunUntil([&] { return probe.done(); }));
    EXPECT_LT(probe.took(), std::chrono::seconds(2));
    EXPECT_TRUE(window_->Engine->IsFinished());
    EXPECT_TRUE(closed_);
    EXPECT_TRUE(probe.answered()) << "the window did not answer while the cancel waited";
    std::error_code error;
    const std::uintmax_t part = fs::file_size(App() / "Tmp/big.bin", error);
    EXPECT_GT(part, 0u);
    EXPECT_LT(part, kSize);
    RunUntil([this] { return !frames_.empty(); }, 5000);
    ASSERT_EQ(frames_.size(), 1u);
    EXPECT_EQ(frames_[0].code, mAborted);
    window_.reset();
  }
}

// Setup mode after a check that finds the program up to date: the chosen
// name gets ".exe" unless it has it in some case; cancelling reports mAborted.
TEST_F(UpdaterWindow, SetupModeAsksForTheSetupsNameAndGeneratesIt) {
  tree_.Add(kMain, "the main program");
  tree_.Add("Help/manual.txt", "the manual");
  tree_.Publish();
  WriteFile(App() / kMain, "the main program");
  WriteFile(App() / "Help/manual.txt", "the manual");
  WriteFile(dir_ / "template", "template program");
  NginxServer nginx(tree_.root());
  BeTheMainProgram();

  const struct {
    const char* chosen;  // nullptr: cancelled
    const char* written;
  } cases[] = {{"out/Setup", "out/Setup.exe"}, {"out/Setup.EXE", "out/Setup.EXE"}, {"out/Setup.zip", "out/Setup.zip.exe"},
               {nullptr, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen ? c.chosen : "cancelled");
    closed_ = false;
    frames_.clear();
    Open(SetupArguments(nginx.Url(UpdateTree::kListPath), 0));
    fs::create_directories(dir_ / "out");
    test::ModalDriver driver;
    driver.Then<QFileDialog>([&](QFileDialog& dialog) {
      if (!c.chosen) {
        dialog.reject();
        return;
      }
      // Typed, as a user would: the name field takes a whole path.
      dialog.findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString((dir_ / c.chosen).string()));
      QMetaObject::invokeMethod(&dialog, "accept");
    });
    ASSERT_TRUE(RunUntilClosed());
    RunUntil([this] { return !frames_.empty(); }, 5000);
    ASSERT_EQ(frames_.size(), 1u);
    if (!c.chosen) {
      EXPECT_EQ(frames_[0].code, mAborted);
      continue;
    }
    EXPECT_EQ(frames_[0], (LinkFrame{LinkKind::UpdaterCode, mGenSetupDone, ListDateValue()}));
    EXPECT_EQ(ReadFile(dir_ / c.written).substr(0, 16), "template program");
    EXPECT_EQ(Text(window_->TopStatusLabel), "Setup generation complete");
  }
  // Each generation says what its header could not hold.
  const std::string lost = "UpDate: SetupText2 holds characters that code page 1252 lacks; the setup shows '?' for them";
  const std::string log = Log();
  std::size_t said = 0;
  for (std::size_t at = log.find(lost); at != std::string::npos; at = log.find(lost, at + 1)) ++said;
  EXPECT_EQ(said, 3u) << log;
}

// The save dialog is Qt's own where the desktop has none: it speaks the
// program language too.
TEST_F(UpdaterWindow, TheSaveDialogSpeaksTheProgramLanguage) {
  Open(Arguments("http://127.0.0.1:1/update/NorviaManager.xml", 0, "", "de"));
  window_->StartTimer->stop();  // the window alone
  test::RunPendingEvents();
  QFileDialog& dialog = *window_->SaveDialog;
  auto label = [&](QFileDialog::DialogLabel which) { return dialog.labelText(which).toStdString(); };
  EXPECT_EQ(label(QFileDialog::LookIn), "Suchen in:");
  EXPECT_EQ(label(QFileDialog::FileName), "Datei&name:");
  EXPECT_EQ(label(QFileDialog::FileType), "Dateityp:");
  EXPECT_EQ(label(QFileDialog::Accept), "Speichern");
  EXPECT_EQ(label(QFileDialog::Reject), "Abbrechen");
  auto* files = dialog.findChild<QAbstractItemView*>("treeView");
  ASSERT_NE(files, nullptr);
  std::vector<std::string> columns;
  for (int column = 0; column < files->model()->columnCount(); ++column) {
    columns.push_back(files->model()->headerData(column, Qt::Horizontal).toString().toStdString());
  }
  EXPECT_EQ(columns, (std::vector<std::string>{"Name", "Größe", "Art", "Änderungsdatum"}));
}

// The save dialog shows its folder as it was when entered: a busy folder
// does not keep the updater reading it again while the dialog waits.
TEST_F(UpdaterWindow, TheSaveDialogDoesNotFollowChangesOfItsFolder) {
  Open(Arguments("http://127.0.0.1:1/update/NorviaManager.xml", 0));
  window_->StartTimer->stop();  // the window alone
  fs::create_directories(dir_ / "shown/first");
  QFileDialog& dialog = *window_->SaveDialog;
  auto* files = dialog.findChild<QFileSystemModel*>();
  ASSERT_NE(files, nullptr);
  const QString shown = QString::fromStdString((dir_ / "shown").string());
  dialog.setDirectory(shown);
  dialog.show();
  ASSERT_TRUE(RunUntil([&] { return files->rowCount(files->index(shown)) == 1; }));
  fs::create_directories(dir_ / "shown/second");
  // Long enough for a watching model to take the new folder in.
  RunUntil([] { return false; }, 1500);
  EXPECT_EQ(files->rowCount(files->index(shown)), 1);
  dialog.hide();
}

// Another updater owns the caption: this one shows its window, then ends
// without checking and without disturbing the other.
TEST_F(UpdaterWindow, ASecondUpdaterOfTheSameCaptionEnds) {
  tree_.Add(kMain, "the main program");
  tree_.Publish();
  NginxServer nginx(tree_.root());
  SingleInstance first(kUpdaterCaption);
  std::string error;
  ASSERT_EQ(first.ClaimCaption(&error), SingleInstance::Claim::First);
  std::vector<LinkFrame> to_first;
  ASSERT_TRUE(first.Listen([](const LinkFrame& frame) { return frame.kind != LinkKind::Show; },
                           [&](const LinkFrame& frame, const LinkPeer&) { to_first.push_back(frame); }, &error));
  Open(Arguments(nginx.Url(UpdateTree::kListPath), 0));
  ASSERT_TRUE(RunUntilClosed());
  EXPECT_TRUE(to_first.empty());
  EXPECT_EQ(nginx.AccessLog(), "");
  EXPECT_EQ(Log(), "[End]\r\nData = ");
}

// A program folder of its own in `dir` with the built updater in it.
fs::path UpdaterFolder(const TempDir& dir) {
  const fs::path app = dir / "app";
  fs::create_directories(app);
  fs::copy_file(NORVIA_APP_DIR "/Updater", app / "Updater");
  return app;
}

// The built updater, from a program folder of its own on an X display of its
// own. Until its job begins it has nothing under way: where its start is held
// in Qt's own waits on the session bus, a termination signal ends it at once.
TEST(UpdaterStartUp, WhileItsStartIsHeldATerminationSignalEndsItAtOnce) {
  test::VirtualDisplay display;
  ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
  TempDir dir;
  const fs::path app = UpdaterFolder(dir);
  test::HeldStarts held(dir.path());
  ASSERT_TRUE(held.ready());
  for (const int flags : {UpdaterCommandLine::fInteractive, UpdaterCommandLine::fStartHidden}) {
    for (const test::HeldStarts::Hold& hold : held.holds()) {
      SCOPED_TRACE(std::string(hold.where) + (flags == UpdaterCommandLine::fStartHidden ? ", hidden" : ", shown"));
      test::ProgramOnDisplay updater(app / "Updater",
                                     {"1", "0", std::to_string(flags), "http://127.0.0.1:9/update/NorviaManager.xml",
                                      "", " ", app.string() + "/", (app / kMain).string(), kMain, kUpdaterCaption},
                                     display, hold.address, dir.path());
      ASSERT_TRUE(updater.started());
      ASSERT_TRUE(test::WaitFor(hold.holds, 120000)) << "the start was not held";
      EXPECT_FALSE(display.Shows(kUpdaterCaption));
      EXPECT_TRUE(updater.EndedBySignal(SIGTERM, 2000));
    }
  }
}

// Once its job has begun (here a check that the update server holds), a
// termination signal cancels it as the Cancel button does: the updater
// reports the abort and ends in order, its log closed.
TEST(UpdaterStartUp, OnceTheJobHasBegunATerminationSignalCancelsIt) {
  std::string offline;
  if (!HostIsOnline(&offline)) GTEST_SKIP() << "the updater's online test needs a network address";
  test::VirtualDisplay display;
  ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
  TempDir dir;
  const fs::path app = UpdaterFolder(dir);
  test::SilentBus server(test::SilentBus::OnLoopback{});  // takes the check's connection and says nothing
  ASSERT_TRUE(server.listening());
  const std::string url = "http://127.0.0.1:" + server.address().section('=', -1).toStdString() + "/update/x.xml";
  test::ProgramOnDisplay updater(app / "Updater",
                                 {"1", "0", "0", url, "", " ", app.string() + "/", (app / kMain).string(), kMain,
                                  kUpdaterCaption},
                                 display, QString(), dir.path());
  ASSERT_TRUE(updater.started());
  // Starting the sanitized program on a display of its own may take long on a
  // busy machine; the deadlines only bound a run that went wrong.
  ASSERT_TRUE(test::WaitFor([&] { return server.connected(); }, 120000)) << "the check did not begin";
  updater.Signal(SIGTERM);
  const std::optional<int> status = updater.Ended(60000);
  ASSERT_TRUE(status) << "the updater did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  const std::string log = ReadFile(app / "UpdateLog.txt");
  EXPECT_NE(log.find("Send: mAborted"), std::string::npos) << log;
  EXPECT_NE(log.find("[End]"), std::string::npos) << log;
}

}  // namespace
}  // namespace norvia
