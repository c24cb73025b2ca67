#pragma once
// TUpdater: starts the updater program when the program's own files must be
// replaced.
//
// The main program carries the updater inside itself. The launcher writes it
// out as "Updater" into the program folder (only when that file is missing or
// differs), hands over the include and exclude lists as files in "Tmp/",
// closes an updater that still runs, starts the new one with its ten
// arguments and waits, keeping the windows alive, until it ends or the main
// program is closing (the updater closes it before it installs). The file is
// removed afterwards; what a write of it cut off by a kill left beside it,
// the next launch removes. The launcher also keeps the dates of the installed list
// and of the last check in the settings.
//
// Everything runs on the GUI thread.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/DateTime.h"

namespace norvia {

class KeyStore;

class TUpdater {
 public:
  // The updater's RunFlags bits.
  static constexpr std::int32_t fInteractive = 1;
  static constexpr std::int32_t fStartHidden = 2;
  static constexpr std::int32_t fAutoDownload = 4;
  static constexpr std::int32_t fAutoInstall = 8;

  static constexpr const char* UpdaterFileName = "Updater";

  // `store` keeps "Url", "LastUrlDate" and "LastUpdateDate"; the program's
  // settings when none is given.
  explicit TUpdater(KeyStore* store = nullptr);
  // Writes the two dates.
  ~TUpdater();
  TUpdater(const TUpdater&) = delete;
  TUpdater& operator=(const TUpdater&) = delete;

  // Decides whether to check and starts the updater (the main window calls it
  // with true once the user agreed). False when nothing was started or the
  // start failed.
  bool CheckForUpdates(bool interactive);
  // Writes out, hands over and starts the updater, and waits for it. The main
  // program always passes mode 0 (update).
  bool LaunchUpdater(std::int32_t mode, bool interactive);
  // Asks a running updater to abort and close, and waits up to 3.5 s for it,
  // not beyond the main program's end.
  void CloseUpdater();
  bool IsUpdaterRunning() const;
  bool IsOnline() const;

  void ReadRegistry();
  void WriteRegistry();

  // The updater's arguments (argv[1] on) for `mode`, in their fixed order;
  // each trimmed of characters up to code 32.
  std::vector<std::string> UpdaterArguments(std::int32_t mode, bool interactive) const;
  static std::string TrimArgument(std::string_view text);

  std::string Url;                 // update list address: the setting "Url", else DefaultUrl
  std::optional<sDateTime> LastUrlDate;     // date of the installed update list
  std::optional<sDateTime> LastUpdateDate;  // date of the last check
  std::int32_t CheckInterval = 0;  // days between automatic checks; 0: none
  std::int32_t RunFlags = 0;
  std::string UrlQuery;            // appended to the list address
  std::string DefaultUrl;
  std::string LanguageCode;
  std::string AppFolder;           // the program folder, ending with "/"
  std::string AppExe;              // the program file's full path
  std::string AppCaption;          // caption of the main program (its process-link name)
  std::string UpdaterCaption;      // caption of the updater
  std::vector<std::string> IncludeFiles;
  std::vector<std::string> ExcludeFiles;

  // Shows a message; asks a Yes/No question (true for Yes); the launch
  // notification (0 started, 1 ended). Without a handler a message is not
  // shown and a question is answered No.
  std::function<void(const std::string& text)> OnShowMessage;
  std::function<bool(const std::string& text)> OnAskYesNo;
  std::function<void(std::int32_t state)> OnLaunchState;

  // The updater program's bytes as the main program carries them; nothing
  // when it carries none.
  std::function<std::optional<std::string>()> UpdaterImage;
  // The online test; the computer's addresses when unset.
  std::function<bool()> OnlineTest;
  // Asked while waiting for an updater: true when the main program is
  // closing, which ends the wait and starts no updater.
  std::function<bool()> Terminating;
  // Runs pending window events while waiting; the GUI dispatcher's when unset.
  std::function<void()> ProcessEvents;
  // The longest wait for a running updater before the launcher gives up
  // waiting (the updater goes on).
  int UpdaterWaitLimitMs = 6 * 60 * 60 * 1000;

 private:
  void ShowMessage(const std::string& text) const;
  bool AskYesNo(const std::string& text) const;
  void LaunchState(std::int32_t state) const;
  bool Closing() const;
  void Pump() const;
  // Writes the updater out when missing or different. False with `error` set.
  bool WriteUpdaterFile(const std::string& target, std::string* error) const;
  bool HandOverLists(std::string* error) const;
  bool StartAndWait(std::int32_t mode, bool interactive, std::string* error);

  KeyStore* store_;
};

}  // namespace norvia
