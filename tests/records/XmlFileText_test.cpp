// The text of a data base file as the parse gets it, for every encoding its
// declaration may name; glibc's iconv, which knows the registered names of
// the character sets, converts the same bytes as the independent peer.
#include "records/XmlFileText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "tests/records/RecordsTestSupport.h"
#include "tests/support/TempDir.h"

namespace norvia {
namespace {

using test::IconvToUtf8;

// Every byte above ASCII, as a value: the characters the names must agree on.
std::string HighBytes() {
  std::string bytes;
  for (int byte = 0xA0; byte <= 0xFF; ++byte) bytes += static_cast<char>(byte);
  return bytes;
}

std::string Document(const std::string& encoding, const std::string& value) {
  return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n<ROOT Desc=\"" + value + "\"/>\n";
}

TEST(XmlFileTextTest, ReadsTheNamesOfLatin1AsLatin1AndRefusesEncodingsItDoesNotRead) {
  test::TempDir dir;
  const std::string path = (dir / "DataBase.xml").string();
  const auto read = [&](const std::string& bytes, XmlFileText& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return text.Read(path, std::uint64_t{1} << 20);
  };
  // Latin-1 under each of its registered names, in any letter case.
  for (const std::string name : {"ISO-8859-1", "latin1", "ISO_8859-1", "iso_8859-1:1987", "ISO8859-1", "l1",
                                 "IBM819", "cp819", "iso-ir-100", "csISOLatin1"}) {
    SCOPED_TRACE(name);
    const std::optional<std::string> expected = IconvToUtf8(name, HighBytes());
    ASSERT_TRUE(expected) << "iconv does not know the name";
    XmlFileText text;
    ASSERT_EQ(read(Document(name, HighBytes()), text), XmlFileText::Outcome::kRead);
    EXPECT_EQ(text.view(), Document(name, *expected));
  }
  // Names of UTF-8 and its ASCII subset: the bytes as they are.
  for (const std::string name : {"UTF-8", "utf-8", "US-ASCII", "ascii"}) {
    SCOPED_TRACE(name);
    XmlFileText text;
    ASSERT_EQ(read(Document(name, "caf\xC3\xA9"), text), XmlFileText::Outcome::kRead);
    EXPECT_EQ(text.view(), Document(name, "caf\xC3\xA9"));
  }
  // Encodings of their own, which read as UTF-8 would change characters at
  // the next save (ISO-8859-15 has the euro sign where Latin-1 has U+00A4).
  for (const std::string name : {"ISO-8859-15", "KOI8-R", "windows-1251", "UTF-7", "latin-1x"}) {
    SCOPED_TRACE(name);
    XmlFileText text;
    EXPECT_EQ(read(Document(name, "5\xA4"), text), XmlFileText::Outcome::kEncodingNotRead);
    EXPECT_EQ(text.declaredEncoding(), name);
    EXPECT_EQ(text.size(), 0U);
  }
}

// The declaration counts wherever pugixml takes it: at the start or after
// white space. The text is held to the bound on its UTF-8, as a save writes
// it: at the bound it is read, one byte past it refused. A file declaring no
// encoding, or UTF-8, keeps its bytes; those that are no UTF-8 count as the
// code page 1252 characters a save writes for them.
TEST(XmlFileTextTest, TheDeclarationCountsAfterWhiteSpaceAndTheTextIsHeldToTheBoundInUtf8) {
  test::TempDir dir;
  const std::string path = (dir / "DataBase.xml").string();
  const std::string value = "\xE9 \x80\xA4 caf\xC3\xA9";  // 8-bit bytes, then UTF-8
  struct Case {
    const char* declaration;
    std::string utf8;  // the value as a save writes it
    bool keepsBytes;   // read as UTF-8: the save converts the stray bytes
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", IconvToUtf8("ISO-8859-1", value).value(), false},
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>", IconvToUtf8("WINDOWS-1252", value).value(), false},
      {"<?xml version=\"1.0\"?>", IconvToUtf8("WINDOWS-1252", "\xE9 \x80\xA4").value() + " caf\xC3\xA9", true},
      {"", IconvToUtf8("WINDOWS-1252", "\xE9 \x80\xA4").value() + " caf\xC3\xA9", true},
  };
  for (const Case& c : cases) {
    for (const std::string lead : {"", " ", "\n", " \r\n\t"}) {
      SCOPED_TRACE(std::string(c.declaration) + " after " + std::to_string(lead.size()) + " blanks");
      const std::string bytes = lead + c.declaration + "<ROOT Desc=\"" + value + "\"/>";
      const std::string utf8 = lead + c.declaration + "<ROOT Desc=\"" + c.utf8 + "\"/>";
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
      XmlFileText text;
      ASSERT_EQ(text.Read(path, utf8.size()), XmlFileText::Outcome::kRead);
      EXPECT_EQ(text.view(), c.keepsBytes ? bytes : utf8);
      EXPECT_EQ(text.Read(path, utf8.size() - 1), XmlFileText::Outcome::kTextTooLarge);
      EXPECT_EQ(text.size(), 0U);
    }
  }
  // An encoding not read is refused after blanks as at the start.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      << " \n<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><ROOT Desc=\"\xE9\xA4\"/>";
  XmlFileText text;
  EXPECT_EQ(text.Read(path, 1 << 20), XmlFileText::Outcome::kEncodingNotRead);
  EXPECT_EQ(text.declaredEncoding(), "ISO-8859-15");
}

}  // namespace
}  // namespace norvia
