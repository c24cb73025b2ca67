// The updater's log file: lines appended with CR LF, a run closed by "[End]"
// and its date.
#include "updater/QMLogger.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/support/TempDir.h"

namespace norvia {
namespace {

using test::ReadFile;
using test::TempDir;

// The closing lines of one run.
const std::string kEnd = "\\[End\\]\r\nData = [^\r\n]*\\d[^\r\n]*\r\n";

TEST(QMLogger, RunsAppendTheirLinesAndEndWithTheirClosingLines) {
  TempDir dir;
  const auto log = dir / "missing/folder/UpdateLog.txt";
  const std::string long_line(700, 'x');
  { QMLogger logger(log); }  // a run that ends at once
  {
    QMLogger logger(log);
    logger.WriteLine("Send: mClose");
    logger.WriteLine("");
    logger.WriteLine(long_line);
  }
  EXPECT_TRUE(std::regex_match(ReadFile(log), std::regex(kEnd + "Send: mClose\r\n\r\n" + long_line + "\r\n" + kEnd)))
      << ReadFile(log);
}

TEST(QMLogger, AFileThatCannotBeOpenedLeavesTheLoggerWorking) {
  TempDir dir;
  std::filesystem::create_directories(dir / "UpdateLog.txt");  // a folder where the file should be
  QMLogger logger(dir / "UpdateLog.txt");
  logger.WriteLine("Send: mAborted");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "UpdateLog.txt"));
}

}  // namespace
}  // namespace norvia
