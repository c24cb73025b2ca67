#include "core/FilePro.h"

#include <gtest/gtest.h>

#include "tests/core/PackageFixtures.h"

namespace norvia {

namespace {

using norvia::test::MakePackageFixtures;
using norvia::test::TempDir;

class FileProTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(MakePackageFixtures(dir_.path()).empty()); }
  std::string In(const std::string& name) const { return (dir_ / name).string(); }
  TempDir dir_;
};

TEST_F(FileProTest, ReadsFiveEntriesOfSeven) {
  TFilePro package;
  ASSERT_TRUE(package.Open(In("seven.CLI")));
  EXPECT_EQ(package.Count, 5);
  EXPECT_EQ(package.FileName, In("seven.CLI"));
  // Entry i (from 1) holds 3*i data bytes and type i.
  std::int64_t position = 0;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(package.Name[i], "E" + std::to_string(i + 1));
    EXPECT_EQ(package.Version[i], "2.0." + std::to_string(i + 1));
    EXPECT_EQ(package.Size[i], 3u * (i + 1));
    EXPECT_EQ(package.Type[i], i + 1);
    EXPECT_EQ(package.DataOffset[i], position + 32);
    position += 32 + 3 * (i + 1) + 2;
  }
}

TEST_F(FileProTest, FieldRulesOfProgramAndUpdater) {
  const struct {
    const char* file;
    TPackageRules rules;
    const char* name;
    const char* version;
  } cases[] = {
      {"full.cli", TPackageRules::MainProgram, "ABCDEFGHIJKLMN", "O1.2.3A"},
      {"full.cli", TPackageRules::Updater, "ABCDEFGHIJKLMN", "O1.2.3A"},
      {"padded.cli", TPackageRules::MainProgram, "NAME  ABCDEF", "3.4.5"},
      {"padded.cli", TPackageRules::Updater, " \x01NAME  ABCDEF", " 3.4.5\x02"},
      {"one.cli", TPackageRules::MainProgram, "CLIMA", "1.2.3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.rules == TPackageRules::Updater ? " updater" : ""));
    TFilePro package(c.rules);
    ASSERT_TRUE(package.Open(In(c.file)));
    EXPECT_EQ(package.Count, 1);
    EXPECT_EQ(package.Name[0], c.name);
    EXPECT_EQ(package.Version[0], c.version);
  }
}

TEST_F(FileProTest, MalformedPackageLeavesReaderCleared) {
  TFilePro package;
  for (const char* file : {"bad_second.cli", "overrun.cli", "leftover.cli", "not_a_package.cli",
                           "empty.cli", "missing.cli"}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(package.Open(In("one.cli")));
    EXPECT_FALSE(package.Open(In(file)));
    EXPECT_EQ(package.Count, 0);
    EXPECT_EQ(package.FileName, "");
    EXPECT_EQ(package.FileSize, 0);
    EXPECT_EQ(package.Name[0], "");
    EXPECT_EQ(package.Size[0], 0u);
    EXPECT_FALSE(package.Parse());
  }
}

TEST_F(FileProTest, CloseClearsEveryField) {
  TFilePro package;
  ASSERT_TRUE(package.Open(In("one.cli")));
  EXPECT_EQ(package.FileSize, 44);
  EXPECT_EQ(package.Type[0], 4);
  package.Close();
  EXPECT_EQ(package.Count, 0);
  EXPECT_EQ(package.FileSize, 0);
  EXPECT_EQ(package.Version[0], "");
  EXPECT_EQ(package.Type[0], 0);
  EXPECT_EQ(package.DataOffset[0], 0);
}

TEST_F(FileProTest, ParseAgainReadsThePackageAsItIsNow) {
  TFilePro package;
  const std::string path = In("changing.cli");
  norvia::test::WriteFile(path, norvia::test::ReadFile(In("seven.CLI")));
  ASSERT_TRUE(package.Open(path));
  ASSERT_EQ(package.Count, 5);
  norvia::test::WriteFile(path, norvia::test::ReadFile(In("one.cli")));
  ASSERT_TRUE(package.Parse());
  EXPECT_EQ(package.Count, 1);
  EXPECT_EQ(package.Version[0], "1.2.3");
  EXPECT_EQ(package.Name[1], "");
  EXPECT_EQ(package.Size[4], 0u);
}

}  // namespace

}  // namespace norvia
