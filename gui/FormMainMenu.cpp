#include "gui/FormMainMenu.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "platform/ProgramPath.h"
#include "records/Xml.h"
#include "core/Crctools.h"
#include "core/CriticalData.h"
#include "gui/FormSettings.h"
#include "gui/FormServices.h"
#include "gui/LayoutRows.h"
#include "gui/FormShowMessage.h"
#include "gui/FormTessaro.h"
#include "core/Globals.h"
#include "core/Localedate.h"
#include "gui/ModifyFonts.h"
#include "core/QMLanguage.h"
#include "gui/TranslateComponent.h"
#include "gui/DBusNotifications.h"
#include "gui/QtTrayDisplay.h"
#include "gui/ScaleForm.h"
#include "core/ServicesThread.h"
#include "core/UpdateQuery.h"
#include "core/UpdaterMessage.h"
#include "gui/FormUpdates.h"
#include "gui/TrayIcon.h"
#include "gui/UpdateNoticeLine.h"
#include "updates/Updater.h"
#include "updates/UpdaterThread.h"

namespace norvia {

TfrmMainMenu* frmMainMenu = nullptr;
TXml* xml = nullptr;
TUpdater* Updater = nullptr;

namespace {

constexpr int kClientWidth = 499;
constexpr int kClientHeight = 532;
constexpr int kHeaderHeight = 140;
constexpr int kBigButtonWidth = 315;
constexpr int kBigButtonHeight = 50;
// The status shapes and labels are never seen: they sit right of the client area.
constexpr int kHiddenLeft = kClientWidth + 20;

// The status types of the buttons' entries: colour and whether the entry is active.
struct TStatusType {
  QColor colour;
  bool active;
};
const TStatusType kStatusTypes[] = {
    {QColor(185, 209, 234), false},  // 0: the device watch has not finished its first pass
    {QColor(192, 192, 192), false},  // 1: not used
    {QColor(255, 255, 0), true},     // 2: devices are there but none is chosen
    {QColor(0, 255, 0), true},       // 3: a device is chosen and connected
    {QColor(255, 0, 0), false},      // 4: no device connected
};
const QColor kStatusRed = kStatusTypes[4].colour;

// The face that the program's bold font file brings.
constexpr const char* kBoldFace = "HelveticaNeueLT W1G 75 Bd";

// The translated count text with the number in place of its "%lu"; the
// translation is never used as a format.
std::string WithCount(const std::string& text, const std::string& count) {
  std::string result = text;
  if (const std::size_t at = result.find("%lu"); at != std::string::npos) result.replace(at, 3, count);
  return result;
}

// Parts joined by " - "; an empty part is left out with its separator.
std::string JoinNonEmpty(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += " - ";
    joined += part;
  }
  return joined;
}

// What the main window shows for each state of the update manager: the tray
// icon, its hint, and for a state that offers something, the balloon's call.
struct TUpdateNotice {
  std::int32_t state;
  void (TfrmMainMenu::*icon)();
  const char* hint;
  const char* offer;  // none: the balloon goes
};
const TUpdateNotice kUpdateNotices[] = {
    {0, &TfrmMainMenu::TrayIconNormal, "", nullptr},
    {1, &TfrmMainMenu::TrayIconWorking, N_("Downloading software updates"), nullptr},
    {2, &TfrmMainMenu::TrayIconAlert, N_("An error has occurred while downloading software updates"), nullptr},
    {3, &TfrmMainMenu::TrayIconAlert, N_("New software updates available"), N_("Click here to start updating")},
    {4, &TfrmMainMenu::TrayIconWorking, N_("Installing software updates"), nullptr},
    {6, &TfrmMainMenu::TrayIconAlert, N_("New Pen Drive updates available"), N_("Click here to start updating")},
    {7, &TfrmMainMenu::TrayIconWorking, N_("Programming Pen Drive updates"), nullptr},
    {8, &TfrmMainMenu::TrayIconAlert, N_("An error has occurred while programming Pen Drive updates"), nullptr},
    {10, &TfrmMainMenu::TrayIconAlert, N_("Pen Drive is ready to update A/C stations"), N_("Click here for details")},
};

// The update manager's states that the main window answers with a question or a note.
constexpr std::int32_t kProgramUpdateReady = 3;
constexpr std::int32_t kPenDriveUpdateReady = 6;
constexpr std::int32_t kPenDriveCopyFailed = 8;
constexpr std::int32_t kPenDriveReady = 10;

// Why a copy onto the stick failed, as the user is told. A copy that the
// program broke off itself (the remote service took over, the end) is not
// told: the user asked for what ended it.
struct TCopyFailureText {
  TCopyFailure failure;
  const char* text;
};
const TCopyFailureText kCopyFailureTexts[] = {
    {TCopyFailure::PackageUnreadable, N_("The package on the PC cannot be read.")},
    {TCopyFailure::DeviceFull, N_("There is no room for the package on the Pen Drive.")},
    {TCopyFailure::DeviceReadOnly, N_("The Pen Drive is write-protected.")},
    {TCopyFailure::DeviceRemoved, N_("The Pen Drive was removed.")},
    {TCopyFailure::WriteFailed, N_("The Pen Drive cannot be written.")},
};

// Room around the window's update notice.
constexpr int kNoticeMargin = 12;

// The query that tells the update server which workshop asks.
std::string UpdateQuery() {
  sUpdateQueryGarage garage;
  if (xml != nullptr) {
    const sXmlGarage& data = xml->GarageData;
    garage = {data.Garage, data.Owner,  data.Street, data.Town,  data.County,  data.ZipCode,
              data.Country, data.Phone, data.Fax,    data.EMail, data.WebSite};
  }
  return GetUpdateQuery(garage);
}

// The updater program that this program carries, when the build put it in.
std::optional<std::string> EmbeddedUpdater() {
  QFile file(QStringLiteral(":/updater/Updater"));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

TfrmMainMenu::TfrmMainMenu(std::unique_ptr<TTrayDisplay> tray, std::filesystem::path device_root,
                           std::unique_ptr<TDesktopNotifications> notifications)
    : QWidget(nullptr, kProgramWindowFlags),
      device_root_(std::move(device_root)),
      notifications_(notifications ? std::move(notifications) : std::make_unique<TDBusNotifications>()) {
  frmMainMenu = this;
  setObjectName("frmMainMenu");
  try {
    CreateProgramObjects(std::move(tray));
  } catch (...) {
    // No destructor runs for a constructor that throws: what it made goes here.
    ReleaseProgramObjects();
    throw;
  }
}

void TfrmMainMenu::CreateProgramObjects(std::unique_ptr<TTrayDisplay> tray) {
  BuildLayout();

  CriticalData = new TCriticalData;
  CriticalData->InitAvailClima();
  CreateConfigLists();
  LoadSettings();
  SaveSettings();  // a first run creates the settings with every value
  CriticalData->SetBasePath("");
  Language = new QMLanguage;
  Language->SelectLanguage(sConfig.ProgramLanguage);
  Language->SelectPrintLanguage(sConfig.PrintLanguage);
  ApplyDateFormats();

  OpenButton = nullptr;
  SetIndustriaVisible(false);

  tray_icon_ = std::make_unique<TTrayIcon>(tray ? std::move(tray) : std::make_unique<TQtTrayDisplay>());
  tray_icon_->Display().OnActivate = [this] { TrayIconDblClick(); };
  tray_icon_->OnAnimate = [this](int frame) { TrayIconAnimate(frame); };
  notifications_->OnShown = [this](bool delivered, const QString& text) {
    ShowUpdateNotice(delivered ? QString() : text);
  };
  FormCreate();
}

TfrmMainMenu::~TfrmMainMenu() { ReleaseProgramObjects(); }

// Everything that reports to this window is stopped before anything it
// uses is freed.
void TfrmMainMenu::ReleaseProgramObjects() {
  EndInOrder();
  frmMainMenu = nullptr;
  delete frmUpdates;
  frmUpdates = nullptr;
  delete Updater;  // writes the launcher's dates
  Updater = nullptr;
  delete ServicesThread;
  ServicesThread = nullptr;
  tray_icon_.reset();
  FreeConfigLists();
  delete CriticalData;
  CriticalData = nullptr;
  delete Language;
  Language = nullptr;
  delete xml;
  xml = nullptr;
  for (int& id : font_ids_) {
    if (id >= 0) QFontDatabase::removeApplicationFont(id);
    id = -1;
  }
}

QPushButton* TfrmMainMenu::AddBigButton(const char* name, int top) {
  auto* button = new QPushButton(this);
  button->setObjectName(name);
  button->setGeometry((kClientWidth - kBigButtonWidth) / 2, top, kBigButtonWidth, kBigButtonHeight);
  button->setCursor(Qt::PointingHandCursor);
  button->setFocusPolicy(Qt::TabFocus);
  return button;
}

void TfrmMainMenu::AddStatusEntry(int index, QPushButton* button, const char* shape_name, const char* label_name) {
  sButtonStatus& entry = ButtonStatus[index];
  entry.Button = button;
  entry.Shape = new QFrame(this);
  entry.Shape->setObjectName(shape_name);
  entry.Shape->setGeometry(kHiddenLeft, button->y(), 16, 16);
  entry.Shape->hide();
  entry.Label = new QLabel(this);
  entry.Label->setObjectName(label_name);
  entry.Label->setGeometry(kHiddenLeft + 20, button->y(), 200, 16);
  entry.Label->hide();
  entry.Type = 0;
  entry.Active = false;
  entry.Colour = kStatusRed;
  entry.Text.clear();
}

void TfrmMainMenu::BuildLayout() {
  setFixedSize(kClientWidth, kClientHeight);

  HeaderPageControl = new QStackedWidget(this);
  HeaderPageControl->setObjectName("HeaderPageControl");
  HeaderPageControl->setGeometry(0, 0, kClientWidth, kHeaderHeight);
  TavroTS = new QWidget(HeaderPageControl);
  TavroTS->setObjectName("TavroTS");
  HeaderPageControl->addWidget(TavroTS);

  TavroTitoloLabel = new QLabel("  Norvia Manager", TavroTS);
  TavroTitoloLabel->setObjectName("TavroTitoloLabel");
  TavroTitoloLabel->setGeometry(20, 30, 460, 60);
  TavroVersionLabel = new QLabel(TavroTS);
  TavroVersionLabel->setObjectName("TavroVersionLabel");
  TavroVersionLabel->setGeometry(300, 105, 185, 24);
  TavroVersionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  TavroVersionLabel->setProperty("norviaNoTranslate", true);

  cmdServices = AddBigButton("cmdServices", 155);
  cmdUpdates = AddBigButton("cmdUpdates", 230);
  cmdTessaro = AddBigButton("cmdTessaro", 305);
  cmdSettings = AddBigButton("cmdSettings", 380);
  cmdIndustria = AddBigButton("cmdIndustria", 455);
  connect(cmdSettings, &QPushButton::clicked, this, &TfrmMainMenu::cmdSettingsClick);
  connect(cmdTessaro, &QPushButton::clicked, this, &TfrmMainMenu::cmdTessaroClick);
  connect(cmdServices, &QPushButton::clicked, this, &TfrmMainMenu::cmdServicesClick);

  // The garage lines are never seen: they sit right of the client area.
  for (int line = 0; line < 5; ++line) {
    QLabel* label = new QLabel(this);
    label->setObjectName(QStringLiteral("lblOfficina%1").arg(line + 1));
    label->setGeometry(kHiddenLeft, 20 + 20 * line, 200, 16);
    label->setProperty("norviaNoTranslate", true);
    label->hide();
    lblOfficina[line] = label;
  }
  connect(cmdUpdates, &QPushButton::clicked, this, [this] { cmdUpdatesClick(cmdUpdates); });
  UpdateNotice = new TUpdateNoticeLine(this);
  UpdateNotice->OnClick = [this] { cmdUpdatesClick(cmdUpdates); };
}

void TfrmMainMenu::AddProgramFonts() {
  const std::string fonts = ProgramFolder() + "FONT/";
  FontFileBold = fonts + "HelveticaNeueLTW1G-Bd.otf";
  FontFileRoman = fonts + "HelveticaNeueLTW1G-Roman.otf";
  QString bold_family;
  int slot = 0;
  for (const std::string& file : {FontFileBold, FontFileRoman}) {
    const QString path = QString::fromStdString(file);
    if (QFileInfo::exists(path)) font_ids_[slot] = QFontDatabase::addApplicationFont(path);
    if (slot == 0 && font_ids_[0] >= 0) bold_family = QFontDatabase::applicationFontFamilies(font_ids_[0]).value(0);
    ++slot;
  }
  ModifyFontsFor(this, !bold_family.isEmpty() ? bold_family : QString(kBoldFace));
  setStyleSheet(QStringLiteral(
                    "QPushButton { color: white; font-weight: bold; font-size: 18px;"
                    "  border: 2px solid rgba(255, 255, 255, 110); border-radius: 10px;"
                    "  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3f8fd2, stop:1 #17507f); }"
                    "QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                    "  stop:0 #5aa9ea, stop:1 #1f64a0); }"
                    "QPushButton:pressed { background: #123f66; padding-top: 3px; }"
                    "QPushButton:disabled { color: #c8d4de; }"
                    "#TavroTS { background: white; }"
                    "#TavroTitoloLabel { color: #0b3559; font-weight: bold; font-size: 34px; }"
                    "#TavroVersionLabel { color: #56697a; font-size: 12px; }"));
}

void TfrmMainMenu::FormCreate() {
  ScaleFormToScreen(this, true, false);
  TranslateComponent(*Language, this);
  AddProgramFonts();
  setWindowTitle(QGuiApplication::applicationDisplayName());
  HeaderPageControl->setCurrentWidget(TavroTS);
  SetCaptions();
  AddStatusEntry(0, cmdServices, "ServicesShape", "ServicesLabel");
  AddStatusEntry(1, cmdUpdates, "UpdatesShape", "UpdatesLabel");
  AddStatusEntry(2, cmdTessaro, "TessaroShape", "TessaroLabel");
  AddStatusEntry(3, cmdSettings, "SettingsShape", "SettingsLabel");
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }

  OpenDataBase(ProgramFolder() + "User/DataBase/DataBase.xml");
  CreateUpdates();
  CreateUpdater();

  ServicesThread = new TServicesThread(nullptr, device_root_);
  ServicesThread->OnStatus = [this](const sServicesStatus* status) { ServicesStatusChanged(status); };
  ServicesThread->Resume();
  ServicesThread->Start();
}

void TfrmMainMenu::OpenDataBase(const std::string& path) {
  delete xml;
  xml = new TXml;
  std::string reason;
  const bool open = xml->Open(path, &reason);
  if (open && reason.empty()) return;
  // Told once the window is up; the box must not hold up the start. An open
  // data base with a reason could not be saved by its first opening.
  const std::string text =
      (open ? _("The data base is open for reading, but it cannot be saved now: a change is stored only once the "
                "reason below is mended. The file is left as it is.")
            : _("The data base cannot be opened. The program goes on without it and leaves the file as it is.")) +
      "\n\n" + path + "\n\n" + reason;
  QTimer::singleShot(0, this, [text] { ShowNoMessage(text); });
}

void TfrmMainMenu::SetCaptions() {
  cmdServices->setText(QString::fromStdString(_(TitleServices)));
  cmdUpdates->setText(QString::fromStdString(_(TitleUpdates)));
  cmdTessaro->setText(QString::fromStdString(_(TitleRemoteService)));
  cmdSettings->setText(QString::fromStdString(_(TitleSettings)));
  TavroVersionLabel->setText(QString::fromStdString(GetFileVersionString(ProgramFilePath())));
}

void TfrmMainMenu::SetIndustriaVisible(bool visible) {
  if (visible == !cmdIndustria->isHidden()) return;
  cmdIndustria->setVisible(visible);
  const int step = cmdIndustria->y() - cmdSettings->y();
  setFixedSize(width(), height() + (visible ? step : -step));
}

int TfrmMainMenu::Run() {
  const int result = end_.RunEventLoop();
  EndInOrder();
  return result;
}

void TfrmMainMenu::StopAndClose() { end_.Request(); }

void TfrmMainMenu::EndInOrder() {
  // However the loop ended, nothing comes back from here on.
  end_.Request();
  // The remote session reads the shared device state: it ends first.
  delete frmTessaro;
  // The records window keeps its column widths as its close box does; each
  // frees itself only later, which the end does not wait for.
  for (QPointer<QWidget> window : {QPointer<QWidget>(frmServices), QPointer<QWidget>(frmSettings)}) {
    if (window) window->close();
    delete window.data();
  }
  StopWorkers();
}

void TfrmMainMenu::StopWorkers() {
  if (frmUpdates) frmUpdates->UpdaterThread->Stop(1);
  if (ServicesThread) ServicesThread->Stop(1);
}

void TfrmMainMenu::SubFormClosed(QObject* sender) {
  // During the end the windows go with the program: nothing is made again
  // and the main menu does not come back.
  if (frmSettings && sender == frmSettings) {
    if (!Ending()) {
      if (frmSettings->UpdatesChanged) {
        RecreateUpdates();
      } else {
        frmUpdates->Retranslate();
      }
      TranslateComponent(*Language, this);
      SetCaptions();
    }
    frmSettings = nullptr;
  }
  if (sender != nullptr && sender == frmTessaro) {
    // The port is free for others; the next remote-service request asks again.
    if (ServicesThread) ServicesThread->ReleaseComPort();
    CriticalData->ClearComPort();
  }
  OpenButton = nullptr;
  if (!Ending()) show();
}

bool TfrmMainMenu::BeginRequest(QPushButton* button) {
  // A click taken in the same pass as the end request opens nothing.
  if (OpenButton || Ending()) return false;
  OpenButton = button;
  return true;
}

void TfrmMainMenu::ShowSubWindow(QWidget* window) {
  hide();
  window->show();
}

void TfrmMainMenu::cmdSettingsClick() {
  if (!BeginRequest(cmdSettings)) return;
  frmSettings = new TfrmSettings([this](QObject* sender) { SubFormClosed(sender); }, parentWidget());
  ShowSubWindow(frmSettings);
}

void TfrmMainMenu::cmdTessaroClick() {
  if (!BeginRequest(cmdTessaro)) return;
  if (!ChooseComPort()) {
    OpenButton = nullptr;
    return;
  }
  AbortUpdates();
  // An end asked for while the updates stopped opens no session.
  if (Ending()) return;
  frmTessaro = new TfrmTessaro(this, [this](QObject* sender) { SubFormClosed(sender); }, parentWidget());
  ShowSubWindow(frmTessaro);
}

bool TfrmMainMenu::ChooseComPort() {
  // A box closed by the program's end is no answer: nothing is asked again.
  while (!Ending() && !CriticalData->IsComPortPresent()) {
    ServicesThread->LockStatus();
    const std::int32_t state = ServicesThread->Published().ComPort.State;
    std::vector<std::string> ports = ServicesThread->Published().ComPorts;
    ServicesThread->UnlockStatus();
    const auto remembered = std::find(ports.begin(), ports.end(), sConfig.SelectedComPortName);
    std::int32_t index = remembered == ports.end() ? 0 : static_cast<std::int32_t>(remembered - ports.begin());
    const std::string text = state == kDeviceStateNotChosen
                                 ? _("Manually select a COM port for connecting to A/C station")
                                 : _("Manually select a Com Port");
    const int answer = ShowSelectMessage(text, ports, index, {}, [this](std::vector<std::string>& items) {
      if (ServicesThread) ServicesThread->GetComPortList(items);
    });
    if (answer == ResultNo) return false;
    if (answer != ResultYes || index < 0 || index >= static_cast<std::int32_t>(ports.size())) continue;
    sConfig.SelectedComPortName = ports[index];
    SaveSettings();
    WaitForDevice(&TCriticalData::IsComPortPresent, com_port_answered_, ServicesThread->RequestComPort(ports[index]));
  }
  return !Ending();
}

void TfrmMainMenu::WaitForDevice(bool (TCriticalData::*present)(), const std::uint32_t& answered,
                                 std::uint32_t ticket) {
  // Tickets grow and may wrap: a later answer counts as this one's too.
  auto has_answered = [&] { return static_cast<std::int32_t>(answered - ticket) >= 0; };
  QElapsedTimer waited;
  waited.start();
  while (!Ending() && !(CriticalData->*present)() && !has_answered() && waited.elapsed() < DeviceWaitLimit.count()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(10);
  }
}

void TfrmMainMenu::TrayIconNormal() {
  tray_icon_->SetImageList(TTrayIcon::TrayNormalImageList);
  tray_icon_->SetAnimated(false);
  tray_icon_->SetIconIndex(0);
}

void TfrmMainMenu::TrayIconAlert() {
  tray_icon_->SetImageList(TTrayIcon::TrayNormalImageList);
  tray_icon_->SetAnimated(false);
  tray_icon_->SetIconIndex(1);
}

void TfrmMainMenu::TrayIconWorking() {
  tray_icon_->SetImageList(TTrayIcon::TrayWorkingImageList);
  tray_icon_->SetIconIndex(0);
  tray_icon_->SetAnimated(true);
}

// Frame 4 of the working animation stays twice as long as the others.
void TfrmMainMenu::TrayIconAnimate(int frame) {
  if (tray_icon_->ImageList() != TTrayIcon::TrayWorkingImageList) return;
  tray_icon_->SetAnimateDelay(frame == 4 ? 400 : 200);
}

void TfrmMainMenu::cmdServicesClick() {
  if (!BeginRequest(cmdServices)) return;
  ChoosePenDrive();  // without a stick the request goes on all the same
  if (Ending()) return;
  ImportReports();
  // An end asked for during the transfer's boxes opens no window.
  if (Ending()) return;
  frmServices = new TfrmServices(this, [this](QObject* sender) { SubFormClosed(sender); }, parentWidget());
  ShowSubWindow(frmServices);
}

bool TfrmMainMenu::SelectPenDrive() { return ChoosePenDrive() != TPenDriveChoice::Refused; }

TfrmMainMenu::TPenDriveChoice TfrmMainMenu::ChoosePenDrive() {
  // A box closed by the program's end is no answer: nothing is asked again.
  while (!CriticalData->IsPenDrivePresent()) {
    if (Ending()) return TPenDriveChoice::Refused;
    std::vector<std::string> sticks;
    ServicesThread->LockStatus();
    sticks = ServicesThread->Published().PenDrives;
    ServicesThread->UnlockStatus();
    const auto remembered = std::find(sticks.begin(), sticks.end(), sConfig.SelectedPenDriveVolume);
    std::int32_t index = remembered == sticks.end() ? 0 : static_cast<std::int32_t>(remembered - sticks.begin());
    const int answer = ShowSelectMessage(_("Connect a Pen Drive"), sticks, index, {},
                                         [this](std::vector<std::string>& items) {
                                           if (ServicesThread) ServicesThread->GetPenDriveList(items);
                                         });
    if (answer == ResultNo) return TPenDriveChoice::Refused;
    if (answer != ResultYes) continue;
    if (index < 0 || index >= static_cast<std::int32_t>(sticks.size())) return TPenDriveChoice::NoStick;
    sConfig.SelectedPenDriveVolume = sticks[index];
    SaveSettings();
    WaitForDevice(&TCriticalData::IsPenDrivePresent, pen_drive_answered_, ServicesThread->RequestPenDrive(sticks[index]));
  }
  return TPenDriveChoice::Stick;
}

void TfrmMainMenu::ImportReports() {
  if (xml == nullptr) return;
  std::string folder;
  CriticalData->LockPenDrive();
  if (CriticalData->PenDrive.Present) folder = CriticalData->PenDrive.Path + "User/Reports/";
  CriticalData->UnlockPenDrive();
  if (folder.empty()) return;  // without a stick there is nothing to import
  const std::string count = xml->CountReports(folder);
  if (count == "0") return;
  std::string error;
  // A data base closed by a failed reading (its folder was away) may be back.
  if (!xml->IsOpen() && !xml->Reopen(&error)) {
    ShowNoMessage(_("The service reports stay on the stick, as the data base is not open.") + "\n\n" + error);
    return;
  }
  const std::string question =
      WithCount(_("%lu new reports found"), count) + ".\n" + _("Start transferring service reports ?");
  // A stick pulled out closes the question, which counts as No.
  if (ShowYesNoMessage(question, [](bool at_show) { return CriticalData->IsPenDriveAbsent(at_show); }) != ResultYes) {
    return;
  }
  if (xml->ImportReports(folder, xml->FilePath(), &error)) {
    ShowOkMessage(_("Service reports transfer finished"));
  } else {
    ShowNoMessage(_("An error has occurred while transferring service reports") + "\n\n" + error);
  }
}

void TfrmMainMenu::CreateUpdates() {
  frmUpdates = new TfrmUpdates(parentWidget());
  frmUpdates->OnUpdaterStatus = [this](const sUpdaterStatus* status) { UpdaterStatusChanged(status); };
  // Hidden by its close box, or closed: back to the main menu.
  frmUpdates->OnUpdatesHidden = [this](QObject*) { SubFormClosed(frmUpdates); };
  frmUpdates->OnUpdatesClosed = [this](QObject*) { SubFormClosed(frmUpdates); };
  frmUpdates->UpdaterThread->ListAddress = [] { return sConfig.Url + UpdateQuery(); };
  frmUpdates->UpdaterThread->Start();
}

void TfrmMainMenu::RecreateUpdates() {
  frmUpdates->StopAndClose();
  delete frmUpdates;
  frmUpdates = nullptr;
  // An end asked for while the manager stopped starts no new one.
  if (Ending()) return;
  CriticalData->LockPenDrive();
  const std::string stick = CriticalData->PenDrive.Path;
  CriticalData->UnlockPenDrive();
  CriticalData->SetBasePath(stick);  // the families split by the new selection
  CreateUpdates();
}

void TfrmMainMenu::AbortUpdates() {
  if (frmUpdates) frmUpdates->UpdaterThread->Abort();
}

void TfrmMainMenu::CreateUpdater() {
  Updater = new TUpdater;
  Updater->UpdaterImage = EmbeddedUpdater;
  // The updater closes this program before it installs: the wait for it ends then.
  Updater->Terminating = [this] { return Ending(); };
  FillUpdater();
}

void TfrmMainMenu::FillUpdater() {
  Updater->CheckInterval = 0;
  Updater->RunFlags = TUpdater::fInteractive | TUpdater::fAutoDownload | TUpdater::fAutoInstall;
  Updater->UrlQuery = UpdateQuery();
  Updater->DefaultUrl = sConfig.Url;
  Updater->LanguageCode.clear();
  Updater->AppFolder = ProgramFolder();
  Updater->AppExe = ProgramFilePath();
  Updater->AppCaption = windowTitle().toStdString();
  Updater->UpdaterCaption = "UpDate " + Updater->AppCaption;
  Updater->IncludeFiles.clear();
  Updater->ExcludeFiles.clear();
  Updater->OnShowMessage = [](const std::string& text) { ShowOkMessage(text); };
  Updater->OnAskYesNo = [](const std::string& text) { return ShowYesNoMessage(text) == ResultYes; };
}

void TfrmMainMenu::cmdUpdatesClick(QObject* sender) {
  TellUpdateNews({});
  if (sender == cmdUpdates) {
    if (!BeginRequest(cmdUpdates)) return;
    if (!SelectPenDrive()) {
      OpenButton = nullptr;
      return;
    }
    ShowSubWindow(frmUpdates);
  }
  // A report that reaches the window during the end offers nothing: a box
  // closed by the end is no answer, and none is shown any more.
  if (Ending()) return;
  switch (UpdateState) {
    case kProgramUpdateReady:
      if (ShowYesNoMessage(_("Start updating PC ?")) == ResultYes) {
        FillUpdater();
        Updater->IncludeFiles = UpdateIncludeFiles;
        Updater->ExcludeFiles = UpdateExcludeFiles;
        Updater->CheckForUpdates(true);
      }
      break;
    case kPenDriveUpdateReady:
      // A stick pulled out closes the question, which counts as No.
      if (ShowYesNoMessage(_("Start updating Pen Drive ?"),
                           [](bool at_show) { return CriticalData->IsPenDriveAbsent(at_show); }) == ResultYes) {
        frmUpdates->UpdaterThread->ConfirmDeviceUpdate();
      }
      break;
    case kPenDriveReady:
      ShowOkMessage(_("Pen Drive is ready to update A/C stations:\n\n- Disconnect Pen Drive from PC\n- Turn OFF the "
                      "A/C station\n- Connect Pen Drive to A/C station\n- Turn ON the A/C station and wait until "
                      "update programming ends"));
      frmUpdates->UpdaterThread->ConfirmDeviceReady();
      break;
    default:
      break;
  }
}

void TfrmMainMenu::UpdaterStatusChanged(const sUpdaterStatus* status) {
  UpdateState = status->State;
  UpdateIncludeFiles = status->IncludeFiles;
  UpdateExcludeFiles = status->ExcludeFiles;
  if (ServicesThread) {
    ServicesThread->LockStatus();
    ShowDevicesStatus(&ServicesThread->Published());
    ServicesThread->UnlockStatus();
  }
  const auto notice = std::find_if(std::begin(kUpdateNotices), std::end(kUpdateNotices),
                                   [&](const TUpdateNotice& entry) { return entry.state == status->State; });
  if (notice == std::end(kUpdateNotices)) return;
  (this->*notice->icon)();
  const std::string hint = *notice->hint ? _(notice->hint) : std::string();
  tray_icon_->Display().SetHint(QString::fromStdString(hint));
  if (notice->offer == nullptr) {
    // Without a tray nobody sees its icon or hint: an alert is news of its own.
    const bool alert = notice->icon == &TfrmMainMenu::TrayIconAlert;
    TellUpdateNews(alert && !tray_icon_->IsAvailable() ? hint : std::string());
    if (status->State == kPenDriveCopyFailed) TellCopyFailure(*status, hint);
  } else if (frmUpdates->isVisible()) {
    cmdUpdatesClick(nullptr);  // asks or tells at once
  } else if (!OpenButton) {
    TellUpdateNews(hint + ".\n" + _(notice->offer) + ".");
  }
}

void TfrmMainMenu::TellUpdateNews(const std::string& news) {
  const QString text = QString::fromStdString(news);
  TTrayDisplay& tray = tray_icon_->Display();
  if (tray.IsAvailable()) {
    if (news.empty()) tray.HideBalloon();
    else tray.ShowBalloon(QGuiApplication::applicationDisplayName(), text);
    return;
  }
  if (news.empty()) {
    notifications_->Close();
    ShowUpdateNotice({});
  } else {
    notifications_->Show(QGuiApplication::applicationDisplayName(), text);  // OnShown tells where it went
  }
}

void TfrmMainMenu::ShowUpdateNotice(const QString& text) {
  const int base_height = height() - notice_height_;
  notice_height_ = 0;
  UpdateNotice->setText(text);
  UpdateNotice->setVisible(!text.isEmpty());
  if (!text.isEmpty()) {
    const QPushButton* last = cmdIndustria->isHidden() ? cmdSettings : cmdIndustria;
    const int top = last->geometry().bottom() + 1 + kNoticeMargin;
    const int notice_width = width() - 2 * kNoticeMargin;
    const int notice_height = UpdateNotice->heightForWidth(notice_width);
    UpdateNotice->setGeometry(kNoticeMargin, top, notice_width, notice_height);
    notice_height_ = std::max(0, top + notice_height + kNoticeMargin - base_height);
  }
  setFixedSize(width(), base_height + notice_height_);
}

void TfrmMainMenu::TellCopyFailure(const sUpdaterStatus& status, const std::string& hint) {
  const auto reason = std::find_if(std::begin(kCopyFailureTexts), std::end(kCopyFailureTexts),
                                   [&](const TCopyFailureText& entry) { return entry.failure == status.CopyFailure; });
  if (reason == std::end(kCopyFailureTexts)) return;
  ShowNoMessage(hint + ".\n\n" + status.CopyFailedPackage + ": " + _(reason->text));
}

void TfrmMainMenu::ServicesStatusChanged(const sServicesStatus* status) { ShowDevicesStatus(status); }

void TfrmMainMenu::ShowDevicesStatus(const sServicesStatus* status) {
  com_port_answered_ = status->ComPort.Answered;
  pen_drive_answered_ = status->PenDrive.Answered;
  if (status->PenDrive.State == kDeviceStateChosen) {
    CriticalData->SetPenDrive(status->PenDrive.Path + "RVK/");
  } else {
    CriticalData->ClearPenDrive();
  }
  if (status->ComPort.State == kDeviceStateChosen) {
    CriticalData->SetComPort(status->ComPort.PortName);
  } else {
    CriticalData->ClearComPort();
  }

  if (status->PenDrive.State == kDeviceStateNotChosen && !status->PenDrives.empty()) {
    SetButtonStatus(1, 2, _("Manually select a Pen Drive"));
  } else if (status->PenDrive.State == kDeviceStateNotChosen) {
    SetButtonStatus(1, 4, _("Connect a Pen Drive"));
  } else if (status->PenDrive.State == kDeviceStateChosen) {
    // The stick's drive: its mount point without the final separator.
    std::string drive = status->PenDrive.Path;
    if (drive.size() > 1 && drive.back() == '/') drive.pop_back();
    SetButtonStatus(1, 3, _("Pen Drive connected") + " (" + drive + ")");
  } else {
    SetButtonStatus(1, 0, _("Enumerating..."));
  }

  if (!status->ComPorts.empty()) {
    SetButtonStatus(2, 2, _("Manually select a COM port used by A/C station"));
  } else {
    SetButtonStatus(2, 4, _("Connect the PC to A/C station through USB port"));
  }
}

void TfrmMainMenu::SetButtonStatus(int index, std::int32_t type, const std::string& text) {
  sButtonStatus& entry = ButtonStatus[index];
  entry.Type = type;
  if (type < 0 || type >= static_cast<std::int32_t>(std::size(kStatusTypes))) return;
  entry.Active = kStatusTypes[type].active;
  entry.Colour = kStatusTypes[type].colour;
  entry.Text = text;
  entry.Button->setEnabled(true);
  QPalette palette = entry.Shape->palette();
  palette.setColor(QPalette::Window, entry.Colour);
  entry.Shape->setPalette(palette);
  entry.Shape->setAutoFillBackground(true);
  entry.Label->setText(QString::fromStdString(entry.Text));
}

// The updater's progress codes are taken (the program does not act on
// them); codes outside them are refused with their connection.
bool TfrmMainMenu::AcceptsLinkFrame(const LinkFrame& frame) {
  if (frame.kind == LinkKind::UpdaterCode) return frame.code >= mNeedDownload && frame.code <= mClose;
  return frame.kind == LinkKind::Show || frame.kind == LinkKind::Close;
}

void TfrmMainMenu::LinkFrameReceived(const LinkFrame& frame) {
  if (frame.kind == LinkKind::Show) AppInstancesInstanceCreated();
  if (frame.kind == LinkKind::Close) StopAndClose();
}

void TfrmMainMenu::AppInstancesInstanceCreated() { BringBackFromTray(false); }

void TfrmMainMenu::TrayIconDblClick() { BringBackFromTray(true); }

void TfrmMainMenu::BringBackFromTray(bool to_front) {
  // The open sub-window is the one on screen; during the end none comes back.
  if (OpenButton || Ending()) return;
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  if (to_front) {
    raise();
    activateWindow();
  }
}

void TfrmMainMenu::HideToTray() {
  if (isMinimized() && tray_icon_->IsAvailable()) hide();
}

void TfrmMainMenu::closeEvent(QCloseEvent* event) {
  // The close box with a sub-window open belongs to that sub-window; the
  // program goes on.
  if (OpenButton && !Ending()) {
    event->ignore();
    if (OpenButton == cmdUpdates) frmUpdates->hide();
    return;
  }
  // The close box in the main menu.
  event->accept();
  StopAndClose();
}

void TfrmMainMenu::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Minimising hides the window to the tray; without a tray it stays minimised.
  // The hide waits for the state change to finish.
  if (event->type() == QEvent::WindowStateChange && isMinimized()) {
    QTimer::singleShot(0, this, &TfrmMainMenu::HideToTray);
  }
}

void TfrmMainMenu::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormShow();
}

void TfrmMainMenu::FormShow() {
  if (xml == nullptr) return;
  const sXmlGarage& garage = xml->GarageData;
  const std::string lines[] = {garage.Garage, garage.Owner, garage.Street, garage.Town,
                               JoinNonEmpty({garage.County, garage.ZipCode, garage.Country})};
  for (int line = 0; line < 5; ++line) lblOfficina[line]->setText(QString::fromStdString(lines[line]));
}

void TfrmMainMenu::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  QLinearGradient background(0, kHeaderHeight, 0, height());
  background.setColorAt(0, QColor(11, 42, 74));
  background.setColorAt(1, QColor(29, 92, 143));
  painter.fillRect(rect(), background);
}

}  // namespace norvia
