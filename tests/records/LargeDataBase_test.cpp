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

// The text of the empty data base as a save writes it (every section and
// field there, and the declaration first), so that a save of a file made of
// it adds nothing.
std::string SavedEmptyDataBase(const TempDir& dir) {
  const std::string path = (dir / "empty.xml").string();
  {
    TXml xml;
    if (!xml.Open(path) || !xml.Save(path)) return {};
  }
  std::string saved = ReadFile(path);
  fs::remove(path);
  fs::remove(path + ".bak");
  return saved;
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
  // Empty elements, as many as the bound allows: that file opens and is
  // saved. One without a declaration that holds as much markup is refused at
  // the open, as its save (which writes the declaration) would pass the
  // bound, and so is one without its garage section, which the open adds
  // back; one element more is refused unread. Refused, it is left as it is.
  const std::string saved = SavedEmptyDataBase(dir);
  const std::string declaration = "<?xml version=\"1.0\"?>\n", services = "\t<SERVICES/>\n";
  ASSERT_TRUE(saved.starts_with(declaration)) << saved;
  const std::size_t at = saved.find(services);
  ASSERT_NE(at, std::string::npos) << saved;
  const std::size_t garage = saved.find("\t<GARAGE");
  ASSERT_NE(garage, std::string::npos) << saved;
  const std::size_t afterGarage = saved.find('\n', garage) + 1;
  const auto content = [&](std::size_t elements, bool declared, bool withGarage = true) {
    std::string text = saved.substr(0, at) + "\t<SERVICES>";
    text.reserve(saved.size() + 4 * elements + 32);
    for (std::size_t i = 0; i < elements; ++i) text += "<R/>";
    text += "</SERVICES>\n" + saved.substr(at + services.size());
    if (!withGarage) text.erase(garage < at ? garage : garage + text.size() - saved.size(), afterGarage - garage);
    return declared ? text : text.substr(declaration.size());
  };
  const std::size_t room = kMaxXmlOpenings - ScanXmlText(content(0, true)).openings;
  const fs::path path = dir / "DataBase.xml";
  const struct {
    std::size_t elements;
    bool declared;
    bool withGarage;
    const char* refusal;  // null: opens
  } cases[] = {
      {room, true, true, nullptr},
      {room + 1, false, true, "as a save writes it, would hold more markup than any data base"},
      {room + 1, true, false, "as a save writes it, would hold more markup than any data base"},
      {room + 1, true, true, "The data base holds more markup than any data base"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.elements) + (c.declared ? " declared" : " undeclared") +
                 (c.withGarage ? "" : ", without its garage"));
    WriteFile(path, content(c.elements, c.declared, c.withGarage));
    const auto size = fs::file_size(path);
    TXml xml;
    std::string error;
    ASSERT_EQ(xml.Open(path.string(), &error), c.refusal == nullptr) << error;
    if (c.refusal == nullptr) {
      EXPECT_TRUE(xml.Save(path.string(), &error)) << error;
      continue;
    }
    EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    EXPECT_FALSE(xml.Save(path.string()));
    EXPECT_EQ(fs::file_size(path), size);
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

// A save writes some characters longer than a file may hold them: '>' in
// text as "&gt;", '"' in a value in single quotes as "&quot;" (the most a
// character grows). A file whose text, as a save writes it, is just at the
// bound opens and is saved, to a file of just the bound; with one character
// more it is refused at the open with why, though the file itself is far
// smaller: none of its saves could be opened again.
TEST(LargeDataBaseTest, AFileIsHeldToTheBoundOnTheTextASaveWritesOfIt) {
  TempDir dir;
  const fs::path path = dir / "DataBase.xml";
  const std::string saved = SavedEmptyDataBase(dir);
  const std::size_t root = saved.find("</ROOT>"), garage = saved.find("Garage=\"\"");
  ASSERT_NE(root, std::string::npos) << saved;
  ASSERT_NE(garage, std::string::npos) << saved;
  const std::size_t value = garage + std::strlen("Garage=\"");
  // What a save writes before and after the characters, in the file.
  const struct {
    const char* what;
    std::string head, tail;
    char character;
    unsigned written;  // its length in the saved text
  } cases[] = {
      {"'>' in text", saved.substr(0, root) + "\t<NOTE>", "</NOTE>\n" + saved.substr(root), '>', 4},
      {"'\"' in a value in single quotes", saved.substr(0, value - 1) + "'", "'" + saved.substr(value + 1), '"', 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint64_t room = kLargestDataBase - c.head.size() - c.tail.size();
    const std::uint64_t characters = room / c.written;
    for (std::uint64_t beyond : {0, 1}) {
      SCOPED_TRACE(beyond);
      {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << c.head << std::string(room % c.written + beyond, 'x');
        const std::string block(1 << 20, c.character);
        for (std::uint64_t left = characters; left > 0; left -= std::min<std::uint64_t>(left, block.size())) {
          out.write(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(left, block.size())));
        }
        out << c.tail;
        ASSERT_TRUE(out.flush());
      }
      const FileState before = StateOf(path);
      TXml xml;
      std::string error;
      ASSERT_EQ(xml.Open(path.string(), &error), beyond == 0) << error;
      if (beyond == 0) {
        ASSERT_TRUE(xml.Save(path.string(), &error)) << error;
        EXPECT_EQ(fs::file_size(path), kLargestDataBase);
        fs::remove(path.string() + ".bak");
        continue;
      }
      EXPECT_NE(error.find("in the UTF-8 that a save writes, would be larger than any data base"), std::string::npos)
          << error;
      EXPECT_FALSE(xml.IsOpen());
      EXPECT_TRUE(StateOf(path) == before);
      EXPECT_FALSE(fs::exists(path.string() + ".bak"));
    }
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
