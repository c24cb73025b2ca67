// The remote-service window with a real session: the station simulator on a
// pseudo terminal, the fake remote service, the window offscreen and its
// message boxes answered as a user would.
#include "gui/FormTessaro.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <cstdlib>
#include <filesystem>

#include "core/CriticalData.h"
#include "core/Globals.h"
#include "core/QMLanguage.h"
#include "gui/ChatViewer.h"
#include "gui/FormShowMessage.h"
#include "platform/MemoryKeyStore.h"
#include "platform/QtGuiDispatcher.h"
#include "remote/TessaroThread.h"
#include "tests/gui/WindowTestSupport.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TempDir.h"
#include "tools/fake_remote/FakeRemoteProcess.h"
#include "tools/station_sim/SimulatorProcess.h"

namespace norvia {
namespace {

using test::Click;
using test::WaitFor;
using test::FakeRemoteProcess;
using test::ModalDriver;
using test::SimulatorProcess;
using test::TempDir;

const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kLime(0x00, 0xFF, 0x00);
const QColor kRed(0xFF, 0x00, 0x00);

// What the window showed after it had handled one status of the session.
struct TShown {
  std::int32_t state = 0;
  std::int32_t mode = 0;
  bool panel_visible = false;
  std::string panel_text;
  QColor panel_colour;  // as painted; invalid while hidden
  bool send_enabled = false;
  bool edit_enabled = false;
  std::string message_waiting;
};

// The panel's colour as it is painted, inside its frame.
QColor PaintedColour(QWidget* panel) { return panel->grab().toImage().pixelColor(10, 10); }

bool HasPixel(const QImage& image, const QColor& colour) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) == colour) return true;
  return false;
}

// The program's globals the window uses, a simulated station and the fake
// service, and the window's handling of each status, recorded.
class TessaroWindowTest : public testing::Test {
 public:
  explicit TessaroWindowTest(std::vector<std::string> service_switches = {})
      : station({"--display", "graphic"}), service(service_switches) {}

  void SetUp() override {
    ::unsetenv("http_proxy");
    SetDefaultGuiDispatcher(&dispatcher_);
    SetDefaultKeyStore(&store_);
    CreateConfigLists();
    LoadSettings();
    sConfig.TessaroUrl = service.Url();
    QApplication::setApplicationDisplayName("NorviaManager");
    Language = new QMLanguage;
    Language->SelectLanguage("GB");
    CriticalData = new TCriticalData;
    CriticalData->SetComPort(station.path());
  }
  void TearDown() override {
    delete window.data();
    delete CriticalData;
    CriticalData = nullptr;
    delete Language;
    Language = nullptr;
    FreeConfigLists();
    SetDefaultKeyStore(nullptr);
    SetDefaultGuiDispatcher(nullptr);
  }

  void Open() {
    window = new TfrmTessaro(nullptr, [this](QObject* sender) { closed.push_back(sender); }, nullptr);
    // The window's own handler first, then a look at what it shows; no
    // status has been handled yet, as none arrives without the event loop.
    auto handler = window->Thread->OnStatus;
    window->Thread->OnStatus = [this, handler](const sTessaroStatus& status) {
      handler(status);
      if (window) shown.push_back(Look(status));
    };
    window->show();
  }

  TShown Look(const sTessaroStatus& status) const {
    TShown look;
    look.state = status.State;
    look.mode = status.Mode;
    look.panel_visible = window->TavroStatusPanel->isVisible();
    look.panel_text = window->TavroStatusPanel->text().toStdString();
    if (look.panel_visible) look.panel_colour = PaintedColour(window->TavroStatusPanel);
    look.send_enabled = window->cmdTavroChatSend->isEnabled();
    look.edit_enabled = window->TavroChatEdit->isEnabled();
    look.message_waiting = status.ChatMessage;
    return look;
  }

  // The first look from `from` on at `state` (and `mode`, when not -1); shown.size() when none.
  std::size_t Find(std::int32_t state, std::int32_t mode = -1, std::size_t from = 0) const {
    while (from < shown.size() && (shown[from].state != state || (mode >= 0 && shown[from].mode != mode))) ++from;
    return from;
  }
  bool UntilShown(std::int32_t state, std::int32_t mode = -1, std::size_t from = 0) {
    return WaitFor([&] { return Find(state, mode, from) < shown.size(); });
  }
  bool UntilClosed() {
    return WaitFor([&] { return window.isNull(); });
  }

  QtGuiDispatcher dispatcher_;
  MemoryKeyStore store_;
  TempDir dir;
  SimulatorProcess station;
  FakeRemoteProcess service;
  QPointer<TfrmTessaro> window;
  std::vector<TShown> shown;
  std::vector<QObject*> closed;
};

