#include "updates/Clsthread.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <ctime>
#include <exception>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/LogicalPath.h"
#include "updates/UpdateList.h"

namespace norvia {

namespace {

constexpr int kListRateInterval = 1000;
constexpr int kFileRateInterval = 2000;
// How often a step that goes through many files (the comparison of a check,
// an installation) shows its progress at most: often enough to follow,
// seldom enough that the files do not wait for the window.
constexpr int kFileReportInterval = 100;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// "ddmmyyhhnn" in local time; "" when the server gave no date.
std::string ListDateText(std::int64_t seconds) {
  if (seconds < 0) return "";
  std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) return "";
  char text[16];
  std::strftime(text, sizeof text, "%d%m%y%H%M", &local);
  return text;
}

// A listed size is a number of bytes, however the list writes it: "0100" is 100.
bool ParseSize(std::string_view text, std::int64_t* size) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *size);
  return ec == std::errc{} && end == text.data() + text.size() && *size >= 0;
}

bool SameSize(std::string_view text, std::int64_t size) {
  std::int64_t listed = 0;
  return ParseSize(text, &listed) && listed == size;
}

// Statuses that tell of work finished on disk: the files installed, the setup
// written. An abort that came too late to stop that work does not hide it, as
// what an ended job reports is what it left.
bool TellsOfFinishedWork(int code) { return code == 18 || code == 23; }

}  // namespace

clsThread::clsThread(EnginePolicy policy, GuiDispatcher* dispatcher)
    : TBaseThread(dispatcher),
      policy_(std::move(policy)),
      reporter_({OnFileName, OnSpeed, OnElapsedTime, OnRemainingTime, OnFileProgress,
                 OnOverallProgress, [this] { return StatusCode.load(); },
                 [this](std::string sStatusStrings::*field, const std::string& text,
                        const std::function<void()>& event) {
                   if (field != nullptr) {
                     std::lock_guard guard(status_mutex_);
                     status_texts_.*field = text;
                   }
                   if (event) SyncCall(event);
                 },
                 NowMs}) {
  http_.SetWorkHandlers({
      [this](std::int64_t start, std::int64_t maximum) { HttpWorkBegin(start, maximum); },
      [this](std::int64_t count) { HttpWork(count); },
      [this] { HttpWorkEnd(); },
  });
}

clsThread::~clsThread() { Abort(1); }

// ---------------------------------------------------------------- requests

bool clsThread::Check() { return Request(kCheck, [](int) { return true; }); }

bool clsThread::Download() {
  return Request(kDownload, [](int status) { return status == 5; });
}

bool clsThread::Update() {
  return Request(kUpdate, [](int status) { return status == 6 || status == 14; });
}

bool clsThread::Request(int operation, bool (*allowed)(int status)) {
  if (!ClaimRequest(operation, allowed)) return false;
  // Status 0 goes out before the worker may take the operation up and
  // publish the operation's first status.
  SetStatus(0, "");
  Lock();
  claiming_ = false;
  // An abort meanwhile has ended the engine for good.
  const bool accepted = !Terminated() && !Aborted;
  if (accepted) {
    ++requests_;
    LeaveIdle();
  }
  Unlock();
  return accepted;
}

bool clsThread::ClaimRequest(int operation, bool (*allowed)(int status)) {
  Lock();
  // Every abort ends the engine, so an aborted engine takes no request even
  // before its termination is visible.
  const bool taken = !Terminated() && !Aborted && Idle && !claiming_ && allowed(StatusCode.load());
  if (taken) {
    claiming_ = true;
    Operation = operation;
  }
  Unlock();
  return taken;
}

void clsThread::Abort(std::uint8_t reason) { Stop(reason); }

void clsThread::Abort() { http_.Cancel(); }

bool clsThread::IsOnline(std::string* message) {
  message->clear();
  return OnlineTest ? OnlineTest(message) : HostIsOnline(message);
}

// ------------------------------------------------------------------ worker

