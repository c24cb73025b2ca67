#include "updates/UpdaterThread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "core/Crctools.h"
#include "core/CriticalData.h"
#include "platform/AsciiText.h"
#include "platform/ProgramPath.h"

namespace norvia {

namespace {

namespace fs = std::filesystem;

// The program file's name in the update list, and the folder of the station
// packages there (every other path is a program file).
constexpr const char* kProgramListName = "NorviaManager";
constexpr const char* kPackageFolder = "RVK MMC\\";
constexpr std::size_t kCopyChunk = 32768;
// A package's share of the copy progress.
constexpr std::int32_t kUnitsPerPackage = 100;

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  for (const std::string& entry : list) {
    if (entry == item) return true;
  }
  return false;
}

// 0 when everything was written, else the error.
int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return EIO;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

void SyncFolderOf(const fs::path& file) {
  const int fd = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The name a copy writes under until the package is whole.
std::string PartFileOf(const std::string& target) { return target + ".part"; }

// What an error while writing the stick means to the user.
TCopyFailure DeviceFailureOf(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // the stick's file system takes no file that large
      return TCopyFailure::DeviceFull;
    case EROFS:
    case EACCES:
    case EPERM:
      return TCopyFailure::DeviceReadOnly;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return TCopyFailure::DeviceRemoved;
    default:
      return TCopyFailure::WriteFailed;
  }
}

std::string CopyText(std::int64_t copied, std::int64_t size) {
  if (size <= 0) return {};
  char text[96];
  std::snprintf(text, sizeof text, "%" PRId64 " KB of %" PRId64 " KB (%" PRId64 "%%)", copied / 1024, size / 1024,
                copied * 100 / size);
  return text;
}

}  // namespace

TUpdaterThread::TUpdaterThread(GuiDispatcher* dispatcher) : TBaseThread(dispatcher) {
  EnsureEngine();
}

TUpdaterThread::~TUpdaterThread() {
  Stop(1);
  if (const std::shared_ptr<clsThread> engine = CurrentEngine()) engine->Abort(1);
}

void TUpdaterThread::ConfirmDeviceUpdate() {
  device_update_confirmed_ = true;
  WakeUp();
}

void TUpdaterThread::ConfirmDeviceReady() {
  device_ready_confirmed_ = true;
  WakeUp();
}

void TUpdaterThread::Abort() {
  copy_abort_ = true;
  std::shared_ptr<clsThread> engine;
  {
    std::lock_guard guard(engine_lock_);
    engine_aborted_ = true;
    engine = engine_;
  }
  // The engine's abort waits for its thread, running the window's events:
  // a handler among them may abort again or ask for the engine, so no lock
  // is held across it. The engine lives on here while the manager replaces it.
  try {
    if (engine) engine->Abort(1);
  } catch (...) {
    // An engine that fails to stop is replaced all the same.
  }
  WakeUp();
}

std::shared_ptr<clsThread> TUpdaterThread::CurrentEngine() {
  std::lock_guard guard(engine_lock_);
  return engine_;
}

sStatusStrings TUpdaterThread::EngineStatusTexts() {
  const std::shared_ptr<clsThread> engine = CurrentEngine();
  return engine ? engine->StatusTexts() : sStatusStrings{};
}

// A new engine, idle and ready, whenever there is none or the old one was
// aborted (its thread has ended for good).
void TUpdaterThread::EnsureEngine() {
  if (engine_ && !engine_aborted_) return;
  auto engine = std::make_shared<clsThread>(MainProgramPolicy());
  engine->AppFolder = ProgramFolder();
  engine->ListUrl = sConfig.Url;
  // The manager's settings are read when used, so that they may be set after
  // the engine was made.
  engine->OnlineTest = [this](std::string* message) { return OnlineTest ? OnlineTest(message) : HostIsOnline(message); };
  engine->OnStatus = [this](int code, const sStatusStrings& texts) {
    if (OnEngineStatus) OnEngineStatus(code, texts);
  };
  engine->OnOverallProgress = [this](std::int64_t position, std::int64_t maximum, const std::string& text) {
    if (OnEngineProgress) OnEngineProgress(position, maximum, text);
  };
  engine->Resume();
  std::shared_ptr<clsThread> replaced;
  {
    std::lock_guard guard(engine_lock_);
    replaced = std::exchange(engine_, std::move(engine));
    engine_aborted_ = false;
  }
  // The old engine's end waits for its thread, which may wait for the
  // window's thread: it goes here, outside the lock.
  replaced.reset();
}

