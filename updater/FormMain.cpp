#include "updater/FormMain.h"

#include <unistd.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

#include "core/QMLanguage.h"
#include "core/UpdaterMessage.h"
#include "core/Utilfunctions.h"
#include "gui/FormShowMessage.h"
#include "gui/TranslateComponent.h"
#include "platform/AsciiText.h"
#include "platform/ChildProcess.h"
#include "platform/ProcessLink.h"
#include "platform/SingleInstance.h"
#include "updater/QMLogger.h"
#include "updater/UpdaterCommandLine.h"
#include "updater/UpdaterEngine.h"
#include "updater/UpdaterPolicy.h"
#include "updates/UpdateList.h"
#include "updates/Updater.h"

namespace norvia {

namespace {

namespace fs = std::filesystem;

constexpr int kClientWidth = 494;
constexpr int kClientHeight = 365;
constexpr int kTopHeight = 55;
constexpr int kCenterHeight = 264;
constexpr int kLinkTimeoutMs = 3000;
constexpr int kPollMs = 100;
constexpr int kDecisionWatchMs = 1000;
constexpr char kNoTranslate[] = "norviaNoTranslate";

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

std::string Seconds(int ms) { return std::to_string((ms + 999) / 1000) + " s"; }

// A path that fits `width`: its leading folders give way to "...\" one by
// one, and only then its start.
QString ShortenPath(const QString& text, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(text) <= width) return text;
  QString rest = text;
  for (qsizetype slash = rest.indexOf('\\'); slash >= 0; slash = rest.indexOf('\\')) {
    rest = rest.mid(slash + 1);
    const QString shortened = "...\\" + rest;
    if (metrics.horizontalAdvance(shortened) <= width) return shortened;
  }
  return metrics.elidedText(text, Qt::ElideLeft, width);
}

// QProgressBar counts in int and shows a busy bar for an empty range: large
// byte counts are scaled down together, and no maximum is an empty bar.
void SetBar(QProgressBar* bar, std::int64_t position, std::int64_t maximum) {
  while (maximum > INT_MAX) {
    maximum /= 1024;
    position /= 1024;
  }
  if (maximum <= 0) {
    bar->setRange(0, 1);
    bar->setValue(0);
    return;
  }
  bar->setRange(0, static_cast<int>(maximum));
  bar->setValue(static_cast<int>(std::clamp<std::int64_t>(position, 0, maximum)));
}

bool HasExeExtension(const std::string& name) { return AsciiLowerCase(fs::path(name).extension().string()) == ".exe"; }

// The reports of a job that failed.
bool ReportsFailure(std::int32_t code) {
  return code == mErrorNotOnline || code == mErrorDownloading || code == mErrorUpdating || code == mErrorGenSetup;
}

// The engine's statuses that end the job with its outcome: up to date or a
// check error (7 to 12), a download error (15), installed or not (18, 19),
// setup generation done or failed (23 to 26), aborted (27). Once the window
// has gone only these are acted on, to report what the job left.
bool EndsTheJob(int code) {
  return (code >= 7 && code <= 12) || code == 15 || code == 18 || code == 19 || code >= 23;
}

// The notices of interactive mode, by the code just reported.
const char* NoticeText(std::int32_t code) {
  switch (code) {
    case mAlreadyUpdated: return N_("NEW UPDATES NOT FOUND");
    case mUpdateDone: return N_("UPDATING SUCCESSFULLY COMPLETED");
    case mGenSetupDone: return N_("SETUP GENERATION SUCCESSFULLY COMPLETED");
    case mErrorNotOnline: return N_("INTERNET CONNECTION NOT AVAILABLE");
    case mErrorDownloading: return N_("DOWNLOAD ERROR");
    case mErrorUpdating: return N_("UPDATE ERROR");
    case mErrorGenSetup: return N_("SETUP GENERATION ERROR");
    default: return nullptr;
  }
}

}  // namespace