void clsThread::Execute() {
  Lock();
  Finished = false;
  Unlock();
  while (!Terminated()) {
    if (IsIdle()) {
      WaitWhileIdle();
      continue;
    }
    // An accepted request finds Aborted clear, as every abort ends the
    // engine. Clearing it here would lose an Abort that came between the
    // request and this line, and the aborted operation would then publish
    // its statuses.
    const int operation = Operation.load();
    const unsigned request = requests_.load();
    try {
      switch (operation) {
        case kCheck: RunCheck(); break;
        case kDownload: RunDownload(); break;
        case kUpdate: RunUpdate(); break;
        default: RunOtherOperation(operation); break;
      }
    } catch (const std::exception& error) {
      SetStatus(ErrorStatus(operation), error.what());
    } catch (...) {
      SetStatus(ErrorStatus(operation), "unexpected error");
    }
    // An operation always ends idle, unless a new request came in meanwhile.
    Lock();
    if (!Idle && requests_.load() == request) Idle = true;
    Unlock();
  }
  Finish();
}

void clsThread::RunOtherOperation(int) {}  // the main program's engine has none

int clsThread::ErrorStatus(int operation) const {
  return operation == kCheck ? 12 : operation == kDownload ? 15 : 19;
}

bool clsThread::AbortPoint() {
  TickTimer();
  return Terminated();
}

void clsThread::ResetReports() { reporter_.Reset(); }

void clsThread::RunCheck() {
  SetStatus(1, "");
  ResetReports();
  if (AbortPoint()) return;
  std::string application_id, base_address, message;
  if (!SplitListUrl(ListUrl, &application_id, &base_address)) {
    SetStatus(10, "invalid update list address \"" + ListUrl + "\"");
    return;
  }
  if (!IsOnline(&message)) {
    SetStatus(8, message);
    return;
  }
  SetStatus(2, "");
  if (AbortPoint()) return;
  http_.SetProxy(ProxyFromEnvironment(ListUrl));
  http_.SetTimeouts(Timeouts);
  HttpHeadResult head;
  if (!http_.Head(ListUrl, &head, &message)) {
    SetStatus(9, message);
    return;
  }
  ListModified = ListDateText(head.last_modified);
  if (!ListModified.empty() && ListModified == ListDate) {
    SetStatus(7, "");
    return;
  }
  SetStatus(3, "");
  if (AbortPoint()) return;
  std::string text;
  if (!http_.GetText(ListUrl, kMaxUpdateListBytes, &text, &message)) {
    SetStatus(10, message);
    return;
  }
  if (!ParseUpdateList(text, application_id, &message)) {
    SetStatus(11, message);
    return;
  }
  SetStatus(4, "");
  MeasureRate(true, 0, 0);
  if (AbortPoint()) return;
  if (!ReadPreviousList(application_id, &message) || !CompareFiles(&message)) {
    SetStatus(12, message);
    return;
  }
  list_text_ = std::move(text);
  base_address_ = base_address;
  if (policy_.list_save == EnginePolicy::ListSave::kAtCheckEnd && !SaveList(list_text_, &message)) {
    SetStatus(12, message);
    return;
  }
  SetStatus(!DownloadFiles.empty() ? 5 : !InstallFiles.empty() ? 6 : 7, "");
}

void clsThread::RunDownload() {
  SetStatus(13, "");
  ResetReports();
  if (AbortPoint()) return;
  std::string message;
  http_.SetProxy(ProxyFromEnvironment(base_address_));
  http_.SetTimeouts(Timeouts);
  if (policy_.list_save == EnginePolicy::ListSave::kAtDownloadStart &&
      !SaveList(list_text_, &message)) {
    SetStatus(15, message);
    return;
  }
  if (!DownloadChangedFiles(base_address_, &message)) {
    SetStatus(15, message);
    return;
  }
  SetStatus(14, "");
}

void clsThread::RunUpdate() {
  SetStatus(16, "");
  ResetReports();
  if (AbortPoint()) return;
  SetStatus(17, "");
  if (AbortPoint()) return;
  std::string message;
  if (!InstallChangedFiles(&message)) {
    SetStatus(19, message);
    return;
  }
  SetStatus(18, "");
}

