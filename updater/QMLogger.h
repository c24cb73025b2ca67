#pragma once
// QMLogger: the updater's log file, "UpdateLog.txt" beside the updater.
//
// Each run appends its lines to what the file already holds: the codes
// exchanged with the main program, the update engine's error texts and the
// updater's own failures, one line each, ended by CR LF. A run ends with the
// two lines "[End]" and "Data = " followed by the local date and time at
// which the updater closed.
//
// Every line goes to the file in one append (O_APPEND), so a line is never
// split, even when the updater is killed. A log that cannot be opened or
// created leaves the logger working without a file; nothing is reported.
// Used from the GUI thread only.
#include <filesystem>
#include <string_view>

namespace norvia {

class QMLogger {
 public:
  // Creates the folders of `path` when missing and opens the file for
  // appending, creating it when missing.
  explicit QMLogger(const std::filesystem::path& path);
  // Writes the closing lines and closes the file.
  ~QMLogger();
  QMLogger(const QMLogger&) = delete;
  QMLogger& operator=(const QMLogger&) = delete;

  void WriteLine(std::string_view text);

 private:
  int fd_ = -1;
};

}  // namespace norvia