TfrmMain::TfrmMain(std::vector<std::string> arguments, const std::filesystem::path& log_path)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint),
      arguments_(std::move(arguments)) {
  setObjectName("frmMain");
  setProperty(kNoTranslate, true);  // the caption is the program's own
  BuildLayout();
  setWindowTitle(QStringLiteral("UpDate"));
  Engine = std::make_unique<UpdaterEngine>(UpdaterPolicy());
  BindEngineEvents();
  Engine->Resume();
  Logger = std::make_unique<QMLogger>(log_path);
  FormCreate(arguments_);
}

TfrmMain::~TfrmMain() {
  decision_watch_->stop();
  Engine.reset();  // ends its thread
  Logger.reset();  // its closing lines are the run's last
  instance_.reset();
  if (Language == language_.get()) Language = nullptr;
}

// ------------------------------------------------------------------ window

QLabel* TfrmMain::AddLabel(QWidget* parent, const char* name, const char* text, QRect geometry, bool value) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(name);
  label->setFont(QFont(QStringLiteral("Arial"), 9));
  label->setTextFormat(Qt::PlainText);  // file names from the update list, never markup
  label->setGeometry(geometry);
  // A value shows the engine's texts, already in the program language.
  if (value) label->setProperty(kNoTranslate, true);
  return label;
}

