#pragma once
// TUpdaterThread: the main program's background update manager.
//
// It runs for the program's whole life and drives the update engine: it
// checks the update server once whenever the computer comes online, brings
// the station packages and data files onto the PC by itself, and reports a
// program update (ProgramState 3) when one of the program's own files
// changed, so that the main window can offer to start the updater. It also
// watches the stick the user chose and, once the user agrees, copies the
// packages of the families selected for updates onto it.
//
// Everything it knows is one status record, published on the GUI thread
// through SyncCall; handlers may read it only while they run.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/BaseThread.h"
#include "core/Globals.h"
#include "updates/Clsthread.h"

namespace norvia {

// One station family selected for updates.
struct sUpdateGroupStatus {
  std::string ServerVersion;  // crc of the family's package in the update list
  std::string PCVersion;      // crc of the package on the PC
  bool ForDevice = false;     // the package belongs on the stick
  std::string DeviceVersion;  // crc of the package on the stick
  std::int32_t PCStatus = 0;      // 0 unknown, 1 differs from the server's, 3 same
  std::int32_t DeviceStatus = 0;  // 0 no stick, 1 differs, 2 being copied, 3 same or not for the stick
};

// Why the last copy onto the stick failed; published with DeviceState 8.
enum class TCopyFailure : std::int32_t {
  None,
  PackageUnreadable,  // the package on the PC cannot be read
  DeviceFull,         // no room for the package on the stick
  DeviceReadOnly,     // the stick refuses writing
  DeviceRemoved,      // the stick went during the copy
  WriteFailed,        // any other error while writing the stick
  Aborted,            // broken off by the program (the remote service, the end)
};

struct sUpdaterStatus {
  // 0 idle, 1 downloading, 2 download error, 3 program update ready (the
  // updater must install), 4 installing
  std::int32_t ProgramState = 0;
  // 0 idle, 6 stick update available, 7 copying onto the stick, 8 copy error, 10 stick ready
  std::int32_t DeviceState = 0;
  // What the main window acts on: the state just set, or the other one when
  // that is 0; 11 once the manager has been aborted with reason 0.
  std::int32_t State = 0;
  // 0 no check yet, 1 checking, 2 checked, 3 waiting to retry after an error
  std::int32_t CheckPhase = 0;
  bool DevicePresent = false;
  std::string DevicePath;
  std::string ServerVersion;  // crc of the program file in the update list
  std::string PCVersion;      // crc of the running program file
  bool ProgramNeedsUpdater = false;
  std::int32_t ProgramStatus = 0;  // 0 unknown, 1 differs, 3 up to date
  std::vector<std::string> IncludeFiles;  // the engine's filters of the last check
  std::vector<std::string> ExcludeFiles;
  // Row k: family k of the families selected for updates; GroupCount rows used.
  std::array<sUpdateGroupStatus, kStationFamilyCount> Groups;
  std::int32_t GroupCount = 0;
  // The last copy onto the stick that failed, and its package's file name;
  // cleared when the next copy begins.
  TCopyFailure CopyFailure = TCopyFailure::None;
  std::string CopyFailedPackage;
};

class TUpdaterThread : public TBaseThread {
 public:
  using TStatusEvent = std::function<void(const sUpdaterStatus* status, bool changed)>;
  using TProgressEvent = std::function<void(std::int32_t position, std::int32_t maximum, const std::string& text)>;
  using TCopyProgress = std::function<void(std::int64_t copied, std::int64_t size)>;

  // Created suspended, its engine idle and ready. `dispatcher` runs the
  // publications on the GUI thread (the program's by default).
  explicit TUpdaterThread(GuiDispatcher* dispatcher = nullptr);
  ~TUpdaterThread() override;

  // The user agreed to update the stick / acknowledged that it is ready.
  // Each answers the question it was given for: the manager takes it once.
  void ConfirmDeviceUpdate();
  void ConfirmDeviceReady();
  // Breaks off a package copy and the engine's operation (the main window
  // before it opens the remote service; Stop). The manager recovers by itself:
  // it checks again when the next check is due.
  void Abort() override;