bool TUpdaterThread::Stopping() {
  Lock();
  const bool go_idle = GoIdle;
  Unlock();
  return go_idle || Terminated();
}

// The wake-up is taken by the sleep it ends: a confirmation that the pass
// cannot act on (the program side is busy, the stick went) must not keep
// every later pause from happening.
void TUpdaterThread::Rest(std::chrono::milliseconds pause) {
  std::unique_lock lock(rest_lock_);
  rest_wake_.wait_for(lock, pause, [this] { return wake_requested_ || Terminated(); });
  wake_requested_ = false;
}

void TUpdaterThread::WakeUp() {
  {
    std::lock_guard guard(rest_lock_);
    wake_requested_ = true;
  }
  rest_wake_.notify_all();
}

// ------------------------------------------------------------------ the loop

void TUpdaterThread::Execute() {
  Lock();
  Finished = false;
  Unlock();
  RemoveOldDeviceFolder();
  ClearStatus();
  ReadLocalVersions();
  PollDevice();
  ComputeRows(false, false);
  NotifyStatus();
  RunWorkLoop([this] { Pass(); });
}

void TUpdaterThread::RemoveOldDeviceFolder() {
  const fs::path old = fs::path(ProgramFolder()) / "User/Devices";
  std::error_code ignored;
  if (!fs::is_directory(old, ignored)) return;
  for (const char* name : {"QD4417-20-PACK.cli", "QD4417-30-PACK.cli", "QD4417-10-PACK.cli", "QD4417-07.cli"}) {
    fs::remove(old / name, ignored);
  }
  fs::remove(old, ignored);  // stays when other files remain
}

void TUpdaterThread::Pass() {
  if (engine_aborted_) {
    // Aborted from outside (the remote service took over the line): a fresh
    // engine, the broken-off operation forgotten, and a new check when the
    // next one is due. The old engine, gone now, may have put packages in
    // place before it ended: the rows show those on the PC as they are.
    EnsureEngine();
    Status.CheckPhase = 0;
    check_due_ = Clock::now() + OnlinePause;
    ReadLocalVersions();
    SetProgramState(0);
    ComputeRows(true, false);
    NotifyStatus();
  }
  ProgramSteps();
  DeviceSteps();
  Rest(PassPause);
}

void TUpdaterThread::ProgramSteps() {
  clsThread& engine = *engine_;
  std::string message;
  const auto now = Clock::now();
  if (Status.CheckPhase == 0 && now >= check_due_) {
    if (engine.IsOnline(&message)) {
      StartCheck();
    } else {
      check_due_ = now + OnlinePause;  // a failed online test is tried again later, not on every pass
    }
    return;
  }
  if (Status.CheckPhase == 1) {
    if (!engine.IsIdle()) return;
    const int code = engine.StatusCode;
    if (code >= 5 && code <= 7) {
      Status.CheckPhase = 2;
      check_due_ = now + OnlinePause;
      ReadServerVersions();
    } else if (code == 8) {
      Status.CheckPhase = 0;
      check_due_ = now + OnlinePause;
    } else if (code >= 9 && code <= 12) {
      Status.CheckPhase = 3;
      check_due_ = now + ErrorPause;
    } else {
      return;
    }
    ComputeRows(true, false);
    NotifyStatus();
    return;
  }
  if (Status.CheckPhase == 3) {
    if (now >= check_due_) Status.CheckPhase = 0;
    return;
  }
  if (Status.CheckPhase != 2) return;
  if (Status.DeviceState == 0 && engine.StatusCode != 0) {
    if (engine.IsIdle()) ReactToEngineStatus(engine.StatusCode);
    return;
  }
  if (now >= check_due_) {
    check_due_ = now + OnlinePause;
    if (!engine.IsOnline(&message)) {
      Status.CheckPhase = 0;
      ComputeRows(true, false);
      NotifyStatus();
    }
  }
}

