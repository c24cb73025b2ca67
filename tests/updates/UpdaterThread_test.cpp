#include "updates/UpdaterThread.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "core/Crctools.h"
#include "core/CriticalData.h"
#include "core/Globals.h"
#include "platform/ProgramPath.h"
#include "tests/support/QueueDispatcher.h"
#include "tests/support/TempDir.h"
#include "tests/updates/UpdateServers.h"

namespace norvia {
namespace {

namespace fs = std::filesystem;
using test::NginxServer;
using test::QueueDispatcher;
using test::RandomBytes;
using test::ReadFile;
using test::StationPackage;
using test::TempDir;
using test::UpdateTree;
using test::WriteFile;

// Families 0, 1 and 2 are selected for updates, 3 is not.
const char* const kPackage[] = {"QD4417-64-PACK.cli", "QD4417-65-PACK.cli", "QD4417-66-PACK.cli",
                                "QD4417-83-PACK.cli"};

std::string ServedPackage(int family) { return std::string("RVK MMC/User/Devices/") + kPackage[family]; }

// A manager on a fresh program folder, its publications drained by the test
// thread as the GUI thread; a stick is a folder.
class ManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("http_proxy");
    ::unsetenv("https_proxy");
    OverrideProgramFolder(app().string() + "/");
    fs::create_directories(app());
    sConfig.Update.fill(false);
    for (int i = 0; i < 3; ++i) sConfig.Update[i] = true;
    CriticalData = new TCriticalData;
    CriticalData->InitAvailClima();
    CriticalData->SetBasePath("");
  }
  void TearDown() override {
    if (manager) {
      manager->Stop(1);
      manager.reset();
    }
    delete CriticalData;
    CriticalData = nullptr;
    OverrideProgramFolder("");
  }

  fs::path app() const { return dir_.path() / "app"; }
  fs::path Stick() const { return dir_.path() / "stick"; }

  void Start(const std::string& list_url) {
    sConfig.Url = list_url;
    manager = std::make_unique<TUpdaterThread>(&gui);
    manager->OnlineTest = [this](std::string*) {
      ++online_tests;
      return true;
    };
    manager->EngineTimeouts.connect_ms = 10000;
    manager->EngineTimeouts.low_speed_seconds = 3;
    manager->PassPause = pass_pause;
    manager->OnlinePause = online_pause;
    manager->DevicePollPause = std::chrono::milliseconds(20);
    manager->OnStatusChanged = [this](const sUpdaterStatus* status, bool changed) {
      if (changed && status->ProgramState != last.ProgramState) program_states.push_back(status->ProgramState);
      if (changed && status->DeviceState != last.DeviceState) device_states.push_back(status->DeviceState);
      last = *status;
      if (on_status) on_status(*status);
    };
    manager->OnProgress = [this](std::int32_t position, std::int32_t maximum, const std::string&) {
      progress.emplace_back(position, maximum);
      if (on_progress) on_progress();
    };
    manager->OnEngineStatus = [this](int code, const sStatusStrings&) { engine_status = code; };
    manager->OnEngineProgress = [this](std::int64_t position, std::int64_t maximum, const std::string&) {
      if (on_engine_progress) on_engine_progress(position, maximum);
    };
    manager->Resume();
    ASSERT_TRUE(manager->Start());
  }

  void InsertStick() {
    fs::create_directories(Stick() / "RVK/User/Devices");
    CriticalData->SetPenDrive(Stick().string() + "/RVK/");
  }

  bool WaitFor(const std::function<bool()>& done, int limit_ms = 60000) { return gui.DrainUntil(done, limit_ms); }

  // The passes the manager makes in a second (with online_pause 0 each
  // checked pass asks whether the computer is online).
  int PassesInASecond() {
    const int before = online_tests;
    WaitFor([] { return false; }, 1000);
    return online_tests - before;
  }

