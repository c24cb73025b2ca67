// The program's end asked for (as a termination signal, the updater's close
// request and the desktop session's end ask for it: from inside the running
// event loop) whatever window or box is open and whatever wait runs: the
// real main window, the real device watch on a fake device tree whose serial
// adapter is the station simulator's terminal and which holds a stick, the
// fake remote service, and the fault server for an update that stalls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "core/CriticalData.h"
#include "core/ServicesThread.h"
#include "gui/FormMainMenu.h"
#include "gui/FormSelectTipoDati.h"
#include "gui/FormServices.h"
#include "gui/FormSettings.h"
#include "gui/FormShowMessage.h"
#include "gui/FormTessaro.h"
#include "gui/FormUpdates.h"
#include "platform/HttpClient.h"
#include "platform/MemoryKeyStore.h"
#include "platform/ProgramPath.h"
#include "platform/QtGuiDispatcher.h"
#include "tests/gui/RemoteServiceSetup.h"
#include "tests/gui/WindowTestSupport.h"
#include "tests/platform/FakeDeviceTree.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TempDir.h"
#include "tests/updates/UpdateServers.h"
#include "tools/fake_remote/FakeRemoteProcess.h"
#include "tools/station_sim/SimulatorProcess.h"
#include "updates/UpdaterThread.h"

namespace norvia {
namespace {

namespace fs = std::filesystem;
using test::Click;
using test::FakeDeviceTree;
using test::ModalDriver;
using test::NoTray;
using test::WaitFor;

// How long the end may take, asked for to teardown done, on a busy machine.
constexpr std::chrono::seconds kEndLimit{10};

bool OnGuiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// The program's dispatcher, with two switches for the tests. Holding: the
// workers' reports wait at a gate, and are dropped once it opens, as if each
// worker had been stopped before its report reached the window; the gate
// opens when the test drops them or the window's thread waits for a worker.
// And it runs a call of the test at the start of the window thread's next
// wait for a worker.
class EndTestDispatcher final : public GuiDispatcher {
 public:
  void RunOnGui(const std::function<void()>& call) override {
    if (!OnGuiThread()) {
      std::unique_lock lock(gate_lock_);
      if (holding_) {
        ++waiting_;
        gate_.wait(lock, [this] { return !holding_; });
        --waiting_;
        return;
      }
    }
    qt_.RunOnGui(call);
  }
  void ProcessEvents() override { qt_.ProcessEvents(); }
  void WaitUntil(const std::function<bool()>& done) override {
    if (OnGuiThread()) {
      DropHeldReports();
      if (on_next_wait_) std::exchange(on_next_wait_, {})();
    }
    qt_.WaitUntil(done);
  }
  void Wake() override { qt_.Wake(); }

  void HoldReports() {
    std::lock_guard lock(gate_lock_);
    holding_ = true;
  }
  // A worker's report waits at the gate.
  bool ReportHeld() {
    std::lock_guard lock(gate_lock_);
    return waiting_ > 0;
  }
  void DropHeldReports() {
    {
      std::lock_guard lock(gate_lock_);
      holding_ = false;
    }
    gate_.notify_all();
  }
  void OnNextWait(std::function<void()> call) { on_next_wait_ = std::move(call); }

 private:
  QtGuiDispatcher qt_;
  std::mutex gate_lock_;
  std::condition_variable gate_;
  bool holding_ = false;
  int waiting_ = 0;
  std::function<void()> on_next_wait_;
};

// An end that hangs would hold the test program for ever: it ends it, failed.
class HangWatch {
 public:
  explicit HangWatch(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock lock(lock_);
          if (ended_.wait_for(lock, limit, [this] { return done_; })) return;
          std::fprintf(stderr, "the program's end hung for %lld s\n", static_cast<long long>(limit.count()));
          std::abort();
        }) {}
  ~HangWatch() {
    {
      std::lock_guard lock(lock_);
      done_ = true;
    }
    ended_.notify_all();
    thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};

// Counts what shows once the end has been asked for: the main menu or a
// sub-window, and message boxes.
class ShownAfterTheEnd final : public QObject {
 public:
  explicit ShownAfterTheEnd(TfrmMainMenu& window) : window_(window) { qApp->installEventFilter(this); }
  ~ShownAfterTheEnd() override { qApp->removeEventFilter(this); }
  int windows = 0;
  int boxes = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && window_.Ending() && watched->isWidgetType()) {
      if (dynamic_cast<TfrmShowMessage*>(watched)) ++boxes;
      else if (static_cast<QWidget*>(watched)->isWindow() && !qobject_cast<QDialog*>(watched)) ++windows;
    }
    return false;
  }

