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
#include <functional>
#include <string>
#include <string_view>

#include "records/Xml.h"
#include "records/XmlTextScan.h"
#include "tests/records/RecordsTestSupport.h"

namespace norvia {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Code page 1252 takes one byte for the euro sign, UTF-8 three; Latin-1 and
// the 8-bit text of a file declaring no encoding one byte for an accent,
// UTF-8 two: a file well within the size of any data base may convert to
// text beyond it, which no save could write. It is refused at the open,
// wherever its declaration stands, and left as it is.
TEST(LargeDataBaseTest, AFileWhoseTextConvertsBeyondAnyDataBaseIsRefusedAtTheOpen) {
  TempDir dir;
  const fs::path path = dir / "DataBase.xml";
  const struct {
    const char* prologue;
    char byte;
    int mebibytes;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n", '\x80', 86},  // 258 MiB once converted
      {"\n<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n", '\xE9', 129},  // 258 MiB
      {"", '\x80', 86},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prologue);
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << c.prologue << "<ROOT><GLOBAL PatchRev=\"1\"/><GARAGE Garage=\"";
      const std::string mebibyte(1 << 20, c.byte);
      for (int i = 0; i < c.mebibytes; ++i) out << mebibyte;
      out << "\"/></ROOT>\n";
      ASSERT_TRUE(out.flush());
    }
    const auto size = fs::file_size(path);
    TXml xml;
    std::string error;
    EXPECT_FALSE(xml.Open(path.string(), &error));
    EXPECT_NE(error.find("in the UTF-8 that a save writes, would be larger than any data base"), std::string::npos)
        << error;
    EXPECT_FALSE(xml.IsOpen());
    EXPECT_FALSE(xml.Save(path.string()));
    EXPECT_EQ(fs::file_size(path), size);
    EXPECT_FALSE(fs::exists(path.string() + ".bak"));
  }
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

// What tells whether a file changed: its size and a digest of its bytes,
// read in pieces (the files here are as large as a data base may be).
struct FileState {
  std::uintmax_t size = 0;
  std::uint64_t digest = 0;
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const fs::path& path) {
  FileState state;
  std::ifstream in(path, std::ios::binary);
  std::string piece(1 << 20, '\0');
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    state.digest = state.digest * 1099511628211u + std::hash<std::string_view>()(std::string_view(piece).substr(0, got));
    state.size += got;
  }
  return state;
}

constexpr std::uint64_t kLargestDataBase = std::uint64_t{256} << 20;

// Values that the writer escapes or that are markup outside a value, and
// characters of every length in UTF-8.
const std::string kTricky = "a=b <c/> & \"d\" 'e' == &amp; &#0; ]]> --> <!DOCTYPE x> \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";

