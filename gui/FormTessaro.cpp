#include "gui/FormTessaro.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>

#include "core/Crctools.h"
#include "core/CriticalData.h"
#include "core/Globals.h"
#include "core/Localedate.h"
#include "core/QMLanguage.h"
#include "gui/ChatViewer.h"
#include "gui/FormShowMessage.h"
#include "gui/LayoutRows.h"
#include "gui/ModifyFonts.h"
#include "gui/ScaleForm.h"
#include "gui/TranslateComponent.h"
#include "platform/ProgramPath.h"
#include "records/Climadata.h"
#include "remote/TessaroThread.h"

namespace norvia {

TfrmTessaro* frmTessaro = nullptr;

namespace {

constexpr int kClientWidth = 962;
constexpr int kClientHeight = 591;
constexpr int kStatusBarHeight = 22;
constexpr int kMargin = 20;
constexpr int kPanelWidth = 659;
constexpr int kPanelHeight = 71;
// The column of the station's data, right of the status panel.
constexpr int kDataLeft = kMargin + kPanelWidth + 24;
constexpr int kDataWidth = kClientWidth - kDataLeft - kMargin;
constexpr int kSendWidth = 120;
constexpr int kChatRowHeight = 30;

const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kLime(0x00, 0xFF, 0x00);
const QColor kRed(0xFF, 0x00, 0x00);

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

// How the status panel shows a state; no text: the panel is hidden.
struct TPanelLook {
  QColor colour;
  const char* text = nullptr;
};

TPanelLook PanelLook(const sTessaroStatus& status) {
  switch (status.State) {
    case kTessaroConnectingPort: return {kSilver, N_("Connecting to Com Port...")};
    case kTessaroConnectingStation: return {kSilver, N_("Connecting to A/C station...")};
    case kTessaroConnectingWeb: return {kSilver, N_("Connecting to Tessaro webservice...")};
    case kTessaroOnline:
      switch (status.Mode) {
        case kTessaroModeWaiting: return {kSilver, N_("Waiting connection to technical service...")};
        case kTessaroModeMonitoring: return {kLime, N_("Monitoring active")};
        case kTessaroModeRemote: return {kRed, N_("Remote Control active")};
        default: return {};
      }
    case kTessaroNoPort: return {kRed, N_("Com Port connection error")};
    case kTessaroStationError: return {kRed, N_("Clima connection error")};
    case kTessaroWebError: return {kRed, N_("Tessaro webservice connection error")};
    case kTessaroChannelError: return {kRed, N_("Running error")};
    default: return {};
  }
}

bool IsFailure(std::int32_t state) { return state >= kTessaroNoPort && state <= kTessaroChannelError; }

sTessaroSetup SessionSetup() {
  sTessaroSetup setup;
  setup.Url = sConfig.TessaroUrl;
  if (Language) setup.LanguageCode = Language->CatalogCode;
  setup.ProgramVersion = GetFileVersionString(ProgramFilePath());
  setup.SharedState = CriticalData;
  return setup;
}

}  // namespace

TfrmTessaro::TfrmTessaro(QWidget* owner, TClosedEvent onClosed, QWidget* parent)
    : QWidget(parent, kProgramWindowFlags),
      OnClosed(std::move(onClosed)) {
  setObjectName("frmTessaro");
  setAttribute(Qt::WA_DeleteOnClose);
  // The owner frees its windows: nothing here outlives the main window.
  if (owner != nullptr) connect(owner, &QObject::destroyed, this, [this] { delete this; });
  BuildLayout();
  FormCreate();

  Thread = std::make_unique<TTessaroThread>(SessionSetup());
  Thread->OnStatus = [this](const sTessaroStatus& status) { ThreadStatusChanged(status); };
  Thread->OnChat = [this](const std::string& html) { ShowChat(html); };
  Thread->OnFinished = [this] { ThreadFinished(); };
  Thread->Resume();
  Thread->Start();
}

TfrmTessaro::~TfrmTessaro() {
  if (frmTessaro == this) frmTessaro = nullptr;
  // The session's end must not close (and so free) the window again.
  stopping_ = true;
  if (Thread) Thread->Stop(1);
}

void TfrmTessaro::BuildLayout() {
  setFixedSize(kClientWidth, kClientHeight);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(12);
  font.setBold(true);
  setFont(font);

  HeaderPageControl = new QStackedWidget(this);
  HeaderPageControl->setObjectName("HeaderPageControl");
  HeaderPageControl->setGeometry(0, 0, kClientWidth, kClientHeight - kStatusBarHeight);
  TavroTS = new QWidget(HeaderPageControl);
  TavroTS->setObjectName("TavroTS");
  TavroTS->setAttribute(Qt::WA_StyledBackground);
  HeaderPageControl->addWidget(TavroTS);

  QLabel* program = NewLabel(TavroTS, "TavroProgramLabel", {kMargin, 8, 600, 44}, Caption("NorviaManager"));
  program->setProperty("norviaNoTranslate", true);
  TavroTitleLabel = NewValueLabel(TavroTS, "TavroTitleLabel", {0, 58, kClientWidth, 36});

  NewLabel(TavroTS, "TavroStatusTitleLabel", {kMargin, 108, kPanelWidth, 22}, Caption(N_("COMMUNICATION STATUS")));
  TavroStatusPanel =
      NewLabel(TavroTS, "TavroStatusPanel", {kMargin, 134, kPanelWidth, kPanelHeight}, Caption(N_("Waiting connection...")));
  TavroStatusPanel->setProperty("norviaNoTranslate", true);
  TavroStatusPanel->setAlignment(Qt::AlignCenter);
  TavroStatusPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  TavroStatusPanel->setLineWidth(2);
  TavroStatusPanel->setAutoFillBackground(true);
  QFont panel_font(QStringLiteral("Tahoma"));
  panel_font.setPixelSize(21);
  TavroStatusPanel->setFont(panel_font);
  QPalette palette = TavroStatusPanel->palette();
  palette.setColor(QPalette::Window, kSilver);
  palette.setColor(QPalette::WindowText, Qt::black);
  TavroStatusPanel->setPalette(palette);
  TavroStatusPanel->hide();

  // The station's data: a title and its value, one under the other.
  int top = 108;
  auto add_data = [&](const char* title_name, const char* title, const char* value_name) {
    QLabel* caption = NewLabel(TavroTS, title_name, {kDataLeft, top, kDataWidth, 20}, Caption(title));
    caption->setProperty("norviaCaption", true);
    QLabel* value = NewValueLabel(TavroTS, value_name, {kDataLeft, top + 20, kDataWidth, 22});
    top += 48;
    return value;
  };
  TavroNrSerieLabel = add_data("TavroNrSerieTitleLabel", N_("Serial number"), "TavroNrSerieLabel");
  TavroModelLabel = add_data("TavroModelTitleLabel", N_("Model"), "TavroModelLabel");
  TavroVersionLabel = add_data("TavroVersionTitleLabel", N_("Version"), "TavroVersionLabel");

  const int chat_top = top + 8;
  NewLabel(TavroTS, "TavroChatTitleLabel", {kMargin, chat_top, 400, 22}, Caption(N_("CHAT AREA")));
  const int row_top = chat_top + 26;
  TavroChatEdit = new QLineEdit(TavroTS);
  TavroChatEdit->setObjectName("TavroChatEdit");
  TavroChatEdit->setGeometry(kMargin, row_top, kClientWidth - 2 * kMargin - kSendWidth - 8, kChatRowHeight);
  cmdTavroChatSend = new QPushButton(QString::fromUtf8(N_("Send")), TavroTS);
  cmdTavroChatSend->setObjectName("cmdTavroChatSend");
  cmdTavroChatSend->setGeometry(kClientWidth - kMargin - kSendWidth, row_top, kSendWidth, kChatRowHeight);
  cmdTavroChatSend->setAutoDefault(false);

  TavroChatHtmlViewer = new TChatViewer(TavroTS);
  TavroChatHtmlViewer->setObjectName("TavroChatHtmlViewer");
  const int viewer_top = row_top + kChatRowHeight + 8;
  TavroChatHtmlViewer->setGeometry(kMargin, viewer_top, kClientWidth - 2 * kMargin,
                                   HeaderPageControl->height() - viewer_top - 12);
  QFont chat_font(QStringLiteral("Tahoma"));
  chat_font.setPixelSize(16);
  chat_font.setBold(false);
  TavroChatHtmlViewer->setFont(chat_font);
  TavroChatHtmlViewer->document()->setDefaultFont(chat_font);
  TavroChatHtmlViewer->document()->setDefaultStyleSheet(
      QStringLiteral("pre, code, tt, kbd, samp { font-family: 'Courier New', monospace; }"));
  QPalette white = TavroChatHtmlViewer->palette();
  white.setColor(QPalette::Base, Qt::white);
  TavroChatHtmlViewer->setPalette(white);

  stbStateText = new QStatusBar(this);
  stbStateText->setObjectName("stbStateText");
  stbStateText->setSizeGripEnabled(false);
  stbStateText->setGeometry(0, kClientHeight - kStatusBarHeight, kClientWidth, kStatusBarHeight);

  connect(cmdTavroChatSend, &QPushButton::clicked, this, &TfrmTessaro::cmdChatSendClick);
  // Enter sends as the button does, also while the button is disabled: the
  // session refuses what it cannot take, and the text stays in the box.
  connect(TavroChatEdit, &QLineEdit::returnPressed, this, &TfrmTessaro::cmdChatSendClick);

  setStyleSheet(QStringLiteral(
      "#TavroTS { background: white; }"
      "#TavroProgramLabel { color: #0b3559; font-size: 30px; }"
      "#TavroTitleLabel { color: white; background: #1e2a63; font-family: Tahoma; font-size: 22px; }"
      "#TavroStatusTitleLabel, #TavroChatTitleLabel { color: #1e2a63; font-size: 15px; }"
      "QLabel[norviaCaption=\"true\"] { color: #56697a; }"
      "#TavroNrSerieLabel, #TavroModelLabel, #TavroVersionLabel { font-size: 15px; }"));
}

void TfrmTessaro::FormCreate() {
  ScaleFormToScreen(this, true, false);
  if (Language) TranslateComponent(*Language, this);
  ModifyFontsFor(this, QStringLiteral("HelveticaNeueLT W1G 55 Roman"));
  const QString title = ToQt(_(TitleRemoteService));
  setWindowTitle(QApplication::applicationDisplayName() + " - " + title);
  HeaderPageControl->setCurrentWidget(TavroTS);
  TavroTitleLabel->setText("  " + title);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

void TfrmTessaro::ThreadStatusChanged(const sTessaroStatus& status) {
  const TPanelLook look = PanelLook(status);
  if (look.text != nullptr) {
    QPalette palette = TavroStatusPanel->palette();
    palette.setColor(QPalette::Window, look.colour);
    TavroStatusPanel->setPalette(palette);
    TavroStatusPanel->setText(ToQt(_(look.text)));
    TavroStatusPanel->show();
  } else {
    TavroStatusPanel->hide();
  }
  cmdTavroChatSend->setEnabled(status.ChatEnabled && status.ChatMessage.empty());
  TavroChatEdit->setEnabled(status.ChatEnabled);
  TavroNrSerieLabel->setText(ToQt(FormatClimaSerial(status.StationType, status.Serial, false)));
  TavroModelLabel->setText(ToQt(status.Model));
  TavroVersionLabel->setText(ToQt(FormatVersion(status.Version)));
  stbStateText->showMessage(ToQt(status.ResponseText));

  if (status.State == kTessaroOnline) shown_failure_ = {};
  if (IsFailure(status.State)) ReportFailure(status);
}

void TfrmTessaro::ReportFailure(const sTessaroStatus& status) {
  // The session waits while the box is open: this runs inside its call.
  std::pair failure{status.State, status.Message};
  if (failure != shown_failure_) {
    shown_failure_ = std::move(failure);
    // The session's own failures are message ids; an HTTP error comes as it is.
    ShowOkMessage(status.State == kTessaroChannelError ? status.Message : _(status.Message));
  }
  if (status.State == kTessaroWebError || status.State == kTessaroChannelError) StopSession();
}

void TfrmTessaro::ShowChat(const std::string& html) { TavroChatHtmlViewer->ShowPage(html); }

void TfrmTessaro::cmdChatSendClick() {
  if (!Thread->SendChat(TavroChatEdit->text().toStdString())) return;
  TavroChatEdit->clear();
  // The message is on its way; the session's next status tells when it is sent.
  cmdTavroChatSend->setEnabled(false);
  if (TavroChatEdit->isEnabled() && TavroChatEdit->isVisible()) TavroChatEdit->setFocus();
}

void TfrmTessaro::StopSession() {
  // Stop lets the session's last events run; the window must not close
  // inside them (a close there would be lost), so it closes afterwards.
  if (stopping_) return;
  stopping_ = true;
  Thread->Stop(1);
  stopping_ = false;
  if (thread_finished_) CloseLater();
}

void TfrmTessaro::ThreadFinished() {
  thread_finished_ = true;
  if (!stopping_) CloseLater();
}

void TfrmTessaro::CloseLater() {
  QTimer::singleShot(0, this, [this] { close(); });
}

void TfrmTessaro::closeEvent(QCloseEvent* event) {
  if (!thread_finished_) {
    event->ignore();
    StopSession();
    return;
  }
  if (OnClosed) OnClosed(this);
  event->accept();
}

void TfrmTessaro::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace norvia
