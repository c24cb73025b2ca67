#include "gui/FormUpdates.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHideEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <algorithm>
#include <climits>

#include "core/CriticalData.h"
#include "core/Localedate.h"
#include "core/QMLanguage.h"
#include "gui/LayoutRows.h"
#include "gui/ModifyFonts.h"
#include "gui/ScaleForm.h"
#include "gui/TranslateComponent.h"
#include "gui/UpdatesImages.h"
#include "updates/UpdaterThread.h"

namespace norvia {

TfrmUpdates* frmUpdates = nullptr;

namespace {

constexpr int kClientWidth = 794;
// The layout's 662 pixels less the 46 of the service-reports row, which this
// program does not show.
constexpr int kClientHeight = 616;
constexpr int kHeaderHeight = 100;
constexpr int kPictureWidth = 144;
constexpr int kPictureHeight = 96;
constexpr int kVersionWidth = 144;
constexpr int kMarkSize = 36;
// The left edges of the server, PC and stick columns in the details panel;
// the pictures above them sit 6 pixels further right, as the panel does.
constexpr int kColumnLeft[] = {218, 374, 530};
constexpr int kPanelLeft = 6;
// Family rows: in the scroll box, which starts 8 pixels into the panel.
constexpr int kRowColumnLeft[] = {208, 364, 520};
constexpr int kRowNameLeft = 10;
constexpr int kRowNameWidth = 200;
constexpr int kClimaPanelWidth = 685;
constexpr int kRowFontPixels = 16;  // 12 points on a 96-dpi screen

const QColor kBlue(0, 0, 255);
const QColor kGrey(128, 128, 128);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);

constexpr const char* kRomanFace = "HelveticaNeueLT W1G 55 Roman";
constexpr const char* kNoVersion = "---";

// Row and PC statuses: 1 differs, 2 busy, 3 same.
constexpr std::int32_t kDiffers = 1;
constexpr std::int32_t kBusy = 2;
constexpr std::int32_t kSame = 3;

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

void ShowText(QLabel* label, const std::string& text, const QColor& colour) {
  label->setText(ToQt(text));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}

std::string OrNoVersion(const std::string& version) { return version.empty() ? kNoVersion : version; }

// The colour of a PC version: green when up to date, red when it differs.
QColor PCColour(std::int32_t status) {
  return status == kSame ? kGreen : status == kDiffers ? kRed : kBlue;
}

QFont BoldFont(int pixels) {
  QFont font(kRomanFace);
  font.setPixelSize(pixels);
  font.setBold(true);
  return font;
}

QLabel* AddPicture(QWidget* parent, const char* name, const QRect& geometry, const QPixmap& picture) {
  QLabel* label = NewLabel(parent, name, geometry);
  label->setPixmap(picture);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// A blue, bold, centred label that shows data, not a caption.
QLabel* AddDataLabel(QWidget* parent, const char* name, const QRect& geometry, int pixels) {
  QLabel* label = NewLabel(parent, name, geometry, kNoVersion);
  label->setFont(BoldFont(pixels));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setProperty("norviaNoTranslate", true);
  ShowText(label, kNoVersion, kBlue);
  return label;
}

QFrame* AddBevel(QWidget* parent, const char* name, int top) {
  auto* bevel = new QFrame(parent);
  bevel->setObjectName(name);
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  bevel->setGeometry(12, top, 654, 2);
  return bevel;
}

void SetMark(QLabel* image, bool shown) {
  if (shown) image->setPixmap(UpToDateMark(kMarkSize));
  else image->clear();
}

// A progress bar counts in int: large byte counts are brought into its range.
void SetBar(QProgressBar* bar, std::int64_t position, std::int64_t maximum) {
  while (maximum > INT_MAX) {
    maximum /= 1024;
    position /= 1024;
  }
  // A maximum of 0 would make the bar a busy indicator.
  bar->setRange(0, static_cast<int>(std::max<std::int64_t>(maximum, 1)));
  bar->setValue(static_cast<int>(std::clamp<std::int64_t>(position, 0, bar->maximum())));
}

// The stick as the user knows it: the last folder of its mount point (the
// path the manager reports ends in "RVK/").
std::string StickName(std::string path) {
  const std::string tail = "RVK/";
  if (path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0) {
    path.resize(path.size() - tail.size());
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

}  // namespace

TfrmUpdates::TfrmUpdates(QWidget* parent)
    : QWidget(parent, kProgramWindowFlags) {
  setObjectName("frmUpdates");
  BuildLayout();
  FormCreate();
}

TfrmUpdates::~TfrmUpdates() {
  OnUpdaterStatus = nullptr;
  OnUpdatesHidden = nullptr;
  OnUpdatesClosed = nullptr;
  if (UpdaterThread) UpdaterThread->Stop(1);
  delete UpdaterThread;
  UpdaterThread = nullptr;
  if (frmUpdates == this) frmUpdates = nullptr;
}

void TfrmUpdates::BuildLayout() {
  setFixedSize(kClientWidth, kClientHeight);
  QFont font(kRomanFace);
  font.setPixelSize(13);
  setFont(font);
  BuildHeader();
  BuildCenter();
}

void TfrmUpdates::BuildHeader() {
  HeaderPageControl = new QStackedWidget(this);
  HeaderPageControl->setObjectName("HeaderPageControl");
  HeaderPageControl->setGeometry(0, 0, kClientWidth, kHeaderHeight);
  TavroTS = new QWidget(HeaderPageControl);
  TavroTS->setObjectName("TavroTS");
  TavroTS->setAutoFillBackground(true);
  QPalette white = TavroTS->palette();
  white.setColor(QPalette::Window, Qt::white);
  TavroTS->setPalette(white);
  HeaderPageControl->addWidget(TavroTS);

  TavroLogo2Image = NewLabel(TavroTS, "TavroLogo2Image", QRect(20, 8, 500, 48), "NorviaManager");
  TavroLogo2Image->setProperty("norviaNoTranslate", true);
  TavroLogo2Image->setFont(BoldFont(32));
  ShowText(TavroLogo2Image, "NorviaManager", QColor(11, 53, 89));
  TavroTitleLabel = NewLabel(TavroTS, "TavroTitleLabel", QRect(0, 62, kClientWidth, 38));
  TavroTitleLabel->setFont(BoldFont(22));
  TavroTitleLabel->setAutoFillBackground(true);
  QPalette band = TavroTitleLabel->palette();
  band.setColor(QPalette::Window, QColor(23, 80, 127));
  band.setColor(QPalette::WindowText, Qt::white);
  TavroTitleLabel->setPalette(band);
}

void TfrmUpdates::BuildCenter() {
  CenterPanel = new QWidget(this);
  CenterPanel->setObjectName("CenterPanel");
  CenterPanel->setGeometry(0, kHeaderHeight + 15, kClientWidth, kClientHeight - kHeaderHeight - 15);

  ServerImage = AddPicture(CenterPanel, "ServerImage", QRect(kPanelLeft + kColumnLeft[0], 1, kPictureWidth, 100),
                           ServerPicture(kPictureWidth, 100));
  PCImage = AddPicture(CenterPanel, "PCImage", QRect(kPanelLeft + kColumnLeft[1], 5, kPictureWidth, kPictureHeight),
                       PCPicture(kPictureWidth, kPictureHeight));
  const QRect stick(kPanelLeft + kColumnLeft[2], 5, kPictureWidth, kPictureHeight);
  PenDriveImage = AddPicture(CenterPanel, "PenDriveImage", stick, PenDrivePicture(kPictureWidth, kPictureHeight));
  RVKPenDriveImage =
      AddPicture(CenterPanel, "RVKPenDriveImage", stick, NoPenDrivePicture(kPictureWidth, kPictureHeight));
  PenDriveImage->hide();

  ServerConnectionLabel =
      AddDataLabel(CenterPanel, "ServerConnectionLabel", QRect(kPanelLeft + kColumnLeft[0], 117, 144, 38), 13);
  RVKConnectionLabel =
      AddDataLabel(CenterPanel, "RVKConnectionLabel", QRect(kPanelLeft + kColumnLeft[2], 117, 144, 38), 13);
  ServerConnectionLabel->clear();
  RVKConnectionLabel->clear();
  DebugLabel = NewLabel(CenterPanel, "DebugLabel", QRect(9, 15, 198, 96));
  DebugLabel->setProperty("norviaNoTranslate", true);
  DebugLabel->hide();

  BuildDetails(CenterPanel);
  BuildProgress(CenterPanel);
}

void TfrmUpdates::BuildDetails(QWidget* center) {
  auto* panel = new QFrame(center);
  panel->setObjectName("DetailsPanel");
  panel->setGeometry(kPanelLeft, 155, 779, 340 - 46);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  DetailsPanel = panel;

  AppLabel = NewLabel(DetailsPanel, "AppLabel", QRect(12, 19, 200, 24), "Norvia Manager");
  AppLabel->setProperty("norviaNoTranslate", true);
  AppLabel->setFont(BoldFont(kRowFontPixels));
  AppServerVerLabel =
      AddDataLabel(DetailsPanel, "AppServerVerLabel", QRect(kColumnLeft[0], 13, kVersionWidth, 36), kRowFontPixels);
  AppPCVerLabel =
      AddDataLabel(DetailsPanel, "AppPCVerLabel", QRect(kColumnLeft[1], 13, kVersionWidth, 36), kRowFontPixels);
  AppStatusImage = NewLabel(DetailsPanel, "AppStatusImage", QRect(728, 13, kMarkSize, kMarkSize));
  AddBevel(DetailsPanel, "Bevel1", 66);
  AddBevel(DetailsPanel, "Bevel2", 126);

  ClimaScrollBox = new QScrollArea(DetailsPanel);
  ClimaScrollBox->setObjectName("ClimaScrollBox");
  ClimaScrollBox->setGeometry(8, 134, 707, 142);
  ClimaScrollBox->setFrameShape(QFrame::NoFrame);
  ClimaScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ClimaPanel = new QWidget;
  ClimaPanel->setObjectName("ClimaPanel");
  ClimaPanel->resize(kClimaPanelWidth, 10);
  ClimaScrollBox->setWidget(ClimaPanel);
  ClimaStatusImage = NewLabel(DetailsPanel, "ClimaStatusImage", QRect(728, 187, kMarkSize, kMarkSize));
}

void TfrmUpdates::BuildProgress(QWidget* center) {
  ProgressPageControl = new QStackedWidget(center);
  ProgressPageControl->setObjectName("ProgressPageControl");
  ProgressPageControl->setGeometry(28, 500 - 46, 740, 35);

  ProgressTS = new QWidget(ProgressPageControl);
  ProgressTS->setObjectName("ProgressTS");
  ProgressBar = new QProgressBar(ProgressTS);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setGeometry(0, 0, 462, 24);
  ProgressBar->setTextVisible(false);
  ProgressLabel = NewLabel(ProgressTS, "ProgressLabel", QRect(475, 0, 256, 24));
  ProgressLabel->setProperty("norviaNoTranslate", true);
  ProgressPageControl->addWidget(ProgressTS);

  UpdatedTS = new QWidget(ProgressPageControl);
  UpdatedTS->setObjectName("UpdatedTS");
  UpdatedLabel = NewLabel(UpdatedTS, "UpdatedLabel", QRect(0, 0, 731, 32), N_("Updated"));
  UpdatedLabel->setFont(BoldFont(20));
  UpdatedLabel->setAlignment(Qt::AlignCenter);
  QPalette green = UpdatedLabel->palette();
  green.setColor(QPalette::WindowText, kGreen);
  UpdatedLabel->setPalette(green);
  ProgressPageControl->addWidget(UpdatedTS);

  NoneTS = new QWidget(ProgressPageControl);
  NoneTS->setObjectName("NoneTS");
  ProgressPageControl->addWidget(NoneTS);
}

void TfrmUpdates::FormCreate() {
  // The rows are there before the window is fitted to the screen, so that
  // they are fitted with it.
  BuildRows();
  ScaleFormToScreen(this, true, false);
  if (Language) TranslateComponent(*Language, this);
  ModifyFontsFor(this, kRomanFace);
  CreateUpdaterThread();
  ProgressPageControl->setCurrentWidget(NoneTS);
  ClimaScrollBox->verticalScrollBar()->setValue(0);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  HeaderPageControl->setCurrentWidget(TavroTS);
  SetTitles();
}

void TfrmUpdates::SetTitles() {
  setWindowTitle(QApplication::applicationDisplayName() + " - " + ToQt(_(TitleUpdates)));
  TavroTitleLabel->setText(ToQt("  " + _(TitleUpdates)));
}

void TfrmUpdates::Retranslate() {
  if (Language) TranslateComponent(*Language, this);
  SetTitles();
  UpdaterStatusChanged(&last_status_, false);
}

void TfrmUpdates::CreateUpdaterThread() {
  UpdaterThread = new TUpdaterThread;
  UpdaterThread->OnStatusChanged = [this](const sUpdaterStatus* status, bool changed) {
    UpdaterStatusChanged(status, changed);
  };
  UpdaterThread->OnProgress = [this](std::int32_t position, std::int32_t maximum, const std::string& text) {
    UpdaterProgress(position, maximum, text);
  };
  UpdaterThread->OnEngineStatus = [this](int code, const sStatusStrings& texts) { EngineStatus(code, texts); };
  UpdaterThread->OnEngineProgress = [this](std::int64_t position, std::int64_t maximum, const std::string& text) {
    EngineOverallProgress(position, maximum, text);
  };
  UpdaterThread->Resume();
}

QLabel* TfrmUpdates::AddRowLabel(const char* name, int k, const QRect& geometry, Qt::Alignment alignment) {
  QLabel* label = NewLabel(ClimaPanel, (name + std::to_string(k)).c_str(), geometry, kNoVersion);
  label->setFont(BoldFont(kRowFontPixels));
  label->setWordWrap(true);
  label->setAlignment(alignment | Qt::AlignVCenter);
  label->setProperty("norviaNoTranslate", true);
  ShowText(label, kNoVersion, kBlue);
  return label;
}

// Up to three families get tall rows; more share the scroll box.
void TfrmUpdates::BuildRows() {
  CriticalData->LockPenDrive();
  const sAvailClima& families = CriticalData->AvailClima;
  const int count = families.UpdateCount;
  std::array<std::string, kStationFamilyCount> names;
  for (int k = 0; k < count; ++k) names[k] = families.UpdateList[k]->Name;
  CriticalData->UnlockPenDrive();

  const int height = count > 3 ? 24 : 35;
  const int first_top = count > 3 ? 5 : 12;
  for (int k = 0; k < count; ++k) {
    const int top = first_top + k * height;
    TRow& row = Rows[k];
    row.Name = AddRowLabel("ClimaNameLabel", k, QRect(kRowNameLeft, top, kRowNameWidth, height), Qt::AlignLeft);
    ShowText(row.Name, names[k], palette().color(QPalette::WindowText));
    row.ServerVersion = AddRowLabel("ClimaServerVerLabel", k, QRect(kRowColumnLeft[0], top, kVersionWidth, height),
                                    Qt::AlignHCenter);
    row.PCVersion =
        AddRowLabel("ClimaPCVerLabel", k, QRect(kRowColumnLeft[1], top, kVersionWidth, height), Qt::AlignHCenter);
    row.PenDriveVersion = AddRowLabel("ClimaPenDriveVerLabel", k,
                                      QRect(kRowColumnLeft[2], top - 6, kVersionWidth, height + 12), Qt::AlignHCenter);
  }
  RowCount = count;
  ClimaPanel->resize(kClimaPanelWidth, height * count + 10);
}

void TfrmUpdates::StopAndClose() {
  UpdaterThread->Stop(1);
  closing_ = true;
  close();
}

void TfrmUpdates::closeEvent(QCloseEvent* event) {
  if (!closing_) {
    event->ignore();
    hide();
    return;
  }
  event->accept();
  if (OnUpdatesClosed) OnUpdatesClosed(this);
}

void TfrmUpdates::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A minimised window is hidden by the desktop, not by the user's choice.
  if (!event->spontaneous() && OnUpdatesHidden) OnUpdatesHidden(this);
}

void TfrmUpdates::UpdaterStatusChanged(const sUpdaterStatus* status, bool changed) {
  if (status != &last_status_) last_status_ = *status;
  const bool stick = status->DevicePresent;
  PenDriveImage->setVisible(stick);
  RVKPenDriveImage->setVisible(!stick);

  switch (status->CheckPhase) {
    case 0: ShowText(ServerConnectionLabel, _("Not connected"), kRed); break;
    case 1: ShowText(ServerConnectionLabel, _("Connecting"), kBlue); break;
    case 2: ShowText(ServerConnectionLabel, _("Connected"), kGreen); break;
    case 3: ShowText(ServerConnectionLabel, _("Connection error"), kRed); break;
    default: break;
  }
  if (stick) {
    ShowText(RVKConnectionLabel, _("Connected") + " (" + StickName(status->DevicePath) + ")", kGreen);
    RVKConnectionLabel->setToolTip(ToQt(status->DevicePath));
  } else {
    ShowText(RVKConnectionLabel, _("Not connected"), kRed);
    RVKConnectionLabel->setToolTip({});
  }

  const std::int32_t program = status->ProgramStatus;
  ShowText(AppServerVerLabel, program != 0 ? status->ServerVersion : kNoVersion, program != 0 ? kBlue : kGrey);
  ShowText(AppPCVerLabel, program == kBusy ? _("Updating") + "..." : OrNoVersion(status->PCVersion),
           PCColour(program));
  SetMark(AppStatusImage, program == kSame);

  bool sticks_current = true;
  bool all_current = true;
  for (int k = 0; k < RowCount; ++k) {
    const sUpdateGroupStatus& group = status->Groups[k];
    const TRow& row = Rows[k];
    const bool known = group.PCStatus != 0;
    ShowText(row.ServerVersion, known ? FormatVersion(group.ServerVersion) : kNoVersion, known ? kBlue : kGrey);
    ShowText(row.PCVersion,
             group.PCStatus == kBusy ? _("Updating") + "..." : OrNoVersion(FormatVersion(group.PCVersion)),
             PCColour(group.PCStatus));
    const std::string on_stick = group.DeviceStatus == kBusy ? _("Programming") + "..."
                                 : group.ForDevice           ? OrNoVersion(FormatVersion(group.DeviceVersion))
                                                             : std::string();
    const QColor stick_colour = !group.ForDevice || group.DeviceStatus == 0 ? kGrey
                                : group.DeviceStatus == kDiffers            ? kRed
                                : group.DeviceStatus == kSame               ? kGreen
                                                                            : kBlue;
    ShowText(row.PenDriveVersion, on_stick, stick_colour);
    sticks_current = sticks_current && group.DeviceStatus == kSame;
    all_current = all_current && group.PCStatus == kSame && group.DeviceStatus == kSame;
  }
  SetMark(ClimaStatusImage, sticks_current);

  if (status->ProgramState == 1 || status->ProgramState == 4 || status->DeviceState == 7) {
    ProgressPageControl->setCurrentWidget(ProgressTS);
  } else if (status->CheckPhase == 2 && stick && program == kSame && all_current) {
    ProgressPageControl->setCurrentWidget(UpdatedTS);
  } else {
    ProgressPageControl->setCurrentWidget(NoneTS);
  }
  if (isVisible()) repaint();

  if (changed && OnUpdaterStatus) OnUpdaterStatus(status);
}

void TfrmUpdates::UpdaterProgress(std::int32_t position, std::int32_t maximum, const std::string& text) {
  SetBar(ProgressBar, position, maximum);
  ProgressLabel->setText(ToQt(text));
}

void TfrmUpdates::EngineOverallProgress(std::int64_t position, std::int64_t maximum, const std::string& text) {
  ProgressLabel->setText(ToQt(text));
  // The bar follows a download; other operations change only the text.
  constexpr int kDownloading = 13;
  if (engine_status_ == kDownloading) SetBar(ProgressBar, position, maximum);
}

void TfrmUpdates::EngineStatus(int code, const sStatusStrings& texts) {
  engine_status_ = code;
  DebugLabel->setText(ToQt(texts.Title + "\n" + texts.StatusLine + "\n" + texts.FileText + "\n" + texts.Speed + "\n" +
                           texts.Activity + "\n" + texts.Elapsed + "\n" + texts.Remaining + "\n" +
                           texts.FileProgressTitle));
}

}  // namespace norvia
