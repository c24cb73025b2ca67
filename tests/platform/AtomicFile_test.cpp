#include "platform/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "tests/support/TempDir.h"

namespace norvia {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The new file takes the permission bits of a regular file it replaces, and
// nothing of anything else in its place: a FIFO or a device has modes that no
// file of ours should get.
TEST(AtomicFileTest, OnlyARegularFileHandsItsPermissionsOn) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    fs::perms mode;
  } cases[] = {
      {"nothing there", [](const fs::path&) {}, fs::perms(0644)},
      {"a regular file, set-user-id as well",
       [](const fs::path& path) {
         WriteFile(path, "old");
         fs::permissions(path, fs::perms(04750));
       },
       fs::perms(0750)},
      {"a FIFO",
       [](const fs::path& path) {
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         fs::permissions(path, fs::perms(0606));
       },
       fs::perms(0644)},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path path = dir / "file";
    c.make(path);
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(path, "new", &error)) << c.name << ": " << error;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << c.name;
    EXPECT_EQ(ReadFile(path), "new") << c.name;
    EXPECT_EQ(fs::status(path).permissions(), c.mode) << c.name;
  }
}

}  // namespace
}  // namespace norvia
