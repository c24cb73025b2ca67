#include "core/ServicesThread.h"

#include <algorithm>
#include <exception>

#include "platform/AsciiText.h"
#include "platform/DeviceDiscovery.h"

namespace norvia {

namespace {

bool Listed(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The step of one device kind (stick or port), see ApplyDeviceChoices.
void ApplyChoice(std::int32_t& state, std::string& chosen, std::uint32_t& answered,
                 const std::vector<std::string>& listed, std::string& request, std::uint32_t ticket,
                 bool release) {
  if (state == kDeviceStateChosen && (release || !Listed(listed, chosen))) state = kDeviceStateNotChosen;
  if (ticket != answered) {
    if (Listed(listed, request)) {
      state = kDeviceStateChosen;
      chosen = request;
    }
    answered = ticket;
    request.clear();
  }
  if (state != kDeviceStateChosen) {
    state = kDeviceStateNotChosen;
    chosen.clear();
  }
}

// Roots of the USB sticks, ascending ignoring case; the maker's
// memory-card device is no stick.
std::vector<std::string> StickDrives(const sDiskPartitions& disks) {
  std::vector<std::string> drives;
  for (const sDiskPartition& volume : disks.Items) {
    if (AsciiSameText(volume.InterfaceType, "USB") && !IsCardReaderDisk(volume)) {
      drives.push_back(volume.Drive);
    }
  }
  std::sort(drives.begin(), drives.end(), [](const std::string& a, const std::string& b) {
    int order = AsciiCompareText(a, b);
    return order != 0 ? order < 0 : a < b;
  });
  return drives;
}

// The ports that may be offered for the station, in port order.
std::vector<std::string> UsablePorts(const sComPorts& ports) {
  std::vector<std::string> names;
  for (const sComPort& port : ports.Items) {
    if (!IsExcludedComPort(port)) names.push_back(port.PortName);
  }
  return names;
}

}  // namespace

void ApplyDeviceChoices(sServicesStatus& status, sDeviceRequests& requests) {
  ApplyChoice(status.PenDrive.State, status.PenDrive.Path, status.PenDrive.Answered, status.PenDrives,
              requests.PenDrive, requests.PenDriveTicket, false);
  ApplyChoice(status.ComPort.State, status.ComPort.PortName, status.ComPort.Answered, status.ComPorts,
              requests.ComPort, requests.ComPortTicket, requests.ComPortRelease);
  requests.ComPortRelease = false;
}

TServicesThread::TServicesThread(GuiDispatcher* dispatcher, std::filesystem::path root,
                                 std::chrono::milliseconds pass_interval)
    : TBaseThread(dispatcher), root_(std::move(root)), pass_interval_(pass_interval) {}

TServicesThread::~TServicesThread() { Stop(1); }

void TServicesThread::GetPenDriveList(std::vector<std::string>& items) {
  std::lock_guard guard(status_lock_);
  items = published_.PenDrives;
}

void TServicesThread::GetComPortList(std::vector<std::string>& items) {
  std::lock_guard guard(status_lock_);
  items = published_.ComPorts;
}

std::uint32_t TServicesThread::RequestPenDrive(const std::string& path) {
  std::uint32_t ticket;
  {
    std::lock_guard guard(status_lock_);
    ticket = ++next_ticket_;
    requests_.PenDrive = path;
    requests_.PenDriveTicket = ticket;
  }
  WakeUp();
  return ticket;
}

std::uint32_t TServicesThread::RequestComPort(const std::string& port_name) {
  std::uint32_t ticket;
  {
    std::lock_guard guard(status_lock_);
    ticket = ++next_ticket_;
    requests_.ComPort = port_name;
    requests_.ComPortTicket = ticket;
    requests_.ComPortRelease = false;
  }
  WakeUp();
  return ticket;
}

void TServicesThread::ReleaseComPort() {
  {
    std::lock_guard guard(status_lock_);
    requests_.ComPort.clear();
    requests_.ComPortRelease = true;
  }
  WakeUp();
}

void TServicesThread::Execute() {
  working_ = sServicesStatus{};
  RunWorkLoop([this] {
    try {
      RunPass();
    } catch (const std::exception&) {
      // A pass that fails publishes nothing; the next one starts afresh.
    }
    ++passes_run_;
    WaitForNextPass();
  });
}

void TServicesThread::Abort() { WakeUp(); }

void TServicesThread::RunPass() {
  // A list that cannot be read keeps its last good value, so that a passing
  // failure does not drop the user's choice.
  sDiskPartitions disks;
  if (QueryDiskPartitions(disks, root_)) working_.PenDrives = StickDrives(disks);
  sComPorts ports;
  if (QueryComPorts(ports, root_)) working_.ComPorts = UsablePorts(ports);
  working_.State = 1;
  {
    std::lock_guard guard(status_lock_);
    ApplyDeviceChoices(working_, requests_);
  }
  PublishStatus();
}

void TServicesThread::PublishStatus() {
  if (GetAbortReason() != 0) return;  // being stopped: nothing more reaches the GUI
  {
    std::lock_guard guard(status_lock_);
    if (working_ == published_) return;
    published_ = working_;
  }
  if (OnStatus) SyncCall([this] { OnStatus(&working_); });
}

void TServicesThread::WaitForNextPass() {
  std::unique_lock lock(wake_lock_);
  wake_.wait_for(lock, pass_interval_, [this] { return woken_ || GetAbortReason() != 0; });
  woken_ = false;
}

void TServicesThread::WakeUp() {
  {
    std::lock_guard lock(wake_lock_);
    woken_ = true;
  }
  wake_.notify_one();
}

}  // namespace norvia