void TUpdaterThread::StartCheck() {
  clsThread& engine = *engine_;
  Status.CheckPhase = 1;
  ComputeRows(true, false);
  NotifyStatus();
  SetProgramState(0);
  engine.IncludeFiles.clear();
  engine.ExcludeFiles.clear();
  {
    CriticalData->LockPenDrive();
    const sAvailClima& families = CriticalData->AvailClima;
    for (int i = 0; i < families.OtherCount; ++i) engine.ExcludeFiles.push_back(families.OtherList[i]->CardPackFile);
    CriticalData->UnlockPenDrive();
  }
  std::string address = sConfig.Url;
  if (ListAddress) SyncCall([&] { address = ListAddress(); });
  engine.ListUrl = address;
  engine.Timeouts = EngineTimeouts;
  engine.Check();
  Status.IncludeFiles = engine.IncludeFiles;
  Status.ExcludeFiles = engine.ExcludeFiles;
  NotifyStatus();
}

void TUpdaterThread::ReactToEngineStatus(int code) {
  clsThread& engine = *engine_;
  switch (code) {
    case 5:
      SetProgramState(1);
      engine.Download();
      break;
    case 6:
    case 14:
      if (Status.ProgramNeedsUpdater) {
        SetProgramState(3);  // stays so until the updater takes over
      } else {
        SetProgramState(4);
        engine.Update();
      }
      break;
    case 7:
      SetProgramState(0);
      engine.StatusCode = 0;
      break;
    case 15:
      ComputeRows(true, false);
      NotifyStatus();
      SetProgramState(2);
      engine.StatusCode = 0;
      break;
    case 18:
      Status.ProgramNeedsUpdater = false;
      [[fallthrough]];
    case 19:
    case 27:
      ReadLocalVersions();
      ComputeRows(true, false);
      NotifyStatus();
      SetProgramState(0);
      engine.StatusCode = 0;
      break;
    default:
      break;  // an operation is running
  }
}

void TUpdaterThread::DeviceSteps() {
  const auto now = Clock::now();
  if (now >= device_poll_due_) {
    if (PollDevice()) {
      ComputeRows(false, true);
      NotifyStatus();
    }
    device_poll_due_ = now + DevicePollPause;
  }
  if (!Status.DevicePresent) {
    SetDeviceState(0);
    return;
  }
  if (Status.ProgramState != 0 || Status.CheckPhase == 1 || engine_->StatusCode != 0) {
    if (Status.ProgramState == 0 && Status.CheckPhase == 3) SetDeviceState(0);
    return;
  }
  bool differs = false;
  for (int k = 0; k < Status.GroupCount; ++k) differs = differs || Status.Groups[k].DeviceStatus == 1;
  if (differs) {
    if (Status.DeviceState != 6) {
      device_update_confirmed_ = false;
      SetDeviceState(6);
    }
    // A Yes answers one question: the copy takes it.
    if (device_update_confirmed_.exchange(false)) CopyPackagesToDevice();
  } else if (Status.DeviceState == 10) {
    if (device_ready_confirmed_.exchange(false)) SetDeviceState(0);
  } else {
    SetDeviceState(0);
  }
}

