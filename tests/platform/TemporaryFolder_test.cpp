// Temporary folders: a held one is never taken for abandoned; one whose
// writer was killed is removed by the next writer, with all it holds.
#include "platform/TemporaryFolder.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/TempDir.h"

namespace norvia {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(TemporaryFolder, OnlyFoldersWhoseWriterIsGoneAreRemoved) {
  TempDir base;
  // A writer killed while it worked: its folder stays, unlocked.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TemporaryFolder killed;
    std::string error;
    if (killed.Create(base.path(), "Work-", &error)) WriteFile(killed.path() / "part.001", "data");
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(Names(base.path()).size(), 1u);
  const std::string abandoned = *Names(base.path()).begin();

  TemporaryFolder held;
  std::string error;
  ASSERT_TRUE(held.Create(base.path(), "Work-", &error)) << error;
  WriteFile(held.path() / "part.001", "in use");
  fs::create_directories(base / "Other-1");        // another prefix
  WriteFile(base / "Work-file", "a file");           // not a folder
  fs::create_directories(base / "target");
  fs::create_directory_symlink(base / "target", base / "Work-link");  // never followed

  RemoveAbandonedFolders(base.path(), "Work-");
  EXPECT_EQ(Names(base.path()), (std::set<std::string>{held.path().filename().string(), "Other-1", "Work-file",
                                                       "target", "Work-link"}))
      << abandoned << " is gone, the rest stays";
  EXPECT_TRUE(fs::exists(held.path() / "part.001"));

  const fs::path was = held.path();
  held.Remove();
  EXPECT_FALSE(fs::exists(was));
  EXPECT_TRUE(held.path().empty());
}

}  // namespace
}  // namespace norvia
