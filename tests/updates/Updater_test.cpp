/*
 * Drives the launcher (TUpdater) end to end against a Python script that it writes out as its
 * updater and starts, with settings kept in a MemoryKeyStore. The script writes a JSON record of
 * its arguments, its pid, the frames it received and how it ended. The tests read that record back
 * to check each step. The steps covered are the ten-argument command line, the handover files,
 * rewriting the updater file only when it differs, cleanup after an interrupted write, closing an
 * updater left running, error reporting, and date settings.
 */
#include "updates/Updater.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>

#include "core/UpdaterMessage.h"
#include "core/Utilfunctions.h"
#include "platform/MemoryKeyStore.h"
#include "platform/ProcessLink.h"
#include "tests/support/KillAtFlush.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"

namespace norvia {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Read once when the program starts; these bytes are the updater image the launcher writes out,
// and the size checks below compare against them.
const std::string kStandIn = ReadFile(NORVIA_SOURCE_DIR "/tools/updater_standin/updater_standin.py");

// A missing or malformed record yields an empty object, so its lookups return defaults (false, 0,
// empty) rather than throwing.
QJsonObject ReadRecord(const fs::path& file) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(file))).object();
}

// A launcher as the main window fills it, with the stand-in as the updater,
// its own program folder, settings and process-link folder.
class LauncherTest : public testing::Test {
 protected:
  // Each test gets its own runtime folder, and the script is told where to write its record. The
  // mode variable is cleared so the script ends at once unless a test sets "stay".
  void SetUp() override {
    fs::create_directories(dir_ / "runtime");
    chmod((dir_ / "runtime").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
    setenv("NORVIA_STANDIN_RECORD", Record().c_str(), 1);
    unsetenv("NORVIA_STANDIN_MODE");
    launcher_.RunFlags = 13;
    launcher_.UrlQuery = "?NA=Garage";
    launcher_.DefaultUrl = "http://127.0.0.1:1/update/NorviaManager.xml";
    // Passed verbatim as the seventh argument, trailing slash included; AppExe follows it.
    launcher_.AppFolder = (dir_ / "app").string() + "/";
    launcher_.AppExe = launcher_.AppFolder + "NorviaManager";
    // The leading spaces are trimmed on the way out: the ninth argument is "NorviaManager".
    launcher_.AppCaption = "  NorviaManager";
    launcher_.UpdaterCaption = "UpDate NorviaManager";
    // Evaluated at each launch, so a test that resets or replaces image_ changes what the next
    // launch writes.
    launcher_.UpdaterImage = [this] { return image_; };
    launcher_.OnShowMessage = [this](const std::string& text) { messages_.push_back(text); };
    launcher_.OnLaunchState = [this](std::int32_t state) { states_.push_back(state); };
    // Reporting online means CheckForUpdates never asks the user whether to check.
    launcher_.OnlineTest = [] { return true; };
    launcher_.ProcessEvents = [] {};
  }

  fs::path Record() const { return dir_ / "record.json"; }
  fs::path UpdaterFile() const { return dir_ / "app/Updater"; }

  TempDir dir_;
  MemoryKeyStore store_;
  // Declared after store_, so the store exists when the launcher takes its pointer and is
  // destroyed after it.
  TUpdater launcher_{&store_};
  std::optional<std::string> image_ = kStandIn;
  std::vector<std::string> messages_;
  std::vector<std::int32_t> states_;
};

TEST_F(LauncherTest, StartsTheUpdaterWithItsTenArgumentsAndWaitsForIt) {
  WriteFile(dir_ / "app/Tmp/IncludeRelFilesList.txt", "old\r\n");
  launcher_.ExcludeFiles = {"RVK MMC\\User\\Devices\\A.cli", "Docs\\B.pdf"};
  // On failure, shows the first reported message, if any.
  ASSERT_TRUE(launcher_.CheckForUpdates(true)) << (messages_.empty() ? "" : messages_[0]);

  const QJsonObject record = ReadRecord(Record());
  const QJsonArray argv = record["argv"].toArray();
  // The expected arguments are this process's pid, "0", the run flags, and the URL joined with its
  // query. Then come two empty fields, because no list date is stored, followed by folder,
  // program, trimmed caption and updater caption.
  const std::vector<std::string> expected = {
      std::to_string(getpid()), "0", "13", "http://127.0.0.1:1/update/NorviaManager.xml?NA=Garage", "", "",
      launcher_.AppFolder, launcher_.AppExe, "NorviaManager", "UpDate NorviaManager"};
  ASSERT_EQ(argv.size(), static_cast<qsizetype>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(argv[i].toString().toStdString(), expected[i]) << i;

  // Launch state 0 is reported once the updater file is in place (the inode test stats it then),
  // and state 1 follows.
  EXPECT_EQ(states_, (std::vector<std::int32_t>{0, 1}));
  EXPECT_FALSE(fs::exists(dir_ / "app/Tmp/IncludeRelFilesList.txt")) << "an empty list hands over no file";
  // Each excluded path ends in CRLF, and the backslashes are kept as given.
  EXPECT_EQ(ReadFile(dir_ / "app/Tmp/ExcludeRelFilesList.txt"), "RVK MMC\\User\\Devices\\A.cli\r\nDocs\\B.pdf\r\n");
  EXPECT_FALSE(fs::exists(UpdaterFile())) << "the updater is removed once it has ended";
}

// A silent start (not interactive) hides the updater and passes the date of
// the installed list.
TEST_F(LauncherTest, SilentStartPassesTheListDateAndHidesTheUpdater) {
  // CheckForUpdates reads these stored settings itself, so they override the defaults from SetUp.
  store_.WriteString("", "LastUrlDate", "25/12/2026 09:05:00");
  store_.WriteString("", "Url", "http://127.0.0.1:2/list.xml");
  ASSERT_TRUE(launcher_.CheckForUpdates(false));
  const QJsonArray argv = ReadRecord(Record())["argv"].toArray();
  // A non-interactive start passes 15 where the interactive one passed the configured 13.
  EXPECT_EQ(argv[2].toString(), "15");
  EXPECT_EQ(argv[3].toString(), "http://127.0.0.1:2/list.xml?NA=Garage") << "the setting Url wins over the default";
  // "25/12/2026 09:05:00" becomes ddmmyyhhnn: 25, 12, 26, 09, 05.
  EXPECT_EQ(argv[4].toString(), "2512260905");
  // 2512260905 is above 2147483647, so it wraps to 2512260905 − 4294967296 = −1782706391.
  EXPECT_EQ(AtoiWrapping("2512260905"), static_cast<std::int32_t>(2512260905u));
}

TEST_F(LauncherTest, WritesTheUpdaterOnlyWhenItDiffersExecutableAndWhole) {
  fs::create_directories(dir_ / "app");
  // The same program already there: kept as it is (same file, same inode).
  WriteFile(UpdaterFile(), *image_);
  chmod(UpdaterFile().c_str(), 0755);
  struct stat before {};
  stat(UpdaterFile().c_str(), &before);
  struct stat seen {};
  // State 0 comes while the written file still exists, so this captures the file exactly as it was
  // launched.
  launcher_.OnLaunchState = [&](std::int32_t state) {
    if (state == 0) stat(UpdaterFile().c_str(), &seen);
  };
  setenv("NORVIA_STANDIN_MODE", "stay", 1);
  // Once the script records that it listens, the launcher is told the program is ending, so
  // LaunchUpdater returns while the script stays running.
  launcher_.Terminating = [this] { return fs::exists(Record()) && ReadRecord(Record())["listening"].toBool(); };
  ASSERT_TRUE(launcher_.LaunchUpdater(0, true));
  EXPECT_EQ(seen.st_ino, before.st_ino) << "the same program is not written again";
  EXPECT_FALSE(fs::exists(UpdaterFile())) << "removed after the wait";
  const int pid = ReadRecord(Record())["pid"].toInt();
  // The program goes on (its end would not wait for the updater to close).
  launcher_.Terminating = {};
  launcher_.CloseUpdater();
  EXPECT_EQ(ReadRecord(Record())["ended_by"].toString(), "close");
  // Waits until no process with that pid can be signalled any more.
  EXPECT_TRUE(test::WaitFor([&] { return kill(pid, 0) != 0; }));

  // Another file of that name, not executable: replaced, mode 0755, no
  // temporary file left beside it.
  unsetenv("NORVIA_STANDIN_MODE");
  WriteFile(UpdaterFile(), "#!/bin/sh\nexit 3\n");
  chmod(UpdaterFile().c_str(), 0644);
  ASSERT_TRUE(launcher_.LaunchUpdater(0, true));
  // seen now holds the second launch's file; only the permission bits are compared.
  EXPECT_EQ(seen.st_mode & 07777, 0755u);
  EXPECT_EQ(static_cast<std::uintmax_t>(seen.st_size), image_->size());
  for (const auto& entry : fs::directory_iterator(dir_ / "app")) {
    EXPECT_EQ(entry.path().filename().string().find("Updater.tmp"), std::string::npos) << entry.path();
  }
}

// A launch killed as it flushes the updater it writes out leaves a full-size
// temporary file; the next launch removes it.
TEST_F(LauncherTest, WhatAWriteKilledAtItsFlushLeftTheNextLaunchRemoves) {
  // rfind at position 0 is a prefix test for the launcher's temporary names.
  auto temporaries = [this] {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir_ / "app")) {
      if (entry.path().filename().string().rfind("Updater.tmp-", 0) == 0) found.push_back(entry.path());
    }
    return found;
  };
  ASSERT_TRUE(test::KillWriterAtFlush([this] { launcher_.LaunchUpdater(0, true); }));
  const std::vector<fs::path> left = temporaries();
  ASSERT_EQ(left.size(), 1u);
  // A full-size temporary file shows the bytes were all written, but it was never renamed to
  // Updater.
  EXPECT_EQ(fs::file_size(left[0]), image_->size());
  EXPECT_FALSE(fs::exists(UpdaterFile()));