void TfrmMain::BuildLayout() {
  setFixedSize(kClientWidth, kClientHeight);
  setFont(QFont(QStringLiteral("Tahoma"), 8));

  StartTimer = new QTimer(this);
  StartTimer->setObjectName("StartTimer");
  StartTimer->setSingleShot(true);
  StartTimer->setInterval(1);
  connect(StartTimer, &QTimer::timeout, this, [this] { StartTimerTimer(); });

  TopPanel = new QWidget(this);
  TopPanel->setObjectName("TopPanel");
  TopPanel->setGeometry(0, 0, kClientWidth, kTopHeight);
  TopPanel->setAutoFillBackground(true);
  QPalette white = TopPanel->palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  TopPanel->setPalette(white);
  TopTitleLabel = AddLabel(TopPanel, "TopTitleLabel", N_("Download"), {12, 8, 430, 18}, true);
  QFont bold = TopTitleLabel->font();
  bold.setBold(true);
  TopTitleLabel->setFont(bold);
  TopStatusLabel = AddLabel(TopPanel, "TopStatusLabel",
                            N_("UpDate is now downloading additional files to your computer"), {24, 28, 420, 18},
                            true);
  TopImage = new QLabel(TopPanel);
  TopImage->setObjectName("TopImage");
  TopImage->setGeometry(kClientWidth - 42, 12, 30, 30);
  TopImage->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(30, 30));

  CenterPanel = new QWidget(this);
  CenterPanel->setObjectName("CenterPanel");
  CenterPanel->setGeometry(0, kTopHeight, kClientWidth, kCenterHeight);
  auto* rule = new QFrame(CenterPanel);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  rule->setGeometry(0, 0, kClientWidth, 2);
  PageControl = new QStackedWidget(CenterPanel);
  PageControl->setObjectName("PageControl");
  PageControl->setGeometry(0, 2, kClientWidth, kCenterHeight - 2);
  WorkTS = new QWidget(PageControl);
  WorkTS->setObjectName("WorkTS");
  PageControl->addWidget(WorkTS);

  // Caption at the left, value at the right, one line each.
  constexpr int kCaptionLeft = 16, kCaptionWidth = 130, kValueLeft = 150, kValueWidth = 328, kLine = 22;
  const struct {
    QLabel** caption;
    const char* caption_name;
    const char* caption_text;
    QLabel** value;
    const char* value_name;
    const char* sample;
  } lines[] = {
      {&WorkFileNameTitleLabel, "WorkFileNameTitleLabel", N_("File"), &WorkFileNameLabel, "WorkFileNameLabel", "DUMMY"},
      {&WorkSpeedTitleLabel, "WorkSpeedTitleLabel", N_("Speed"), &WorkSpeedLabel, "WorkSpeedLabel", "100 KB/s"},
      {&WorkStatusTitleLabel, "WorkStatusTitleLabel", N_("Status"), &WorkStatusLabel, "WorkStatusLabel", "Receiving"},
      {&WorkElapsedTimeTitleLabel, "WorkElapsedTimeTitleLabel", N_("Elapsed Time"), &WorkElapsedTimeLabel,
       "WorkElapsedTimeLabel", "0:01:08"},
      {&WorkRemTimeTitleLabel, "WorkRemTimeTitleLabel", N_("Remaining Time"), &WorkRemTimeLabel, "WorkRemTimeLabel",
       "0:01:02"},
  };
  int top = 14;
  for (const auto& line : lines) {
    *line.caption = AddLabel(WorkTS, line.caption_name, line.caption_text, {kCaptionLeft, top, kCaptionWidth, 18}, false);
    *line.value = AddLabel(WorkTS, line.value_name, line.sample, {kValueLeft, top, kValueWidth, 18}, true);
    top += kLine;
  }

  const int bar_width = kClientWidth - 2 * kCaptionLeft;
  const int half = bar_width / 2;
  auto add_bar = [&](QLabel** caption, const char* caption_name, const char* caption_text, QLabel** text,
                     const char* text_name, QProgressBar** bar, const char* bar_name, int at) {
    *caption = AddLabel(WorkTS, caption_name, caption_text, {kCaptionLeft, at, half, 18}, false);
    *text = AddLabel(WorkTS, text_name, "1.120 KB of 2.085 KB (53%)", {kCaptionLeft + half, at, bar_width - half, 18},
                     true);
    (*text)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    *bar = new QProgressBar(WorkTS);
    (*bar)->setObjectName(bar_name);
    (*bar)->setGeometry(kCaptionLeft, at + 20, bar_width, 18);
    (*bar)->setTextVisible(false);
    (*bar)->setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid gray; background: white; }"
                                         "QProgressBar::chunk { background-color: lime; }"));
  };
  add_bar(&WorkFileProgressTitleLabel, "WorkFileProgressTitleLabel", N_("Current File"), &WorkFileProgressLabel,
          "WorkFileProgressLabel", &WorkFileProgressBar, "WorkFileProgressBar", top + 12);
  add_bar(&WorkOverallProgressTitleLabel, "WorkOverallProgressTitleLabel", N_("Overall Progress"),
          &WorkOverallProgressLabel, "WorkOverallProgressLabel", &WorkOverallProgressBar, "WorkOverallProgressBar",
          top + 66);

  BottomPanel = new QWidget(this);
  BottomPanel->setObjectName("BottomPanel");
  BottomPanel->setGeometry(0, kTopHeight + kCenterHeight, kClientWidth, kClientHeight - kTopHeight - kCenterHeight);
  auto* bottom_rule = new QFrame(BottomPanel);
  bottom_rule->setFrameShape(QFrame::HLine);
  bottom_rule->setFrameShadow(QFrame::Sunken);
  bottom_rule->setGeometry(0, 0, kClientWidth, 2);
  cmdCancel = new QPushButton(QString::fromUtf8(N_("Cancel")), BottomPanel);
  cmdCancel->setObjectName("cmdCancel");
  cmdCancel->setGeometry(kClientWidth - 75 - 12, 11, 75, 25);
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancelClick(); });

  SaveDialog = new QFileDialog(this);
  SaveDialog->setObjectName("SaveDialog");
  SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog->setNameFilter(QStringLiteral("Exe Files [*.exe] (*.exe)"));
  SaveDialog->setOption(QFileDialog::HideNameFilterDetails);
  SaveDialog->setSizeGripEnabled(true);  // it asks before overwriting: Qt's default
  // Qt's own dialog reads its folder again on every change in it: a busy
  // folder kept the updater working for as long as the dialog or its
  // replace question waited. It shows the folder as it was when entered.
  if (auto* files = SaveDialog->findChild<QFileSystemModel*>()) {
    files->setOption(QFileSystemModel::DontWatchForChanges);
  }

  decision_watch_ = new QTimer(this);
  decision_watch_->setInterval(kDecisionWatchMs);
  connect(decision_watch_, &QTimer::timeout, this, [this] {
    if (IsLinkCaptionOwned(AppCaption)) return;
    decision_watch_->stop();
    ReportFailure("UpDate Error: " + AppCaption + " closed",
                  "UpDate Error: " + AppCaption + " closed while the updater waited for its decision");
    Finish();
  });
}

