#pragma once
// TfrmMainMenu: the program's main window.
//
// It creates and owns the program's shared objects for the whole run, shows
// the big buttons that open the sub-windows, keeps the tray icon, brings the
// main menu back when a sub-window closes, and tears everything down in order
// at the end. It is either in the main-menu state (OpenButton null, window
// shown) or in a sub-window state (OpenButton = the button of the open
// sub-window, main window hidden).
#include <QColor>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/LinkFrame.h"
#include "gui/DesktopNotifications.h"
#include "gui/ProgramEnd.h"
#include "gui/TrayDisplay.h"

class QFrame;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace norvia {

class TCriticalData;
class TServicesThread;
class TTrayIcon;
class TUpdateNoticeLine;
class TUpdater;
class TXml;
struct sServicesStatus;
struct sUpdaterStatus;

class TfrmMainMenu : public QWidget {
 public:
  // The status entry of one big button (set by the device reports).
  struct sButtonStatus {
    QPushButton* Button = nullptr;
    QFrame* Shape = nullptr;
    QLabel* Label = nullptr;
    std::int32_t Type = 0;
    bool Active = false;
    QColor Colour;
    std::string Text;
  };

  // `tray` shows the tray icon; none means the desktop's system tray. The
  // device watch reads the device tree under `device_root`. Without a tray,
  // the update news goes to `notifications`; none means the desktop's
  // notification service on the session bus.
  explicit TfrmMainMenu(std::unique_ptr<TTrayDisplay> tray = nullptr, std::filesystem::path device_root = "/",
                        std::unique_ptr<TDesktopNotifications> notifications = nullptr);
  ~TfrmMainMenu() override;

  void SetIndustriaVisible(bool visible);
  // Runs the program's event loop until the end is asked for, then ends the
  // program in order: the remote-service session, the sub-windows, the
  // update manager and the device watch. The shared objects go with the
  // window.
  int Run();
  // Asks for the program's end, as the close box in the main menu does,
  // whatever window or box is open and from inside any wait: each box and
  // dialog closes, each wait and question gives up, the event loop ends and
  // Run ends the program in order. Asked again, it joins the first request.
  void StopAndClose();
  bool Ending() const { return end_.Requested(); }
  // A sub-window has closed (or the updates window was hidden): back to the
  // main menu.
  void SubFormClosed(QObject* sender);

  // Opens the data base at `path` into a new xml: the program's start, the
  // one opening that makes an empty data base for a missing file. One that
  // cannot be opened is reported in the error box once the event loop runs;
  // the program goes on without it, and the file is never overwritten.
  void OpenDataBase(const std::string& path);

  // The tray icon's three states.
  void TrayIconNormal();
  void TrayIconAlert();
  void TrayIconWorking();
  TTrayIcon& TrayIcon() { return *tray_icon_; }

  // Frames from the program's other processes: which ones this window takes,
  // and what it does with them (show itself; close, as the updater asks).
  static bool AcceptsLinkFrame(const LinkFrame& frame);
  void LinkFrameReceived(const LinkFrame& frame);
  // Another start of the program asked this one to show itself.
  void AppInstancesInstanceCreated();
  void TrayIconDblClick();

  // "Settings": the settings window.
  void cmdSettingsClick();
  // "Remote Service": the choice of the station's serial port, then the
  // remote-service window.
  void cmdTessaroClick();
  // "A/C Service": the stick choice, the import of the stick's service
  // reports, then the records window.
  void cmdServicesClick();
  // The stick choice of a request: true when it may go on, with or without a
  // stick; false when the user said No.
  bool SelectPenDrive();
  // How long a request waits for the device watch to take a chosen device
  // before it asks again.
  std::chrono::milliseconds DeviceWaitLimit{10000};

  // "Updates" (`sender` the button): the stick choice, then the updates
  // window. Then, also when called without a sender, what the update
  // manager's state offers: starting the updater, copying the packages onto
  // the stick, or the note that the stick is ready; nothing once the
  // program's end was asked for.
  void cmdUpdatesClick(QObject* sender);
  // A state change of the update manager: the tray icon, its hint and
  // balloon, and the state's offer.
  void UpdaterStatusChanged(const sUpdaterStatus* status);
  // Breaks off the update manager's work (a copy onto the stick, the
  // engine's operation) before the remote service takes the station's line.
  // The manager goes on and checks again when the next check is due.
  void AbortUpdates();
  // A new updates window with a new update manager, after the station
  // families selected for updates have changed.
  void RecreateUpdates();

  // The device watch's report: into the shared device state and the
  // buttons' status entries.
  void ServicesStatusChanged(const sServicesStatus* status);
  void ShowDevicesStatus(const sServicesStatus* status);
  // Status entry i (0 to 3) gets a type of the status table and a text.
  void SetButtonStatus(int index, std::int32_t type, const std::string& text);