  // The second launch must both remove the leftover file and start the updater.
  ASSERT_TRUE(launcher_.LaunchUpdater(0, true)) << (messages_.empty() ? "" : messages_[0]);
  EXPECT_TRUE(fs::exists(Record())) << "the updater ran";
  EXPECT_TRUE(temporaries().empty());
}

// An updater still running from an earlier launch is asked to abort and
// close before the new one starts.
TEST_F(LauncherTest, RunningUpdaterIsAskedToCloseFirst) {
  setenv("NORVIA_STANDIN_MODE", "stay", 1);
  launcher_.Terminating = [this] { return fs::exists(Record()) && ReadRecord(Record())["listening"].toBool(); };
  ASSERT_TRUE(launcher_.LaunchUpdater(0, true));
  // While the first updater runs, it owns the link caption.
  ASSERT_TRUE(IsLinkCaptionOwned("UpDate NorviaManager"));
  const int first = ReadRecord(Record())["pid"].toInt();
  EXPECT_FALSE(launcher_.CheckForUpdates(true)) << "a running updater is left alone by a check";

  const fs::path second = dir_ / "second.json";
  // A new record path keeps the first updater's record, with the frames it received, separate from
  // the second one's.
  setenv("NORVIA_STANDIN_RECORD", second.c_str(), 1);
  unsetenv("NORVIA_STANDIN_MODE");
  launcher_.Terminating = {};  // the program goes on: the old updater is waited for
  ASSERT_TRUE(launcher_.LaunchUpdater(0, true));
  const QJsonObject old = ReadRecord(Record());
  const QJsonArray frames = old["frames"].toArray();
  ASSERT_EQ(frames.size(), 2);
  // The old updater received exactly two frames, abort first, then the second frame.
  EXPECT_EQ(frames[0].toArray(), (QJsonArray{1, mAbort, 0}));
  EXPECT_EQ(frames[1].toArray(), (QJsonArray{2, 0, 0}));
  EXPECT_EQ(old["ended_by"].toString(), "close");
  EXPECT_NE(ReadRecord(second)["pid"].toInt(), first) << "the new updater ran";
  EXPECT_FALSE(IsLinkCaptionOwned("UpDate NorviaManager"));
}

