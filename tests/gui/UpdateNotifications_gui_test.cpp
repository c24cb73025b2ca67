// The update manager's news where the desktop has no system tray: the
// desktop's notification service (a fake one on a private session bus run by
// a real dbus-daemon), or the main window's own notice where there is none;
// and a failed copy onto the stick, told once with its reason.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <filesystem>

#include "core/CriticalData.h"
#include "core/Globals.h"
#include "gui/FormMainMenu.h"
#include "gui/FormShowMessage.h"
#include "gui/FormUpdates.h"
#include "platform/HttpClient.h"
#include "platform/MemoryKeyStore.h"
#include "platform/ProgramPath.h"
#include "platform/QtGuiDispatcher.h"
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
using test::ModalDriver;
using test::NoTray;
using test::StationPackage;
using test::TempDir;
using test::WaitFor;
using test::WriteFile;

constexpr int kLimitMs = 15000;
const std::string kProgramNews = "New software updates available.\nClick here to start updating.";

// A session bus of our own: dbus-daemon on a socket in a temporary folder.
class PrivateBus {
 public:
  PrivateBus() {
    WriteFile(dir_ / "bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n  <type>session</type>\n  <listen>unix:path=" +
                  (dir_ / "bus").string() +
                  "</listen>\n  <auth>EXTERNAL</auth>\n"
                  "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                  "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                  "  </policy>\n</busconfig>\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", "C");
    daemon_.setProcessEnvironment(environment);
    daemon_.start("dbus-daemon", {QString::fromStdString("--config-file=" + (dir_ / "bus.conf").string()),
                                  "--print-address=1", "--nofork"});
    if (daemon_.waitForStarted(kLimitMs) && daemon_.waitForReadyRead(kLimitMs)) {
      address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
  }
  ~PrivateBus() {
    daemon_.kill();
    daemon_.waitForFinished(kLimitMs);
  }
  const QString& address() const { return address_; }

 private:
  TempDir dir_;
  QProcess daemon_;
  QString address_;
};

// The desktop's notification service as the freedesktop interface has it,
// keeping what it was asked.
class FakeNotificationService final : public QDBusVirtualObject {
 public:
  struct Notification {
    QString app, summary, body;
    uint replaces = 0;
    qint32 expires = -1;
  };

  explicit FakeNotificationService(const QString& address)
      : name_(QStringLiteral("fake-notifications-%1").arg(++made_)), bus_(QDBusConnection::connectToBus(address, name_)) {
    registered_ = bus_.registerVirtualObject("/org/freedesktop/Notifications", this) &&
                  bus_.registerService("org.freedesktop.Notifications");
  }
  ~FakeNotificationService() override {
    bus_.unregisterObject("/org/freedesktop/Notifications");
    QDBusConnection::disconnectFromBus(name_);
  }
  bool registered() const { return registered_; }

  QString introspect(const QString&) const override {
    return "<interface name=\"org.freedesktop.Notifications\"/>";
  }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QList<QVariant> arguments = message.arguments();
    if (message.member() == "Notify" && arguments.size() == 8) {
      shown.push_back({arguments[0].toString(), arguments[3].toString(), arguments[4].toString(),
                       arguments[1].toUInt(), arguments[7].toInt()});
      const uint id = arguments[1].toUInt() != 0 ? arguments[1].toUInt() : ++last_id_;
      return connection.send(message.createReply(QVariant::fromValue(id)));
    }
    if (message.member() == "CloseNotification" && arguments.size() == 1) {
      closed.push_back(arguments[0].toUInt());
      return connection.send(message.createReply());
    }
    return false;
  }

  std::vector<Notification> shown;
  std::vector<uint> closed;

 private:
  static inline int made_ = 0;
  QString name_;
  QDBusConnection bus_;
  bool registered_ = false;
  uint last_id_ = 0;
};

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

}  // namespace
}  // namespace norvia