// ------------------------------------------------------------------- steps

bool clsThread::ParseUpdateList(const std::string& text, const std::string& application_id,
                                std::string* message) {
  for (auto* list : {&FileNames, &ServerCrcs, &ServerSizes, &PreviousCrcs, &PreviousSizes,
                     &LocalCrcs, &LocalSizes, &InstallFiles, &InstallSizes, &DownloadFiles,
                     &DownloadSizes})
    list->clear();
  downloads_.clear();
  ListFilters filters{LanguageCode, PathSet(IncludeFiles), PathSet(ExcludeFiles)};
  std::vector<ListedFile> files;
  auto result = ParseUpdateListText(text, application_id, filters, [this] { return AbortPoint(); },
                                    &files, message);
  if (result != ListParseResult::kOk) return false;
  for (ListedFile& file : files) {
    FileNames.push_back(std::move(file.path));
    ServerCrcs.push_back(std::move(file.crc));
    ServerSizes.push_back(std::move(file.size));
    PreviousCrcs.emplace_back();
    PreviousSizes.emplace_back();
  }
  return true;
}

bool clsThread::ReadPreviousList(const std::string& application_id, std::string* message) {
  message->clear();
  // A missing, unreadable, oversize or foreign previous list counts as none:
  // every partial download then starts again from its first byte.
  std::string text;
  if (!Folder().ReadList(kMaxUpdateListBytes, &text)) return true;
  std::vector<ListedFile> files;
  std::string ignored;
  auto result = ParseUpdateListText(text, application_id, ListFilters{LanguageCode, {}, {}},
                                    [this] { return AbortPoint(); }, &files, &ignored);
  if (result == ListParseResult::kAborted) return false;
  if (result != ListParseResult::kOk) return true;
  std::unordered_map<std::string, std::size_t> rows;
  for (std::size_t i = 0; i < FileNames.size(); ++i) rows.emplace(LogicalPathKey(FileNames[i]), i);
  for (const ListedFile& file : files) {
    auto row = rows.find(LogicalPathKey(file.path));
    if (row == rows.end()) continue;
    PreviousCrcs[row->second] = file.crc;
    PreviousSizes[row->second] = file.size;
  }
  return true;
}

bool clsThread::CompareFiles(std::string* message) {
  message->clear();
  const UpdateFolder folder = Folder();
  const std::int64_t n = static_cast<std::int64_t>(FileNames.size());
  file_counter_ = 0;
  overall_base_ = 0;
  overall_total_ = 0;
  ReportFileProgress(0, n);
  ReportOverallProgress(n, 2 * n);
  ProgressReporter::Coalescing coalescing(reporter_, kFileReportInterval);
  for (std::size_t i = 0; i < FileNames.size(); ++i) {
    if (AbortPoint()) return false;
    ++file_counter_;
    const std::string& path = FileNames[i];
    ReportFileName(path + " (" + std::to_string(file_counter_) + " of " + std::to_string(n) + ")");
    UpdateFolder::FileState installed;
    if (!folder.Installed(path, &installed, message)) return false;
    LocalCrcs.push_back(installed.crc);
    LocalSizes.push_back(std::to_string(installed.size));
    const std::string& server_crc = ServerCrcs[i];
    if (installed.crc != server_crc || !SameSize(ServerSizes[i], installed.size)) {
      std::int64_t size = 0;
      if (!ParseSize(ServerSizes[i], &size)) {
        *message = "invalid size \"" + ServerSizes[i] + "\" of " + path;
        return false;
      }
      if (__builtin_add_overflow(overall_total_, size, &overall_total_)) {
        *message = "the sizes of the files to update add up to more than any disk holds";
        return false;
      }
      InstallFiles.push_back(path);
      InstallSizes.push_back(ServerSizes[i]);
      UpdateFolder::FileState partial;
      if (!folder.Partial(path, &partial, message)) return false;
      bool list_changed = server_crc != PreviousCrcs[i] || !SameSize(PreviousSizes[i], size);
      if (partial.crc != server_crc || partial.size != size || list_changed) {
        DownloadFiles.push_back(path);
        DownloadSizes.push_back(ServerSizes[i]);
        downloads_.push_back({path, size, server_crc});
        if (partial.size != 0 && (partial.size >= size || list_changed)) {
          if (!folder.DeletePartial(path, message)) return false;
          partial.size = 0;
        }
      }
      overall_base_ += partial.size;
    }
    ReportFileProgress(file_counter_, -1);
    ReportOverallProgress(n + file_counter_, -1);
  }
  reporter_.Flush();
  return true;
}