  QPushButton* OpenButton = nullptr;
  TServicesThread* ServicesThread = nullptr;  // owned
  std::array<sButtonStatus, 4> ButtonStatus;
  // The update manager's last state and the file lists of its last check.
  std::int32_t UpdateState = 0;
  std::vector<std::string> UpdateIncludeFiles;
  std::vector<std::string> UpdateExcludeFiles;

 protected:
  // The window's close box (any close that the program did not ask for) and
  // its minimise box.
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void BuildLayout();
  QPushButton* AddBigButton(const char* name, int top);
  void AddStatusEntry(int index, QPushButton* button, const char* shape_name, const char* label_name);
  void CreateProgramObjects(std::unique_ptr<TTrayDisplay> tray);
  // Stops the workers and frees the program's shared objects; safe to call
  // on a half-made window.
  void ReleaseProgramObjects();
  // The ordered end, from outside every wait: what reports to this window
  // stops before what it reports on. Asked again, it finds nothing to do.
  void EndInOrder();
  void StopWorkers();
  void FormCreate();
  // The garage lines, from the data base's garage record.
  void FormShow();
  void AddProgramFonts();
  // The button captions and the version label, again after a language change.
  void SetCaptions();
  void TrayIconAnimate(int frame);
  void BringBackFromTray(bool to_front);
  void HideToTray();

  // The opening steps of a request: false when a sub-window is already open
  // or the program's end was asked for.
  bool BeginRequest(QPushButton* button);
  // The last opening step: the main window makes way for the sub-window.
  void ShowSubWindow(QWidget* window);
  // Asks for the station's port until one is there; false when the user said
  // No or the program's end was asked for.
  bool ChooseComPort();
  // Waits, handling events, until `present` holds, the device watch has
  // answered the request of `ticket` (its last answer in `answered`),
  // DeviceWaitLimit has passed or the program's end is asked for.
  void WaitForDevice(bool (TCriticalData::*present)(), const std::uint32_t& answered, std::uint32_t ticket);
  enum class TPenDriveChoice { Stick, NoStick, Refused };
  // The stick choice of a request; Refused also once the program's end was
  // asked for.
  TPenDriveChoice ChoosePenDrive();
  // Asks whether to import the report blocks waiting on the chosen stick, and imports them.
  // A data base that is not open is read again first; while it cannot be, nothing is imported.
  void ImportReports();

  // The updates window with its manager, bound to this window and started.
  void CreateUpdates();
  void CreateUpdater();
  // The launcher's settings, before each start of the updater.
  void FillUpdater();
  // What a tray balloon tells of the update manager's state (empty: the
  // news is taken down). Without a tray it goes to the desktop's
  // notifications or, where no service takes it, to the window's notice.
  void TellUpdateNews(const std::string& news);
  // The window's notice; empty hides it. The window grows to hold it.
  void ShowUpdateNotice(const QString& text);
  // Why a copy onto the stick failed, after `hint`, in a box that the
  // manager waits for: the next question comes after it.
  void TellCopyFailure(const sUpdaterStatus& status, const std::string& hint);

  QStackedWidget* HeaderPageControl = nullptr;
  QWidget* TavroTS = nullptr;
  QLabel* TavroTitoloLabel = nullptr;
  QLabel* TavroVersionLabel = nullptr;
  QPushButton* cmdServices = nullptr;
  QPushButton* cmdUpdates = nullptr;
  QPushButton* cmdTessaro = nullptr;
  QPushButton* cmdSettings = nullptr;
  QPushButton* cmdIndustria = nullptr;
  std::array<QLabel*, 5> lblOfficina{};
  TUpdateNoticeLine* UpdateNotice = nullptr;

  std::string FontFileBold;
  std::string FontFileRoman;
  std::array<int, 2> font_ids_{-1, -1};
  std::filesystem::path device_root_;
  // The ticket of the last port request that the device watch has answered.
  std::uint32_t com_port_answered_ = 0;
  TProgramEnd end_;
  // The ticket of the last stick request that the device watch has answered.
  std::uint32_t pen_drive_answered_ = 0;
  std::unique_ptr<TTrayIcon> tray_icon_;
  std::unique_ptr<TDesktopNotifications> notifications_;
  // What the window grew by to hold the notice.
  int notice_height_ = 0;
};

// The main window, set while it exists.
extern TfrmMainMenu* frmMainMenu;
// The data base, created and opened by the main window; null outside its life.
extern TXml* xml;
// The updater launcher, created by the main window; null outside its life.
extern TUpdater* Updater;

}  // namespace norvia
