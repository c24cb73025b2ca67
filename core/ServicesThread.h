#pragma once
// TServicesThread: the device watch.
//
// For the whole run of the program the watch lists, in passes a few hundred
// milliseconds apart, the USB sticks and the usable serial ports, keeps the
// stick and the port that the user chose while they stay connected, takes the
// user's new choices and publishes the result. The owner learns of each
// changed status through OnStatus (fired on the GUI thread) and reads the
// published lists for its selection boxes.
//
// A choice is handed over as a request and answered by the next pass: the
// device is chosen when it is connected then, and the request is dropped
// otherwise. Either way the pass records the request's ticket in the status
// (`Answered`), so a caller that waits for its device can tell "not yet
// answered" from "answered, the device was not there".
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/BaseThread.h"

namespace norvia {

// Device states of sPenDriveStatus and sComPortStatus; a pass never leaves 0.
enum : std::int32_t {
  kDeviceStateUnknown = 0,   // no pass finished yet
  kDeviceStateNotChosen = 1,
  kDeviceStateChosen = 2,    // chosen and connected
};

struct sPenDriveStatus {
  std::int32_t State = kDeviceStateUnknown;
  std::string Path;  // root of the chosen stick (its mount point and '/'); empty when none
  std::uint32_t Answered = 0;  // ticket of the last stick request a pass has answered
  bool operator==(const sPenDriveStatus&) const = default;
};

struct sComPortStatus {
  std::int32_t State = kDeviceStateUnknown;
  std::string PortName;  // device path of the chosen port; empty when none
  std::uint32_t Answered = 0;  // ticket of the last port request a pass has answered
  bool operator==(const sComPortStatus&) const = default;
};

struct sServicesStatus {
  std::int32_t State = 0;  // 0 before the first pass, 1 from then on
  sPenDriveStatus PenDrive;
  sComPortStatus ComPort;
  std::vector<std::string> PenDrives;  // roots of the connected sticks, ascending ignoring case
  std::vector<std::string> ComPorts;   // usable serial ports, in port order
  bool operator==(const sServicesStatus&) const = default;
};

// The user's choices that wait for the next pass. A request is pending while
// its ticket differs from the status's `Answered`, whatever it names (even
// nothing), so that every ticket handed out is answered.
struct sDeviceRequests {
  std::string PenDrive;
  std::uint32_t PenDriveTicket = 0;
  std::string ComPort;
  std::uint32_t ComPortTicket = 0;
  bool ComPortRelease = false;  // the user is done with the chosen port
};

// One pass's step from the freshly listed devices (status.PenDrives and
// status.ComPorts) to the chosen stick and port: a choice whose device is no
// longer listed is dropped, a released port is dropped, a pending request is
// answered (its device chosen when listed) and cleared. Device names compare
// exactly: mount points and device paths are case-sensitive.
void ApplyDeviceChoices(sServicesStatus& status, sDeviceRequests& requests);

class TServicesThread : public TBaseThread {
 public:
  using TStatusEvent = std::function<void(const sServicesStatus*)>;

  static constexpr std::chrono::milliseconds kPassInterval{300};

  // `root` is the folder under which the device tree is read ("/" but in tests).
  explicit TServicesThread(GuiDispatcher* dispatcher = nullptr,
                           std::filesystem::path root = "/",
                           std::chrono::milliseconds pass_interval = kPassInterval);
  ~TServicesThread() override;

  // Fired on the GUI thread, while the watch waits, with the status that has
  // just been published; the pointer is valid only during the call.
  TStatusEvent OnStatus;

  // The published status may be read only between LockStatus and UnlockStatus.
  void LockStatus() { status_lock_.lock(); }
  void UnlockStatus() { status_lock_.unlock(); }
  const sServicesStatus& Published() const { return published_; }

  // List providers for the selection boxes: replace `items` with the
  // published sticks or ports.
  void GetPenDriveList(std::vector<std::string>& items);
  void GetComPortList(std::vector<std::string>& items);

  // Hand a choice to the next pass; the result is the request's ticket, which
  // the status's `Answered` reaches once a pass has answered it. Tickets
  // grow: a newer request of the same kind replaces a pending one, whose
  // caller then sees `Answered` pass its ticket.
  std::uint32_t RequestPenDrive(const std::string& path);
  std::uint32_t RequestComPort(const std::string& port_name);
  // The user is done with the chosen port: the next pass drops it.
  void ReleaseComPort();

  // The passes run so far, for an owner that must know one has run since.
  unsigned PassesRun() const { return passes_run_.load(); }

 protected:
  void Execute() override;
  // Cuts the wait between passes short.
  void Abort() override;

 private:
  void RunPass();
  void PublishStatus();
  void WaitForNextPass();
  void WakeUp();

  const std::filesystem::path root_;
  const std::chrono::milliseconds pass_interval_;

  // Guards published_, requests_ and next_ticket_; recursive as the GUI may
  // call a list provider while it holds the lock.
  std::recursive_mutex status_lock_;
  sServicesStatus published_;
  sDeviceRequests requests_;
  std::uint32_t next_ticket_ = 0;

  sServicesStatus working_;  // the worker's own
  std::atomic<unsigned> passes_run_{0};

  std::mutex wake_lock_;
  std::condition_variable wake_;
  bool woken_ = false;
};

}  // namespace norvia