  TempDir dir_;
  QueueDispatcher gui;
  std::unique_ptr<TUpdaterThread> manager;
  sUpdaterStatus last;
  std::vector<std::int32_t> program_states, device_states;
  std::vector<std::pair<std::int32_t, std::int32_t>> progress;
  std::function<void(const sUpdaterStatus&)> on_status;
  std::function<void()> on_progress;
  int engine_status = 0;
  std::function<void(std::int64_t position, std::int64_t maximum)> on_engine_progress;
  std::chrono::milliseconds pass_pause{5};
  std::chrono::milliseconds online_pause{50};
  std::atomic<int> online_tests{0};
};

TEST_F(ManagerTest, BringsTheStationPackagesToThePcAndCopiesThemOntoTheStickAfterYes) {
  UpdateTree tree;
  for (int family = 0; family < 4; ++family) tree.Add(ServedPackage(family), StationPackage("2." + std::to_string(family), 3000));
  tree.Publish();
  NginxServer nginx(tree.root());
  // The stick holds the current package of family 1 already.
  InsertStick();
  WriteFile(Stick() / "RVK/User/Devices" / kPackage[1], ReadFile(tree.files() / ServedPackage(1)));

  Start(nginx.Url(UpdateTree::kListPath));
  ASSERT_TRUE(WaitFor([&] { return last.CheckPhase == 2 && last.ProgramState == 0 && program_states.size() >= 3; }))
      << "phase " << last.CheckPhase << " states " << program_states.size() << " program " << last.ProgramState
      << " engine " << manager->EngineStatusTexts().LogLine;
  EXPECT_EQ(program_states, (std::vector<std::int32_t>{1, 4, 0}));
  ASSERT_EQ(last.GroupCount, 3) << "one row per family selected for updates";
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(last.Groups[k].PCStatus, 3) << k;
    EXPECT_EQ(ReadFile(app() / ServedPackage(k)), ReadFile(tree.files() / ServedPackage(k))) << k;
  }
  EXPECT_FALSE(fs::exists(app() / ServedPackage(3))) << "a family not selected is not downloaded";
  EXPECT_NE(std::find(last.ExcludeFiles.begin(), last.ExcludeFiles.end(), "RVK MMC\\User\\Devices\\QD4417-83-PACK.cli"),
            last.ExcludeFiles.end());

  // The stick differs in families 0 and 2: the question, then the copy.
  ASSERT_TRUE(WaitFor([&] { return last.DeviceState == 6; })) << "present " << last.DevicePresent << " rows "
      << last.Groups[0].DeviceStatus << last.Groups[1].DeviceStatus << last.Groups[2].DeviceStatus << " "
      << last.Groups[0].DeviceVersion << "/" << last.Groups[0].ServerVersion << " state " << last.ProgramState
      << " phase " << last.CheckPhase;
  EXPECT_EQ(last.Groups[1].DeviceStatus, 3);
  EXPECT_EQ(last.Groups[0].DeviceStatus, 1);
  manager->ConfirmDeviceUpdate();
  ASSERT_TRUE(WaitFor([&] { return last.DeviceState == 10; }));
  EXPECT_EQ(device_states, (std::vector<std::int32_t>{6, 7, 10}));
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(ReadFile(Stick() / "RVK" / ServedPackage(k).substr(8)), ReadFile(tree.files() / ServedPackage(k))) << k;
  }
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), std::make_pair(200, 200)) << "two packages, 100 units each";
  for (const auto& step : progress) EXPECT_LE(step.first, step.second);
  manager->ConfirmDeviceReady();
  ASSERT_TRUE(WaitFor([&] { return last.DeviceState == 0; }));
}

// A changed program file needs the updater: ProgramState 3 stays, and nothing
// is copied onto the stick meanwhile.
TEST_F(ManagerTest, ProgramFileChangedWaitsForTheUpdaterAndCopiesNothing) {
  UpdateTree tree;
  tree.Add("NorviaManager", "#!/bin/sh\necho new\n");
  tree.Add(ServedPackage(0), StationPackage("3.0", 500));
  tree.Publish();
  NginxServer nginx(tree.root());
  InsertStick();
  Start(nginx.Url(UpdateTree::kListPath));
  ASSERT_TRUE(WaitFor([&] { return last.ProgramState == 3; }));
  EXPECT_TRUE(last.ProgramNeedsUpdater);
  EXPECT_EQ(last.ProgramStatus, 1);
  manager->ConfirmDeviceUpdate();
  WaitFor([] { return false; }, 500);
  EXPECT_EQ(last.ProgramState, 3);
  EXPECT_EQ(last.DeviceState, 0);
  EXPECT_TRUE(fs::is_empty(Stick() / "RVK/User/Devices"));
  EXPECT_FALSE(fs::exists(app() / "NorviaManager")) << "the program's own file is the updater's to install";
}

