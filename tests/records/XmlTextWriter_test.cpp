#include "records/XmlTextWriter.h"

#include <gtest/gtest.h>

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

// A large section is written by several threads; the text comes out whole and in order.
TEST(XmlTextWriterTest, LargeSectionsComeOutInOrder) {
  pugi::xml_document original;
  pugi::xml_node section = original.append_child("ROOT").append_child("SERVICES");
  for (int i = 0; i < 20000; ++i) {
    pugi::xml_node record = section.append_child("R");
    record.append_attribute("id").set_value(i);
    record.append_attribute("CarDesc").set_value("desc & \"more\"\n");
    if (i % 997 == 0) record.append_child(pugi::node_pcdata).set_value("text <kept>");
    if (i % 1009 == 0) record.append_child("Inner").append_child("Deeper");
  }
  std::string text = Text(original);
  pugi::xml_document reread;
  ASSERT_TRUE(reread.load_string(text.c_str(), kParseEverything));
  EXPECT_EQ(Canonical(reread), Canonical(original));
  EXPECT_NE(text.find("\n\t\t<R id=\"19999\" CarDesc=\"desc &amp; &quot;more&quot;&#10;\"/>\n\t</SERVICES>\n"),
            std::string::npos);
}

TEST(XmlTextWriterTest, AddsADeclarationWhenThereIsNone) {
  pugi::xml_document document;
  document.append_child("ROOT").append_attribute("v").set_value("1");
  EXPECT_EQ(Text(document), "<?xml version=\"1.0\"?>\n<ROOT v=\"1\"/>\n");
}

}  // namespace
}  // namespace norvia
