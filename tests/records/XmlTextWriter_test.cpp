#include "records/XmlTextWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "tests/records/RecordsTestSupport.h"

namespace norvia {
namespace {

using test::DumpWithPython;
using test::TempDir;
using test::WriteFile;

constexpr unsigned kParseEverything = pugi::parse_full;

// The document as pugixml itself writes it, without any added whitespace.
std::string Canonical(const pugi::xml_document& document) {
  struct Collect : pugi::xml_writer {
    std::string text;
    void write(const void* data, std::size_t size) override {
      text.append(static_cast<const char*>(data), size);
    }
  } collect;
  document.save(collect, "", pugi::format_raw);
  return collect.text;
}

std::string Text(const pugi::xml_document& document) {
  std::string text;
  WriteXmlText(document, [&text](std::string& piece) { text += piece; });
  return text;
}

TEST(XmlTextWriterTest, WritesWhatReadersReadBackUnchanged) {
  const std::string source =
      "<?xml version=\"1.0\"?>"
      "<!DOCTYPE ROOT>"
      "<ROOT a=\"x &amp; &quot;y&quot; &lt;z&gt; &#9;tab&#10;line&#13;\">"
      "<!-- a comment --><?app do this?>"
      "<SECTION><R id=\"1\"/><R id=\"2\"><Inner/></R></SECTION>"
      "<Mixed>text &amp; more<b>bold</b> tail&#13;<![CDATA[raw ]]]]><![CDATA[> data]]></Mixed>"
      "<Empty></Empty>"
      "</ROOT>";
  pugi::xml_document original;
  ASSERT_TRUE(original.load_string(source.c_str(), kParseEverything));
  std::string text = Text(original);

  pugi::xml_document reread;
  ASSERT_TRUE(reread.load_string(text.c_str(), kParseEverything)) << text;
  EXPECT_EQ(Canonical(reread), Canonical(original));
  EXPECT_NE(text.find("\t\t<R id=\"1\"/>\n"), std::string::npos) << text;
  EXPECT_NE(text.find("<Mixed>text &amp; more<b>bold</b> tail&#13;"), std::string::npos) << text;

  TempDir dir;
  WriteFile(dir / "source.xml", source);
  WriteFile(dir / "written.xml", text);
  auto before = DumpWithPython(dir / "source.xml");
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(DumpWithPython(dir / "written.xml"), before);
}

// A large section is written by several threads in batches: the text comes
// out whole, in order and as one thread writes it, in pieces of at most a
// megabyte and a quarter handed on the calling thread, also where one value
// is larger than a piece.
TEST(XmlTextWriterTest, LargeSectionsComeOutInOrderInBoundedPieces) {
  const std::string huge = [] {
    std::string value;
    for (int i = 0; i < 300000; ++i) value += "0123456&9";
    return value;
  }();
  std::string hugeEscaped;
  for (char c : huge) hugeEscaped += c == '&' ? std::string("&amp;") : std::string(1, c);
  pugi::xml_document original;
  pugi::xml_node section = original.append_child("ROOT").append_child("SERVICES");
  std::string expected = "<?xml version=\"1.0\"?>\n<ROOT>\n\t<SERVICES>\n";
  for (int i = 0; i < 20000; ++i) {
    pugi::xml_node record = section.append_child("R");
    record.append_attribute("id").set_value(i);
    record.append_attribute("CarDesc").set_value(i == 7777 ? huge.c_str() : "desc & \"more\"\n");
    const std::string start = "\t\t<R id=\"" + std::to_string(i) + "\" CarDesc=\"" +
                              (i == 7777 ? hugeEscaped : "desc &amp; &quot;more&quot;&#10;") + "\"";
    if (i % 997 == 0) {
      record.append_child(pugi::node_pcdata).set_value("text <kept>");
      expected += start + ">text &lt;kept&gt;</R>\n";
    } else if (i % 1009 == 0) {
      record.append_child("Inner").append_child("Deeper").append_child(pugi::node_cdata).set_value("a]]>b");
      expected += start + ">\n\t\t\t<Inner>\n\t\t\t\t<Deeper><![CDATA[a]]]]><![CDATA[>b]]></Deeper>\n\t\t\t</Inner>\n\t\t</R>\n";
    } else {
      expected += start + "/>\n";
    }
  }
  expected += "\t</SERVICES>\n</ROOT>\n";

  std::string text;
  std::size_t largestPiece = 0;
  bool onOtherThread = false;
  const std::thread::id caller = std::this_thread::get_id();
  WriteXmlText(original, [&](std::string& piece) {
    largestPiece = std::max(largestPiece, piece.size());
    onOtherThread = onOtherThread || std::this_thread::get_id() != caller;
    text += piece;
  });
  EXPECT_TRUE(text == expected) << "the text differs from byte "
                                << std::mismatch(text.begin(), text.end(), expected.begin(), expected.end()).first -
                                       text.begin();
  EXPECT_LE(largestPiece, std::size_t{5} << 18);
  EXPECT_FALSE(onOtherThread);
  pugi::xml_document reread;
  ASSERT_TRUE(reread.load_string(text.c_str(), kParseEverything));
  EXPECT_EQ(Canonical(reread), Canonical(original));
}

// A sink that fails (a full disk, no memory) ends the writing: its exception
// reaches the caller, and the threads that write batches are stopped.
TEST(XmlTextWriterTest, AnExceptionOfTheSinkReachesTheCaller) {
  pugi::xml_document document;
  pugi::xml_node section = document.append_child("ROOT").append_child("SERVICES");
  for (int i = 0; i < 50000; ++i) {
    section.append_child("R").append_attribute("CarDesc").set_value("a description of some length, ok");
  }
  for (int failing : {1, 2, 3}) {
    int pieces = 0;
    EXPECT_THROW(WriteXmlText(document,
                              [&](std::string&) {
                                if (++pieces == failing) throw std::runtime_error("disk full");
                              }),
                 std::runtime_error)
        << failing;
    EXPECT_EQ(pieces, failing);
  }
}

// Values an old or hand-edited file, or a station's report, may bring: what a
// reader of XML 1.0 cannot take is replaced, the rest reads back unchanged.
TEST(XmlTextWriterTest, EveryCharacterComesOutAsWellFormedUtf8) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  struct Case {
    std::string value, readBack;
  } cases[] = {
      {"tab\tline\ncr\r", "tab\tline\ncr\r"},
      {"cdata ]]> end", "cdata ]]> end"},
      {"bell \x01 escape \x1B unit \x1F", "bell " + kReplacement + " escape " + kReplacement + " unit " + kReplacement},
      {"caf\xE9 \x80 \x81", "caf\xC3\xA9 \xE2\x82\xAC \xC2\x81"},  // bytes of an ANSI file: code page 1252
      {"overlong \xC0\xAF cut \xE2\x82", "overlong \xC3\x80\xC2\xAF cut \xC3\xA2\xE2\x80\x9A"},
      {"surrogate \xED\xA0\x80", "surrogate \xC3\xAD\xC2\xA0\xE2\x82\xAC"},
      {"not characters \xEF\xBF\xBE\xEF\xBF\xBF", "not characters " + kReplacement + kReplacement},
      {"kept \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF \xC2\x85",
       "kept \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF \xC2\x85"},
  };
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("ROOT");
  for (const Case& c : cases) {
    pugi::xml_node record = root.append_child("R");
    record.append_attribute("v").set_value(c.value.c_str());
    record.append_child(pugi::node_pcdata).set_value(c.value.c_str());
    root.append_child(pugi::node_comment).set_value(("c " + c.value).c_str());
    root.append_child("C").append_child(pugi::node_cdata).set_value(c.value.c_str());
  }
  std::string text = Text(document);