// After the remote service has aborted the engine, the manager goes on with
// a new engine and checks again.
TEST_F(ManagerTest, RecoversAfterTheEngineWasAborted) {
  UpdateTree tree;
  tree.Add(ServedPackage(0), StationPackage("5.0", 800));
  tree.Publish();
  NginxServer nginx(tree.root());
  Start(nginx.Url(UpdateTree::kListPath));
  ASSERT_TRUE(WaitFor([&] { return last.CheckPhase == 2 && program_states.size() == 3; }));
  manager->Abort();
  tree.Add(ServedPackage(1), StationPackage("5.1", 900));
  tree.Publish();
  ASSERT_TRUE(WaitFor([&] { return program_states.size() == 6 && last.CheckPhase == 2; }));
  EXPECT_EQ(program_states, (std::vector<std::int32_t>{1, 4, 0, 1, 4, 0}));
  EXPECT_EQ(ReadFile(app() / ServedPackage(1)), ReadFile(tree.files() / ServedPackage(1)));
}

// Aborted (the remote service takes the line) once the engine has prepared
// the packages it installs: the installation completes, and the manager shows
// the packages on the PC as they are now. The stick, which holds the old
// package, is offered the new one.
TEST_F(ManagerTest, AfterAnAbortTheRowsShowThePackagesInstalledMeanwhile) {
  UpdateTree tree;
  tree.Add(ServedPackage(0), StationPackage("2.0", 3000));
  tree.Publish();
  NginxServer nginx(tree.root());
  const std::string old_package = StationPackage("1.0", 3000);
  WriteFile(app() / ServedPackage(0), old_package);
  InsertStick();
  WriteFile(Stick() / "RVK/User/Devices" / kPackage[0], old_package);
  online_pause = std::chrono::hours(1);  // no second check: the rows are the manager's own reading
  bool aborted = false;
  on_engine_progress = [&](std::int64_t position, std::int64_t maximum) {
    // The overall progress of an installation is complete just before the
    // engine puts the files in place.
    if (engine_status == 17 && maximum > 0 && position == maximum && !aborted) {
      aborted = true;
      manager->Abort();
    }
  };
  Start(nginx.Url(UpdateTree::kListPath));
  ASSERT_TRUE(WaitFor([&] { return aborted && last.ProgramState == 0; }));
  EXPECT_EQ(ReadFile(app() / ServedPackage(0)), ReadFile(tree.files() / ServedPackage(0))) << "installed all the same";
  ASSERT_TRUE(WaitFor([&] { return last.DeviceState == 6; }, 20000))
      << "the PC's package " << last.Groups[0].PCVersion << ", the stick's " << last.Groups[0].DeviceVersion;
  EXPECT_EQ(last.Groups[0].PCVersion, GetFileCrc((app() / ServedPackage(0)).string()));
  EXPECT_EQ(last.Groups[0].DeviceStatus, 1);
}

