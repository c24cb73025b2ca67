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
// it: at the bound it is read, one byte past it refused. In a file declaring
// no encoding, or UTF-8, the bytes that are no UTF-8 become the code page
// 1252 characters a save writes for them.
TEST(XmlFileTextTest, TheDeclarationCountsAfterWhiteSpaceAndTheTextIsHeldToTheBoundInUtf8) {
  test::TempDir dir;
  const std::string path = (dir / "DataBase.xml").string();
  const std::string value = "\xE9 \x80\xA4 caf\xC3\xA9";  // 8-bit bytes, then UTF-8
  struct Case {
    const char* declaration;
    std::string utf8;  // the value as a save writes it
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", IconvToUtf8("ISO-8859-1", value).value()},
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>", IconvToUtf8("WINDOWS-1252", value).value()},
      {"<?xml version=\"1.0\"?>", IconvToUtf8("WINDOWS-1252", "\xE9 \x80\xA4").value() + " caf\xC3\xA9"},
      {"", IconvToUtf8("WINDOWS-1252", "\xE9 \x80\xA4").value() + " caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    for (const std::string lead : {"", " ", "\n", " \r\n\t"}) {
      SCOPED_TRACE(std::string(c.declaration) + " after " + std::to_string(lead.size()) + " blanks");
      const std::string bytes = lead + c.declaration + "<ROOT Desc=\"" + value + "\"/>";
      const std::string utf8 = lead + c.declaration + "<ROOT Desc=\"" + c.utf8 + "\"/>";
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
      XmlFileText text;
      ASSERT_EQ(text.Read(path, utf8.size()), XmlFileText::Outcome::kRead);
      EXPECT_EQ(text.view(), utf8);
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

// Text before the first markup (after a byte order mark and blanks) is
// refused, as xmllint refuses it: pugixml would drop it, and with it the
// declaration behind it, so that its encoding would not count. A byte order
// mark of UTF-8 before a declaration of another encoding is refused too: the
// file is in one of them, and which is not known.
TEST(XmlFileTextTest, TextBeforeTheDocumentAndAByteOrderMarkAgainstTheDeclarationAreRefused) {
  test::TempDir dir;
  const std::string path = (dir / "DataBase.xml").string();
  const auto declared = [](const std::string& encoding) {
    return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n<ROOT><GARAGE Garage=\"\xE9\xA4\"/></ROOT>\n";
  };
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    std::string bytes;
    XmlFileText::Outcome outcome;
    std::string declared;  // told when the mark and the declaration disagree
  } cases[] = {
      {"x" + declared("ISO-8859-15"), XmlFileText::Outcome::kTextBeforeTheDocument, ""},
      {" \n x" + declared("ISO-8859-15"), XmlFileText::Outcome::kTextBeforeTheDocument, ""},
      {"\xC2\xA0" + declared("ISO-8859-15"), XmlFileText::Outcome::kTextBeforeTheDocument, ""},
      {"\xA0" + declared("ISO-8859-1"), XmlFileText::Outcome::kTextBeforeTheDocument, ""},
      {bom + "x<ROOT/>", XmlFileText::Outcome::kTextBeforeTheDocument, ""},
      {std::string("\xFF\xFEx\0<\0R\0/\0>\0", 12), XmlFileText::Outcome::kTextBeforeTheDocument, ""},
      {"x<ROOT/>", XmlFileText::Outcome::kTextBeforeTheDocument, ""},
      {" \r\n\t<ROOT/>", XmlFileText::Outcome::kRead, ""},
      {bom + " <ROOT/>", XmlFileText::Outcome::kRead, ""},
      {bom + "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ROOT/>", XmlFileText::Outcome::kRead, ""},
      {bom + declared("ISO-8859-15"), XmlFileText::Outcome::kByteOrderMarkNotTheDeclared, "ISO-8859-15"},
      {bom + declared("ISO-8859-1"), XmlFileText::Outcome::kByteOrderMarkNotTheDeclared, "ISO-8859-1"},
      {bom + declared("windows-1252"), XmlFileText::Outcome::kByteOrderMarkNotTheDeclared, "windows-1252"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test::Hex(c.bytes));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    XmlFileText text;
    EXPECT_EQ(text.Read(path, 1 << 20), c.outcome);
    if (c.outcome == XmlFileText::Outcome::kByteOrderMarkNotTheDeclared) {
      // xmllint takes the mark's encoding here, as pugixml does.
      EXPECT_EQ(text.declaredEncoding(), c.declared);
      continue;
    }
    EXPECT_EQ(test::XmllintAccepts(path), c.outcome == XmlFileText::Outcome::kRead);
  }
}

// A character that XML allows nowhere (a control character other than tab,
// line feed and carriage return; U+FFFE and U+FFFF) is refused wherever it
// stands, before, across or after the blocks the text is looked at in, named
// with its line; xmllint refuses the same files and reads the others, with
// their neighbours (U+FFFD, U+FFEF, DEL, a control character of the upper
// half, a byte order mark inside). In other encodings too, as the characters
// they decode to.
TEST(XmlFileTextTest, ACharacterThatXmlAllowsNowhereIsRefusedWithItsLine) {
  test::TempDir dir;
  const std::string path = (dir / "DataBase.xml").string();
  const struct {
    std::string character;
    std::optional<char32_t> refused;  // none: read
  } kinds[] = {
      {std::string(1, '\0'), 0x00}, {"\x01", 0x01},        {"\x08", 0x08},          {"\x0B", 0x0B},
      {"\x0C", 0x0C},               {"\x1F", 0x1F},        {"\xEF\xBF\xBE", 0xFFFE}, {"\xEF\xBF\xBF", 0xFFFF},
      {"\t", {}},                   {"\r", {}},            {"\xEF\xBF\xBD", {}},     {"\xEF\xBF\xAF", {}},
      {"\x7F", {}},                 {"\xC2\x85", {}},      {"\xEF\xBB\xBF", {}},
  };
  const std::string head = "<ROOT>\n<A v=\"";  // the character stands in line 2
  for (const auto& kind : kinds) {
    SCOPED_TRACE(test::Hex(kind.character));
    for (std::size_t before : {0, 48, 49, 50, 51, 52, 113, 114, 115, 300}) {
      for (const std::string tail : {"\"/>\n</ROOT>\n", ""}) {
        SCOPED_TRACE(std::to_string(before) + (tail.empty() ? " at the end" : ""));
        const std::string bytes = head + std::string(before, 'a') + kind.character + tail;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        XmlFileText text;
        if (!kind.refused) {
          ASSERT_EQ(text.Read(path, 1 << 20), XmlFileText::Outcome::kRead);
          EXPECT_EQ(text.view(), bytes);
          continue;
        }
        ASSERT_EQ(text.Read(path, 1 << 20), XmlFileText::Outcome::kCharacterNotAllowed);
        EXPECT_EQ(text.faultCharacter(), kind.refused);
        EXPECT_EQ(text.faultLine(), 2U);
        EXPECT_EQ(text.size(), 0U);
      }
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << head << kind.character << "\"/>\n</ROOT>\n";
    EXPECT_EQ(test::XmllintAccepts(path), !kind.refused);
  }

  // Latin-1 and UTF-16, little-endian with its byte order mark.
  const auto utf16 = [](const std::string& ascii, char32_t last) {
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) bytes += {c, '\0'};
    return bytes + static_cast<char>(last & 0xFF) + static_cast<char>(last >> 8);
  };
  const struct {
    std::string bytes;
    char32_t refused;
    std::size_t line;
  } encoded[] = {
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<ROOT>\n\xE9\x01</ROOT>", 0x01, 3},
      {utf16("<ROOT>\n", 0x0002), 0x02, 2},
      {utf16("<ROOT>", 0xFFFF), 0xFFFF, 1},
  };
  for (const auto& c : encoded) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    XmlFileText text;
    ASSERT_EQ(text.Read(path, 1 << 20), XmlFileText::Outcome::kCharacterNotAllowed) << test::Hex(c.bytes);
    EXPECT_EQ(text.faultCharacter(), c.refused);
    EXPECT_EQ(text.faultLine(), c.line);
  }
}

}  // namespace
}  // namespace norvia
