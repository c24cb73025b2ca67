#include "platform/LogicalPath.h"

#include <gtest/gtest.h>

namespace {

TEST(LogicalPath, RefusesWhatCouldLeaveItsBase) {
  struct Case {
    const char* path;
    bool safe;
  } cases[] = {
      {"readme.txt", true},
      {"RVK MMC\\User\\Devices\\QD4417-20-PACK.cli", true},
      {"Help\\", true},
      {"a..b\\c.", true},
      {"", false},
      {"..", false},
      {"..\\evil", false},
      {"Help\\..\\..\\evil", false},
      {"Help\\.\\x", false},
      {"\\etc\\passwd", false},
      {"/etc/passwd", false},
      {"Help/../../x", false},
      {"C:\\Windows\\x.dll", false},
      {"C:x", false},
      {"a\\\\b", false},
      {"a\tb", false},
      {"a\nb", false},
      {"a\x7f", false},
  };
  for (const Case& c : cases) EXPECT_EQ(norvia::IsSafeLogicalPath(c.path), c.safe) << c.path;
}

TEST(LogicalPath, MapsUnderTheBase) {
  std::filesystem::path base = "/opt/app";
  EXPECT_EQ(*norvia::MapLogicalPath(base, "RVK MMC\\User\\x.cli"), "/opt/app/RVK MMC/User/x.cli");
  EXPECT_EQ(*norvia::MapLogicalPath(base, "Help\\"), "/opt/app/Help");
  EXPECT_EQ(*norvia::MapLogicalPath(base, ""), base);
  EXPECT_FALSE(norvia::MapLogicalPath(base, "..\\x"));
  EXPECT_EQ(norvia::LogicalPathKey("Rvk Mmc\\a.Cli"), "RVK MMC\\A.CLI");
}

}  // namespace