void TUpdaterThread::CopyPackagesToDevice() {
  bool ok = false;
  copy_base_ = 0;
  Status.CopyFailure = TCopyFailure::None;
  Status.CopyFailedPackage.clear();
  std::int32_t total = 0;
  for (int k = 0; k < Status.GroupCount; ++k) total += Status.Groups[k].DeviceStatus == 1 ? kUnitsPerPackage : 0;
  ReportProgress(0, total, "");
  for (int k = 0; k < Status.GroupCount; ++k) {
    if (Status.Groups[k].DeviceStatus != 1) continue;
    copy_abort_ = false;
    Status.Groups[k].DeviceStatus = 2;
    ComputeRows(false, false);
    NotifyStatus();
    SetDeviceState(7);
    std::string source, target;
    CriticalData->LockPenDrive();
    source = CriticalData->AvailClima.UpdateList[k]->LocalPackFile;
    target = CriticalData->AvailClima.UpdateList[k]->DevicePackFile;
    CriticalData->UnlockPenDrive();
    TCopyFailure failure = TCopyFailure::None;
    ok = CopyFileWithProgress(
        source, target, copy_abort_,
        [&](std::int64_t copied, std::int64_t size) {
          // Each package clears the copy's own flag; an abort of the manager
          // between two packages is still pending in engine_aborted_.
          if (Terminated() || engine_aborted_) copy_abort_ = true;
          const std::int64_t share = size > 0 ? copied * kUnitsPerPackage / size : kUnitsPerPackage;
          ReportProgress(copy_base_ + static_cast<std::int32_t>(share), -1, CopyText(copied, size));
        },
        &failure);
    PollDevice();
    ComputeRows(false, true);
    NotifyStatus();
    // A package that is whole on the stick counts as copied, whatever abort
    // came after its last chunk: the abort stops the next one.
    if (!ok) {
      // The device watch knows better than an error code that the stick went.
      Status.CopyFailure =
          Status.DevicePresent || failure == TCopyFailure::Aborted ? failure : TCopyFailure::DeviceRemoved;
      Status.CopyFailedPackage = fs::path(target).filename().string();
      SetDeviceState(8);
      SetDeviceState(0);
      return;
    }
    copy_base_ += kUnitsPerPackage;
    ReportProgress(copy_base_, -1, "");
  }
  if (ok) {
    device_ready_confirmed_ = false;
    SetDeviceState(10);
  } else {
    SetDeviceState(0);
  }
}

bool TUpdaterThread::CopyFileWithProgress(const std::string& source, const std::string& target,
                                          const std::atomic<bool>& abort, const TCopyProgress& progress,
                                          TCopyFailure* failure) {
  auto fail = [failure](TCopyFailure why) {
    if (failure) *failure = why;
    return false;
  };
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return fail(TCopyFailure::PackageUnreadable);
  struct stat info {};
  if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(in);
    return fail(TCopyFailure::PackageUnreadable);
  }
  const std::int64_t size = info.st_size;
  std::error_code made;
  fs::create_directories(fs::path(target).parent_path(), made);
  // The part file has a fixed name, so a copy cut off by a pulled stick is
  // replaced by the next one instead of piling up. Whatever stands under that
  // name goes first: a named pipe there would hold the open up for good.
  const std::string part = PartFileOf(target);
  ::unlink(part.c_str());
  const int out = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    return fail(DeviceFailureOf(error));
  }
  std::vector<char> buffer(kCopyChunk);
  std::int64_t copied = 0;
  TCopyFailure why = TCopyFailure::None;
  while (why == TCopyFailure::None) {
    if (progress) progress(copied, size);
    if (abort) {
      why = TCopyFailure::Aborted;
      break;
    }
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) why = TCopyFailure::PackageUnreadable;
    if (got <= 0) break;
    if (const int error = WriteAll(out, buffer.data(), static_cast<std::size_t>(got)); error != 0) {
      why = DeviceFailureOf(error);
    }
    copied += got;
  }
  // A package that changed size meanwhile was not copied whole.
  if (why == TCopyFailure::None && copied != size) why = TCopyFailure::PackageUnreadable;
  if (why == TCopyFailure::None && ::fsync(out) != 0) why = DeviceFailureOf(errno);
  if (::close(out) != 0 && why == TCopyFailure::None) why = DeviceFailureOf(errno);
  ::close(in);
  if (why == TCopyFailure::None && ::rename(part.c_str(), target.c_str()) != 0) why = DeviceFailureOf(errno);
  if (why == TCopyFailure::None) {
    SyncFolderOf(target);
    return true;
  }
  ::unlink(part.c_str());
  return fail(why);
}