TEST_F(LauncherTest, FailuresAreReportedAndStartNothing) {
  // With no image, the launch fails before writing anything.
  image_.reset();
  EXPECT_FALSE(launcher_.LaunchUpdater(0, true));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Update error The program carries no updater.");
  EXPECT_FALSE(fs::exists(Record())) << "nothing was started";

  if (geteuid() != 0) {  // root writes into a read-only folder anyway
    image_ = kStandIn;
    messages_.clear();
    fs::create_directories(dir_ / "app");
    chmod((dir_ / "app").c_str(), 0555);
    EXPECT_FALSE(launcher_.LaunchUpdater(0, true));
    // Write access is restored before the ASSERT below, which would return early and leave a
    // folder the cleanup cannot empty.
    chmod((dir_ / "app").c_str(), 0755);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].rfind("Update error ", 0), 0u) << messages_[0];
    EXPECT_FALSE(fs::exists(Record())) << "nothing was started";
  }

  // Offline, and the user does not want to check: nothing written or started.
  image_ = kStandIn;
  // When offline, the launcher asks first, and the answer false stops it.
  launcher_.OnlineTest = [] { return false; };
  std::string asked;
  launcher_.OnAskYesNo = [&](const std::string& text) {
    asked = text;
    return false;
  };
  EXPECT_FALSE(launcher_.CheckForUpdates(true));
  EXPECT_EQ(asked, "DO YOU WANT TO CHECK FOR UPDATES ?");
  EXPECT_FALSE(fs::exists(UpdaterFile()));
  EXPECT_FALSE(fs::exists(Record()));
}

