// The update manager's news where the desktop has no system tray: the
// desktop's notification service (a fake one on a private session bus run by
// a real dbus-daemon), or the main window's own notice where there is none,
// also where the bus never answers; a failed copy onto the stick, told once
// with its reason; and the program itself on a session bus of no use.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <functional>

#include "core/CriticalData.h"
#include "core/Globals.h"
#include "gui/BusLink.h"
#include "gui/FormMainMenu.h"
#include "gui/FormShowMessage.h"
#include "gui/FormUpdates.h"
#include "platform/HttpClient.h"
#include "platform/MemoryKeyStore.h"
#include "platform/ProgramPath.h"
#include "platform/QtGuiDispatcher.h"
#include "tests/gui/SessionBusPeers.h"
#include "tests/gui/WindowTestSupport.h"
#include "tests/platform/FakeDeviceTree.h"
#include "tests/support/ModalDriver.h"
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
using test::ModalDriver;
using test::NoTray;
using test::PrivateBus;
using test::SilentBus;
using test::StationPackage;
using test::TalkingBus;
using test::TempDir;
using test::WaitFor;
using test::WriteFile;

constexpr int kLimitMs = 15000;
// Closing waits on no connection: this is far below any wait without end.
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
    ASSERT_TRUE(WaitFor([&] { return Notice()->isVisible(); }, TBusLink::kOpenLimitMs + 2000));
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

// An X display of our own, so that the program runs on the platform that
// brings Qt's accessibility bridge.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", "C");
    server_.setProcessEnvironment(environment);
    server_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
    if (server_.waitForStarted(kLimitMs) && server_.waitForReadyRead(kLimitMs)) {
      name_ = ":" + QString::fromUtf8(server_.readLine()).trimmed();
    }
  }
  ~VirtualDisplay() {
    server_.kill();
    server_.waitForFinished(kLimitMs);
  }
  const QString& name() const { return name_; }

 private:
  QProcess server_;
  QString name_;
};

// What the accessibility bridge asks of the session bus: whether accessibility
// is on (here: no).
class FakeAccessibilityStatus final : public QDBusVirtualObject {
 public:
  explicit FakeAccessibilityStatus(const QString& address)
      : bus_(QDBusConnection::connectToBus(address, "fake-accessibility-status")) {
    registered_ = bus_.registerVirtualObject("/org/a11y/bus", this) && bus_.registerService("org.a11y.Bus");
  }
  ~FakeAccessibilityStatus() override {
    bus_.unregisterObject("/org/a11y/bus");
    QDBusConnection::disconnectFromBus("fake-accessibility-status");
  }
  bool registered() const { return registered_; }

  QString introspect(const QString&) const override { return "<interface name=\"org.a11y.Status\"/>"; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != "Get") return false;
    asked = true;
    return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(false))));
  }

  bool asked = false;

 private:
  QDBusConnection bus_;
  bool registered_ = false;
};

// The program itself, on `display`, with its session bus at `bus_address`,
// its folders its own.
class RunningProgram {
 public:
  RunningProgram(const VirtualDisplay& display, const QString& bus_address) {
    for (const char* folder : {"app", "config", "runtime"}) fs::create_directories(dir_ / folder);
    fs::permissions(dir_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    std::error_code linked;
    fs::create_hard_link(NORVIA_APP_DIR "/NorviaManager", dir_ / "app/NorviaManager", linked);
    if (linked) fs::copy_file(NORVIA_APP_DIR "/NorviaManager", dir_ / "app/NorviaManager");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("DISPLAY", display.name());
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus_address);
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((dir_ / "config").string()));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((dir_ / "runtime").string()));
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    program_.setProcessEnvironment(environment);
    program_.setProcessChannelMode(QProcess::ForwardedChannels);
    program_.start(QString::fromStdString((dir_ / "app/NorviaManager").string()), {});
    started_ = program_.waitForStarted(kLimitMs);
  }
  ~RunningProgram() {
    if (program_.state() == QProcess::NotRunning) return;
    program_.kill();
    program_.waitForFinished(kLimitMs);
  }
  bool started() const { return started_; }
  // Whether the main window is made (it writes the settings then) within
  // `limit_ms`.
  bool WindowMadeWithin(int limit_ms) {
    return WaitFor([&] { return fs::exists(dir_ / "config/Quillmar/NorviaManager.conf"); }, limit_ms);
  }
  // A termination signal ends the program, through its own teardown, at once.
  void ExpectATerminationToEndIt() {
    program_.terminate();
    const bool ended = WaitFor([&] { return program_.state() == QProcess::NotRunning; }, kCloseLimitMs);
    ASSERT_TRUE(ended) << "the program did not end at once";
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program_.exitCode(), 0);
  }

 private:
  TempDir dir_;
  QProcess program_;
  bool started_ = false;
};

// A session bus that does not answer in time, answers nonsense, or is not to
// be tried keeps Qt off the bus: its accessibility bridge and the program's
// end would wait on it for good. The window comes once the bus had its
// deadline, and a termination signal ends the program at once, also while
// the bus has its deadline.
TEST(NotificationsProgramTest, OnASessionBusOfNoUseTheProgramStartsAndEndsAtOnce) {
  VirtualDisplay display;
  ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
  TempDir dir;
  SilentBus silent(dir / "silent");
  SilentBus silent_not_utf8(dir / "sil\xff" "ent");
  TalkingBus nonsense(dir / "nonsense", TalkingBus::Says::Nonsense);
  TalkingBus hello_only(dir / "hello-only", TalkingBus::Says::HelloOnly);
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
    std::function<bool()> connected;  // set: the bus sees the program's start-up check
  } cases[] = {
      {"never answers", silent.address(), [&] { return silent.connected(); }},
      {"never answers, on a path that is not UTF-8", silent_not_utf8.address(),
       [&] { return silent_not_utf8.connected(); }},
      {"answers Hello and nothing more", hello_only.address(), [&] { return hello_only.connected(); }},
      {"answers the authentication with nonsense", nonsense.address(), {}},
      {"a silent TCP port", on_tcp.address(), {}},
      {"an address of very many entries", missing.join(QLatin1Char(';')), {}},
  };
  // The program's own start takes a while on a slow machine, on top of the
  // bus's deadline: far below any wait without end all the same.
  constexpr int kWindowLimitMs = TBusLink::kOpenLimitMs + 3000;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.bus);
    if (test.connected) {  // first: the bus has seen no connection yet
      RunningProgram program(display, test.address);
      ASSERT_TRUE(program.started());
      ASSERT_TRUE(WaitFor(test.connected, kLimitMs)) << "the program did not try the bus";
      program.ExpectATerminationToEndIt();
    }
    RunningProgram program(display, test.address);
    ASSERT_TRUE(program.started());
    EXPECT_TRUE(program.WindowMadeWithin(kWindowLimitMs)) << "the main window was not made in time";
    program.ExpectATerminationToEndIt();
  }
}

// Where the bus answers, Qt's accessibility bridge asks it as ever.
TEST(NotificationsProgramTest, OnASessionBusThatAnswersTheAccessibilityBridgeAsksIt) {
  VirtualDisplay display;
  ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
  PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
  FakeAccessibilityStatus status(bus.address());
  ASSERT_TRUE(status.registered());
  RunningProgram program(display, bus.address());
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.WindowMadeWithin(kLimitMs)) << "the main window was not made";
  EXPECT_TRUE(WaitFor([&] { return status.asked; }, kLimitMs));
  program.ExpectATerminationToEndIt();
}

}  // namespace
}  // namespace norvia