// --- The state panel ----------------------------------------------------------

TEST_F(TessaroWindowTest, ShowsEachStateAndModeInThePanelAndTheStationInTheLabels) {
  Open();
  EXPECT_EQ(window->windowTitle(), "NorviaManager - Remote Service");
  EXPECT_EQ(window->TavroTitleLabel->text(), "  Remote Service");
  EXPECT_FALSE(window->TavroStatusPanel->isVisible());

  struct Expected {
    std::int32_t state, mode;
    const char* reply;  // the service's sync reply that brings the mode
    QColor colour;
    const char* text;    // null: the panel is hidden
    bool chat;
  };
  const Expected table[] = {
      {kTessaroConnectingPort, -1, nullptr, kSilver, "Connecting to Com Port...", false},
      {kTessaroConnectingStation, -1, nullptr, kSilver, "Connecting to A/C station...", false},
      {kTessaroConnectingWeb, -1, nullptr, kSilver, "Connecting to Tessaro webservice...", false},
      {kTessaroOnline, kTessaroModeWaiting, "reply 0 1", kSilver, "Waiting connection to technical service...", false},
      {kTessaroOnline, kTessaroModeMonitoring, "reply 1 2", kLime, "Monitoring active", true},
      {kTessaroOnline, kTessaroModeRemote, "reply 2 3 00000000000000000001", kRed, "Remote Control active", true},
      {kTessaroOnline, kTessaroModeNone, "reply 7 4", {}, nullptr, false},
      {kTessaroOnline, kTessaroModeMonitoring, "reply 1 5", kLime, "Monitoring active", true},
  };
  std::size_t from = 0;
  for (const Expected& row : table) {
    SCOPED_TRACE(std::to_string(row.state) + "/" + std::to_string(row.mode));
    if (row.reply) service.Command(row.reply);
    ASSERT_TRUE(UntilShown(row.state, row.mode, from));
    from = Find(row.state, row.mode, from);
    const TShown& look = shown[from];
    if (row.text == nullptr) {
      EXPECT_FALSE(look.panel_visible);
    } else {
      EXPECT_TRUE(look.panel_visible);
      EXPECT_EQ(look.panel_text, row.text);
      EXPECT_EQ(look.panel_colour, row.colour);
    }
    EXPECT_EQ(look.edit_enabled, row.chat);
    EXPECT_EQ(look.send_enabled, row.chat);
  }
  // The simulated station, as the session read it.
  EXPECT_EQ(window->TavroNrSerieLabel->text(), "2412345678");
  EXPECT_EQ(window->TavroModelLabel->text(), "PL100 Not defined");
  EXPECT_EQ(window->TavroVersionLabel->text(), "1.02.03");
  EXPECT_EQ(window->stbStateText->currentMessage(), "HTTP/1.1 200 OK");
}

// --- Chat -----------------------------------------------------------------------

TEST_F(TessaroWindowTest, SendIsDisabledWhileAMessageWaitsOrChatIsOff) {
  Open();
  ASSERT_TRUE(UntilShown(kTessaroOnline, kTessaroModeWaiting));
  // Chat is off: nothing can be typed or sent, and Enter's handler is refused.
  EXPECT_FALSE(window->TavroChatEdit->isEnabled());
  EXPECT_FALSE(window->cmdTavroChatSend->isEnabled());
  window->TavroChatEdit->setText("too early");
  window->cmdChatSendClick();
  EXPECT_EQ(window->TavroChatEdit->text(), "too early");

  service.Command("reply 1 1");
  ASSERT_TRUE(WaitFor([&] { return window->cmdTavroChatSend->isEnabled(); }));
  EXPECT_TRUE(window->TavroChatEdit->isEnabled());
  const std::size_t before_send = shown.size();
  // The message stays on its way until the service is told to answer it.
  service.Command("hold 300");
  window->TavroChatEdit->setText("Hello, workshop");
  window->cmdTavroChatSend->click();
  EXPECT_EQ(window->TavroChatEdit->text(), "");
  EXPECT_FALSE(window->cmdTavroChatSend->isEnabled());

  // Enter while the message waits: the handler runs, the session refuses, the text stays.
  window->TavroChatEdit->setText("second");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(window->TavroChatEdit, &enter);
  EXPECT_EQ(window->TavroChatEdit->text(), "second");
  EXPECT_FALSE(window->cmdTavroChatSend->isEnabled());

  // Send comes back once the service has the message.
  service.Command("release 300");
  ASSERT_TRUE(WaitFor([&] { return window->cmdTavroChatSend->isEnabled(); }));
  ASSERT_EQ(service.Count("300"), 1);
  EXPECT_EQ(service.Fields(service.Requests("300").at(0).index),
            (std::vector<std::string>{"CMD=300", "MSG=Hello, workshop"}));
  bool seen_waiting = false;
  for (std::size_t i = before_send; i < shown.size(); ++i) {
    if (!shown[i].message_waiting.empty()) seen_waiting = true;
    EXPECT_EQ(shown[i].send_enabled, shown[i].message_waiting.empty()) << i;
  }
  EXPECT_TRUE(seen_waiting);

  // Chat closed by the technician: both off again.
  service.Command("reply 0 2");
  ASSERT_TRUE(WaitFor([&] { return !window->TavroChatEdit->isEnabled(); }));
  EXPECT_FALSE(window->cmdTavroChatSend->isEnabled());
}