void TfrmMain::FormCreate(const std::vector<std::string>& arguments) {
  const std::string code = arguments.size() < 6 ? std::string() : TUpdater::TrimArgument(arguments[5]);
  language_ = std::make_unique<QMLanguage>();
  language_->SelectLanguage(code);
  Language = language_.get();
  TranslateComponent(*language_, this);
  StartTimer->start();
}

void TfrmMain::ResetDisplay() {
  decision_watch_->stop();
  awaiting_decision_ = false;
  for (QLabel* label : {TopTitleLabel, TopStatusLabel, WorkFileNameLabel, WorkSpeedLabel, WorkStatusLabel,
                        WorkElapsedTimeLabel, WorkRemTimeLabel, WorkFileProgressLabel, WorkOverallProgressLabel}) {
    label->clear();
  }
  WorkFileProgressBar->setValue(0);
  WorkOverallProgressBar->setValue(0);
  PageControl->setCurrentWidget(WorkTS);
  setEnabled(true);
  cmdCancel->setEnabled(true);
  BringToFront();
}

void TfrmMain::EngineFileName(const std::string& text) {
  WorkFileNameLabel->setText(ShortenPath(ToQt(text), WorkFileNameLabel->fontMetrics(), WorkFileNameLabel->width()));
}

void TfrmMain::EngineSpeed(std::int64_t /*value*/, const std::string& text) { WorkSpeedLabel->setText(ToQt(text)); }

void TfrmMain::EngineElapsedTime(std::int64_t /*seconds*/, const std::string& text) {
  WorkElapsedTimeLabel->setText(ToQt(text));
}

void TfrmMain::EngineRemainingTime(std::int64_t /*seconds*/, const std::string& text) {
  WorkRemTimeLabel->setText(ToQt(text));
}

void TfrmMain::EngineFileProgress(std::int64_t position, std::int64_t maximum, const std::string& text) {
  WorkFileProgressLabel->setText(ToQt(text));
  SetBar(WorkFileProgressBar, position, maximum);
}

void TfrmMain::EngineOverallProgress(std::int64_t position, std::int64_t maximum, const std::string& text) {
  WorkOverallProgressLabel->setText(ToQt(text));
  SetBar(WorkOverallProgressBar, position, maximum);
}

void TfrmMain::cmdCancelClick() { EndJob(EndRequest::kCancel); }

void TfrmMain::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();  // as the close button
    return;
  }
  QWidget::keyPressEvent(event);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (closed_) {
    event->accept();
    return;
  }
  event->ignore();
  if (isEnabled()) cmdCancelClick();
}

// ------------------------------------------------------------------- start

void TfrmMain::StartTimerTimer() {
  StartTimer->stop();
  std::error_code error;
  const std::optional<UpdaterCommandLine> line = ReadUpdaterCommandLine(arguments_, fs::current_path(error).string());
  if (!line) {
    CloseWindow();
    return;
  }
  ReadCommandLine(*line);
  if (!Flag(UpdaterCommandLine::fStartHidden)) ShowCentred();
  LoadFileLists(line->AppFolder);
  if (!ClaimCaption(line->UpdaterCaption)) {
    CloseWindow();
    return;
  }
  if (OnJobStarting) OnJobStarting();
  StartCheck();
}

void TfrmMain::ReadCommandLine(const UpdaterCommandLine& line) {
  RunMode = line.RunMode;
  RunFlags = line.RunFlags;
  AppExe = line.AppExe;
  AppCaption = line.AppCaption;
  updater_caption_ = line.UpdaterCaption;
  setWindowTitle(ToQt(updater_caption_));
  Engine->ListUrl = line.ListUrl;
  Engine->ListDate = line.ListDate;
  Engine->LanguageCode = line.LanguageCode;
  Engine->AppFolder = line.AppFolder;
  if (line.SetupMode()) {
    Engine->SetupTemplate = line.SetupTemplate;
    Engine->Header = line.Header;
  }
}

