#include "updates/StatusTexts.h"

#include "core/QMLanguage.h"
#include "updates/EnginePolicy.h"

namespace norvia {

namespace {

// nullptr: the status keeps the text as it was.
struct StatusRow {
  const char* title;
  const char* status_line;
  const char* file_text;
  const char* speed;
  const char* activity;  // "..." is added to a non-empty activity
  const char* elapsed;
  const char* progress_title;  // ":" is added
  StatusTimer timer;
  bool sets_idle;
  bool is_error;  // fills the log line
};

// Texts marked N_ are shown translated by an engine whose policy translates
// (the updater's); the status lines that its policy words differently are not.
constexpr const char* kKept = nullptr;
constexpr const char* kFile = N_("Current File");
constexpr const char* kProcess = N_("Current Process");
constexpr StatusTimer kOff = StatusTimer::kOff;
constexpr StatusTimer kRestart = StatusTimer::kRestart;
constexpr StatusTimer kOn = StatusTimer::kOn;

constexpr StatusRow kRows[28] = {
    /* 0 */ {"", "", "", "", "", "", "", kOff, true, false},
    /* 1 */ {N_("Check"), N_("Connecting"), "", "", N_("Connecting"), "", kFile, kOff, false, false},
    /* 2 */ {N_("Check"), N_("Downloading information"), N_("Information"), "0.0 KB/s", N_("Receiving"), "00:00:00", kFile, kRestart, false, false},
    /* 3 */ {N_("Check"), N_("Downloading information"), N_("Information"), "0.0 KB/s", N_("Receiving"), "00:00:00", kFile, kRestart, false, false},
    /* 4 */ {N_("Check"), N_("Checking files to be updated"), kKept, "", N_("Checking"), kKept, kProcess, kOn, false, false},
    /* 5 */ {N_("Check"), "Download of files is required", kKept, "", "", kKept, kProcess, kOff, true, false},
    /* 6 */ {N_("Check"), "Update of files is required", kKept, "", "", kKept, kProcess, kOff, true, false},
    /* 7 */ {N_("Check"), N_("Already updated"), kKept, "", "", kKept, kProcess, kOff, true, false},
    /* 8 */ {N_("Check error"), N_("Computer is not connected to the internet"), kKept, "", "", kKept, kFile, kOff, true, true},
    /* 9 */ {N_("Check error"), "An error occurred while downloading information", kKept, "", "", kKept, kFile, kOff, true, true},
    /* 10 */ {N_("Check error"), "An error occurred while downloading information", kKept, "", "", kKept, kFile, kOff, true, true},
    /* 11 */ {N_("Check error"), "An error occurred while downloading information", kKept, "", "", kKept, kFile, kOff, true, true},
    /* 12 */ {N_("Check error"), "An error occurred while checking files to be updated", kKept, "", "", kKept, kProcess, kOff, true, true},
    /* 13 */ {N_("Download"), N_("UpDate is now downloading additional files to your computer"), kKept, "0.0 KB/s", N_("Receiving"), "00:00:00", kFile, kRestart, false, false},
    /* 14 */ {N_("Download"), N_("Download complete"), "", "", "", kKept, kFile, kOff, true, false},
    /* 15 */ {N_("Download error"), "An error occurred while downloading files", kKept, "", "", kKept, kFile, kOff, true, true},
    /* 16 */ {N_("Update"), N_("Closing application"), "", "", "", "", kFile, kOff, false, false},
    /* 17 */ {N_("Update"), N_("UpDate is now updating additional files to your computer"), kKept, "", N_("Updating"), "00:00:00", kFile, kRestart, false, false},
    /* 18 */ {N_("Update"), N_("Update complete"), kKept, "", "", kKept, kFile, kOff, true, false},
    /* 19 */ {N_("Update error"), "An error occurred while updating files", kKept, "", "", kKept, kFile, kOff, true, true},
    /* 20 */ {N_("Setup generation"), N_("Compressing"), "", "", "", "00:00:00", kFile, kOn, false, false},
    /* 21 */ {N_("Setup generation"), N_("Checking compression"), "", "", "", kKept, kFile, kOn, false, false},
    /* 22 */ {N_("Setup generation"), N_("Generating file"), "", "", "", kKept, kFile, kOn, false, false},
    /* 23 */ {N_("Setup generation"), N_("Setup generation complete"), "", "", "", kKept, kFile, kOff, true, false},
    /* 24 */ {N_("Setup generation error"), "An error occurred while compressing files", kKept, "", "", kKept, kFile, kOff, true, true},
    /* 25 */ {N_("Setup generation error"), "An error occurred while checking compressed files", kKept, "", "", kKept, kFile, kOff, true, true},
    /* 26 */ {N_("Setup generation error"), "An error occurred while generating file", kKept, "", "", kKept, kFile, kOff, true, true},
    /* 27 */ {kKept, N_("Aborted"), kKept, "", "", kKept, kKept, kOff, true, false},
};

}  // namespace

StatusEffect ApplyStatus(int code, const std::string& message, const EnginePolicy& policy,
                         sStatusStrings* texts) {
  if (code < 0 || code > 27) return {StatusTimer::kOff, true};
  const StatusRow& row = kRows[code];
  auto shown = [&](const char* text) {
    return policy.translate && *text != '\0' ? policy.translate(text) : std::string(text);
  };
  auto line = policy.status_lines.find(code);
  std::string status_line = line != policy.status_lines.end() ? line->second : row.status_line;

  texts->LogLine = row.is_error ? std::string(row.title) + ": " + status_line + " (" + message + ")" : "";
  if (row.title) texts->Title = shown(row.title);
  texts->StatusLine = shown(status_line.c_str());
  if (row.file_text) texts->FileText = shown(row.file_text);
  texts->Speed = row.speed;
  texts->Activity = *row.activity != '\0' ? shown(row.activity) + "..." : "";
  if (row.elapsed) texts->Elapsed = row.elapsed;
  texts->Remaining = "";
  if (row.progress_title) {
    texts->FileProgressTitle = *row.progress_title != '\0' ? shown(row.progress_title) + ":" : "";
  }
  return {row.timer, row.sets_idle};
}

}  // namespace norvia
