// The update manager's news where the desktop has no system tray: the
// desktop's notification service (a fake one on a private session bus run by
// a real dbus-daemon), or the main window's own notice where there is none,
// also where the bus never answers; a failed copy onto the stick, told once
// with its reason; and the program itself on session buses of no use and
// buses that hold its start.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/CriticalData.h"
#include "core/Globals.h"
#include "gui/BusLink.h"
#include "gui/FormMainMenu.h"
#include "gui/FormShowMessage.h"
#include "gui/FormUpdates.h"
#include "platform/HttpClient.h"
#include "platform/LinkFrame.h"
#include "platform/MemoryKeyStore.h"
#include "platform/ProcessLink.h"
#include "platform/ProgramPath.h"
#include "platform/QtGuiDispatcher.h"
#include "tests/gui/SessionBusPeers.h"
#include "tests/gui/WindowTestSupport.h"
#include "tests/platform/FakeDeviceTree.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/SignalDisposition.h"
#include "tests/support/TempDir.h"
#include "tests/updates/UpdateServers.h"
#include "updates/UpdaterThread.h"

namespace norvia {
namespace {

namespace fs = std::filesystem;
using test::ChooseTheStick;
using test::Click;
using test::FakeDeviceTree;
using test::FakeNotificationService;
using test::HangingUpBus;
using test::HeldStarts;
using test::ModalDriver;
using test::NoTray;
using test::FakeAccessibilityStatus;
using test::FakeTrayHost;
using test::PrivateBus;
using test::ProgramOnDisplay;
using test::SilentBus;
using test::StationPackage;
using test::TalkingBus;
using test::TempDir;
using test::VirtualDisplay;
using test::WaitFor;
using test::WriteFile;

constexpr int kLimitMs = 15000;
// Room for a loaded machine on top of one of the program's own deadlines,
// still well below Qt's own waits on a bus (25 s each).
constexpr int kSlackMs = 10000;
// Closing waits on no connection: this is below the deadline of the
// connection under way that it would otherwise wait for.
constexpr int kCloseLimitMs = 2000;
const std::string kProgramNews = "New software updates available.\nClick here to start updating.";

// Notifications that no service takes, as the window test wants them.
class NoNotificationService final : public TDesktopNotifications {
 public:
  void Show(const QString&, const QString& text) override {
    if (OnShown) OnShown(false, text);
  }
  void Close() override {}
};

// A main window on a desktop without a tray, its settings in memory, its
// program folder and device tree in a temporary folder, offline.
class UpdateNotificationsTest : public testing::Test {
 protected:
  void SetUp() override {
    SetDefaultGuiDispatcher(&dispatcher_);
    SetDefaultKeyStore(&store_);
    OverrideProgramFolder(App().string() + "/");
    OverrideHostOnline(false);
    store_.WriteString("", "Url", "http://127.0.0.1:9/update/NorviaManager.xml");
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
      if (const char* value = std::getenv(name)) saved_environment_.emplace_back(name, value);
      ::unsetenv(name);
    }
    tree_ = std::make_unique<FakeDeviceTree>(dir_ / "root");
  }
  void TearDown() override {
    window_.reset();
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("XDG_RUNTIME_DIR");
    for (const auto& [name, value] : saved_environment_) ::setenv(name.c_str(), value.c_str(), 1);
    OverrideHostOnline(std::nullopt);
    OverrideProgramFolder("");
    SetDefaultKeyStore(nullptr);
    SetDefaultGuiDispatcher(nullptr);
  }

  void Start(std::unique_ptr<TDesktopNotifications> notifications = nullptr) {
    window_ = std::make_unique<TfrmMainMenu>(std::make_unique<NoTray>(), dir_ / "root", std::move(notifications));
    window_->show();
  }
  void Report(std::int32_t state) {
    sUpdaterStatus status;
    status.State = state;
    window_->UpdaterStatusChanged(&status);
  }
  QLabel* Notice() const { return window_->findChild<QLabel*>("UpdateNotice"); }
  QPushButton* Button(const char* name) const { return window_->findChild<QPushButton*>(name); }
  fs::path App() const { return dir_ / "app"; }