// -------------------------------------------------------------- the status

void TUpdaterThread::ClearStatus() {
  CriticalData->LockPenDrive();
  const std::int32_t groups = CriticalData->AvailClima.UpdateCount;
  CriticalData->UnlockPenDrive();
  Status = sUpdaterStatus{};
  Status.GroupCount = groups;
  check_due_ = Clock::now();
  device_poll_due_ = Clock::now();
}

void TUpdaterThread::ReadLocalVersions() {
  Status.PCVersion = GetFileCrc(ProgramFilePath());
  CriticalData->LockPenDrive();
  std::vector<std::string> packages;
  for (int k = 0; k < Status.GroupCount; ++k) packages.push_back(CriticalData->AvailClima.UpdateList[k]->LocalPackFile);
  CriticalData->UnlockPenDrive();
  for (int k = 0; k < Status.GroupCount; ++k) Status.Groups[k].PCVersion = GetFileCrc(packages[k]);
}

void TUpdaterThread::ReadServerVersions() {
  const clsThread& engine = *engine_;
  std::vector<std::string> card_files;
  CriticalData->LockPenDrive();
  for (int k = 0; k < Status.GroupCount; ++k) card_files.push_back(CriticalData->AvailClima.UpdateList[k]->CardPackFile);
  CriticalData->UnlockPenDrive();
  bool first_program_file = true;
  for (std::size_t i = 0; i < engine.FileNames.size(); ++i) {
    const std::string& path = engine.FileNames[i];
    const std::string server = i < engine.ServerCrcs.size() ? engine.ServerCrcs[i] : std::string();
    const std::string local = i < engine.LocalCrcs.size() ? engine.LocalCrcs[i] : std::string();
    bool package = false;
    for (int k = 0; k < Status.GroupCount; ++k) {
      if (path == card_files[k]) {
        Status.Groups[k].ServerVersion = server;
        Status.Groups[k].PCVersion = local;
        package = true;
      }
    }
    if (package || AsciiStartsWithText(path, kPackageFolder)) continue;
    if (AsciiSameText(path, kProgramListName)) {
      Status.ServerVersion = server;
      Status.PCVersion = local;
    }
    if (first_program_file) Status.ProgramNeedsUpdater = false;
    first_program_file = false;
    if (Contains(engine.InstallFiles, path)) Status.ProgramNeedsUpdater = true;
  }
}

bool TUpdaterThread::PollDevice() {
  const bool was_present = Status.DevicePresent;
  const std::string was_path = Status.DevicePath;
  std::array<bool, kStationFamilyCount> was_for_device{};
  std::array<std::string, kStationFamilyCount> was_version;
  for (int k = 0; k < Status.GroupCount; ++k) {
    was_for_device[k] = Status.Groups[k].ForDevice;
    was_version[k] = Status.Groups[k].DeviceVersion;
  }
  do {
    if (Stopping()) return false;
    std::vector<std::string> device_files;
    std::vector<bool> on_stick;
    CriticalData->LockPenDrive();
    Status.DevicePresent = CriticalData->PenDrive.Present;
    Status.DevicePath = CriticalData->PenDrive.Path;
    CriticalData->SetBasePath(CriticalData->PenDrive.Path);
    CriticalData->PenDrive.Changed = false;
    Status.GroupCount = CriticalData->AvailClima.UpdateCount;
    for (int k = 0; k < Status.GroupCount; ++k) {
      device_files.push_back(CriticalData->AvailClima.UpdateList[k]->DevicePackFile);
      on_stick.push_back(CriticalData->AvailClima.UpdateList[k]->OnPenDrive);
    }
    CriticalData->UnlockPenDrive();
    for (int k = 0; k < Status.GroupCount; ++k) {
      sUpdateGroupStatus& row = Status.Groups[k];
      if (Stopping()) return false;
      row.ForDevice = !Status.DevicePresent || on_stick[k];
      row.DeviceVersion = Status.DevicePresent && on_stick[k] ? GetFileCrc(device_files[k]) : std::string();
    }
  } while (Status.DevicePresent && CriticalData->IsPenDriveChanged());
  // Part files come from a copy of an earlier run: a stick is looked at for
  // them once, when it is seen first.
  if (Status.DevicePresent && (!was_present || Status.DevicePath != was_path)) RemovePartFiles();
  bool changed = was_present != Status.DevicePresent;
  for (int k = 0; k < Status.GroupCount; ++k) {
    changed = changed || was_for_device[k] != Status.Groups[k].ForDevice ||
              was_version[k] != Status.Groups[k].DeviceVersion;
  }
  return changed;
}

