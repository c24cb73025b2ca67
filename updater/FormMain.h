#pragma once
// TfrmMain: the updater's only window and its control flow.
//
// The updater runs one job and ends. Started by the main program's launcher
// (updates/Updater.h) with its command line (updater/UpdaterCommandLine.h),
// it checks the update server, downloads the changed files, closes the main
// program, installs them and starts the main program again; in setup mode a
// check that finds the program up to date leads to setup generation instead.
// The update engine (updater/UpdaterEngine.h) does the work; this window
// shows what it does and decides, at each of its statuses, what comes next.
//
// The main program and the updater reach each other over the process link
// (platform/ProcessLink.h), each by the other's caption: the updater reports
// its progress with the codes of core/UpdaterMessage.h and takes the main
// program's mStartDownload, mStartUpdate and mAbort. Before it installs, the
// updater asks the main program to close and waits, within a time limit, for
// the very process that took the request to end. Every code sent or received
// and every failure goes to the log (updater/QMLogger.h).
//
// RunFlags decide how much the user sees: fInteractive asks the updater's own
// questions and shows its notices, fStartHidden keeps the window hidden until
// the user is needed, fAutoDownload and fAutoInstall go on without asking.
// Closing the window ends the program (OnClosed).
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/LinkFrame.h"

class QFileDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace norvia {

class QMLanguage;
class QMLogger;
class SingleInstance;
class UpdaterEngine;
struct sStatusStrings;
struct UpdaterCommandLine;

class TfrmMain : public QWidget {
 public:
  // `arguments` are the command line from argv[1] on; the log is appended to
  // `log_path`. The window stays hidden; the job starts once the event loop
  // runs.
  TfrmMain(std::vector<std::string> arguments, const std::filesystem::path& log_path);
  ~TfrmMain() override;

  // Reports a code to the main program; mClose is the request to close. A
  // report with no main program running to hear it is logged and is no
  // failure: the updater shows its own outcome instead.
  void SendToMainProgram(std::int32_t code, std::int32_t value);
  // A code from the main program (its low 8 bits count).
  void ReceiveFromMainProgram(std::int32_t code);
  // The engine's status: shown, and the next step decided.
  void EngineStatus(int code, const sStatusStrings& texts);
  // Each starts one operation of the engine on a cleared display; a request
  // that the engine refuses changes nothing.
  void StartCheck();
  void StartDownload();
  void StartUpdate();
  void StartSetupGeneration();
  // Starts the main program again and waits, within a time limit, until it
  // takes frames, whatever end was asked for meanwhile.
  void RestartApplication();
  void ResetDisplay();

  // Handlers of the engine's progress events.
  void EngineFileName(const std::string& text);
  void EngineSpeed(std::int64_t value, const std::string& text);
  void EngineElapsedTime(std::int64_t seconds, const std::string& text);
  void EngineRemainingTime(std::int64_t seconds, const std::string& text);
  void EngineFileProgress(std::int64_t position, std::int64_t maximum, const std::string& text);
  void EngineOverallProgress(std::int64_t position, std::int64_t maximum, const std::string& text);
  void cmdCancelClick();

  std::unique_ptr<UpdaterEngine> Engine;
  std::int8_t RunMode = 0;
  std::int32_t RunFlags = 0;
  std::string AppExe;
  std::string AppCaption;
  // Set when no main program took the close request: it is not started again.
  bool MainProgramNotRunning = false;
  std::unique_ptr<QMLogger> Logger;

  // Runs once, when the window closes and the job is over.
  std::function<void()> OnClosed;
  // Runs once, as the job begins: until then the updater has nothing under
  // way that an end could cut off.
  std::function<void()> OnJobStarting;
  // How long the main program may take to end after the close request, and
  // to take frames after it was started again.
  int MainProgramEndLimitMs = 13000;
  int RestartLimitMs = 10000;
  // How long a failure box waits for its OK before it closes by itself.
  int FailureBoxLimitMs = 120000;