  // Copies `source` onto `target` under a temporary name beside it, flushed
  // and renamed when whole, so that the target is always the old file or the
  // whole new one. `abort` (asked between chunks) ends the copy with false and
  // leaves the target alone. `progress` gets the bytes copied and the size.
  // A copy that fails tells why in `failure`, when given.
  static bool CopyFileWithProgress(const std::string& source, const std::string& target,
                                   const std::atomic<bool>& abort, const TCopyProgress& progress,
                                   TCopyFailure* failure = nullptr);

  // Events, fired on the GUI thread; set before the thread starts.
  TStatusEvent OnStatusChanged;
  TProgressEvent OnProgress;
  // The engine's status and overall progress (the updates window's progress
  // page); they stay bound when an aborted engine is replaced.
  clsThread::TStatusEvent OnEngineStatus;
  clsThread::TProgressEvent OnEngineProgress;
  // The address of the update list with its query, asked on the GUI thread
  // before each check (the garage's texts live there); sConfig.Url when unset.
  std::function<std::string()> ListAddress;
  // Replaces the engine's online test (tests on a machine without a network).
  std::function<bool(std::string* message)> OnlineTest;
  // Engine time-outs (taken at each check) and the manager's pacing; tests
  // shorten them.
  HttpTimeouts EngineTimeouts;
  std::chrono::milliseconds OnlinePause{2000};
  std::chrono::milliseconds ErrorPause{120000};
  std::chrono::milliseconds DevicePollPause{2000};
  std::chrono::milliseconds PassPause{100};

  // Read only by handlers while they run (or in tests while the thread waits).
  sUpdaterStatus Status;
  // The engine's status texts, for the updates window's progress page.
  sStatusStrings EngineStatusTexts();

 protected:
  void Execute() override;

 private:
  using Clock = std::chrono::steady_clock;

  void Pass();
  void ProgramSteps();
  void StartCheck();
  void ReactToEngineStatus(int code);
  void DeviceSteps();
  void CopyPackagesToDevice();
  void EnsureEngine();
  void RemoveOldDeviceFolder();

  void ClearStatus();
  void ReadLocalVersions();
  void ReadServerVersions();
  bool PollDevice();
  // Removes what a copy cut off by the program's end left on the stick.
  void RemovePartFiles();
  void ComputeRows(bool program, bool device);

  void NotifyStatus();
  void SetProgramState(std::int32_t value);
  void SetDeviceState(std::int32_t value);
  void SetState(std::int32_t& side, std::int32_t other, std::int32_t value);
  void ReportProgress(std::int32_t position, std::int32_t maximum, const std::string& text);
  bool Stopping();
  // Sleeps up to `pause`; a confirmation or an abort given meanwhile ends
  // the sleep once (WakeUp), so that the next pass acts on it at once.
  void Rest(std::chrono::milliseconds pause);
  void WakeUp();

  // The engine as the window's thread finds it, taken under engine_lock_,
  // which guards only its replacement by the manager: nothing waits under it.
  std::shared_ptr<clsThread> CurrentEngine();

  std::mutex engine_lock_;
  std::shared_ptr<clsThread> engine_;
  std::atomic<bool> copy_abort_{false};
  std::atomic<bool> device_update_confirmed_{false};
  std::atomic<bool> device_ready_confirmed_{false};
  std::atomic<bool> engine_aborted_{false};

  bool changed_ = false;
  std::int32_t copy_base_ = 0;
  std::int32_t progress_position_ = 0, progress_maximum_ = 0;
  std::string progress_text_;
  Clock::time_point check_due_{};
  Clock::time_point device_poll_due_{};

  std::mutex rest_lock_;
  std::condition_variable rest_wake_;
  bool wake_requested_ = false;  // guarded by rest_lock_
};

}  // namespace norvia
