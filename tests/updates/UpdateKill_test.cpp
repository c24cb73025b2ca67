// The engine killed (SIGKILL) in the middle of a download or an installation
// and started again finishes the job with byte-identical files, and leaves
// none of its temporary files behind. Aborted in the middle of an
// installation, it reports what it left.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/QueueDispatcher.h"
#include "tests/support/TempDir.h"
#include "tests/updates/UpdateServers.h"
#include "updates/Clsthread.h"

namespace {

namespace fs = std::filesystem;
using norvia::clsThread;
using norvia::sStatusStrings;
using norvia::test::ChildProcess;
using norvia::test::DiffTrees;
using norvia::test::NginxServer;
using norvia::test::QueueDispatcher;
using norvia::test::RandomBytes;
using norvia::test::ReadFile;
using norvia::test::RunProgram;
using norvia::test::TempDir;
using norvia::test::UpdateTree;
using norvia::test::WriteFile;

constexpr const char* kNoOwnFileSystem = "no file system of its own";

// Runs the driver until it prints "paused", then kills it. The line it
// stopped at: "paused", kNoOwnFileSystem, or "" when it ended before.
std::string RunAndKillAtPause(const std::vector<std::string>& argv) {
  ChildProcess driver(argv);
  std::string line;
  while ((line = driver.ReadLine(60000)) != "paused" && line != kNoOwnFileSystem && !line.empty()) {
  }
  driver.Kill();
  driver.Wait();
  return line;
}

// Temporary files of an interrupted copy, anywhere in the program folder.
std::vector<std::string> TemporaryFiles(const fs::path& app) {
  std::vector<std::string> found;
  for (auto& entry : fs::recursive_directory_iterator(app)) {
    if (entry.path().filename().string().find(".tmp-") != std::string::npos)
      found.push_back(fs::relative(entry.path(), app).string());
  }
  return found;
}

// Files left by an interrupted write: anything but the served files and Tmp\.
std::vector<std::string> StrayFiles(const fs::path& app, const fs::path& served) {
  std::vector<std::string> stray;
  for (auto& entry : fs::recursive_directory_iterator(app)) {
    fs::path relative = fs::relative(entry.path(), app);
    if (*relative.begin() == "Tmp" || !entry.is_regular_file()) continue;
    if (!fs::exists(served / relative)) stray.push_back(relative.string());
  }
  return stray;
}

class KillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("http_proxy");
    ::unsetenv("https_proxy");
  }
  fs::path app() const { return folder.path() / "app"; }
  TempDir folder;
  UpdateTree tree;
};

TEST_F(KillTest, KilledInMidDownloadResumesWithARangeRequest) {
  const std::size_t big = 24u << 20;
  tree.Add("small.txt", "small");
  tree.Add("RVK MMC/big.bin", RandomBytes(big, 7));
  tree.Publish();
  NginxServer nginx(tree.root());
  std::string url = nginx.Url(UpdateTree::kListPath);

  ASSERT_EQ(RunAndKillAtPause({UPDATE_DRIVER, app().string(), url, "--pause-download-at", std::to_string(4u << 20)}),
            "paused");
  auto partial = app() / "Tmp/RVK MMC/big.bin";
  ASSERT_TRUE(fs::exists(partial));
  ASSERT_GT(fs::file_size(partial), 0u);
  ASSERT_LT(fs::file_size(partial), big) << "killed before the end of the file";

  std::string output;
  EXPECT_EQ(RunProgram({UPDATE_DRIVER, app().string(), url}, &output), 0) << output;
  EXPECT_NE(nginx.AccessLog().find("GET /update/NorviaManager/RVK%20MMC/big.bin HTTP/1.1 206 range=bytes="),
            std::string::npos)
      << nginx.AccessLog();
  EXPECT_EQ(DiffTrees(app(), tree.files()), "");
  EXPECT_EQ(RunProgram({UPDATE_DRIVER, app().string(), url}, &output), 0) << output;
  EXPECT_NE(output.find("status 7"), std::string::npos) << "nothing left to do: " << output;
}

// Killed while the files go to disk: none has taken its place yet, and the
// next run installs them all from what was downloaded.
TEST_F(KillTest, KilledAtTheFlushOfAnInstallCompletesWithoutHalfWrittenFiles) {
  for (int i = 0; i < 6; ++i) tree.Add("file" + std::to_string(i) + ".bin", RandomBytes(200000, 10 + i));
  tree.Publish();
  for (int i = 0; i < 6; ++i) WriteFile(app() / ("file" + std::to_string(i) + ".bin"), "old");
  NginxServer nginx(tree.root());
  std::string url = nginx.Url(UpdateTree::kListPath);

  ASSERT_EQ(RunAndKillAtPause({UPDATE_DRIVER, app().string(), url, "--pause-install-at", "6"}), "paused");
  for (int i = 0; i < 6; ++i) {
    std::string name = "file" + std::to_string(i) + ".bin";
    EXPECT_EQ(ReadFile(app() / name), "old") << name << ": nothing in place before all files are on disk";
  }
  EXPECT_EQ(StrayFiles(app(), tree.files()), std::vector<std::string>{});

  std::string output;
  EXPECT_EQ(RunProgram({UPDATE_DRIVER, app().string(), url}, &output), 0) << output;
  EXPECT_NE(output.find("status 6"), std::string::npos) << "everything is already downloaded: " << output;
  EXPECT_EQ(DiffTrees(app(), tree.files()), "");
}