  TempDir dir_;
  QtGuiDispatcher dispatcher_;
  MemoryKeyStore store_;
  std::vector<std::pair<std::string, std::string>> saved_environment_;
  std::unique_ptr<FakeDeviceTree> tree_;
  std::unique_ptr<TfrmMainMenu> window_;
};

TEST_F(UpdateNotificationsTest, WithoutATrayTheNotificationServiceBringsTheNewsAndTheQuestionFollows) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
  FakeNotificationService service(bus.address());
  ASSERT_TRUE(service.registered());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8().constData(), 1);
  Start();

  Report(3);
  ASSERT_TRUE(WaitFor([&] { return service.shown.size() == 1; }, kLimitMs));
  const std::string title = QApplication::applicationDisplayName().toStdString();
  EXPECT_EQ(service.shown[0].summary.toStdString(), title);
  EXPECT_EQ(service.shown[0].body.toStdString(), kProgramNews);
  EXPECT_EQ(service.shown[0].app.toStdString(), title);
  EXPECT_EQ(service.shown[0].expires, 0) << "no time limit, as the balloon";
  EXPECT_TRUE(Notice()->isHidden()) << "the service took the news";

  // Work in progress takes the news down; an error is news of its own and
  // replaces what is shown.
  Report(1);
  ASSERT_TRUE(WaitFor([&] { return service.closed.size() == 1; }, kLimitMs));
  EXPECT_EQ(service.closed[0], 1u);
  Report(2);
  ASSERT_TRUE(WaitFor([&] { return service.shown.size() == 2; }, kLimitMs));
  EXPECT_EQ(service.shown[1].body.toStdString(), "An error has occurred while downloading software updates");
  Report(3);
  ASSERT_TRUE(WaitFor([&] { return service.shown.size() == 3; }, kLimitMs));
  EXPECT_EQ(service.shown[2].replaces, 2u) << "one notification at a time";
  EXPECT_TRUE(Notice()->isHidden());

  // The question follows the "Updates" request as with a tray.
  {
    ModalDriver driver;
    ChooseTheStick(driver);
    driver.Then<TfrmShowMessage>([](TfrmShowMessage& box) {
      EXPECT_EQ(box.MessageText, "Start updating PC ?");
      Click(box, "cmdYesNoNo");
    });
    Button("cmdUpdates")->click();
  }
  EXPECT_TRUE(frmUpdates->isVisible());
  ASSERT_TRUE(WaitFor([&] { return service.closed.size() == 2; }, kLimitMs)) << "the request takes the news down";
  EXPECT_EQ(service.closed[1], 2u);
}

// Where no notification service takes the news the main window shows it,
// below its buttons, and a click on it is the "Updates" request.
TEST_F(UpdateNotificationsTest, WithoutATrayOrANotificationServiceTheMainWindowShowsTheNews) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
  const fs::path runtime = dir_ / "runtime";
  fs::create_directories(runtime);
  struct Case {
    const char* desktop;
    std::string bus_address;  // empty: none set
  } cases[] = {
      {"a session bus without the service", bus.address().toStdString()},
      {"a bus address where no bus listens", "unix:path=" + (dir_ / "nobus").string()},
      {"no session bus", ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.desktop);
    if (test.bus_address.empty()) {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
      ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    } else {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", test.bus_address.c_str(), 1);
    }
    Start();
    const int plain_height = window_->height();
    const int buttons_bottom = Button("cmdSettings")->geometry().bottom();

    Report(3);
    ASSERT_TRUE(WaitFor([&] { return Notice()->isVisible(); }, kLimitMs));
    EXPECT_EQ(Notice()->text().toStdString(), kProgramNews);
    EXPECT_GT(Notice()->y(), buttons_bottom) << "below the buttons";
    EXPECT_LE(Notice()->geometry().bottom(), window_->height()) << "inside the window";
    EXPECT_GT(window_->height(), plain_height);

    Report(0);
    EXPECT_TRUE(Notice()->isHidden());
    EXPECT_EQ(window_->height(), plain_height);

    Report(8);  // an error: its hint is the news
    ASSERT_TRUE(WaitFor([&] { return Notice()->isVisible(); }, kLimitMs));
    EXPECT_EQ(Notice()->text().toStdString(), "An error has occurred while programming Pen Drive updates");
    Report(3);
    ASSERT_TRUE(WaitFor([&] { return Notice()->text().toStdString() == kProgramNews; }, kLimitMs));
    EXPECT_EQ(Notice()->geometry().bottom() + 1 + 12, window_->height()) << "the window fits the notice";

    {
      ModalDriver driver;
      ChooseTheStick(driver);
      driver.Then<TfrmShowMessage>([](TfrmShowMessage& box) {
        EXPECT_EQ(box.MessageText, "Start updating PC ?");
        Click(box, "cmdYesNoNo");
      });
      Notice()->setFocus();
      QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), Notice()->mapToGlobal(QPointF(5, 5)),
                          Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(Notice(), &release);
    }
    EXPECT_TRUE(frmUpdates->isVisible()) << "the click is the updates request";
    EXPECT_TRUE(Notice()->isHidden()) << "the request takes the news down";
    window_.reset();
  }
}

