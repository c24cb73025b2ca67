#pragma once
// UpdaterCommandLine: what the main program tells the updater on its command
// line (updates/Updater.h passes it).
//
//   1  ProcessId       not read
//   2  RunMode         0 update, 1 setup generation (its low 8 bits)
//   3  RunFlags        fInteractive 1, fStartHidden 2, fAutoDownload 4, fAutoInstall 8
//   4  ListUrl         address of the update list, query included
//   5  ListDate        "ddmmyyhhnn" of the installed list, or ""
//   6  LanguageCode    the program language and the language folders to take
//   7  AppFolder       the program folder; "" is the current folder
//   8  AppExe          the main program's file, started again after installing
//   9  AppCaption      the main program's name on the process link
//  10  UpdaterCaption  the updater's own name on the process link
// In setup mode (RunMode 1) only:
//  11  SetupTemplate   the setup template program
//  12  SetupNumber     (its low 16 bits)
//  13-15 SetupText1..3
//  16-25 SetupEntries  up to ten; further arguments are ignored
//
// Every argument is trimmed of the characters up to code 32 at both ends, so
// a blank passed for an empty text reads as empty. Numbers are read as C's
// atoi reads them, wrapping modulo 2^32 (core/Utilfunctions.h): letters alone
// give 0, "12x" gives 12. A text longer than its setup header field loses its
// end (updater/SetupHeader.h).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "updater/SetupHeader.h"

namespace norvia {

struct UpdaterCommandLine {
  static constexpr std::int32_t fInteractive = 1;
  static constexpr std::int32_t fStartHidden = 2;
  static constexpr std::int32_t fAutoDownload = 4;
  static constexpr std::int32_t fAutoInstall = 8;

  std::int8_t RunMode = 0;
  std::int32_t RunFlags = 0;
  std::string ListUrl;
  std::string ListDate;
  std::string LanguageCode;  // as given: the list's language folders compare it exactly
  std::string AppFolder;     // ends with "/"
  std::string AppExe;
  std::string AppCaption;
  std::string UpdaterCaption;
  // Setup mode: the template, and the header's fields from the command line,
  // its SetupAppExe being AppExe relative to AppFolder.
  std::string SetupTemplate;
  SetupHeader Header;

  bool SetupMode() const { return RunMode == 1; }
};

// Reads `arguments` (argv[1] on); nothing with fewer than ten. An empty
// AppFolder becomes `current_folder`.
std::optional<UpdaterCommandLine> ReadUpdaterCommandLine(const std::vector<std::string>& arguments,
                                                         const std::string& current_folder);

}  // namespace norvia