// Aborted while packages are copied onto the stick, just after the first one
// is whole there: that one counts as copied, and the failure names the one
// the abort cut off, which stays old on the stick.
TEST_F(ManagerTest, AnAbortDuringTheCopyReportsThePackageItCutOff) {
  UpdateTree tree;
  for (int family = 0; family < 3; ++family) tree.Add(ServedPackage(family), StationPackage("7." + std::to_string(family), 3000));
  tree.Publish();
  NginxServer nginx(tree.root());
  InsertStick();
  const fs::path devices = Stick() / "RVK/User/Devices";
  WriteFile(devices / kPackage[1], ReadFile(tree.files() / ServedPackage(1)));
  WriteFile(devices / kPackage[2], "old");
  Start(nginx.Url(UpdateTree::kListPath));
  ASSERT_TRUE(WaitFor([&] { return last.DeviceState == 6; }));
  bool aborted = false;
  on_status = [&](const sUpdaterStatus& status) {
    if (status.DeviceState == 7 && status.Groups[0].DeviceStatus == 3 && !aborted) {
      aborted = true;
      manager->Abort();
    }
  };
  manager->ConfirmDeviceUpdate();
  // After the failure the manager goes idle and soon offers the package it
  // cut off again: the states it published tell how the copy ended, not the
  // state it is in when this thread looks.
  ASSERT_TRUE(WaitFor([&] { return aborted && device_states.size() >= 4; }));
  EXPECT_EQ(std::vector<std::int32_t>(device_states.begin(), device_states.begin() + 4),
            (std::vector<std::int32_t>{6, 7, 8, 0}));
  EXPECT_EQ(ReadFile(devices / kPackage[0]), ReadFile(tree.files() / ServedPackage(0)));
  EXPECT_EQ(ReadFile(devices / kPackage[2]), "old");
  EXPECT_EQ(last.CopyFailure, TCopyFailure::Aborted);
  EXPECT_EQ(last.CopyFailedPackage, kPackage[2]);
}

// The stick pulled out during a copy: DeviceState 8 then 0, and no part of a
// package counts as current.
TEST_F(ManagerTest, StickPulledOutDuringACopy) {
  UpdateTree tree;
  tree.Add(ServedPackage(0), StationPackage("4.0", 2 << 20));
  tree.Publish();
  NginxServer nginx(tree.root());
  InsertStick();
  const fs::path on_stick = Stick() / "RVK/User/Devices" / kPackage[0];
  WriteFile(on_stick, StationPackage("1.0", 100));
  const std::string old_package = ReadFile(on_stick);
  Start(nginx.Url(UpdateTree::kListPath));
  ASSERT_TRUE(WaitFor([&] { return last.DeviceState == 6; }));
  bool pulled = false;
  on_progress = [&] {
    if (pulled || progress.back().first < 10) return;
    pulled = true;
    CriticalData->ClearPenDrive();
    fs::remove_all(Stick());
  };
  manager->ConfirmDeviceUpdate();
  ASSERT_TRUE(WaitFor([&] { return pulled && last.DeviceState == 0; }));
  const std::vector<std::int32_t> tail(device_states.end() - 3, device_states.end());
  EXPECT_EQ(tail, (std::vector<std::int32_t>{7, 8, 0}));
  EXPECT_EQ(last.CopyFailure, TCopyFailure::DeviceRemoved) << "the state 8 tells why";
  EXPECT_EQ(last.CopyFailedPackage, kPackage[0]);
  EXPECT_FALSE(fs::exists(on_stick));
  (void)old_package;
}

// Each state rests between passes, also once the user has answered the
// stick's questions: a Yes and an acknowledgement are taken once, not kept
// as a reason to skip every later pause.
TEST_F(ManagerTest, RestsBetweenPassesAfterTheStickWasUpdated) {
  UpdateTree tree;
  tree.Add(ServedPackage(0), StationPackage("6.0", 4000));
  tree.Publish();
  NginxServer nginx(tree.root());
  InsertStick();
  pass_pause = std::chrono::milliseconds(100);
  online_pause = std::chrono::milliseconds(0);
  Start(nginx.Url(UpdateTree::kListPath));
  ASSERT_TRUE(WaitFor([&] { return last.DeviceState == 6; }));
  // Ten passes a second at most, some slack for a slow machine.
  constexpr int kRestingPasses = 20;
  EXPECT_LE(PassesInASecond(), kRestingPasses) << "asking";
  manager->ConfirmDeviceUpdate();
  ASSERT_TRUE(WaitFor([&] { return last.DeviceState == 10; }));
  EXPECT_LE(PassesInASecond(), kRestingPasses) << "copied, the ready note not yet acknowledged";
  manager->ConfirmDeviceReady();
  ASSERT_TRUE(WaitFor([&] { return last.DeviceState == 0; }));
  EXPECT_LE(PassesInASecond(), kRestingPasses) << "acknowledged";
  // A Yes that comes when there is nothing to copy is taken and dropped too.
  manager->ConfirmDeviceUpdate();
  EXPECT_LE(PassesInASecond(), kRestingPasses) << "a Yes out of turn";
  EXPECT_EQ(device_states, (std::vector<std::int32_t>{6, 7, 10, 0}));
}

