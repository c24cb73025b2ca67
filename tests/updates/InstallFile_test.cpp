#include "updates/InstallFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using norvia::InstallDownloadedFile;
using norvia::test::ReadFile;
using norvia::test::TempDir;
using norvia::test::WriteFile;

int Mode(const fs::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

TEST(InstallFile, ReplacesKeepingTheModeOrChoosesOne) {
  TempDir app;
  struct Case {
    const char* name;
    const char* content;
    int old_mode;  // -1: no installed file
    int new_mode;
  } cases[] = {
      {"kept.txt", "new", 0600, 0600},
      {"tool", "\x7f" "ELF\x02\x01", -1, 0755},
      {"script", "#!/bin/sh\n", -1, 0755},
      {"plain.txt", "text", -1, 0644},
  };
  for (const Case& c : cases) {
    WriteFile(app / "Tmp" / c.name, c.content);
    if (c.old_mode >= 0) {
      WriteFile(app / c.name, "old");
      ::chmod((app / c.name).c_str(), static_cast<mode_t>(c.old_mode));
    }
    std::string error;
    ASSERT_TRUE(InstallDownloadedFile(app / "Tmp" / c.name, app / c.name, &error)) << error;
    EXPECT_EQ(ReadFile(app / c.name), c.content) << c.name;
    EXPECT_EQ(Mode(app / c.name), c.new_mode) << c.name;
    EXPECT_FALSE(fs::exists(app / "Tmp" / c.name)) << c.name;
  }
}

TEST(InstallFile, FailureKeepsBothFiles) {
  TempDir app;
  WriteFile(app / "Tmp/a", "new");
  WriteFile(app / "a/inside", "a folder stands where the file goes");
  std::string error;
  EXPECT_FALSE(InstallDownloadedFile(app / "Tmp/a", app / "a", &error));
  EXPECT_NE(error, "");
  EXPECT_EQ(ReadFile(app / "a/inside"), "a folder stands where the file goes");
  EXPECT_EQ(ReadFile(app / "Tmp/a"), "new");
  EXPECT_FALSE(InstallDownloadedFile(app / "Tmp/missing", app / "b", &error));
  EXPECT_FALSE(fs::exists(app / "b"));
}

TEST(InstallFile, CopiesWhenTheWorkingFolderIsOnAnotherFileSystem) {
  struct stat shm {}, tmp {};
  TempDir app;
  if (::stat("/dev/shm", &shm) != 0 || ::stat(app.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
    GTEST_SKIP() << "no second file system at hand";
  std::string pattern = "/dev/shm/norvia-install-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  fs::path source = fs::path(pattern) / "a.bin";
  std::string content(3 << 20, 'x');
  WriteFile(source, content);
  WriteFile(app / "a.bin", "old");
  ::chmod((app / "a.bin").c_str(), 0640);
  std::string error;
  EXPECT_TRUE(InstallDownloadedFile(source, app / "a.bin", &error)) << error;
  EXPECT_EQ(ReadFile(app / "a.bin"), content);
  EXPECT_EQ(Mode(app / "a.bin"), 0640);
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(std::distance(fs::directory_iterator(app.path()), fs::directory_iterator()), 1)
      << "no temporary file left";
  fs::remove_all(pattern);
}

}  // namespace
