// A file that pugixml would read but XML does not allow is refused at the
// open from the scan of its text, before the parse builds anything of it:
// with why and in what line, the file left as it is, as xmllint refuses it.
#include "records/XmlDocumentCheck.h"

#include <gtest/gtest.h>

#include <string>

#include "records/TextUtil.h"
#include "records/Xml.h"
#include "tests/records/RecordsTestSupport.h"

namespace norvia {
namespace {

using test::ReadFile;
using test::WriteFile;

constexpr const char* kNotWellFormed = "The data base is not well-formed XML";

// Opens `content` as a data base: empty when it opened, else the message.
std::string Refusal(const test::TempDir& dir, const std::string& content) {
  const std::string path = (dir / "DataBase.xml").string();
  WriteFile(path, content);
  TXml xml;
  std::string error;
  if (xml.Open(path, &error)) return {};
  EXPECT_FALSE(xml.IsOpen());
  EXPECT_FALSE(xml.Save(path));
  EXPECT_EQ(ReadFile(path), content);
  return error;
}

// pugixml keeps no node of text beside the document element (before it,
// after it, between the declaration or a comment and it), so a save would
// drop it without a word: the open refuses it, as xmllint does ("Extra
// content at the end of the document", "Start tag expected"). Blanks,
// comments and instructions there are XML's, and a save keeps them.
TEST(XmlDocumentCheckTest, TextOutsideTheDocumentElementIsRefusedWithItsLine) {
  constexpr const char* kText = "text outside the document element";
  const std::string root = "<ROOT>\n<GLOBAL PatchRev=\"1\"/>\n</ROOT>";
  const struct {
    std::string content;
    const char* reason;  // nullptr: opens
    int line = 0;
  } cases[] = {
      {root + "x", kText, 3},
      {root + "\n\nx\n", kText, 5},
      {root + "\n<!-- c -->stray\n", kText, 4},
      {root + "\n&amp;", kText, 4},
      {root + "\n&#x20;", kText, 4},  // a reference to a blank is no blank
      {root + ">", kText, 3},
      {root + "\xC2\xA0", kText, 3},  // nor is a no-break space
      {root + "\x80\xE9", kText, 3},  // stray bytes, read as code page 1252
      {root + "<![CDATA[x]]>", kText, 3},
      {"<?xml version=\"1.0\"?>\nx\n" + root, kText, 2},
      {"<?xml version=\"1.0\"?><!-- c -->\n\n x" + root, kText, 3},
      {"<!-- c --> ]]>\n" + root, kText, 1},
      {root + "\n<ROOT/>", "more than one document element", 4},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<!-- c -->\n<?pi x?>\n" + root + "\n<!-- d -->\n<?pi y?>\n \t\r\n",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const test::TempDir dir;
    WriteFile(dir / "DataBase.xml", c.content);
    ASSERT_EQ(test::XmllintAccepts(dir / "DataBase.xml"), c.reason == nullptr);
    const std::string error = Refusal(dir, c.content);
    if (c.reason == nullptr) {
      ASSERT_EQ(error, "");
      TXml xml;
      ASSERT_TRUE(xml.Open((dir / "DataBase.xml").string()));
      ASSERT_TRUE(xml.Save((dir / "DataBase.xml").string()));
      const std::string saved = ReadFile(dir / "DataBase.xml");
      EXPECT_NE(saved.find("</ROOT>\n<!-- d -->\n<?pi y?>"), std::string::npos) << saved;
      EXPECT_TRUE(test::XmllintAccepts(dir / "DataBase.xml"));
      continue;
    }
    EXPECT_TRUE(error.starts_with(kNotWellFormed)) << error;
    EXPECT_NE(error.find("\nThe fault is in line: " + std::to_string(c.line) + "\n"), std::string::npos) << error;
    EXPECT_TRUE(error.ends_with(std::string(": ") + c.reason)) << error;
  }
}

// Files that pugixml would build whole before their fault showed: tags at
// the bound on attributes whose last name repeats one before it, many
// openings that end in a nest deeper than a data base, many elements of
// distinct names followed by a comment holding "--", an end tag of another
// element, or markup that the text ends inside. The scan finds the fault and stops there (the names of
// the repeated tags listed once), and the open refuses the file with it
// before the parse, telling the line.
TEST(XmlDocumentCheckTest, HostileShapesAreRefusedByTheScanBeforeTheParse) {
  std::string crowded = "<R";
  for (std::size_t i = 0; i + 1 < kMaxXmlTagAttributes; ++i) crowded += " a" + std::to_string(i) + "=''";
  crowded += " a7=''/>\n";
  std::string repeated = "<ROOT>\n";
  for (int i = 0; i < 200; ++i) repeated += crowded;
  repeated += "</ROOT>\n";

  std::string openings = "<ROOT>\n";
  for (std::size_t i = 0; i < kMaxXmlOpenings / 4; ++i) openings += "<R/>";
  std::string nest = openings;
  for (int i = 0; i <= kMaxXmlDepth; ++i) nest += "<N>";
  std::string names = "<ROOT>\n";
  for (std::size_t i = 0; i < kMaxXmlOpenings / 4; ++i) names += "<R" + std::to_string(i) + "/>";
  const struct {
    const char* what;
    std::string content;
    const char* reason;
    std::size_t offset;
    bool unparsable = false;
  } cases[] = {
      {"a name repeated in each tag", repeated, "an attribute given twice", repeated.find(" a7=") + 1},
      {"a nest after many openings", nest, "elements nested deeper than a data base ever is",
       openings.size() + 3 * (kMaxXmlDepth - 1)},
      {"a comment holding \"--\" after elements", names + "\n<!-- -- -->\n</ROOT>\n", "a comment holding \"--\"",
       names.size() + 1},
      // What the parse refuses itself, where it refuses it.
      {"a comment cut off after elements", names + "\n<!-- ", "a faulty comment", names.size() + 1, true},
      {"an end tag of another element after elements", names + "\n</R>\n",
       "an end tag that does not match its start tag, or one missing", names.size() + 1, true},
      {"no end tag after elements", names + "\n", "an end tag that does not match its start tag, or one missing",
       names.size(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const XmlTextScan scan = ScanXmlText(c.content);
    EXPECT_LE(scan.namesListed, kMaxXmlTagAttributes);
    const XmlTextFaultFound fault = XmlTextFaultOf(scan, c.content);
    ASSERT_NE(fault.reason, nullptr);
    EXPECT_STREQ(fault.reason, c.reason);
    EXPECT_EQ(fault.offset, c.offset);
    EXPECT_EQ(fault.unparsable, c.unparsable);
    const test::TempDir dir;
    const std::string error = Refusal(dir, c.content);
    if (c.unparsable) {
      EXPECT_TRUE(error.starts_with("The data base cannot be read")) << error;
      EXPECT_TRUE(error.ends_with(std::string(": ") + c.reason + "\nThe fault is at byte: " + std::to_string(c.offset)))
          << error;
      continue;
    }
    EXPECT_TRUE(error.starts_with(kNotWellFormed)) << error;
    EXPECT_TRUE(error.ends_with(std::string(": ") + c.reason)) << error;
    EXPECT_NE(error.find("\nThe fault is in line: " + std::to_string(LineOf(c.content, c.offset)) + "\n"),
              std::string::npos)
        << error;
  }
}

// The declaration is looked at alone before the parse: where it stands
// first, it must be one XML allows; anywhere else it is out of place.
TEST(XmlDocumentCheckTest, AFaultyDeclarationIsRefusedBeforeTheParse) {
  const std::string root = "<ROOT><GLOBAL PatchRev=\"1\"/></ROOT>";
  const struct {
    std::string content;
    bool refused;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>" + root, false},
      {"<?xml version='1.1'?>" + root, false},
      {"<?xml version=\"2.0\"?>" + root, true},
      {"<?xml encoding=\"UTF-8\"?>" + root, true},
      {"<?xml version=\"1.0\" standalone=\"maybe\"?>" + root, true},
      {"<?xml version=\"1.0\" other=\"x\"?>" + root, true},
      {"<?XML version=\"1.0\"?>" + root, true},
      {"<!-- c --><?xml version=\"1.0\"?>" + root, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const test::TempDir dir;
    WriteFile(dir / "DataBase.xml", c.content);
    ASSERT_EQ(test::XmllintAccepts(dir / "DataBase.xml"), !c.refused);
    const std::string error = Refusal(dir, c.content);
    EXPECT_EQ(!error.empty(), c.refused) << error;
    if (c.refused) {
      EXPECT_TRUE(error.ends_with(": an XML declaration out of place or order")) << error;
    }
  }
}

}  // namespace
}  // namespace norvia