void TfrmMain::LoadFileLists(const std::string& app_folder) {
  // An unreadable list is taken as empty, as a missing one is.
  const fs::path tmp = fs::path(app_folder) / "Tmp";
  std::string error;
  if (!LoadRelFilesList(tmp / "IncludeRelFilesList.txt", &Engine->IncludeFiles, &error)) Engine->IncludeFiles.clear();
  if (!LoadRelFilesList(tmp / "ExcludeRelFilesList.txt", &Engine->ExcludeFiles, &error)) Engine->ExcludeFiles.clear();
}

void TfrmMain::BindEngineEvents() {
  Engine->OnStatus = [this](int code, const sStatusStrings& texts) { EngineStatus(code, texts); };
  Engine->OnFileName = [this](const std::string& text) { EngineFileName(text); };
  Engine->OnSpeed = [this](std::int64_t value, const std::string& text) { EngineSpeed(value, text); };
  Engine->OnElapsedTime = [this](std::int64_t value, const std::string& text) { EngineElapsedTime(value, text); };
  Engine->OnRemainingTime = [this](std::int64_t value, const std::string& text) {
    EngineRemainingTime(value, text);
  };
  Engine->OnFileProgress = [this](std::int64_t position, std::int64_t maximum, const std::string& text) {
    EngineFileProgress(position, maximum, text);
  };
  Engine->OnOverallProgress = [this](std::int64_t position, std::int64_t maximum, const std::string& text) {
    EngineOverallProgress(position, maximum, text);
  };
}

bool TfrmMain::ClaimCaption(const std::string& caption) {
  instance_ = std::make_unique<SingleInstance>(caption);
  std::string error;
  switch (instance_->ClaimCaption(&error, kLinkTimeoutMs)) {
    case SingleInstance::Claim::AnotherRuns:
      instance_.reset();
      return false;
    case SingleInstance::Claim::Failed:
      Logger->WriteLine("UpDate Error: " + error);
      instance_.reset();
      return false;
    case SingleInstance::Claim::First:
      break;
  }
  // The main program's codes and its close request; nothing else.
  const auto accepts = [](const LinkFrame& frame) {
    return frame.kind == LinkKind::UpdaterCode || frame.kind == LinkKind::Close;
  };
  if (!instance_->Listen(accepts, [this](const LinkFrame& frame, const LinkPeer&) { LinkFrameReceived(frame); },
                         &error)) {
    Logger->WriteLine("UpDate Error: " + error);
    return false;
  }
  return true;
}

void TfrmMain::LinkFrameReceived(const LinkFrame& frame) {
  if (closed_) return;
  if (frame.kind == LinkKind::UpdaterCode) {
    ReceiveFromMainProgram(frame.code);
  } else {
    EndJob(EndRequest::kAbort);
  }
}

// ------------------------------------------------------------- operations

void TfrmMain::StartCheck() {
  if (Engine->Check()) ResetDisplay();
}

void TfrmMain::StartDownload() {
  if (Engine->Download()) ResetDisplay();
}

void TfrmMain::StartUpdate() {
  if (Engine->Update()) ResetDisplay();
}

void TfrmMain::StartSetupGeneration() {
  if (Engine->GenerateSetup()) ResetDisplay();
}

// ------------------------------------------------------------ control flow