// A URL handler of the desktop that counts what it is asked to open.
class DesktopWatch : public QObject {
  Q_OBJECT
 public:
  DesktopWatch() {
    for (const char* scheme : {"http", "https", "file", "ftp", "mailto"})
      QDesktopServices::setUrlHandler(scheme, this, "Open");
  }
  ~DesktopWatch() override {
    for (const char* scheme : {"http", "https", "file", "ftp", "mailto"}) QDesktopServices::unsetUrlHandler(scheme);
  }
  std::vector<QUrl> opened;

 public Q_SLOTS:
  void Open(const QUrl& url) { opened.push_back(url); }
};

// Clicks at `point` of the viewer's page, as the mouse does.
void ClickAt(QTextBrowser& viewer, const QPoint& point) {
  const QPointF global = viewer.viewport()->mapToGlobal(point);
  QMouseEvent press(QEvent::MouseButtonPress, point, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewer.viewport(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, point, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(viewer.viewport(), &release);
}

// Where the text `word` shows in the viewer's page.
QPoint PointOf(QTextBrowser& viewer, const QString& word) {
  QTextCursor found = viewer.document()->find(word);
  QTextCursor inside(viewer.document());
  inside.setPosition(found.selectionStart() + 2);
  return viewer.cursorRect(inside).center();
}

TEST_F(TessaroWindowTest, AChatPageFollowsNoLinkAndLoadsNothing) {
  // A red picture on disk and inline, and one on the service: none may show or be fetched.
  const std::filesystem::path picture = dir / "red.png";
  QImage red(48, 48, QImage::Format_RGB32);
  red.fill(kRed);
  ASSERT_TRUE(red.save(QString::fromStdString(picture.string())));
  QByteArray inline_png;
  {
    QBuffer buffer(&inline_png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(service.port());
  const std::string page = "<html><body><p>Technician: read the <a href=\"" + base +
                           "/manual.html\">ManualLink</a> please</p>"
                           "<img src=\"" + base + "/picture.png\" width=\"48\" height=\"48\">"
                           "<img src=\"file://" + picture.string() + "\" width=\"48\" height=\"48\">"
                           "<img src=\"data:image/png;base64," + inline_png.toBase64().toStdString() +
                           "\" width=\"48\" height=\"48\">"
                           "<link rel=\"stylesheet\" href=\"" + base + "/style.css\"></body></html>";
  service.Command("chat 7 " + page);
  service.Command("reply 1 1 - 1");

  DesktopWatch desktop;
  Open();
  TChatViewer& viewer = *window->TavroChatHtmlViewer;
  ASSERT_TRUE(WaitFor([&] { return viewer.toPlainText().contains("ManualLink"); }));
  const QImage painted = viewer.grab().toImage();
  EXPECT_FALSE(HasPixel(painted, kRed));

  // The same page in a browser as Qt makes it does show the pictures it can
  // reach: the look above would have seen them.
  QTextBrowser plain;
  plain.resize(viewer.size());
  plain.setHtml(QString::fromStdString(page));
  EXPECT_TRUE(HasPixel(plain.grab().toImage(), kRed));

  // The link is where the click goes, and the click is seen, but nothing follows.
  const QString html_before = viewer.toHtml();
  const QPoint link = PointOf(viewer, "ManualLink");
  ASSERT_EQ(viewer.anchorAt(link), QString::fromStdString(base + "/manual.html"));
  std::vector<QUrl> clicked;
  QObject::connect(&viewer, &QTextBrowser::anchorClicked, [&](const QUrl& url) { clicked.push_back(url); });
  ClickAt(viewer, link);
  QCoreApplication::processEvents();
  EXPECT_EQ(clicked.size(), 1u);
  EXPECT_TRUE(desktop.opened.empty());
  EXPECT_TRUE(viewer.source().isEmpty());
  EXPECT_EQ(viewer.toHtml(), html_before);

  // The service saw no request but the session's own, two sync cycles on.
  const int syncs = service.Count("202");
  ASSERT_TRUE(WaitFor([&] { return service.Count("202") >= syncs + 2; }));
  EXPECT_EQ(service.Count("GET"), 0);
  EXPECT_EQ(service.Count("HEAD"), 0);
  for (const auto& request : service.Requests()) EXPECT_NE(request.cmd, "?") << request.body;
}

// --- Closing ------------------------------------------------------------------

// Whether this process has `path` open.
bool HoldsFile(const std::string& path) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == path) return true;
  }
  return false;
}

TEST_F(TessaroWindowTest, TheCloseBoxAndEscapeStopTheSessionAndTheWindowClosesWhenItHasEnded) {
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "close box");
    shown.clear();
    closed.clear();
    Open();
    ASSERT_TRUE(UntilShown(kTessaroOnline));
    ASSERT_TRUE(HoldsFile(station.path()));
    TfrmTessaro* const sender = window.data();
    if (escape) {
      QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(window->TavroChatHtmlViewer, &key);
    } else {
      window->close();
    }
    // Not closed at once: the session has ended, the window goes next.
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->Thread->IsFinished());
    EXPECT_FALSE(HoldsFile(station.path()));
    EXPECT_TRUE(closed.empty());
    const std::size_t statuses = shown.size();
    ASSERT_TRUE(UntilClosed());
    EXPECT_EQ(closed, std::vector<QObject*>{sender});
    EXPECT_EQ(shown.size(), statuses);
  }
}

