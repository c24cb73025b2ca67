#pragma once
// clsThread: the update engine, the worker that talks to the update server.
//
// On request it runs one operation: a check (is the program folder what the
// update list says?), a download of the changed files into "Tmp\" of the
// program folder, or an update (installation of the downloaded files). It
// reports through a status code 0..27 with nine texts and through progress,
// speed and time events, all fired on the GUI thread while the worker waits.
// What the main program's and the updater's engines do differently comes
// from an EnginePolicy.
//
// The engine is created suspended: its owner calls Resume once it is fully
// built (a derived engine included), and it then waits idle for requests. The
// owner sets the address, folder and filters and reads the file lists only
// while the engine is idle.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/HttpClient.h"
#include "core/BaseThread.h"
#include "updates/EnginePolicy.h"
#include "updates/ProgressReporter.h"
#include "updates/StatusTexts.h"
#include "updates/UpdateFolder.h"

namespace norvia {

class clsThread : public TBaseThread {
 public:
  using TStatusEvent = std::function<void(int code, const sStatusStrings& texts)>;
  using TFileNameEvent = ProgressReporter::TFileNameEvent;
  using TValueEvent = ProgressReporter::TValueEvent;
  using TProgressEvent = ProgressReporter::TProgressEvent;

  enum Operations { kCheck = 0, kDownload = 1, kUpdate = 2 };

  explicit clsThread(EnginePolicy policy, GuiDispatcher* dispatcher = nullptr);
  ~clsThread() override;

  // Requests; each returns false and changes nothing when refused. Check
  // needs an idle engine, Download status 5, Update status 6 or 14. Of
  // requests made at the same moment, from any threads, one is accepted.
  bool Check();
  bool Download();
  bool Update();
  // Ends the running operation and the thread for good. With reason 0 the
  // interrupted operation ends with status 27, unless the abort came after
  // an installation began to put its files in place: that one completes and
  // ends with status 18. With any other reason the engine publishes nothing
  // more.
  void Abort(std::uint8_t reason);
  // True when the computer has a network address other than loopback.
  bool IsOnline(std::string* message);

  void SetStatus(int code, const std::string& message);
  sStatusStrings StatusTexts();
  std::string StatusMessage();

  // Settings, changed only while idle.
  std::string ListUrl;
  std::string ListDate;      // "ddmmyyhhnn" of the installed list, or ""
  std::string LanguageCode;  // language of the folders to take; "" in the main program
  std::filesystem::path AppFolder;
  std::vector<std::string> IncludeFiles;
  std::vector<std::string> ExcludeFiles;
  HttpTimeouts Timeouts;
  // The online test; tests on a machine without a network replace it.
  std::function<bool(std::string* message)> OnlineTest;

  // Results of the last check, read only while idle. The first seven lists
  // are parallel, one line per file of the list. Sizes are texts as the list
  // writes them, compared as numbers. A download takes the files that the
  // check found, whatever these lists hold by then.
  std::vector<std::string> FileNames, ServerCrcs, ServerSizes, PreviousCrcs, PreviousSizes,
      LocalCrcs, LocalSizes;
  std::vector<std::string> InstallFiles, InstallSizes;    // files that differ
  std::vector<std::string> DownloadFiles, DownloadSizes;  // ...of which "Tmp\" lacks a current copy
  std::string ListModified;  // Last-Modified of the fetched list as "ddmmyyhhnn"
  std::atomic<int> StatusCode{0};
  std::atomic<int> Operation{kCheck};

  // Events, fired on the GUI thread; set before the engine runs.
  TStatusEvent OnStatus;
  TFileNameEvent OnFileName;
  TValueEvent OnSpeed;
  TValueEvent OnElapsedTime;
  TValueEvent OnRemainingTime;
  TProgressEvent OnFileProgress;
  TProgressEvent OnOverallProgress;

  // The steps of the operations. Each returns true on success, or false with
  // a message ("" when the engine was told to end).
  bool ParseUpdateList(const std::string& text, const std::string& application_id, std::string* message);
  bool ReadPreviousList(const std::string& application_id, std::string* message);
  bool CompareFiles(std::string* message);
  bool SaveList(const std::string& text, std::string* message);
  bool DownloadChangedFiles(const std::string& base_address, std::string* message);
  bool InstallChangedFiles(std::string* message);

  // Report functions: each stores its value and fires its event on a change.
  void ReportFileName(const std::string& text);
  void ReportSpeed(std::int64_t bytes_per_second);
  void ReportElapsedTime(std::int64_t seconds);
  void ReportRemainingTime(std::int64_t seconds);
  void ReportFileProgress(std::int64_t position, std::int64_t maximum);
  void ReportOverallProgress(std::int64_t position, std::int64_t maximum);
  void MeasureRate(bool reset, std::int64_t position, int interval_ms);

 protected:
  void Execute() override;
  // Breaks off the running transfer. An engine with more to break off
  // (the updater's compression) extends it.
  void Abort() override;

  // What an engine with a further operation (the updater's setup generation)
  // builds it from: a request gated by the current status, the operation run
  // by the worker loop, the status that ends an operation that throws (with
  // the exception's text as its message), and the reset and abort point every
  // operation begins with. Such an engine calls Abort(1) in its own
  // destructor, before its members go.
  bool Request(int operation, bool (*allowed)(int status));
  virtual void RunOtherOperation(int operation);
  virtual int ErrorStatus(int operation) const;
  void ResetReports();
  // An abort point: true when the operation must end. Also ticks the timer.
  bool AbortPoint();

 private:
  // A file the last check found to download, with what the list says of it.
  struct PendingDownload {
    std::string path;
    std::int64_t size;
    std::string crc;
  };

  // Takes a request in one step: false when the engine is not idle, another
  // request is being taken, or `allowed` refuses the status.
  bool ClaimRequest(int operation, bool (*allowed)(int status));
  void RunCheck();
  void RunDownload();
  void RunUpdate();
  void TickTimer();
  UpdateFolder Folder() const { return UpdateFolder(AppFolder, policy_.package_rules); }

  void HttpWorkBegin(std::int64_t start, std::int64_t maximum);
  void HttpWork(std::int64_t count);
  void HttpWorkEnd();

  EnginePolicy policy_;
  HttpClient http_;

  std::mutex status_mutex_;  // guards the status texts and message
  sStatusStrings status_texts_;
  std::string status_message_;
  ProgressReporter reporter_;

  // The last check's list text and base address, and the files it found to
  // download, used by a download. DownloadFiles and DownloadSizes show them.
  std::string list_text_;
  std::string base_address_;
  std::vector<PendingDownload> downloads_;
  // Guarded by Lock: a request is being taken (its status 0 published).
  bool claiming_ = false;
  // Counts accepted requests, so the worker can tell a new one from its own.
  std::atomic<unsigned> requests_{0};

  int file_counter_ = 0;
  // Transfer counters (bytes).
  std::int64_t file_base_ = 0, file_total_ = 0, file_position_ = 0;
  std::int64_t overall_base_ = 0, overall_total_ = 0, overall_position_ = 0;

  // The elapsed-time timer: one tick a second while enabled.
  std::atomic<bool> timer_enabled_{false};
  std::int64_t timer_tag_ = 0;
  std::int64_t timer_next_tick_ms_ = 0;
};

}  // namespace norvia
