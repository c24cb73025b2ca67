/*
 * Tests the update list code: splitting a list address into application id and base address,
 * normalising folder names and reading their language, encoding file addresses, and parsing a list
 * into files under filters. Parsing runs on XML text held in memory and fills a vector of
 * ListedFile, returning a ListParseResult and a message. A list over the size limit, or one with
 * any unsafe, reserved, clashing or incomplete entry, is refused whole with an empty file vector.
 * The last test checks that the exclusion file written by SaveRelFilesList reads back through
 * LoadRelFilesList, and that the loader refuses oversized files and FIFOs.
 */
#include "updates/UpdateList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "tests/support/TempDir.h"

namespace {

using norvia::ListedFile;
using norvia::ListFilters;
using norvia::ListParseResult;

// The id is the name between the last '/' and the ".xml" extension, query included or not, and the
// base is everything before ".xml…" with "/" in its place; text with no dot, or with no '/' before
// the last dot, is refused.
TEST(UpdateList, ApplicationIdAndBaseAddressFromTheListAddress) {
  std::string id, base;
  ASSERT_TRUE(norvia::SplitListUrl(
      "https://updates.example.com/update/NorviaManager.xml?ver=1&lang=EN", &id, &base));
  EXPECT_EQ(id, "NorviaManager");
  EXPECT_EQ(base, "https://updates.example.com/update/NorviaManager/");
  EXPECT_FALSE(norvia::SplitListUrl("no dot here", &id, &base));
  EXPECT_FALSE(norvia::SplitListUrl("name.xml", &id, &base)) << "no / before the last .";
}

TEST(UpdateList, FolderTextAndLanguage) {
  // "." and "" stand for the application's own folder and give an empty prefix; any other folder
  // loses a leading backslash and gains a trailing one, so "\Help", "Help" and "Help\" all give
  // "Help\".
  for (auto [id, folder] : {std::pair{".", ""}, {"", ""}, {"\\Help", "Help\\"}, {"Help", "Help\\"},
                            {"Help\\", "Help\\"}})
    EXPECT_EQ(norvia::FolderText(id), folder) << id;
  // As these cases show, a last component of two letters gives its upper-cased form ("it" gives
  // "IT"), while a longer one such as Devices gives "".
  EXPECT_EQ(norvia::FolderLanguage("Help\\IT\\"), "IT");
  EXPECT_EQ(norvia::FolderLanguage("it\\"), "IT");
  EXPECT_EQ(norvia::FolderLanguage("RVK MMC\\User\\Devices\\"), "");
  EXPECT_EQ(norvia::FolderLanguage(""), "");
}

TEST(UpdateList, FileAddressEncodesWhatAUrlCannotCarry) {
  // Only characters a URL cannot carry are escaped: a space becomes %20 while backslashes stay,
  // and '#', '%', '*', '+', '<', '>' and the byte 0xE8 become upper-case hex escapes.
  EXPECT_EQ(norvia::FileAddress("http://h/u/A/", "RVK MMC\\User\\Devices\\QD4417-20-PACK.cli"),
            "http://h/u/A/RVK%20MMC\\User\\Devices\\QD4417-20-PACK.cli");
  EXPECT_EQ(norvia::FileAddress("http://h/", "a#b%c*d+e<f>g\xe8.txt"),
            "http://h/a%23b%25c%2Ad%2Be%3Cf%3Eg%E8.txt");
}

// Holds two applications named NorviaManager, one nested in GROUP and one after it, so the results
// show which is taken. It also has three language-like Help folders written with and without
// backslashes.
constexpr const char* kList = R"(<?xml version="1.0"?>
<ROOT>
  <APPLICATION id="Other"><F id="."><X id="other.txt" crc="1" sz="1"/></F></APPLICATION>
  <GROUP>
    <APPLICATION id="NorviaManager">
      <F id="."><X id="NorviaManager" crc="1.0.0.0" sz="100"/></F>
      <F id="\Help"><X id="manual.txt" crc="-53" sz="3"/></F>
      <F id="Help\IT"><X id="manual.txt" crc="7" sz="3"/></F>
      <F id="Help\DE\"><X id="manual.txt" crc="8" sz="3"/></F>
      <F id="RVK MMC\User\Devices"><X id="QD4417-20-PACK.cli" crc="1.2" sz="50"/><X id="QD4417-30-PACK.cli" crc="1.3" sz="60"/></F>
    </APPLICATION>
  </GROUP>
  <APPLICATION id="NorviaManager"><F id="."><X id="second.txt" crc="1" sz="1"/></F></APPLICATION>
</ROOT>)";

// Keeps only the paths, in the parser's order, so whole results compare in one expectation.
std::vector<std::string> Paths(const std::vector<ListedFile>& files) {
  std::vector<std::string> paths;
  for (const ListedFile& file : files) paths.push_back(file.path);
  return paths;
}