  TempDir dir;
  WriteFile(dir / "written.xml", text);
  EXPECT_TRUE(test::XmllintAccepts(dir / "written.xml")) << text;
  auto dump = DumpWithPython(dir / "written.xml");
  ASSERT_FALSE(dump.empty()) << text;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Each case adds a record, a comment and a CDATA holder to the root.
    std::string line = "A ROOT/R." + std::to_string(3 * i) + " v " + test::Hex(cases[i].readBack);
    EXPECT_NE(std::find(dump.begin(), dump.end(), line), dump.end()) << line;
  }
  pugi::xml_document reread;
  ASSERT_TRUE(reread.load_string(text.c_str(), kParseEverything)) << text;
  auto content = [](pugi::xml_node element) {
    std::string value;
    for (pugi::xml_node part = element.first_child(); part; part = part.next_sibling()) value += part.value();
    return value;
  };
  pugi::xml_node record = reread.child("ROOT").child("R");
  pugi::xml_node cdata = reread.child("ROOT").child("C");
  for (const Case& c : cases) {
    ASSERT_TRUE(record && cdata);
    EXPECT_EQ(test::Hex(record.attribute("v").value()), test::Hex(c.readBack)) << c.value;
    EXPECT_EQ(test::Hex(content(record)), test::Hex(c.readBack)) << c.value;
    // A reader makes every line end of markup a line feed, CDATA's as well.
    std::string cdataBack = c.readBack;
    std::replace(cdataBack.begin(), cdataBack.end(), '\r', '\n');
    EXPECT_EQ(test::Hex(content(cdata)), test::Hex(cdataBack)) << c.value;
    record = record.next_sibling("R");
    cdata = cdata.next_sibling("C");
  }
}

// The text is always UTF-8: a declaration that names another encoding would
// make the next reader take every accent for two characters.
TEST(XmlTextWriterTest, TheDeclarationNamesTheEncodingWritten) {
  pugi::xml_document document;
  const char source[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?><ROOT a=\"caf\xE9\"/>";
  ASSERT_TRUE(document.load_string(source, kParseEverything));
  std::string text = Text(document);
  EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<ROOT a=\"caf\xC3\xA9\"/>\n");
}

TEST(XmlTextWriterTest, AddsADeclarationWhenThereIsNone) {
  pugi::xml_document document;
  document.append_child("ROOT").append_attribute("v").set_value("1");
  EXPECT_EQ(Text(document), "<?xml version=\"1.0\"?>\n<ROOT v=\"1\"/>\n");
}

}  // namespace
}  // namespace norvia