void TfrmMain::EngineStatus(int code, const sStatusStrings& texts) {
  if (closed_ && !EndsTheJob(code)) return;
  if (!texts.LogLine.empty()) Logger->WriteLine(texts.LogLine);
  TopTitleLabel->setText(ToQt(texts.Title));
  TopStatusLabel->setText(ToQt(texts.StatusLine));
  EngineFileName(texts.FileText);
  WorkSpeedLabel->setText(ToQt(texts.Speed));
  WorkStatusLabel->setText(ToQt(texts.Activity));
  WorkElapsedTimeLabel->setText(ToQt(texts.Elapsed));
  WorkRemTimeLabel->setText(ToQt(texts.Remaining));
  WorkFileProgressTitleLabel->setText(ToQt(texts.FileProgressTitle));

  switch (code) {
    case 1:
    case 13:
      BringToFront();
      break;
    case 5:
      WaitForDecision();
      if (Flag(UpdaterCommandLine::fAutoDownload)) {
        StartDownload();
      } else {
        Reveal();
        SendToMainProgram(mNeedDownload, 0);
      }
      break;
    case 6:
    case 14:
      WaitForDecision();
      if (Flag(UpdaterCommandLine::fAutoInstall)) {
        StartUpdate();
      } else {
        Reveal();
        SendToMainProgram(mNeedUpdate, 0);
      }
      break;
    case 7:
      if (RunMode == 0) {
        SendToMainProgram(mAlreadyUpdated, ListDateValue());
        Finish();
      } else {
        SetupFileDialog();
      }
      break;
    case 8:
      SendToMainProgram(mErrorNotOnline, 0);
      Finish();
      break;
    case 9:
    case 10:
    case 11:
    case 12:
    case 15:
      SendToMainProgram(mErrorDownloading, 0);
      Finish();
      break;
    case 16:
      // The window is visible while the program is being replaced.
      BringToFront();
      Reveal();
      // Ended meanwhile: the main program is left running.
      if (closed_) {
        ReportEndRequest();
        break;
      }
      SendToMainProgram(mClose, 0);
      break;
    case 18:
    case 19:
      if (!MainProgramNotRunning) RestartApplication();
      if (code == 18) {
        SendToMainProgram(mUpdateDone, ListDateValue());
      } else {
        SendToMainProgram(mErrorUpdating, 0);
      }
      Finish();
      break;
    case 23:
      SendToMainProgram(mGenSetupDone, ListDateValue());
      Finish();
      break;
    case 24:
    case 25:
    case 26:
      SendToMainProgram(mErrorGenSetup, 0);
      Finish();
      break;
    case 27:
      ReportEndRequest();
      Finish();
      break;
    default:
      break;  // progress only
  }
}

void TfrmMain::SendToMainProgram(std::int32_t code, std::int32_t value) {
  const std::string name = code >= 0 && code <= mClose ? UpdaterMessageName(code) : std::string("UNKNOWN");
  Logger->WriteLine("Send: " + name);
  if (code == mClose) {
    CloseMainProgram(value);
    return;
  }
  const bool interactive = Flag(UpdaterCommandLine::fInteractive);
  if (interactive) {
    BringToFront();
  } else {
    lower();
    Pump();
  }
  // Ended meanwhile, which was reported: nobody is left to decide.
  if (closed_ && (code == mNeedDownload || code == mNeedUpdate)) return;
  const bool posted = PostToMainProgram(code, value);
  // Without its own questions the updater cannot go on without the main
  // program's decision.
  const bool awaits_decision = !interactive && (code == mNeedDownload || code == mNeedUpdate);
  if (!posted && !awaits_decision && !IsLinkCaptionOwned(AppCaption)) {
    // Not a failure: no main program runs to hear the report (none ran, or
    // it has gone). The user learns the outcome from the updater itself: a
    // failure from its box here, everything from its notices when it asks
    // its own questions.
    Logger->WriteLine("UpDate: " + AppCaption + " is not running: " + name + " not delivered");
    if (!interactive && isVisible() && ReportsFailure(code)) ShowFailureBox(TopStatusLabel->text());
  } else if (!posted && !interactive) {
    // A main program that runs and does not take the report, or none to
    // decide what comes next.
    ReportFailure("UpDate Error: " + AppCaption + " closed",
                  "UpDate Error: " + AppCaption + " closed: " + name + " not delivered");
    Finish();
  }
  // A hidden updater ends as soon as it has reported, without its notice.
  if (!isVisible()) {
    Finish();
  } else if (interactive) {
    AskOrTell(code);
  } else if (posted && awaits_decision) {
    decision_watch_->start();
  }
}