 private:
  TfrmMainMenu& window_;
};

class ProgramEndTest : public testing::Test {
 protected:
  void SetUp() override {
    SetDefaultGuiDispatcher(&dispatcher_);
    SetDefaultKeyStore(&store_);
    OverrideProgramFolder(ProgramFolderPath().string() + "/");
    test::UseTheFakeService(store_, service_);
    test::ConnectTheStation(tree_, station_);
    tree_.AddUsbDisk("sdb", "8:16", 3, {"0951", "1666", "STICK1"}, {"Kingston", "DataTraveler", "1.00"});
    tree_.AddPartition("sdb", "sdb1", 1, "8:17");
    fs::create_directories(Stick());
    tree_.Mount("8:17", Stick().string());
  }
  void TearDown() override {
    window_.reset();
    OverrideHostOnline(std::nullopt);
    OverrideProgramFolder("");
    SetDefaultKeyStore(nullptr);
    SetDefaultGuiDispatcher(nullptr);
  }

  fs::path Stick() const { return dir_ / "media/STICK"; }
  fs::path ProgramFolderPath() const { return dir_ / "program"; }

  // A new main window, shown, once the device watch has listed the port and the stick.
  void OpenTheProgram() {
    window_ = std::make_unique<TfrmMainMenu>(std::make_unique<NoTray>(), dir_ / "root");
    window_->show();
    ASSERT_TRUE(WaitFor([&] { return window_->ButtonStatus[1].Type == 2 && window_->ButtonStatus[2].Type == 2; }));
  }
  void Press(const char* button) { window_->findChild<QPushButton*>(button)->click(); }

  // Whether the device watch has answered a choice (in its own status; the
  // window hears of it through a report).
  bool WatchAnswered() {
    window_->ServicesThread->LockStatus();
    const sServicesStatus& status = window_->ServicesThread->Published();
    const bool answered = status.ComPort.Answered != 0 || status.PenDrive.Answered != 0;
    window_->ServicesThread->UnlockStatus();
    return answered;
  }

  // Runs the program as app/main.cpp does, doing `open` from inside its
  // event loop and asking for the end (again and again, as a second signal
  // would) once `opened` holds. How long the end took, from the first request
  // to the program's end; none when it was never asked for.
  std::optional<std::chrono::milliseconds> RunAndEnd(const std::function<void()>& open,
                                                     const std::function<bool()>& opened, ShownAfterTheEnd& shown) {
    HangWatch hang(std::chrono::seconds(120));
    QElapsedTimer since_asked;
    QTimer ask;
    QObject::connect(&ask, &QTimer::timeout, [&] {
      if (!since_asked.isValid() && !opened()) return;
      if (!since_asked.isValid()) since_asked.start();
      window_->StopAndClose();
      // The workers stop before a held report of theirs reaches the window.
      dispatcher_.DropHeldReports();
    });
    ask.start(5);
    QTimer::singleShot(0, open);
    EXPECT_TRUE(test::RunApplicationUntilQuit(60000, [&] { return window_->Run(); }))
        << "the program's end was not asked for, or it did not come";
    ask.stop();
    EXPECT_EQ(shown.windows, 0) << "the main menu came back, or a window opened, during the end";
    EXPECT_EQ(frmTessaro, nullptr);
    EXPECT_TRUE(window_->ServicesThread->IsFinished());
    if (frmUpdates) EXPECT_TRUE(frmUpdates->UpdaterThread->IsFinished());
    if (!since_asked.isValid()) return std::nullopt;
    return std::chrono::milliseconds(since_asked.elapsed());
  }