// A copy killed halfway leaves its part file; the manager's first look at the
// stick removes that and nothing else.
TEST_F(ManagerTest, FirstLookAtTheStickRemovesPartFilesOfAKilledCopy) {
  InsertStick();
  const fs::path devices = Stick() / "RVK/User/Devices";
  const fs::path source = dir_.path() / "big.cli";
  WriteFile(source, RandomBytes(1 << 20, 3));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::atomic<bool> abort{false};
    TUpdaterThread::CopyFileWithProgress(source.string(), (devices / kPackage[0]).string(), abort,
                                         [](std::int64_t copied, std::int64_t) {
                                           if (copied > 100000) ::raise(SIGKILL);
                                         });
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  const fs::path killed = devices / (std::string(kPackage[0]) + ".part");
  ASSERT_TRUE(fs::exists(killed)) << "the kill left the part file";
  // Family 3 is not selected for updates: its part file is ours all the same.
  WriteFile(devices / (std::string(kPackage[3]) + ".part"), "cut off");
  const std::vector<fs::path> foreign = {devices / "notes.part", devices / (std::string(kPackage[1]) + ".part.old"),
                                         devices / kPackage[2], Stick() / "RVK/User" / (std::string(kPackage[0]) + ".part"),
                                         Stick() / "RVK/User/Reports/a.ClimaRep.part"};
  for (const fs::path& file : foreign) {
    fs::create_directories(file.parent_path());
    WriteFile(file, "not ours");
  }

  Start("http://127.0.0.1:9/update/NorviaManager.xml");
  ASSERT_TRUE(WaitFor([&] { return last.DevicePresent; }));
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_FALSE(fs::exists(devices / (std::string(kPackage[3]) + ".part")));
  for (const fs::path& file : foreign) EXPECT_EQ(ReadFile(file), "not ours") << file;
}

TEST(CopyFileWithProgress, AnAbortedCopyLeavesTheOldFileWhole) {
  TempDir dir;
  const std::string source = (dir / "new.cli").string();
  const std::string target = (dir / "stick/old.cli").string();
  WriteFile(source, RandomBytes(200000, 7));
  WriteFile(target, "old package");
  std::atomic<bool> abort{false};
  std::vector<std::int64_t> seen;
  EXPECT_FALSE(TUpdaterThread::CopyFileWithProgress(source, target, abort, [&](std::int64_t copied, std::int64_t) {
    seen.push_back(copied);
    if (copied > 60000) abort = true;
  }));
  EXPECT_EQ(ReadFile(target), "old package");
  EXPECT_FALSE(fs::exists(target + ".part"));

  abort = false;
  seen.clear();
  EXPECT_TRUE(TUpdaterThread::CopyFileWithProgress(source, target, abort, [&](std::int64_t copied, std::int64_t) {
    seen.push_back(copied);
  }));
  EXPECT_EQ(ReadFile(target), ReadFile(source));
  EXPECT_EQ(seen.front(), 0);

  // A package smaller than a kilobyte, and an empty one.
  for (const char* content : {"tiny", ""}) {
    WriteFile(source, content);
    EXPECT_TRUE(TUpdaterThread::CopyFileWithProgress(source, target, abort, {}));
    EXPECT_EQ(ReadFile(target), content);
  }
  EXPECT_FALSE(TUpdaterThread::CopyFileWithProgress((dir / "missing").string(), target, abort, {}));
  EXPECT_FALSE(TUpdaterThread::CopyFileWithProgress(dir.path().string(), target, abort, {})) << "a folder is no package";
}