bool TfrmMain::PostToMainProgram(std::int32_t code, std::int32_t value) {
  return SendLinkFrame(AppCaption, {LinkKind::UpdaterCode, code, static_cast<std::uint32_t>(value)}, kLinkTimeoutMs);
}

bool TfrmMain::CloseMainProgram(std::int32_t value) {
  // A caption that names the updater itself would have it wait for its own
  // end.
  if (LinkSocketPath({}, AppCaption) == LinkSocketPath({}, updater_caption_)) {
    const std::string box_text = "UpDate Error: Close " + AppCaption;
    ReportFailure(box_text, box_text + ": the caption is the updater's own");
    Finish();
    return false;
  }
  // The main program is the process that takes the request, and the one
  // waited for: another program taking the caption afterwards does not count.
  LinkPeer main_program;
  if (!SendLinkFrame(AppCaption, {LinkKind::UpdaterCode, mClose, static_cast<std::uint32_t>(value)}, kLinkTimeoutMs,
                     &main_program)) {
    // None runs: the installation goes on, and none is started afterwards.
    MainProgramNotRunning = true;
    return true;
  }
  MainProgramNotRunning = false;
  const std::string box_text = "UpDate Error: Close " + AppCaption;
  if (!IsLinkPeerAllowed(main_program.uid, ::getuid())) {
    ReportFailure(box_text, box_text + ": process " + std::to_string(main_program.pid) + " belongs to another user");
    Finish();
    return false;
  }
  SendLinkFrame(AppCaption, {LinkKind::Close, 0, 0}, kLinkTimeoutMs);
  if (WaitForProcessEnd(main_program.pid, MainProgramEndLimitMs, [this] { Pump(); }, [this] { return closed_; },
                        kPollMs)) {
    return true;
  }
  if (closed_) {
    // Ended while the main program closed: nothing is installed, and the
    // engine stops before it would report.
    ReportEndRequest();
    return false;
  }
  ReportFailure(box_text, box_text + ": process " + std::to_string(main_program.pid) + " did not end within " +
                              Seconds(MainProgramEndLimitMs) + "; nothing was installed");
  Finish();
  return false;
}

void TfrmMain::AskOrTell(std::int32_t code) {
  // The main program may end the updater while a box is open: the box goes
  // with it.
  const TDonePredicate ended = [this](bool) { return closed_; };
  if (code == mNeedDownload || code == mNeedUpdate) {
    const char* question = code == mNeedDownload ? N_("NEW UPDATES FOUND, START DOWNLOADING?")
                                                 : N_("UPDATES DOWNLOADED SUCCESFULLY, PROCEED INSTALLING?");
    TfrmShowMessage box(this, _(question), MessageYesNo);
    box.DonePredicate = ended;
    const int answer = box.Execute();
    if (closed_) return;
    ReceiveFromMainProgram(answer != ResultYes ? mAbort : code == mNeedDownload ? mStartDownload : mStartUpdate);
    return;
  }
  if (code == mShowed || code == mAborted) return;
  if (const char* notice = NoticeText(code)) {
    ShowOkMessage(_(notice), ended);
    return;
  }
  ShowOkMessage("ERROR", ended);
  ReceiveFromMainProgram(mAbort);
}

void TfrmMain::ReceiveFromMainProgram(std::int32_t code) {
  code &= 0xFF;
  const bool known = code == mStartDownload || code == mStartUpdate || code == mAbort;
  Logger->WriteLine("Receive: " + (known ? UpdaterMessageName(code) : std::string("UNKNOWN")));
  if (code == mStartDownload) StartDownload();
  if (code == mStartUpdate) StartUpdate();
  if (code == mAbort) EndJob(EndRequest::kAbort);
}