// A copy cut off by the program's end (a kill, a crash, the power) leaves
// its part file on the stick. Only the names our copies write go, for every
// family, selected for updates or not.
void TUpdaterThread::RemovePartFiles() {
  std::vector<std::string> parts;
  CriticalData->LockPenDrive();
  if (!CriticalData->AvailClima.BasePath.empty()) {
    for (const sClima& family : CriticalData->AvailClima.Clima) parts.push_back(PartFileOf(family.DevicePackFile));
  }
  CriticalData->UnlockPenDrive();
  for (const std::string& part : parts) ::unlink(part.c_str());
}

void TUpdaterThread::ComputeRows(bool program, bool device) {
  const bool checked = Status.CheckPhase == 2;
  if (!checked) {
    Status.ServerVersion.clear();
    for (int k = 0; k < Status.GroupCount; ++k) Status.Groups[k].ServerVersion.clear();
  }
  if (!Status.DevicePresent) {
    for (int k = 0; k < Status.GroupCount; ++k) Status.Groups[k].DeviceVersion.clear();
  }
  if (program || Status.ProgramStatus != 2) {
    Status.ProgramStatus = !checked ? 0
                           : (Status.ProgramNeedsUpdater || Status.PCVersion != Status.ServerVersion) ? 1
                                                                                                       : 3;
  }
  for (int k = 0; k < Status.GroupCount; ++k) {
    sUpdateGroupStatus& row = Status.Groups[k];
    if (program || row.PCStatus != 2) {
      row.PCStatus = !checked ? 0 : row.PCVersion != row.ServerVersion ? 1 : 3;
    }
    if (device || row.DeviceStatus != 2) {
      const std::string& wanted = checked ? row.ServerVersion : row.PCVersion;
      row.DeviceStatus = !Status.DevicePresent ? 0 : !row.ForDevice ? 3 : row.DeviceVersion != wanted ? 1 : 3;
    }
  }
}

// ------------------------------------------------------------- publishing

void TUpdaterThread::NotifyStatus() {
  if (GetAbortReason() != 0) return;
  Lock();
  if (Aborted) Status.State = 11;
  Unlock();
  changed_ = false;
  if (OnStatusChanged) SyncCall([this] { OnStatusChanged(&Status, false); });
}

void TUpdaterThread::SetProgramState(std::int32_t value) { SetState(Status.ProgramState, Status.DeviceState, value); }

void TUpdaterThread::SetDeviceState(std::int32_t value) { SetState(Status.DeviceState, Status.ProgramState, value); }

// `State` follows the side that changed, or the other one when that went idle.
void TUpdaterThread::SetState(std::int32_t& side, std::int32_t other, std::int32_t value) {
  if (GetAbortReason() != 0 || value == side) return;
  side = value;
  Status.State = value != 0 ? value : other;
  changed_ = true;
  if (OnStatusChanged) SyncCall([this] { OnStatusChanged(&Status, true); });
}

void TUpdaterThread::ReportProgress(std::int32_t position, std::int32_t maximum, const std::string& text) {
  if (position < 0) position = progress_position_;
  if (maximum < 0) maximum = progress_maximum_;
  if (position == progress_position_ && maximum == progress_maximum_ && text == progress_text_) return;
  progress_position_ = position;
  progress_maximum_ = maximum;
  progress_text_ = text;
  if (OnProgress) SyncCall([&] { OnProgress(position, maximum, text); });
}

}  // namespace norvia