// "Tmp\" on another file system: the files are copied beside their targets.
// Killed while those copies go to disk, the run leaves them behind; the next
// run removes them and installs every file.
TEST_F(KillTest, KilledAtTheFlushOfACopyAcrossFileSystemsLeavesNoTemporaryFile) {
  for (int i = 0; i < 6; ++i) tree.Add("sub/file" + std::to_string(i) + ".bin", RandomBytes(200000, 20 + i));
  tree.Publish();
  for (int i = 0; i < 6; ++i) WriteFile(app() / ("sub/file" + std::to_string(i) + ".bin"), "old");
  NginxServer nginx(tree.root());
  std::string url = nginx.Url(UpdateTree::kListPath);

  std::string stop = RunAndKillAtPause(
      {UPDATE_DRIVER, app().string(), url, "--pause-install-at", "6", "--tmp-elsewhere", "1"});
  if (stop == kNoOwnFileSystem) GTEST_SKIP() << "no user and mount namespaces here";
  ASSERT_EQ(stop, "paused");
  for (int i = 0; i < 6; ++i) {
    std::string name = "sub/file" + std::to_string(i) + ".bin";
    EXPECT_EQ(ReadFile(app() / name), "old") << name;
  }
  ASSERT_FALSE(TemporaryFiles(app()).empty()) << "the copies were under way when the run was killed";

  std::string output;
  EXPECT_EQ(RunProgram({UPDATE_DRIVER, app().string(), url, "--tmp-elsewhere", "1"}, &output), 0) << output;
  EXPECT_NE(output.find("status 18"), std::string::npos) << output;
  EXPECT_EQ(TemporaryFiles(app()), std::vector<std::string>{});
  EXPECT_EQ(StrayFiles(app(), tree.files()), std::vector<std::string>{});
  for (int i = 0; i < 6; ++i) {
    std::string name = "sub/file" + std::to_string(i) + ".bin";
    EXPECT_EQ(ReadFile(app() / name), ReadFile(tree.files() / name)) << name;
  }
}

// Aborted as Cancel aborts (reason 0) while it installs: the engine reports
// what it left. Aborted while it prepares the files, it has put none in place
// and reports 27, and the next run installs them all; aborted when it goes to
// put them in place, it completes and reports 18.
TEST_F(KillTest, AbortedWhileInstallingReportsWhatItLeft) {
  constexpr int kFiles = 6;
  auto name = [](int i) { return "file" + std::to_string(i) + ".bin"; };
  for (int i = 0; i < kFiles; ++i) tree.Add(name(i), RandomBytes(50000, 30 + i));
  tree.Publish();
  NginxServer nginx(tree.root());
  const std::string url = nginx.Url(UpdateTree::kListPath);
  // The installation shows its first file and, just before it puts them in
  // place, its last one for sure.
  const struct {
    int abort_at;
    int status;
    const char* files;  // "old" or "new", every one of them
  } cases[] = {{1, 27, "old"}, {kFiles, 18, "new"}};
  for (const auto& c : cases) {
    SCOPED_TRACE("aborted at file " + std::to_string(c.abort_at));
    fs::remove_all(app());
    for (int i = 0; i < kFiles; ++i) WriteFile(app() / name(i), "old");
    QueueDispatcher gui;
    clsThread engine(norvia::MainProgramPolicy(), &gui);
    engine.AppFolder = app();
    engine.ListUrl = url;
    engine.OnlineTest = [](std::string*) { return true; };
    std::vector<int> statuses;
    engine.OnStatus = [&](int code, const sStatusStrings&) { statuses.push_back(code); };
    const std::string abort_text = " (" + std::to_string(c.abort_at) + " of " + std::to_string(kFiles) + ")";
    engine.OnFileName = [&](const std::string& text) {
      if (engine.StatusCode == 17 && text.find(abort_text) != std::string::npos) engine.Abort(0);
    };
    engine.Resume();
    auto run = [&](bool (clsThread::*request)(), int ends_with) {
      return (engine.*request)() &&
             gui.DrainUntil([&] { return engine.IsIdle() && !statuses.empty() && statuses.back() == ends_with; },
                            60000);
    };
    ASSERT_TRUE(run(&clsThread::Check, 5));
    ASSERT_TRUE(run(&clsThread::Download, 14));
    statuses.clear();
    ASSERT_TRUE(engine.Update());
    ASSERT_TRUE(gui.DrainUntil([&] { return engine.IsFinished(); }, 60000)) << "the abort ends the engine";
    gui.ProcessEvents();
    EXPECT_EQ(statuses, (std::vector<int>{0, 16, 17, c.status}));
    for (int i = 0; i < kFiles; ++i) {
      const std::string content = ReadFile(app() / name(i));
      EXPECT_EQ(content == ReadFile(tree.files() / name(i)) ? "new" : content, c.files) << name(i);
    }
    // What an aborted run downloaded is installed by the next one.
    std::string output;
    EXPECT_EQ(RunProgram({UPDATE_DRIVER, app().string(), url}, &output), 0) << output;
    EXPECT_EQ(DiffTrees(app(), tree.files()), "");
  }
}

}  // namespace