// --- Failures -------------------------------------------------------------------

struct FailureCase {
  const char* name;
  const char* language;
  std::function<void(TessaroWindowTest&)> arrange;
  std::int32_t state;
  const char* panel;
  const char* box;  // null: the session's HTTP error text
  bool window_closes;  // by itself, once the box is confirmed
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class TessaroFailureTest : public TessaroWindowTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(TessaroFailureTest, ShowsThePanelAndTheBoxOnce) {
  const FailureCase& c = GetParam();
  Language->SelectLanguage(c.language);
  c.arrange(*this);
  ModalDriver driver;
  std::string box_text;
  driver.Then<TfrmShowMessage>([&](TfrmShowMessage& box) {
    EXPECT_EQ(box.MessageKind, MessageOk);
    box_text = box.MessageText;
    // The panel tells the failure behind the box.
    EXPECT_TRUE(window->TavroStatusPanel->isVisible());
    EXPECT_EQ(window->TavroStatusPanel->text().toStdString(), c.panel);
    EXPECT_EQ(PaintedColour(window->TavroStatusPanel), kRed);
    Click(box, "cmdOkOk");
  });
  Open();
  ASSERT_TRUE(UntilShown(c.state));
  if (c.box) {
    EXPECT_EQ(box_text, c.box);
  } else {
    EXPECT_FALSE(box_text.empty());
  }
  if (!c.window_closes) {
    // The session tries again and fails the same way: no box comes back.
    ASSERT_TRUE(UntilShown(c.state, -1, Find(c.state) + 1));
    ASSERT_TRUE(UntilShown(c.state, -1, Find(c.state, -1, Find(c.state) + 1) + 1));
    window->close();
  }
  ASSERT_TRUE(UntilClosed());
  EXPECT_EQ(closed.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    States, TessaroFailureTest,
    testing::Values(
        FailureCase{"NoPort", "GB", [](TessaroWindowTest&) { CriticalData->ClearComPort(); }, kTessaroNoPort,
                    "Com Port connection error", "Serial port not found.\nPlease retry", false},
        FailureCase{"NoPortInGerman", "DE", [](TessaroWindowTest&) { CriticalData->ClearComPort(); },
                    kTessaroNoPort, "Verbindungsfehler COM-Anschluss",
                    "Serielle Schnittstelle nicht gefunden.\nBitte erneut versuchen", false},
        FailureCase{"PortCannotBeOpened", "GB",
                    [](TessaroWindowTest&) { CriticalData->SetComPort("/dev/norvia-test-no-such-port"); },
                    kTessaroStationError, "Clima connection error", "A/C station Com Port not available", true},
        FailureCase{"RegistrationFails", "GB", [](TessaroWindowTest& t) { t.service.Command("fault 101 500 2"); },
                    kTessaroWebError, "Tessaro webservice connection error", "Tessaro webservice not available",
                    true},
        FailureCase{"SyncFailsTwice", "GB", [](TessaroWindowTest& t) { t.service.Command("fault 202 500 2"); },
                    kTessaroChannelError, "Running error", nullptr, true}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvia

#include "FormTessaro_gui_test.moc"