// A session bus that takes the connection and never answers, or hangs up,
// holds neither the news (the main window shows it once the connection's
// deadline has passed) nor the close (a connection under way is dropped).
TEST_F(UpdateNotificationsTest, ABusThatNeverAnswersHoldsNeitherTheNewsNorTheClose) {
  SilentBus silent(dir_ / "silent");
  HangingUpBus hanging_up(dir_ / "hangs-up");
  ASSERT_TRUE(silent.listening());
  ASSERT_TRUE(hanging_up.listening());
  const struct {
    const char* bus;
    QString address;
  } cases[] = {{"never answers", silent.address()}, {"hangs up", hanging_up.address()}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.bus);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", test.address.toUtf8().constData(), 1);
    Start();
    Report(2);
    ASSERT_TRUE(WaitFor([&] { return Notice()->isVisible(); }, TBusLink::kOpenLimitMs + kSlackMs));
    EXPECT_EQ(Notice()->text().toStdString(), "An error has occurred while downloading software updates");

    Report(3);  // the window closes while a new connection is under way
    const auto start = std::chrono::steady_clock::now();
    window_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kCloseLimitMs));
  }
}

// A copy onto the stick that fails (here a folder stands where the package
// goes) is told once with its reason, before the stick question comes
// again; after the next Yes the same.
TEST_F(UpdateNotificationsTest, AFailedStickCopyIsToldOnceBeforeTheQuestionComesAgain) {
  const fs::path stick = dir_ / "media/STICK";
  tree_->AddUsbDisk("sdb", "8:16", 2, {"0951", "1666", "STICK1"}, {"Kingston", "DataTraveler", "1.00"});
  tree_->AddPartition("sdb", "sdb1", 1, "8:17");
  tree_->Mount("8:17", stick.string());
  std::string package;
  {
    TCriticalData families;
    families.InitAvailClima();
    package = families.AvailClima.Clima[0].LocalPackFile;
  }
  WriteFile(package, StationPackage("2.5", 5000));
  const std::string name = fs::path(package).filename().string();
  fs::create_directories(stick / "RVK/User/Devices" / name);
  Start(std::make_unique<NoNotificationService>());
  ASSERT_TRUE(WaitFor([&] { return window_->ButtonStatus[1].Type == 2; }, kLimitMs)) << "the device watch lists the stick";

  const std::string failure =
      "An error has occurred while programming Pen Drive updates.\n\n" + name + ": The Pen Drive cannot be written.";
  std::vector<std::string> told;
  ModalDriver driver;
  ChooseTheStick(driver);
  auto question = [&](const char* answer) {
    driver.Then<TfrmShowMessage>([&told, answer](TfrmShowMessage& box) {
      told.push_back(box.MessageText);
      Click(box, answer);
    });
  };
  auto reason = [&] {
    driver.Then<TfrmShowMessage>([&told](TfrmShowMessage& box) {
      EXPECT_EQ(box.MessageKind, MessageNo);
      told.push_back(box.MessageText);
      Click(box, "cmdNoNo");
    });
  };
  question("cmdYesNoYes");
  reason();
  question("cmdYesNoYes");
  reason();
  question("cmdYesNoNo");
  Button("cmdUpdates")->click();
  ASSERT_TRUE(WaitFor([&] { return driver.Done(); }, 60000));
  // Long enough for the manager to look at the stick again: no further box.
  WaitFor([] { return false; }, 2500);
  const std::string asked = "Start updating Pen Drive ?";
  EXPECT_EQ(told, (std::vector<std::string>{asked, failure, asked, failure, asked}));
  EXPECT_TRUE(fs::is_directory(stick / "RVK/User/Devices" / name));
  EXPECT_FALSE(fs::exists(stick / "RVK/User/Devices" / (name + ".part")));
}