// With empty filters the IT and DE folders are left out and the second NorviaManager application
// (second.txt) is never read. crc and sz stay the list's text as written.
TEST(UpdateList, TakesTheFirstMatchingApplicationWithTheFilters) {
  std::vector<ListedFile> files;
  std::string message;
  ASSERT_EQ(norvia::ParseUpdateListText(kList, "NorviaManager", {}, {}, &files, &message),
            ListParseResult::kOk);
  EXPECT_EQ(Paths(files), (std::vector<std::string>{"NorviaManager", "Help\\manual.txt",
                                                    "RVK MMC\\User\\Devices\\QD4417-20-PACK.cli",
                                                    "RVK MMC\\User\\Devices\\QD4417-30-PACK.cli"}));
  EXPECT_EQ(files[0].crc, "1.0.0.0");
  EXPECT_EQ(files[0].size, "100");

  // The language field adds the Help\IT folder. The third field drops paths matched without regard
  // to case: the lower-case entry removes QD4417-30.
  ListFilters italian{"IT", {}, norvia::PathSet({"rvk mmc\\user\\devices\\qd4417-30-pack.cli"})};
  ASSERT_EQ(norvia::ParseUpdateListText(kList, "NorviaManager", italian, {}, &files, &message),
            ListParseResult::kOk);
  EXPECT_EQ(Paths(files), (std::vector<std::string>{"NorviaManager", "Help\\manual.txt",
                                                    "Help\\IT\\manual.txt",
                                                    "RVK MMC\\User\\Devices\\QD4417-20-PACK.cli"}));

  // The second field keeps only the named paths, also matched without regard to case.
  ListFilters only{"", norvia::PathSet({"NORVIAMANAGER"}), {}};
  ASSERT_EQ(norvia::ParseUpdateListText(kList, "NorviaManager", only, {}, &files, &message),
            ListParseResult::kOk);
  EXPECT_EQ(Paths(files), std::vector<std::string>{"NorviaManager"});
}

// The application is looked for below the document element only. Not finding it is told apart from
// malformed XML: kNoApplication leaves the message empty, while kInvalid sets one.
TEST(UpdateList, ApplicationThatIsTheDocumentElementIsNeverFound) {
  std::vector<ListedFile> files;
  std::string message;
  EXPECT_EQ(norvia::ParseUpdateListText(
                R"(<APPLICATION id="NorviaManager"><F id="."><X id="a" crc="1" sz="1"/></F></APPLICATION>)",
                "NorviaManager", {}, {}, &files, &message),
            ListParseResult::kNoApplication);
  EXPECT_EQ(message, "");
  EXPECT_EQ(norvia::ParseUpdateListText("<ROOT><oops></ROOT>", "NorviaManager", {}, {}, &files, &message),
            ListParseResult::kInvalid);
  EXPECT_NE(message, "");
}

// Parsing takes many times a list's length in memory: a text longer than any
// real list is refused before it is parsed.
TEST(UpdateList, ListLongerThanTheLimitIsRefusedBeforeParsing) {
  // Trailing spaces after </ROOT> are legal XML, so padding to exactly the limit still parses into
  // the four files. One byte more is refused, the vector is cleared and the message names the
  // limit.
  std::string list = kList;
  list += std::string(norvia::kMaxUpdateListBytes - list.size(), ' ');
  ASSERT_EQ(list.size(), norvia::kMaxUpdateListBytes);
  std::vector<ListedFile> files;
  std::string message;
  EXPECT_EQ(norvia::ParseUpdateListText(list, "NorviaManager", {}, {}, &files, &message),
            ListParseResult::kOk);
  EXPECT_EQ(files.size(), 4u);
  list += " ";
  EXPECT_EQ(norvia::ParseUpdateListText(list, "NorviaManager", {}, {}, &files, &message),
            ListParseResult::kInvalid);
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(message, "invalid update list: longer than 4194304 bytes");
}