  QTimer* StartTimer;
  QWidget* TopPanel;
  QWidget* CenterPanel;
  QWidget* BottomPanel;
  QStackedWidget* PageControl;
  QWidget* WorkTS;
  QPushButton* cmdCancel;
  QLabel* TopTitleLabel;
  QLabel* TopStatusLabel;
  QLabel* TopImage;
  QLabel* WorkFileNameTitleLabel;
  QLabel* WorkFileNameLabel;
  QLabel* WorkSpeedTitleLabel;
  QLabel* WorkSpeedLabel;
  QLabel* WorkStatusTitleLabel;
  QLabel* WorkStatusLabel;
  QLabel* WorkElapsedTimeTitleLabel;
  QLabel* WorkElapsedTimeLabel;
  QLabel* WorkRemTimeTitleLabel;
  QLabel* WorkRemTimeLabel;
  QLabel* WorkFileProgressTitleLabel;
  QLabel* WorkFileProgressLabel;
  QProgressBar* WorkFileProgressBar;
  QLabel* WorkOverallProgressTitleLabel;
  QLabel* WorkOverallProgressLabel;
  QProgressBar* WorkOverallProgressBar;
  QFileDialog* SaveDialog;

 protected:
  // The title bar's close button: cancels as cmdCancel does, except while
  // the updater waits for the main program's decision.
  void closeEvent(QCloseEvent* event) override;
  // Escape: as the close button.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildLayout();
  QLabel* AddLabel(QWidget* parent, const char* name, const char* text, QRect geometry, bool value);
  void FormCreate(const std::vector<std::string>& arguments);
  void StartTimerTimer();
  void ReadCommandLine(const UpdaterCommandLine& line);
  void LoadFileLists(const std::string& app_folder);
  void BindEngineEvents();
  bool ClaimCaption(const std::string& caption);
  void LinkFrameReceived(const LinkFrame& frame);

  // Who asked the job to end before it ended by itself: the user (Cancel,
  // the close button, Escape, a termination signal), whose end the main
  // program is told of, or the main program (its mAbort, its close request,
  // or the user's No that answers as it), which is not told back.
  enum class EndRequest { kNone, kCancel, kAbort };
  // The one way an end is asked for. The window goes at once; the engine
  // stops at its next safe point, so that what the job reports is what it
  // left: an installation putting its files in place completes and is
  // reported, the main program started again. A request while an end is
  // under way joins it.
  void EndJob(EndRequest request);
  // An end asked for before the engine could report it.
  void ReportEndRequest();

  // The recurring steps of the control flow.
  void BringToFront();
  void Reveal();
  void ShowCentred();
  void Finish();
  void CloseWindow();
  // Stops for the main program's decision (statuses 5, 6, 14).
  void WaitForDecision();
  void SetupFileDialog();
  // The close request: true when the main program has ended or none runs.
  bool CloseMainProgram(std::int32_t value);
  bool PostToMainProgram(std::int32_t code, std::int32_t value);
  void AskOrTell(std::int32_t code);
  // A failure that has no engine status: shown in the status line, logged,
  // and shown in the failure box.
  void ReportFailure(const std::string& box_text, const std::string& log_text);
  // A plain message box that closes itself after FailureBoxLimitMs.
  void ShowFailureBox(const QString& text);
  std::int32_t ListDateValue() const;
  bool Flag(std::int32_t flag) const { return (RunFlags & flag) != 0; }
  void Pump();

  std::unique_ptr<QMLanguage> language_;
  std::unique_ptr<SingleInstance> instance_;
  std::vector<std::string> arguments_;
  std::string updater_caption_;
  // While the updater waits for the main program's decision without asking
  // the user: ends the wait when the main program is gone.
  QTimer* decision_watch_;
  // The window has gone: the job ends, and the updater takes no frame, click
  // or signal any more; it only reports what the job left.
  bool closed_ = false;
  EndRequest end_request_ = EndRequest::kNone;
  // The engine's check or download is done and the next step is not yet
  // asked for (by the main program, the user or the flags).
  bool awaiting_decision_ = false;
};

}  // namespace norvia
