// The updater's log file: lines appended with CR LF, a run closed by "[End]"
// and its date.
#include "updater/QMLogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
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

// A FIFO where the file should be: no reader ever comes, and the updater
// must not wait for one.
TEST(QMLogger, AFifoInPlaceOfTheFileIsNotWaitedOn) {
  TempDir dir;
  const auto log = dir / "UpdateLog.txt";
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  auto logging = std::async(std::launch::async, [&] {
    QMLogger logger(log);
    logger.WriteLine("Send: mAborted");
  });
  if (logging.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    const int reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK);  // lets the writer go
    logging.wait();
    ::close(reader);
    FAIL() << "waited on the FIFO";
  }
}

}  // namespace
}  // namespace norvia
