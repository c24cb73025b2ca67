// The engine killed (SIGKILL) in the middle of a download or an installation
// and started again finishes the job with byte-identical files.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/TempDir.h"
#include "tests/updates/UpdateServers.h"

namespace {

namespace fs = std::filesystem;
using norvia::test::ChildProcess;
using norvia::test::DiffTrees;
using norvia::test::NginxServer;
using norvia::test::RandomBytes;
using norvia::test::ReadFile;
using norvia::test::RunProgram;
using norvia::test::TempDir;
using norvia::test::UpdateTree;
using norvia::test::WriteFile;

// Runs the driver until it prints "paused", then kills it.
void RunAndKillAtPause(const std::vector<std::string>& argv) {
  ChildProcess driver(argv);
  for (std::string line; (line = driver.ReadLine(60000)) != "paused";) {
    ASSERT_FALSE(line.empty()) << "the driver ended before its pause point";
  }
  driver.Kill();
  driver.Wait();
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

  RunAndKillAtPause({UPDATE_DRIVER, app().string(), url, "--pause-download-at", std::to_string(4u << 20)});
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

TEST_F(KillTest, KilledInMidInstallCompletesWithoutHalfWrittenFiles) {
  for (int i = 0; i < 6; ++i) tree.Add("file" + std::to_string(i) + ".bin", RandomBytes(200000, 10 + i));
  tree.Publish();
  for (int i = 0; i < 6; ++i) WriteFile(app() / ("file" + std::to_string(i) + ".bin"), "old");
  NginxServer nginx(tree.root());
  std::string url = nginx.Url(UpdateTree::kListPath);

  RunAndKillAtPause({UPDATE_DRIVER, app().string(), url, "--pause-install-at", "4"});
  int replaced = 0;
  for (int i = 0; i < 6; ++i) {
    std::string name = "file" + std::to_string(i) + ".bin";
    std::string content = ReadFile(app() / name);
    bool is_new = content == ReadFile(tree.files() / name);
    EXPECT_TRUE(is_new || content == "old") << name << " is neither the old nor the new file";
    replaced += is_new;
  }
  EXPECT_EQ(replaced, 3) << "three files installed before the kill";
  EXPECT_EQ(StrayFiles(app(), tree.files()), std::vector<std::string>{});

  std::string output;
  EXPECT_EQ(RunProgram({UPDATE_DRIVER, app().string(), url}, &output), 0) << output;
  EXPECT_NE(output.find("status 6"), std::string::npos) << "the rest is already downloaded: " << output;
  EXPECT_EQ(DiffTrees(app(), tree.files()), "");
}

}  // namespace