  test::TempDir dir_;
  test::SimulatorProcess station_{{"--display", "graphic"}};
  test::FakeRemoteProcess service_;
  EndTestDispatcher dispatcher_;
  MemoryKeyStore store_;
  FakeDeviceTree tree_{dir_ / "root"};
  std::unique_ptr<TfrmMainMenu> window_;
};

bool ActiveBoxSays(const std::string& text) {
  auto* box = dynamic_cast<TfrmShowMessage*>(QApplication::activeModalWidget());
  return box != nullptr && box->isVisible() && box->MessageText == text;
}

const char* const kPortBox = "Manually select a COM port for connecting to A/C station";
const char* const kStickBox = "Connect a Pen Drive";

// With each window and box open in turn, an end request ends the program:
// the session and the workers stopped, the main menu never shown again, no
// box asked again.
TEST_F(ProgramEndTest, AnEndRequestEndsTheProgramWhateverIsOpen) {
  ModalDriver* driver = nullptr;
  auto answer = [&](const char* text, const char* button, bool hold_reports = false) {
    driver->Then<TfrmShowMessage>([=, this](TfrmShowMessage& box) {
      EXPECT_EQ(box.MessageText, text);
      if (hold_reports) dispatcher_.HoldReports();
      Click(box, button);
    });
  };
  // The box stays for the program to close.
  auto leave_open = [&] { driver->ThenLeftOpen<TfrmShowMessage>([](TfrmShowMessage&) {}); };
  struct Case {
    const char* name;
    std::function<void()> open;
    std::function<bool()> opened;
  } cases[] = {
      {"the main menu", [] {}, [&] { return window_->isVisible(); }},
      {"the records window",
       [&] {
         answer(kStickBox, "cmdSelectNo");
         Press("cmdServices");
       },
       [] { return frmServices != nullptr && frmServices->isVisible(); }},
      {"a record dialog of the records window",
       [&] {
         answer(kStickBox, "cmdSelectNo");
         driver->ThenLeftOpen<TfrmSelectTipoDati>([](TfrmSelectTipoDati&) {});
         Press("cmdServices");
         frmServices->findChild<QPushButton*>("cmdAddDati")->click();
       },
       [] { return dynamic_cast<TfrmSelectTipoDati*>(QApplication::activeModalWidget()) != nullptr; }},
      {"the settings window", [&] { Press("cmdSettings"); },
       [] { return frmSettings != nullptr && frmSettings->isVisible(); }},
      {"the updates window",
       [&] {
         answer(kStickBox, "cmdSelectYes");
         Press("cmdUpdates");
       },
       [] { return frmUpdates->isVisible(); }},
      {"the remote-service window with its session running",
       [&] {
         answer(kPortBox, "cmdSelectYes");
         Press("cmdTessaro");
       },
       [&] { return frmTessaro != nullptr && frmTessaro->isVisible() && service_.Count("202") >= 1; }},
      {"the port box",
       [&] {
         leave_open();
         Press("cmdTessaro");
       },
       [] { return ActiveBoxSays(kPortBox); }},
      {"the stick box",
       [&] {
         leave_open();
         Press("cmdServices");
       },
       [] { return ActiveBoxSays(kStickBox); }},
      {"Yes in the port box, the device watch not yet heard",
       [&] {
         answer(kPortBox, "cmdSelectYes", true);
         Press("cmdTessaro");
       },
       [&] { return dispatcher_.ReportHeld() && WatchAnswered(); }},
      {"Yes in the stick box, the device watch not yet heard",
       [&] {
         answer(kStickBox, "cmdSelectYes", true);
         Press("cmdServices");
       },
       [&] { return dispatcher_.ReportHeld() && WatchAnswered(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModalDriver answers;
    driver = &answers;
    OpenTheProgram();
    ShownAfterTheEnd shown(*window_);
    const auto took = RunAndEnd(c.open, c.opened, shown);
    ASSERT_TRUE(took) << "it never opened";
    EXPECT_LT(*took, kEndLimit);
    EXPECT_EQ(shown.boxes, 0) << "a box was asked again";
    window_.reset();
  }
}

// What reaches the window in the same pass as the end request, after it: a
// click on each big button, and the update manager's news that a program
// update is ready while the updates window is open. Neither opens a window
// nor asks anything: the request ends the program as it would alone.
TEST_F(ProgramEndTest, NothingOpensOrAsksOnceTheEndIsAsked) {
  struct Case {
    const char* name;
    bool updates_window_open;
    std::function<void()> after_the_request;
  } cases[] = {
      {"a click on Settings", false, [&] { Press("cmdSettings"); }},
      {"a click on Remote Service", false, [&] { Press("cmdTessaro"); }},
      {"a click on A/C Service", false, [&] { Press("cmdServices"); }},
      {"a click on Updates", false, [&] { Press("cmdUpdates"); }},
      {"the news of a program update", true,
       [&] {
         sUpdaterStatus ready;
         ready.State = 3;
         window_->UpdaterStatusChanged(&ready);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModalDriver answers;
    answers.Then<TfrmShowMessage>([](TfrmShowMessage& box) { Click(box, "cmdSelectYes"); });
    OpenTheProgram();
    // The stick is chosen: a click on A/C Service or Updates has nothing
    // more to ask before its window opens.
    Press("cmdUpdates");
    ASSERT_TRUE(WaitFor([] { return frmUpdates->isVisible() && CriticalData->IsPenDrivePresent(); }));
    frmUpdates->hide();
    ASSERT_TRUE(WaitFor([&] { return window_->isVisible(); }));
    if (c.updates_window_open) frmUpdates->show();
    ShownAfterTheEnd shown(*window_);
    RunAndEnd(
        [&] {
          window_->StopAndClose();
          c.after_the_request();
        },
        [] { return true; }, shown);
    EXPECT_EQ(shown.boxes, 0) << "a box was shown during the end";
    EXPECT_EQ(frmSettings, nullptr);
    window_.reset();
  }
}

// The end asked for from inside the stop of the updates, while the update
// engine is held in a download that the server has stalled: before the
// remote service takes the line, and when the settings changed the station
// families and the update manager is made again. Before the request, the
// handler run inside that wait aborts the updates once more, as a stop of
// the updates there would: it meets no lock the waiting abort holds.
TEST_F(ProgramEndTest, AnEndAskedWhileTheUpdatesStopEndsTheProgram) {
  test::UpdateTree tree;
  tree.Add("a.bin", test::RandomBytes(5000, 7));
  tree.Publish();
  test::FaultServer server(tree.root());
  store_.WriteString("", "Url", server.Url("stall", test::UpdateTree::kListPath));
  OverrideHostOnline(true);
  struct Case {
    const char* name;
    std::function<void()> stop_the_updates;
  } cases[] = {
      {"the remote service takes the line", [&] { window_->AbortUpdates(); }},
      {"the settings changed the families",
       [&] {
         Press("cmdSettings");
         frmSettings->UpdatesChanged = true;
         frmSettings->close();
       }},
  };
  const fs::path part = ProgramFolderPath() / "Tmp/a.bin";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(ProgramFolderPath() / "Tmp");
    OpenTheProgram();
    // The server has sent its 16 bytes and holds the download.
    std::error_code error;
    ASSERT_TRUE(WaitFor([&] { return fs::file_size(part, error) == 16; }));
    ShownAfterTheEnd shown(*window_);
    // Timed from the request made inside the wait: the wait may end before
    // the run's own requests see it.
    QElapsedTimer since_asked;
    RunAndEnd(
        [&] {
          dispatcher_.OnNextWait([&] {
            window_->AbortUpdates();
            since_asked.start();
            window_->StopAndClose();
          });
          c.stop_the_updates();
        },
        [&] { return since_asked.isValid(); }, shown);
    ASSERT_TRUE(since_asked.isValid()) << "the updates' stop never waited";
    EXPECT_LT(std::chrono::milliseconds(since_asked.elapsed()), kEndLimit);
    window_.reset();
  }
}

}  // namespace
}  // namespace norvia