// Each case follows a good entry. Any one of them (climbing folders, absolute, UNC or drive paths,
// a tab, reserved names under Tmp or User\DataBase, the exclusion file, a file name reused as a
// folder in either order or case, a missing id or crc) rejects the whole list.
TEST(UpdateList, ListWithOneUnsafeOrReservedPathIsRefusedWhole) {
  const char* bad_files[] = {
      R"(<F id="."><X id="..\evil.txt" crc="1" sz="1"/></F>)",
      R"(<F id=".."><X id="evil.txt" crc="1" sz="1"/></F>)",
      R"(<F id="Help\..\.."><X id="evil.txt" crc="1" sz="1"/></F>)",
      R"(<F id="\\etc"><X id="passwd" crc="1" sz="1"/></F>)",
      R"(<F id="."><X id="/etc/passwd" crc="1" sz="1"/></F>)",
      R"(<F id="C:\Windows"><X id="evil.dll" crc="1" sz="1"/></F>)",
      R"(<F id="."><X id="a&#9;b" crc="1" sz="1"/></F>)",
      R"(<F id="Tmp"><X id="Tmp.xml" crc="1" sz="1"/></F>)",
      R"(<F id="."><X id="tmp\evil" crc="1" sz="1"/></F>)",
      R"(<F id="User\DataBase"><X id="DataBase.xml" crc="1" sz="1"/></F>)",
      R"(<F id="."><X id="tmp.xml" crc="1" sz="1"/></F>)",  // downloaded as Tmp\Tmp.xml
      R"(<F id="."><X id="ExcludeRelFilesList.txt" crc="1" sz="1"/></F>)",
      R"(<F id="Help\IT"><X id="..\..\evil" crc="1" sz="1"/></F>)",  // also in a skipped folder
      R"(<F id="Good.TXT"><X id="a" crc="1" sz="1"/></F>)",  // a file used as a folder
      R"(<F id="."><X id="Help" crc="1" sz="1"/></F><F id="help"><X id="a" crc="1" sz="1"/></F>)",
      R"(<F id="Help"><X id="a" crc="1" sz="1"/></F><F id="."><X id="HELP" crc="1" sz="1"/></F>)",
      R"(<F id="."><X crc="1" sz="1"/></F>)",
      R"(<F id="."><X id="a" sz="1"/></F>)",
  };
  for (const char* bad : bad_files) {
    std::string list = std::string(R"(<R><APPLICATION id="A"><F id="."><X id="good.txt" crc="1" sz="1"/></F>)") +
                       bad + "</APPLICATION></R>";
    std::vector<ListedFile> files;
    std::string message;
    EXPECT_EQ(norvia::ParseUpdateListText(list, "A", {}, {}, &files, &message), ListParseResult::kInvalid)
        << bad;
    EXPECT_TRUE(files.empty()) << bad;
    EXPECT_NE(message, "") << bad;
  }
}

// Duplicates are found after folder normalisation and without regard to case, so "HELP\A.TXT"
// repeats "Help\a.txt". The first entry's crc and size win, and the repeat is dropped rather than
// refused.
TEST(UpdateList, PathNamedTwiceCountsOnceWithItsFirstEntry) {
  std::vector<ListedFile> files;
  std::string message;
  ASSERT_EQ(norvia::ParseUpdateListText(
                R"(<R><APPLICATION id="A">
                     <F id="Help"><X id="a.txt" crc="1" sz="1"/><X id="b.txt" crc="2" sz="2"/></F>
                     <F id="HELP\"><X id="A.TXT" crc="3" sz="3"/></F>
                   </APPLICATION></R>)",
                "A", {}, {}, &files, &message),
            ListParseResult::kOk)
      << message;
  EXPECT_EQ(Paths(files), (std::vector<std::string>{"Help\\a.txt", "Help\\b.txt"}));
  EXPECT_EQ(files[0].crc, "1");
  EXPECT_EQ(files[0].size, "1");
}

// Each saved path ends in CRLF, spaces included. Saving an empty list removes the file, and
// loading a missing file succeeds with no paths.
TEST(UpdateList, RelFilesListsRoundTripWithCrLf) {
  norvia::test::TempDir dir;
  auto file = dir / "Tmp/ExcludeRelFilesList.txt";
  std::string error;
  ASSERT_TRUE(norvia::SaveRelFilesList(file, {"RVK MMC\\User\\Devices\\QD4417-30-PACK.cli", "a b"}, &error));
  EXPECT_EQ(norvia::test::ReadFile(file), "RVK MMC\\User\\Devices\\QD4417-30-PACK.cli\r\na b\r\n");
  std::vector<std::string> paths;
  ASSERT_TRUE(norvia::LoadRelFilesList(file, &paths, &error));
  EXPECT_EQ(paths, (std::vector<std::string>{"RVK MMC\\User\\Devices\\QD4417-30-PACK.cli", "a b"}));
  ASSERT_TRUE(norvia::SaveRelFilesList(file, {}, &error));
  EXPECT_FALSE(std::filesystem::exists(file)) << "an empty list deletes its file";
  ASSERT_TRUE(norvia::LoadRelFilesList(file, &paths, &error));
  EXPECT_TRUE(paths.empty());

  // Longer than any list: refused without being read.
  norvia::test::WriteFile(file, "a\r\n");
  // resize_file pads with zeros to one byte over the limit. The loader must refuse on size alone
  // and leave paths empty.
  std::filesystem::resize_file(file, norvia::kMaxUpdateListBytes + 1);
  EXPECT_FALSE(norvia::LoadRelFilesList(file, &paths, &error));
  EXPECT_TRUE(paths.empty());
  EXPECT_NE(error.find("longer than any list"), std::string::npos) << error;

  // A FIFO in its place: refused, never waited on for a writer.
  std::filesystem::remove(file);
  // Opening a FIFO for reading blocks until a writer appears. After 20 s the test opens a
  // non-blocking writer so a stuck loader returns and the test fails instead of hanging.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  auto loading = std::async(std::launch::async, [&] { return norvia::LoadRelFilesList(file, &paths, &error); });
  if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ::close(::open(file.c_str(), O_WRONLY | O_NONBLOCK));  // lets the reader go
    FAIL() << "waited on the FIFO";
  }
  EXPECT_FALSE(loading.get());
  EXPECT_TRUE(paths.empty());
}

}  // namespace