TEST_F(LauncherTest, DatesAreKeptInTheSettings) {
  store_.WriteString("", "LastUrlDate", "not a date");
  launcher_.ReadRegistry();
  EXPECT_FALSE(launcher_.LastUrlDate.has_value()) << "a bad text reads as no date";
  // Without a stored Url, the default one is used.
  EXPECT_EQ(launcher_.Url, launcher_.DefaultUrl);
  sDateTime date{5, 3, 2026, 14, 7, 0, 0};
  launcher_.LastUpdateDate = date;
  launcher_.WriteRegistry();
  // The date is written as dd/mm/yyyy hh:nn:ss.
  EXPECT_EQ(store_.ReadString("", "LastUpdateDate"), "05/03/2026 14:07:00");
  // A date that read as none is written back as an empty text.
  EXPECT_EQ(store_.ReadString("", "LastUrlDate"), "");
  // A fresh launcher over the same store must read the written date back.
  TUpdater again(&store_);
  again.ReadRegistry();
  ASSERT_TRUE(again.LastUpdateDate.has_value());
  EXPECT_EQ(DateTimeFormat(&*again.LastUpdateDate, "ddmmyyhhnn"), "0503261407");
}

TEST(UpdaterArguments, AreTrimmedAndAnEmptyOneStaysEmpty) {
  // Spaces, tabs, CR and LF are stripped from both ends, so an all-blank argument becomes empty.
  EXPECT_EQ(TUpdater::TrimArgument("  \t Caption \r\n"), "Caption");
  EXPECT_EQ(TUpdater::TrimArgument(" "), "");
  EXPECT_EQ(UpdaterMessageName(mClose), "mClose");
  EXPECT_EQ(UpdaterMessageName(15), "UNKNOWN");
}

}  // namespace
}  // namespace norvia
