/*
 * Runs the updater program for TUpdater. The settings dates go through the KeyStore.
 * CheckForUpdates decides from those dates, CheckInterval and the online test whether to launch.
 * LaunchUpdater then closes any running updater and writes the carried image to AppFolder +
 * "Updater". Next it saves the include and exclude lists under "Tmp", starts the program with ten
 * trimmed arguments and pumps window events until the updater ends, the limit passes or the main
 * program closes. Finally it deletes the file. Messages, questions and launch notices go through
 * the host's handlers.
 */
#include "updates/Updater.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/QMLanguage.h"
#include "platform/AtomicFile.h"
#include "platform/ChildProcess.h"
#include "platform/GuiDispatcher.h"
#include "platform/HttpClient.h"
#include "platform/KeyStore.h"
#include "platform/LinkFrame.h"
#include "platform/ProcessLink.h"
#include "core/UpdaterMessage.h"
#include "updates/UpdateList.h"

namespace norvia {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSettingsKey = "";
// The dates are kept in one fixed form, whatever the desktop's date format.
constexpr const char* kStoredDatePattern = "dd/mm/yyyy hh:nn:ss";
// The installed list's date, sent as the fifth argument in this compact form; it is left empty for
// interactive runs or when no date is known.
constexpr const char* kListDatePattern = "ddmmyyhhnn";
constexpr int kCloseWaitMs = 3500;
constexpr int kWaitStepMs = 50;

// Nothing when the setting is missing, empty or unparsable, so the empty text WriteDate stores for
// no date reads back as no date.
std::optional<sDateTime> ReadDate(const KeyStore& store, const char* name) {
  const std::optional<std::string> text = store.ReadString(kSettingsKey, name);
  sDateTime date;
  DateTimeInit(&date);
  if (!text || text->empty() || !DateTimeParse(&date, kStoredDatePattern, *text)) return std::nullopt;
  return date;
}

void WriteDate(KeyStore& store, const char* name, const std::optional<sDateTime>& date) {
  store.WriteString(kSettingsKey, name, date ? DateTimeFormat(&*date, kStoredDatePattern) : std::string());
}

// Whole days from `earlier` to now; a large number when there is no date.
std::int32_t DaysSince(const std::optional<sDateTime>& earlier) {
  sDateTime now;
  // INT32_MAX exceeds any CheckInterval, so an automatic check is due when no check was ever
  // recorded.
  if (!earlier || !DateTimeNow(&now)) return INT32_MAX;
  const std::int32_t days = DateTimeDiff(&now, &*earlier, 'd', false);
  // A clock set back gives 0, which CheckForUpdates treats as not due.
  return days < 0 ? 0 : days;
}

bool SameContent(const std::string& file, const std::string& image) {
  std::error_code error;
  // A missing file or one of another length is told apart without reading it.
  if (!fs::is_regular_file(file, error) || fs::file_size(file, error) != image.size()) return false;
  std::ifstream in(file, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A read error counts as different, so the image is written again.
  return in.good() || in.eof() ? content == image : false;
}

}  // namespace

TUpdater::TUpdater(KeyStore* store) : store_(store ? store : &DefaultKeyStore()) {}

// Only the two dates are written here; Url is never stored by this class.
TUpdater::~TUpdater() { WriteRegistry(); }

void TUpdater::ReadRegistry() {
  const std::optional<std::string> url = store_->ReadString(kSettingsKey, "Url");
  // A stored but empty Url stays empty; only a missing one falls back to DefaultUrl.
  Url = url ? *url : DefaultUrl;
  LastUrlDate = ReadDate(*store_, "LastUrlDate");
  LastUpdateDate = ReadDate(*store_, "LastUpdateDate");
}

void TUpdater::WriteRegistry() {
  WriteDate(*store_, "LastUrlDate", LastUrlDate);
  WriteDate(*store_, "LastUpdateDate", LastUpdateDate);
  store_->Flush();
}

bool TUpdater::IsOnline() const {
  if (OnlineTest) return OnlineTest();
  std::string message;
  return HostIsOnline(&message);
}

bool TUpdater::IsUpdaterRunning() const { return IsLinkCaptionOwned(UpdaterCaption); }

bool TUpdater::CheckForUpdates(bool interactive) {
  ReadRegistry();
  if (IsUpdaterRunning()) return false;
  const std::int32_t days = DaysSince(LastUpdateDate);
  const std::string question = _("DO YOU WANT TO CHECK FOR UPDATES ?");
  if (interactive) {
    // When online, the interactive launch needs no question; when offline, the user must answer
    // Yes.
    if (!IsOnline() && !AskYesNo(question)) return false;
    return LaunchUpdater(0, true);
  }
  if (CheckInterval != 0) {
    // With CheckInterval 7, 7 days since the last check is not yet due and 8 is.
    if (days <= 0 || days <= CheckInterval) return false;
    if (IsOnline()) return LaunchUpdater(0, false);
    if (AskYesNo(question)) return LaunchUpdater(0, true);
    // Asked again after one more day.
    sDateTime now;
    std::int32_t minutes = 0;
    if (DateTimeNow(&now) && DateTimeToMinutes(&now, &minutes, nullptr)) {
      sDateTime asked;
      // The stored check date becomes (CheckInterval − 1) × 1440 minutes before now, e.g. 6 days
      // back for 7; if either conversion fails, it is left as it was.
      if (DateTimeFromMinutes(&asked, minutes - (CheckInterval - 1) * 1440, 0)) LastUpdateDate = asked;
    }
    WriteRegistry();
    return false;
  }
  // CheckInterval 0: an automatic call launches whenever online and never asks.
  if (!IsOnline()) return false;
  return LaunchUpdater(0, false);
}

void TUpdater::CloseUpdater() {
  if (!IsUpdaterRunning()) return;
  LinkPeer updater;
  // Only an updater that answers the abort within 3000 ms is told to close and waited for; its pid
  // comes from the reply.
  if (!SendLinkFrame(UpdaterCaption, {LinkKind::UpdaterCode, mAbort, 0}, 3000, &updater)) return;
  SendLinkFrame(UpdaterCaption, {LinkKind::Close, 0, 0});
  WaitForProcessEnd(updater.pid, kCloseWaitMs, [this] { Pump(); }, [this] { return Closing(); });
}

std::string TUpdater::TrimArgument(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32) --last;
  return std::string(text.substr(first, last - first));
}