// Every save writes a file that the next Open reads with every record, or
// is refused before anything is replaced: DataBase.xml and its previous
// version stay as they were, and the user is told why. Each bound of the
// open is reached exactly, then passed by one: the bytes (a value of '=',
// which is text in a value, fills the file to the last byte) and the markup
// (records added to a file of empty elements).
TEST(LargeDataBaseTest, EverySaveOpensAgainOrIsRefusedWithTheFileUnchanged) {
  TempDir dir;
  const fs::path path = dir / "DataBase.xml";
  const fs::path backup = dir / "DataBase.xml.bak";
  int32_t filled = 0;
  std::size_t records = 0;
  struct Bound {
    const char* what;
    std::function<void(TXml&)> reach, passByOne;  // the saved text at the bound, then past it
    std::function<void(TXml&)> check;             // the records in the file opened again
    const char* refusal;
  } bounds[] = {
      {"bytes",
       [&](TXml& xml) {
         sXmlService service;
         service.CarDesc = kTricky;
         ASSERT_TRUE(xml.Open(path.string()) && xml.AddService(service) && xml.Save(path.string()));
         filled = service.id;
         service.CycleNotes.assign(kLargestDataBase - fs::file_size(path), '=');
         ASSERT_TRUE(xml.SetService(filled, service));
       },
       [&](TXml& xml) { xml.GarageData.Garage += '='; },  // an empty field written before
       [&](TXml& again) {
         const pugi::xml_node record = again.FindById(kSectionServices, filled);
         EXPECT_EQ(std::string(record.attribute("CarDesc").value()), kTricky);
         // Compared a megabyte at a time: the value fills the file.
         const std::string_view notes = record.attribute("CycleNotes").value();
         const std::string equalSigns(1 << 20, '=');
         for (std::size_t at = 0; at < notes.size(); at += equalSigns.size()) {
           ASSERT_EQ(notes.substr(at, equalSigns.size()), std::string_view(equalSigns).substr(0, notes.size() - at));
         }
         EXPECT_GT(notes.size(), kMaxXmlEqualSigns);
       },
       "it would be larger than any data base of this program"},
      {"markup",
       [&](TXml& xml) {
         std::string content = "<ROOT><GLOBAL PatchRev=\"1\"/><SERVICES>";
         for (records = 0; records < kMaxXmlOpenings - 64; ++records) content += "<R/>";
         WriteFile(path, content + "</SERVICES></ROOT>");
         ASSERT_TRUE(xml.Open(path.string()) && xml.Save(path.string()));
         // Each record is one element more.
         sXmlService service;
         service.CarDesc = kTricky;
         for (std::size_t i = ScanXmlText(ReadFile(path)).openings; i < kMaxXmlOpenings; ++i, ++records) {
           ASSERT_TRUE(xml.AddService(service));
         }
       },
       [&](TXml& xml) {
         sXmlService service;
         ASSERT_TRUE(xml.AddService(service));
       },
       [&](TXml& again) {
         const pugi::xml_node services = again.GetSection(kSectionServices);
         EXPECT_EQ(static_cast<std::size_t>(std::distance(services.begin(), services.end())), records);
         sXmlService service;
         ASSERT_TRUE(again.GetService(again.MaxId(kSectionServices), service));
         EXPECT_EQ(service.CarDesc, kTricky);
       },
       "it would hold more markup than any data base of this program"},
  };
  for (const Bound& bound : bounds) {
    SCOPED_TRACE(bound.what);
    TXml xml;
    bound.reach(xml);
    std::string error;
    ASSERT_TRUE(xml.Save(path.string(), &error)) << error;
    {
      TXml again;
      ASSERT_TRUE(again.Open(path.string(), &error)) << error;
      bound.check(again);
    }
    const FileState file = StateOf(path), previous = StateOf(backup);
    bound.passByOne(xml);
    EXPECT_FALSE(xml.Save(path.string(), &error));
    EXPECT_NE(error.find("would not open again once saved"), std::string::npos) << error;
    EXPECT_NE(error.find(bound.refusal), std::string::npos) << error;
    EXPECT_TRUE(StateOf(path) == file);
    EXPECT_TRUE(StateOf(backup) == previous);
    fs::remove(path);
    fs::remove(backup);
  }
}

// A file in Latin-1 grows when it is read (each byte from 0x80 takes two in
// UTF-8): it is held to the bound on that text, as it opens, before it grows.
// Opened at the bound, its save (UTF-8, with every garage field) would pass it
// and is refused.
TEST(LargeDataBaseTest, ALatin1FileIsHeldToTheBoundOnItsTextInUtf8) {
  TempDir dir;
  const fs::path path = dir / "DataBase.xml";
  const std::string head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><ROOT><GLOBAL PatchRev=\"1\"/><GARAGE Garage=\"";
  const std::string tail = "\"/></ROOT>";
  for (std::uint64_t beyond : {0, 1}) {
    SCOPED_TRACE(beyond);
    const std::uint64_t room = kLargestDataBase + beyond - head.size() - tail.size();
    const std::uint64_t accents = room / 2, plain = room % 2;
    {
      std::ofstream out(path, std::ios::binary);
      out << head;
      const std::string block(1 << 20, '\xE9');
      for (std::uint64_t left = accents; left > 0; left -= std::min<std::uint64_t>(left, block.size())) {
        out.write(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(left, block.size())));
      }
      out << std::string(plain, 'x') << tail;
      ASSERT_TRUE(out.flush());
    }
    const FileState before = StateOf(path);
    TXml xml;
    std::string error;
    ASSERT_EQ(xml.Open(path.string(), &error), beyond == 0) << error;
    if (beyond == 0) {
      const std::string& garage = xml.GarageData.Garage;
      ASSERT_EQ(garage.size(), 2 * accents + plain);
      EXPECT_EQ(garage.substr(0, 4), "\xC3\xA9\xC3\xA9");
      EXPECT_EQ(garage.substr(garage.size() - 2 - plain), "\xC3\xA9" + std::string(plain, 'x'));
      EXPECT_FALSE(xml.Save(path.string(), &error));
      EXPECT_NE(error.find("it would be larger than any data base"), std::string::npos) << error;
    } else {
      EXPECT_NE(error.find("larger than any data base"), std::string::npos) << error;
    }
    EXPECT_TRUE(StateOf(path) == before);
    EXPECT_FALSE(fs::exists(path.string() + ".bak"));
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