bool clsThread::SaveList(const std::string& text, std::string* message) {
  message->clear();
  return Folder().SaveList(text, message);
}

bool clsThread::DownloadChangedFiles(const std::string& base_address, std::string* message) {
  message->clear();
  const UpdateFolder folder = Folder();
  const std::size_t m = InstallFiles.size();
  // Files already complete in "Tmp\" count as done.
  file_counter_ = static_cast<int>(m) - static_cast<int>(downloads_.size());
  for (const PendingDownload& download : downloads_) {
    if (AbortPoint()) return false;
    ++file_counter_;
    ReportFileName(download.path + " (" + std::to_string(file_counter_) + " of " + std::to_string(m) + ")");
    int fd = folder.OpenPartial(download.path, message);
    if (fd < 0) return false;
    file_base_ = ::lseek(fd, 0, SEEK_END);
    file_total_ = download.size;
    bool ok = http_.GetToFile(FileAddress(base_address, download.path), fd, download.size, message);
    ::close(fd);
    if (!ok) {
      if (message->empty()) *message = "download of " + download.path + " failed";
      return false;
    }
    if (!folder.Verify(download.path, download.size, download.crc, message)) return false;
  }
  return true;
}

bool clsThread::InstallChangedFiles(std::string* message) {
  message->clear();
  const UpdateFolder folder = Folder();
  const std::int64_t m = static_cast<std::int64_t>(InstallFiles.size());
  file_counter_ = 0;
  ReportFileProgress(0, 1);
  ReportOverallProgress(0, m);
  for (const std::string& path : InstallFiles) {
    if (!folder.CanInstall(path, message)) return false;
  }
  ProgressReporter::Coalescing coalescing(reporter_, kFileReportInterval);
  InstallBatch batch;
  for (const std::string& path : InstallFiles) {
    if (AbortPoint()) return false;
    ++file_counter_;
    ReportFileName(path + " (" + std::to_string(file_counter_) + " of " + std::to_string(m) + ")");
    ReportFileProgress(0, 1);
    if (!folder.StageInstall(path, &batch, message)) {
      reporter_.Flush();
      return false;
    }
    ReportFileProgress(1, 1);
    ReportOverallProgress(file_counter_, -1);
  }
  // Putting the files on disk may take a while: meanwhile the window shows
  // the last of them, not one that a coalesced report left behind.
  reporter_.Flush();
  // From here on the installation completes whatever an abort asks: stopped
  // between two files, it would leave the program half old, half new.
  if (!folder.CommitInstall(&batch, message)) return false;
  if (policy_.tmp_removal == EnginePolicy::TmpRemoval::kAlways ||
      (IncludeFiles.empty() && ExcludeFiles.empty()))
    folder.DeleteTmp();
  return true;
}

// ------------------------------------------------------------------ status