void TfrmMain::EndJob(EndRequest request) {
  if (closed_) return;
  end_request_ = request;
  CloseWindow();
  // The engine has ended its step and waits for the next: it reports
  // nothing more, so the end is reported here.
  if (awaiting_decision_) ReportEndRequest();
  // Reason 0: the interrupted step reports status 27, while an installation
  // that is putting its files in place completes and reports status 18.
  // Inside one of the engine's events this does not wait: the engine goes
  // on once the event has returned.
  Engine->Abort(0);
}

void TfrmMain::ReportEndRequest() {
  if (end_request_ == EndRequest::kCancel) SendToMainProgram(mAborted, 0);
}

void TfrmMain::RestartApplication() {
  std::string error;
  const std::string folder = fs::path(AppExe).parent_path().string() + "/";
  if (!StartProgram(AppExe, {}, &error, folder)) {
    Logger->WriteLine("UpDate Error: " + error);
    return;
  }
  // However the job was ended meanwhile: the installation is complete, and
  // the main program started again is told so once it listens.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(RestartLimitMs);
  while (!IsLinkCaptionListening(AppCaption, kPollMs)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      Logger->WriteLine("UpDate Error: " + AppCaption + " did not start within " + Seconds(RestartLimitMs));
      return;
    }
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
}

void TfrmMain::SetupFileDialog() {
  Reveal();
  if (closed_ || SaveDialog->exec() != QDialog::Accepted || SaveDialog->selectedFiles().isEmpty()) {
    // Cancelled in the dialog, or the job ended before or while it was open.
    if (closed_) {
      ReportEndRequest();
    } else {
      SendToMainProgram(mAborted, 0);
    }
    Finish();
    return;
  }
  std::string name = SaveDialog->selectedFiles().first().toStdString();
  if (!HasExeExtension(name)) name += ".exe";
  Engine->SetupFileName = name;
  for (const std::string& field : Engine->Header.FieldsLosingCharacters()) {
    Logger->WriteLine("UpDate: " + field + " holds characters that code page 1252 lacks; the setup shows '?' for them");
  }
  StartSetupGeneration();
}

void TfrmMain::WaitForDecision() {
  awaiting_decision_ = true;
  setEnabled(false);
  cmdCancel->setEnabled(false);
}

void TfrmMain::BringToFront() {
  if (isVisible()) {
    raise();
    activateWindow();
  }
  Pump();
}

void TfrmMain::Reveal() {
  // A window that has gone is not shown again.
  if (closed_ || !Flag(UpdaterCommandLine::fStartHidden) || isVisible()) return;
  ShowCentred();
  SendToMainProgram(mShowed, 0);
}

void TfrmMain::ShowCentred() {
  if (const QScreen* shown_on = screen()) move(shown_on->availableGeometry().center() - rect().center());
  show();
}

void TfrmMain::Finish() {
  // The window goes first: an end asked for while the engine is stopped
  // joins this one.
  CloseWindow();
  // Inside one of the engine's events this only asks its thread to end.
  Engine->Abort(1);
}

void TfrmMain::CloseWindow() {
  if (closed_) return;
  closed_ = true;
  decision_watch_->stop();
  hide();
  if (OnClosed) OnClosed();
}

void TfrmMain::ReportFailure(const std::string& box_text, const std::string& log_text) {
  TopStatusLabel->setText(ToQt(box_text));
  Logger->WriteLine(log_text);
  ShowFailureBox(ToQt(box_text));
}

void TfrmMain::ShowFailureBox(const QString& text) {
  if (closed_) return;  // no box once the window has gone
  QMessageBox box(QMessageBox::Critical, QStringLiteral("UpDate"), text, QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  // Nobody may be there to answer (a silent update): the log keeps the
  // failure, and the updater ends all the same.
  QTimer::singleShot(FailureBoxLimitMs, &box, &QMessageBox::reject);
  box.exec();
}

std::int32_t TfrmMain::ListDateValue() const { return AtoiWrapping(Engine->ListModified); }

// Everything, the user's input included: Cancel and the close button are
// honoured while the updater waits for the main program.
void TfrmMain::Pump() { QCoreApplication::processEvents(); }

}  // namespace norvia
