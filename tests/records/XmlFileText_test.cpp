// The text of a data base file as the parse gets it, for every encoding its
// declaration may name; glibc's iconv, which knows the registered names of
// the character sets, converts the same bytes as the independent peer.
#include "records/XmlFileText.h"

#include <iconv.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "tests/support/TempDir.h"

namespace norvia {
namespace {

std::optional<std::string> IconvToUtf8(const std::string& from, std::string in) {
  const iconv_t handle = ::iconv_open("UTF-8", from.c_str());
  if (handle == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(in.size() * 4, '\0');
  char* source = in.data();
  char* target = out.data();
  std::size_t left = in.size(), room = out.size();
  const bool converted = ::iconv(handle, &source, &left, &target, &room) != static_cast<std::size_t>(-1);
  ::iconv_close(handle);
  if (!converted) return std::nullopt;
  out.resize(out.size() - room);
  return out;
}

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

}  // namespace
}  // namespace norvia