void clsThread::SetStatus(int code, const std::string& message) {
  Lock();
  const std::uint8_t reason = AbortReason;
  const bool aborted = Aborted;
  Unlock();
  if (reason != 0) return;
  std::string text = message;
  if (aborted && !TellsOfFinishedWork(code)) {
    code = 27;
    text.clear();
  }
  sStatusStrings texts;
  {
    std::lock_guard guard(status_mutex_);
    if (code == StatusCode.load() && text == status_message_) return;
    StatusCode = code;
    status_message_ = text;
    StatusEffect effect = ApplyStatus(code, text, policy_, &status_texts_);
    switch (effect.timer) {
      case StatusTimer::kOff: timer_enabled_ = false; break;
      case StatusTimer::kRestart:
        timer_tag_ = 0;
        timer_next_tick_ms_ = NowMs() + 1000;
        timer_enabled_ = true;
        break;
      case StatusTimer::kOn:
        if (!timer_enabled_) timer_next_tick_ms_ = NowMs() + 1000;
        timer_enabled_ = true;
        break;
    }
    if (effect.sets_idle) {
      Lock();
      Idle = true;
      Unlock();
    }
    texts = status_texts_;
  }
  SyncCall([&] {
    if (OnStatus) OnStatus(code, texts);
  });
}

sStatusStrings clsThread::StatusTexts() {
  std::lock_guard guard(status_mutex_);
  return status_texts_;
}

std::string clsThread::StatusMessage() {
  std::lock_guard guard(status_mutex_);
  return status_message_;
}

void clsThread::TickTimer() {
  std::int64_t tag;
  {
    std::lock_guard guard(status_mutex_);
    std::int64_t now = NowMs();
    if (!timer_enabled_ || now < timer_next_tick_ms_) return;
    std::int64_t ticks = 1 + (now - timer_next_tick_ms_) / 1000;
    timer_tag_ += ticks;
    timer_next_tick_ms_ += ticks * 1000;
    tag = timer_tag_;
  }
  ReportElapsedTime(tag);
}

// ----------------------------------------------------------------- reports

void clsThread::ReportFileName(const std::string& text) { reporter_.FileName(text); }
void clsThread::ReportSpeed(std::int64_t bytes_per_second) { reporter_.Speed(bytes_per_second); }
void clsThread::ReportElapsedTime(std::int64_t seconds) { reporter_.ElapsedTime(seconds); }
void clsThread::ReportRemainingTime(std::int64_t seconds) { reporter_.RemainingTime(seconds); }

void clsThread::ReportFileProgress(std::int64_t position, std::int64_t maximum) {
  reporter_.FileProgress(position, maximum);
}

void clsThread::ReportOverallProgress(std::int64_t position, std::int64_t maximum) {
  reporter_.OverallProgress(position, maximum);
}

void clsThread::MeasureRate(bool reset, std::int64_t position, int interval_ms) {
  if (reset) {
    reporter_.ResetRate();
  } else {
    reporter_.MeasureRate(position, overall_total_, interval_ms, NowMs());
  }
}

// ---------------------------------------------------------- HTTP handlers

void clsThread::HttpWorkBegin(std::int64_t start, std::int64_t maximum) {
  const int status = StatusCode.load();
  if (status == 3) {
    file_base_ = 0;
    file_total_ = maximum;
    file_position_ = 0;
    ReportFileProgress(0, maximum);
    overall_base_ = 0;
    overall_total_ = maximum;
    overall_position_ = 0;
    ReportOverallProgress(0, 2 * maximum);
    MeasureRate(false, 0, kListRateInterval);
  } else if (status == 13) {
    if (start != file_base_) {
      // The server sends the whole file again: what the copy had no longer counts.
      overall_base_ -= file_base_ - start;
      file_base_ = start;
    }
    file_position_ = file_base_;
    ReportFileProgress(file_base_, file_total_);
    overall_position_ = overall_base_;
    ReportOverallProgress(overall_base_, overall_total_);
    MeasureRate(false, overall_position_, kFileRateInterval);
  }
}

void clsThread::HttpWork(std::int64_t count) {
  TickTimer();
  const int status = StatusCode.load();
  if (status != 3 && status != 13) return;
  file_position_ = file_base_ + count;
  ReportFileProgress(file_position_, -1);
  overall_position_ = overall_base_ + count;
  ReportOverallProgress(overall_position_, -1);
  MeasureRate(false, overall_position_, status == 3 ? kListRateInterval : kFileRateInterval);
}

void clsThread::HttpWorkEnd() {
  if (StatusCode.load() == 13) overall_base_ = overall_position_;
}

}  // namespace norvia