std::vector<std::string> TUpdater::UpdaterArguments(std::int32_t mode, bool interactive) const {
  const std::string list_date =
      interactive || !LastUrlDate ? std::string() : DateTimeFormat(&*LastUrlDate, kListDatePattern);
  // The updater reads these by position: pid, mode, flags, list address with query, list date,
  // language, folder, program file, captions.
  const std::string texts[] = {
      std::to_string(::getpid()), std::to_string(mode), std::to_string(RunFlags), Url + UrlQuery, list_date,
      LanguageCode,               AppFolder,            AppExe,                   AppCaption,     UpdaterCaption,
  };
  std::vector<std::string> arguments;
  for (const std::string& text : texts) arguments.push_back(TrimArgument(text));
  return arguments;
}

bool TUpdater::WriteUpdaterFile(const std::string& target, std::string* error) const {
  AtomicWriteOptions options;
  options.new_file_mode = 0755;
  options.force_mode = true;
  // What an earlier launch cut off by a kill left beside the updater.
  RemoveAbandonedFiles(target, options);
  const std::optional<std::string> image = UpdaterImage ? UpdaterImage() : std::nullopt;
  if (!image || image->empty()) {
    *error = _("The program carries no updater.");
    return false;
  }
  // An identical file already in place is used as it is.
  if (SameContent(target, *image)) return true;
  std::error_code made;
  // A failure here is left to WriteFileAtomically to report.
  fs::create_directories(AppFolder, made);
  // Told after the window's own sentence: only the file and the system's reason.
  AtomicFileFailure failure;
  if (WriteFileAtomically(target, *image, &failure, options)) return true;
  *error = failure.FileAndReason();
  return false;
}

bool TUpdater::HandOverLists(std::string* error) const {
  const fs::path tmp = fs::path(AppFolder) / "Tmp";
  // The exclude list is saved only after the include list succeeded; `error` names whichever
  // failed.
  return SaveRelFilesList(tmp / "IncludeRelFilesList.txt", IncludeFiles, error) &&
         SaveRelFilesList(tmp / "ExcludeRelFilesList.txt", ExcludeFiles, error);
}

bool TUpdater::StartAndWait(std::int32_t mode, bool interactive, std::string* error) {
  const std::string program = AppFolder + UpdaterFileName;
  const std::vector<std::string> arguments = UpdaterArguments(mode, interactive);
  if (!HandOverLists(error)) return false;
  const std::optional<pid_t> updater = StartProgram(program, arguments, error);
  if (!updater) {
    *error = _("Unable to open file ") + program + " (" + *error + ")";
    // Sent on a failed start too, though 0 was never sent.
    LaunchState(1);
    return false;
  }
  // A hidden launch gets no 0 notice, only the closing 1.
  if (interactive) LaunchState(0);
  // Ends when the updater ends, or when the main program closes at the
  // updater's request before it installs.
  const bool ended =
      WaitForProcessEnd(*updater, UpdaterWaitLimitMs, [this] { Pump(); }, [this] { return Closing(); }, kWaitStepMs);
  // A timed-out wait still counts as a successful launch.
  if (!ended && !Closing()) {
    ShowMessage(_("The updater did not end in time; it goes on without the program waiting for it."));
  }
  LaunchState(1);
  return true;
}

bool TUpdater::LaunchUpdater(std::int32_t mode, bool interactive) {
  CloseUpdater();
  // The main program's end, asked for while the old updater closed, starts no new one.
  if (Closing()) return false;
  // Only fStartHidden changes; the other bits stay as set.
  RunFlags = interactive ? (RunFlags & ~fStartHidden) : (RunFlags | fStartHidden);
  const std::string program = AppFolder + UpdaterFileName;
  std::string error;
  bool ok = WriteUpdaterFile(program, &error) && StartAndWait(mode, interactive, &error);
  if (!ok) ShowMessage(_("Update error") + " " + error);
  // While the updater still runs (the program is closing for it) the file
  // stays in use and the next launch reuses it; removing it is harmless then.
  std::error_code removed;
  // Deleted whatever the outcome; a failure to delete is ignored.
  fs::remove(program, removed);
  return ok;
}

void TUpdater::ShowMessage(const std::string& text) const {
  if (OnShowMessage) OnShowMessage(text);
}

// Without a handler every question is answered No.
bool TUpdater::AskYesNo(const std::string& text) const { return OnAskYesNo && OnAskYesNo(text); }

void TUpdater::LaunchState(std::int32_t state) const {
  if (OnLaunchState) OnLaunchState(state);
}

bool TUpdater::Closing() const { return Terminating && Terminating(); }

void TUpdater::Pump() const {
  if (ProcessEvents) {
    ProcessEvents();
  } else {
    DefaultGuiDispatcher().ProcessEvents();
  }
}

}  // namespace norvia