// The program itself, run from a program folder of its own on an X display
// of its own, and its process link reached from here.
class NotificationsProgramTest : public testing::Test {
 protected:
  // A signal's default action is the kernel's: this is room for a loaded
  // machine to see the end, far below the hold of Qt's own waits.
  static constexpr int kAtOnceMs = 2000;
  // Qt's own waits on a bus that does not answer run 25 s each (the bus
  // library's default time limit), one after another. A start, loaded
  // machine and deadline of the start-up check included, comes well before.
  static constexpr int kBeforeQtsOwnWaitMs = 20000;
  // The ordered teardown waits on no connection; one that did would wait for
  // Qt's D-Bus thread at least as long as Qt's own wait.
  static constexpr int kInOrderMs = 10000;

  void SetUp() override {
    ASSERT_FALSE(display_.name().isEmpty()) << "Xvfb did not start";
    fs::create_directories(dir_ / "app");
    std::error_code linked;
    fs::create_hard_link(NORVIA_APP_DIR "/NorviaManager", Program(), linked);
    if (linked) fs::copy_file(NORVIA_APP_DIR "/NorviaManager", Program());
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) saved_runtime_ = runtime;
    ::setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);  // where the program's link listens
  }
  void TearDown() override {
    if (saved_runtime_) ::setenv("XDG_RUNTIME_DIR", saved_runtime_->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
  }

  fs::path Program() const { return dir_ / "app/NorviaManager"; }
  std::unique_ptr<ProgramOnDisplay> Start(const QString& bus_address) {
    return std::make_unique<ProgramOnDisplay>(Program(), std::vector<std::string>{}, display_, bus_address, dir_.path());
  }
  bool WindowShown() { return display_.Shows("NorviaManager"); }
  // The window comes, and the updater's close request ends the program
  // through its teardown.
  void ExpectTheWindowAndAnEndInOrder(ProgramOnDisplay& program) {
    ASSERT_TRUE(WaitFor([&] { return WindowShown() || program.Ended(0); }, kBeforeQtsOwnWaitMs))
        << "no window before Qt's own wait";
    ASSERT_TRUE(program.running()) << "the program ended before its window: status " << *program.Ended(0);
    ASSERT_TRUE(SendLinkFrame("NorviaManager", {LinkKind::Close, 0, 0}));
    const std::optional<int> status = program.Ended(kInOrderMs);
    ASSERT_TRUE(status) << "the program did not end in time";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  }

  VirtualDisplay display_;
  TempDir dir_;
  std::optional<std::string> saved_runtime_;
};

// Before its window is up the program has nothing to lose: where its start is
// held, in its own check of the bus or in Qt's own waits on the bus after it,
// a termination signal ends it at once.
TEST_F(NotificationsProgramTest, WhileItsStartIsHeldATerminationSignalEndsItAtOnce) {
  HeldStarts held(dir_.path());
  ASSERT_TRUE(held.ready());
  for (const HeldStarts::Hold& hold : held.holds()) {
    SCOPED_TRACE(hold.where);
    const std::unique_ptr<ProgramOnDisplay> program = Start(hold.address);
    ASSERT_TRUE(program->started());
    ASSERT_TRUE(WaitFor(hold.holds, kLimitMs)) << "the start was not held";
    EXPECT_FALSE(WindowShown());
    EXPECT_TRUE(program->EndedBySignal(SIGTERM, kAtOnceMs));
  }
}