// A failed copy says why, leaves the old package whole and no part file.
TEST(CopyFileWithProgress, AFailedCopyTellsWhy) {
  TempDir dir;
  const fs::path package = dir / "new.cli";
  WriteFile(package, RandomBytes(200000, 9));
  struct Case {
    const char* what;
    fs::path source;
    fs::path target;
    bool abort;
    TCopyFailure expected;
  } cases[] = {
      {"no package", dir / "missing.cli", dir / "stick1/old.cli", false, TCopyFailure::PackageUnreadable},
      {"a folder as the package", dir.path(), dir / "stick2/old.cli", false, TCopyFailure::PackageUnreadable},
      {"a folder where the package goes", package, dir / "stick3/old.cli", false, TCopyFailure::WriteFailed},
      {"broken off", package, dir / "stick4/old.cli", true, TCopyFailure::Aborted},
  };
  fs::create_directories(dir / "stick3/old.cli");
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    if (!fs::exists(test.target)) WriteFile(test.target, "old package");
    const std::atomic<bool> abort{test.abort};
    TCopyFailure failure = TCopyFailure::None;
    EXPECT_FALSE(TUpdaterThread::CopyFileWithProgress(test.source.string(), test.target.string(), abort, {}, &failure));
    EXPECT_EQ(failure, test.expected);
    if (fs::is_regular_file(test.target)) {
      EXPECT_EQ(ReadFile(test.target), "old package");
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(test.target.string() + ".part")));
  }
}

// The stick full: the kernel refuses the write (a file size limit on a child
// process stands in for the stick's last free cluster).
TEST(CopyFileWithProgress, AFullStickIsToldAsSuch) {
  TempDir dir;
  const fs::path source = dir / "new.cli";
  const fs::path target = dir / "stick/old.cli";
  WriteFile(source, RandomBytes(200000, 11));
  WriteFile(target, "old package");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{65536, 65536};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::atomic<bool> abort{false};
    TCopyFailure failure = TCopyFailure::None;
    const bool copied = TUpdaterThread::CopyFileWithProgress(source.string(), target.string(), abort, {}, &failure);
    ::_exit(copied ? 100 : static_cast<int>(failure));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(TCopyFailure::DeviceFull));
  EXPECT_EQ(ReadFile(target), "old package");
  EXPECT_FALSE(fs::exists(target.string() + ".part"));
}


// Whatever sits on the stick under the copy's names (a named pipe, a link to a
// file elsewhere) neither holds the copy up nor is written through.
TEST(CopyFileWithProgress, APipeOrLinkOnTheStickIsReplacedNotWrittenThrough) {
  TempDir dir;
  const std::string source = (dir / "new.cli").string();
  const std::string target = (dir / "stick/old.cli").string();
  WriteFile(source, "new package");
  WriteFile((dir / "elsewhere").string(), "not on the stick");
  fs::create_directories(dir / "stick");
  const std::atomic<bool> abort{false};
  struct Case {
    const char* suffix;
    bool pipe;
  };
  for (const Case& odd : {Case{".part", true}, Case{".part", false}, Case{"", true}, Case{"", false}}) {
    SCOPED_TRACE(std::string(odd.suffix) + (odd.pipe ? " pipe" : " link"));
    fs::remove(target);
    fs::remove(target + ".part");
    const std::string path = target + odd.suffix;
    if (odd.pipe) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else {
      fs::create_symlink(dir / "elsewhere", path);
    }
    auto copied = std::async(std::launch::async,
                             [&] { return TUpdaterThread::CopyFileWithProgress(source, target, abort, {}); });
    bool waited = false;
    int reader = -1;
    while (copied.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      waited = true;
      if (reader < 0) reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);  // lets the blocked writer go
    }
    if (reader >= 0) ::close(reader);
    EXPECT_FALSE(waited) << "the copy waits for a reader of the pipe";
    EXPECT_TRUE(copied.get());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_EQ(ReadFile(target), "new package");
    EXPECT_FALSE(fs::exists(fs::symlink_status(target + ".part")));
    EXPECT_EQ(ReadFile((dir / "elsewhere").string()), "not on the stick");
  }
}
}  // namespace
}  // namespace norvia
