// Data bases of the size that makes memory and failures in the middle of a
// file matter.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "records/Xml.h"
#include "records/XmlDocumentCheck.h"
#include "tests/records/RecordsTestSupport.h"

namespace norvia {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Code page 1252 takes one byte for the euro sign, UTF-8 three: a file well
// within the size of any data base may convert to text beyond it. It is
// refused as a file of that size is, and left as it is.
TEST(LargeDataBaseTest, ACodePageFileThatConvertsBeyondAnyDataBaseIsRefused) {
  TempDir dir;
  const fs::path path = dir / "DataBase.xml";
  {
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<ROOT><GLOBAL PatchRev=\"1\"/><GARAGE Garage=\"";
    const std::string euros(1 << 20, '\x80');
    for (int i = 0; i < 86; ++i) out << euros;  // 86 MiB, 258 MiB once converted
    out << "\"/></ROOT>\n";
    ASSERT_TRUE(out.flush());
  }
  const auto size = fs::file_size(path);
  TXml xml;
  std::string error;
  EXPECT_FALSE(xml.Open(path.string(), &error));
  EXPECT_NE(error.find("larger than any data base"), std::string::npos) << error;
  EXPECT_FALSE(xml.IsOpen());
  EXPECT_FALSE(xml.Save(path.string()));
  EXPECT_EQ(fs::file_size(path), size);
  EXPECT_FALSE(fs::exists(path.string() + ".bak"));
}

// The memory of a parsed document goes with its markup, not its bytes: 50 MB
// of "<R/>" take gigabytes. A text with more markup than any data base holds
// is refused before the parse, while the program's own records, filling a
// file of the largest size, stay within the bounds.
TEST(LargeDataBaseTest, MarkupDenserThanAnyDataBaseIsRefusedBeforeTheParse) {
  TempDir dir;
  // The program's service record with every field empty: the densest it writes.
  std::string record;
  {
    const std::string sample = (dir / "sample.xml").string();
    TXml xml;
    sXmlService service;
    ASSERT_TRUE(xml.Open(sample) && xml.AddService(service) && xml.Save(sample));
    const std::string saved = ReadFile(sample);
    const std::size_t start = saved.find("<R ", saved.find("<SERVICES"));
    ASSERT_NE(start, std::string::npos) << saved;
    record = saved.substr(start, saved.find("/>", start) + 2 - start);
  }
  {
    constexpr std::size_t kLargest = std::size_t{256} << 20;
    std::string largest = "<ROOT><SERVICES>";
    largest.reserve(kLargest);
    while (largest.size() + record.size() + 32 < kLargest) largest += record;
    largest += "</SERVICES></ROOT>";
    EXPECT_TRUE(IsWithinDataBaseMarkup(ScanXmlText(largest))) << record;
  }
  // Each piece one opening or one equal sign.
  struct Bound {
    std::string_view piece;
    std::size_t bound;
  } bounds[] = {{"<R/>", kMaxXmlOpenings}, {"=", kMaxXmlEqualSigns}};
  for (const Bound& b : bounds) {
    std::string text;
    for (std::size_t i = 0; i < b.bound; ++i) text += b.piece;
    EXPECT_TRUE(IsWithinDataBaseMarkup(ScanXmlText(text))) << b.piece;
    EXPECT_FALSE(IsWithinDataBaseMarkup(ScanXmlText(text + std::string(b.piece)))) << b.piece;
  }

  // Empty elements, as many as the bound allows, and one more: that file is
  // refused unread and left as it is.
  const fs::path path = dir / "DataBase.xml";
  const std::string head = "<ROOT><GLOBAL PatchRev=\"1\"/><SERVICES>", tail = "</SERVICES></ROOT>";
  for (std::size_t beyond : {0, 1}) {
    std::string content = head;
    for (std::size_t i = 5; i < kMaxXmlOpenings + beyond; ++i) content += "<R/>";
    WriteFile(path, content + tail);
    TXml xml;
    std::string error;
    EXPECT_EQ(xml.Open(path.string(), &error), beyond == 0) << error;
    if (beyond == 0) continue;
    EXPECT_NE(error.find("more markup than any data base"), std::string::npos) << error;
    EXPECT_FALSE(xml.Save(path.string()));
    EXPECT_EQ(fs::file_size(path), content.size() + tail.size());
  }
}

// A save whose file cannot grow past a point (a full disk, a quota) fails in
// the middle of the text: it is reported, the file keeps what it held, and
// nothing of the save is left beside it.
TEST(LargeDataBaseTest, ASaveThatCannotBeWrittenWholeLeavesTheFileWhole) {
  TempDir dir;
  const std::string path = (dir / "DataBase.xml").string();
  {
    TXml xml;
    ASSERT_TRUE(xml.Open(path));
    sXmlService service;
    service.CarDesc = "Annual service of the A/C with leak test & new filter";
    for (int i = 0; i < 5000; ++i) {
      service.CarRegNo = "AB" + std::to_string(i);
      ASSERT_TRUE(xml.AddService(service));
    }
    ASSERT_TRUE(xml.Save(path));
  }
  const std::string before = ReadFile(path);
  ASSERT_GT(before.size(), std::size_t{1} << 20);
  const fs::path told = dir / "told.txt";

  // The limit is the process's own: a child takes it, so that no other test does.
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    const rlimit limit{512 << 10, 512 << 10};
    ::signal(SIGXFSZ, SIG_IGN);
    TXml xml;
    std::string error;
    sXmlService service;
    const bool saved = ::setrlimit(RLIMIT_FSIZE, &limit) != 0 || !xml.Open(path) || !xml.AddService(service) ||
                       xml.Save(path, &error);
    std::ofstream(told) << error;
    ::_exit(saved ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string error = ReadFile(told);
  EXPECT_NE(error.find("could not be written whole"), std::string::npos) << error;
  EXPECT_NE(error.find(std::strerror(EFBIG)), std::string::npos) << error;
  EXPECT_TRUE(ReadFile(path) == before);
  fs::remove(told);
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "DataBase.xml" || name == "DataBase.xml.bak") << name;
  }
}

}  // namespace
}  // namespace norvia