// Once the window is up, a bus that stops answering holds neither the window
// nor the end: minimised, the window goes at once into the tray that the
// start found (Qt would ask the bus again and wait 25 s for each answer),
// and a termination signal ends the program in order.
TEST_F(NotificationsProgramTest, ABusThatStopsAnsweringHoldsNeitherTheTrayNorTheEnd) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
  FakeTrayHost tray(bus.address());
  ASSERT_TRUE(tray.registered());
  const std::unique_ptr<ProgramOnDisplay> program = Start(bus.address());
  ASSERT_TRUE(program->started());
  ASSERT_TRUE(WaitFor([&] { return WindowShown() && tray.icons > 0 && test::CatchesSignal(program->pid(), SIGTERM); },
                      kBeforeQtsOwnWaitMs))
      << "the window did not come with its icon in the tray";
  bus.Freeze();
  ASSERT_TRUE(display_.Minimise("NorviaManager"));
  EXPECT_TRUE(WaitFor([&] { return !WindowShown(); }, kBeforeQtsOwnWaitMs)) << "the window waited on the bus";
  program->Signal(SIGTERM);
  const std::optional<int> status = program->Ended(kInOrderMs);
  bus.Thaw();
  ASSERT_TRUE(status) << "the program did not end in time";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
}

// A session bus that does not answer in time, answers nonsense, or is not to
// be tried keeps Qt off the bus: its accessibility bridge and the program's
// end would wait on it for good.
TEST_F(NotificationsProgramTest, OnASessionBusOfNoUseTheWindowComesAndTheProgramEndsInOrder) {
  SilentBus silent(dir_ / "silent");
  SilentBus silent_not_utf8(dir_ / "sil\xff" "ent");
  TalkingBus nonsense(dir_ / "nonsense", TalkingBus::Says::Nonsense);
  TalkingBus hello_only(dir_ / "hello-only", TalkingBus::Says::HelloOnly);
  SilentBus on_tcp(SilentBus::OnLoopback{});
  for (const bool listening : {silent.listening(), silent_not_utf8.listening(), nonsense.listening(),
                               hello_only.listening(), on_tcp.listening()}) {
    ASSERT_TRUE(listening);
  }
  // Short entries: an environment variable holds 128 KiB at most.
  const QStringList missing(9000, QStringLiteral("unix:path=/n"));
  const struct {
    const char* bus;
    QString address;
  } cases[] = {
      {"never answers", silent.address()},
      {"never answers, on a path that is not UTF-8", silent_not_utf8.address()},
      {"answers Hello and nothing more", hello_only.address()},
      {"answers the authentication with nonsense", nonsense.address()},
      {"a silent TCP port", on_tcp.address()},
      {"an address of very many entries", missing.join(QLatin1Char(';'))},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.bus);
    const std::unique_ptr<ProgramOnDisplay> program = Start(test.address);
    ASSERT_TRUE(program->started());
    ExpectTheWindowAndAnEndInOrder(*program);
  }
}

// Where the bus answers, Qt's accessibility bridge asks it as ever, also when
// an entry of a transport not tried here, or of no bus, comes first in the
// address.
TEST_F(NotificationsProgramTest, OnASessionBusThatAnswersTheAccessibilityBridgeAsksIt) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
  FakeAccessibilityStatus status(bus.address());
  ASSERT_TRUE(status.registered());
  SilentBus on_tcp(SilentBus::OnLoopback{});
  ASSERT_TRUE(on_tcp.listening());
  const QString cases[] = {
      bus.address(),
      on_tcp.address() + ';' + bus.address(),
      "unix:path=" + QString::fromStdString((dir_ / "none").string()) + ';' + bus.address(),
  };
  for (const QString& address : cases) {
    SCOPED_TRACE(address.toStdString());
    status.asked = false;
    const std::unique_ptr<ProgramOnDisplay> program = Start(address);
    ASSERT_TRUE(program->started());
    EXPECT_TRUE(WaitFor([&] { return status.asked; }, kLimitMs)) << "Qt was left without the bus";
    ExpectTheWindowAndAnEndInOrder(*program);
  }
}

}  // namespace
}  // namespace norvia
