// The look at an XML text before its parse: what it counts as markup, and
// that a text scanned in pieces, cut anywhere, gives what the whole gives.
#include "records/XmlTextScan.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

namespace norvia {
namespace {

constexpr std::size_t kNone = XmlTextScan::kNone;

struct Expected {
  std::size_t openings, equalSigns;
  int depth;
  std::size_t forbiddenReference = kNone, declaration = kNone;
};

void ExpectScan(const XmlTextScan& scan, const Expected& expected, const std::string& text,
                const std::string& how = "whole") {
  SCOPED_TRACE(how);
  EXPECT_EQ(scan.bytes, text.size()) << text;
  EXPECT_EQ(scan.openings, expected.openings) << text;
  EXPECT_EQ(scan.equalSigns, expected.equalSigns) << text;
  EXPECT_EQ(scan.depth, expected.depth) << text;
  EXPECT_EQ(scan.forbiddenReference, expected.forbiddenReference) << text;
  EXPECT_EQ(scan.declaration, expected.declaration) << text;
}

// The scan of a text that comes in one piece, as the save's check scans it.
XmlTextScan ScanInOrder(std::string_view text) {
  XmlTextScanner scanner;
  scanner.Feed(text);
  return scanner.Finish();
}

// The scan of a process that may run on one processor only: one part, in
// the order of the text, whatever the machine is doing. The affinity is the
// calling thread's, which the scan asks for.
XmlTextScan ScanOnOneProcessor(std::string_view text) {
  cpu_set_t all;
  if (::sched_getaffinity(0, sizeof all, &all) != 0) throw std::runtime_error("no affinity");
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  if (::sched_setaffinity(0, sizeof one, &one) != 0) throw std::runtime_error("cannot pin");
  const XmlTextScan scan = ScanXmlText(text);
  ::sched_setaffinity(0, sizeof all, &all);
  return scan;
}

// Markup is what pugixml makes nodes and attributes of; a character in a
// value, in text, a comment, a CDATA section or an instruction is text. The
// same holds for every cut of the text into two pieces and for one piece a
// byte.
TEST(XmlTextScanTest, CountsMarkupAndNotTextWhereverThePiecesAreCut) {
  const struct {
    std::string text;
    Expected expected;
  } cases[] = {
      {"<R a=\"=\" b='=='/>", {1, 2, 1}},
      {"<R a=\"x = y\" b = 'it\"s'/>", {1, 2, 1}},
      {"<R a='<R b=\"1\"/>' c=\">=\"/>", {1, 2, 1}},
      {"<A>==<B/>x=y</A>", {3, 0, 2}},
      {"<A><!-- a=\"1\" <B/> --><![CDATA[<C d=\"1\"/>]]><?pi e=\"1\" <F/>?></A>", {5, 0, 1}},
      // The declaration's attributes are pugixml's attributes.
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><A/>", {2, 2, 1}},
      {"<?xml-stylesheet href=\"a\"?><A/>", {2, 0, 1}},
      {"<?XmL version='1.0'?><A/>", {2, 1, 1}},
      // "<!-->" opens a comment that its own bytes do not close.
      {"<A><!-->x=\"<B/>\"--></A>", {3, 0, 1}},
      {"<A><?p >x<B/>?></A>", {3, 0, 1}},
      {"<A><B><C/></B><B/></A>", {6, 0, 3}},
      {"<A x='&#0;'/>", {1, 1, 1, 6}},
      {"<A>&#x41;&#65;&#X41;</A>", {2, 0, 1, 14}},
      {"<A><![CDATA[&#0;]]>&#9;&#xD7FF;&#1114111;</A>", {3, 0, 1}},
      {"<A>&#</A>", {2, 0, 1, 3}},
      {"<A>&#12", {1, 0, 1, 3}},
      {"<A>&amp;&#;</A>", {2, 0, 1, 8}},
      {"<!DOCTYPE A [<!ENTITY e \"x\">]><A/>", {2, 0, 1, kNone, 0}},
      {"<A><!x", {2, 0, 1, kNone, 3}},
  };
  for (const auto& c : cases) {
    const std::string& text = c.text;
    ExpectScan(ScanXmlText(text), c.expected, text);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      XmlTextScanner scanner;
      scanner.Feed(std::string_view(text).substr(0, cut));
      scanner.Feed(std::string_view(text).substr(cut));
      ExpectScan(scanner.Finish(), c.expected, text, "cut at " + std::to_string(cut));
    }
    XmlTextScanner bytewise;
    for (char c : text) bytewise.Feed(std::string_view(&c, 1));
    ExpectScan(bytewise.Finish(), c.expected, text, "byte by byte");
  }
}

// An attribute named twice, and the first attribute name that XML with
// namespaces does not allow (in ASCII as above it), are found in any tag,
// also after many tags whose names were the same but one; white space around
// a name is no part of it, and a name in a value is text.
TEST(XmlTextScanTest, FindsAnAttributeNamedTwiceOrUnderANameXmlDoesNotAllow) {
  const std::string record = "<R id=\"1\" Maker=\"=a=\" Model='x:y:9='/>\n";
  std::string records;
  for (int i = 0; i < 100; ++i) records += record;
  const std::size_t after = records.size() + 3;  // where the text after "<A>" and the records starts
  const struct {
    std::string text;
    std::size_t repeated, unqualified = kNone;
  } cases[] = {
      {"<A>" + records + "</A>", kNone},
      {"<A>" + records + "<R id=\"2\" Maker=\"\" Model='' id='3'/></A>", after + 3},
      {"<A>" + records + "<R id=\"2\" Maker=\"\" Maker ='x'/></A>", after + 10},
      {"<A>" + records + "<R Model='' id=\"2\" Model\n= 'x'/></A>", after + 3},
      {"<A>" + records + "<X id=\"1\" Maker=\"\" Model=''/><X Maker='' Maker=''/></A>", after + 32},
      {"<?xml version=\"1.0\" version=\"1.0\"?><A/>", 6},
      {"<A xmlns:a='u' \xC3\xA9:b\xC2\xB7='1'>" + records + "<R a:id='2' a:Model=''/></A>", kNone},
      {"<A>" + records + "<R id=\"2\" Maker=\"\" Model='' x:y:9='3'/></A>", kNone, after + 28},
      {"<A>" + records + "<R id=\"2\" a::b='' c:='' /></A>", kNone, after + 10},
      {"<A>" + records + "<R id=\"2\" a:-Maker=\"\"/><R :id='1'/></A>", kNone, after + 10},
      {"<A b:\xC2\xB7" "c='1'/>", kNone, 3},
      {"<A \xC3\xA9=\"1\" \xEF\xBC\xBE:\xEF\xBC\xBE:99=\"2\"/>", kNone, 10},
  };
  for (const auto& c : cases) {
    const XmlTextScan scan = ScanXmlText(c.text);
    const std::string tail = c.text.substr(c.text.size() > records.size() ? records.size() : 0);
    EXPECT_EQ(scan.repeatedAttribute, c.repeated) << tail;
    EXPECT_EQ(scan.unqualifiedAttributeName, c.unqualified) << tail;
  }
}

// Hostile tags within the bounds: attributes without values ("<R ====/>",
// "<a a=a=...>"), one tag or many, on one line or on lines of their own (where
// parts scanned on threads start), and the same lines inside a comment. Their
// names are looked at once, by the scan in the order of the text, up to where
// a tag stops being XML (which the parse refuses): a name a tag, none in a
// comment, and no byte looked at more than three times (by a part that
// started inside its comment or value, by the scan in order, and passed over
// to the next name of its tag).
TEST(XmlTextScanTest, HostileTagsHaveTheirNamesLookedAtOnceAndNotListed) {
  // Tags of a megabyte or two, as many '=' as a tag may hold, each of an
  // element of its own so that none repeats the one before.
  constexpr std::size_t kSigns = kMaxXmlTagAttributes;
  std::string signs;
  for (std::size_t i = 0; i < kSigns; ++i) signs += "a=" + std::string(2048, ' ');
  const auto repeat = [&signs](const std::string& after, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += "<a" + std::to_string(i) + " " + signs + "/>" + after;
    return text;
  };
  const struct {
    const char* what;
    std::string text;
    std::size_t namesListed;
  } cases[] = {
      {"equal signs alone", "<ROOT><R " + std::string(kSigns, '=') + "/></ROOT>", 1},
      {"five tags on one line", "<ROOT>" + repeat("", 5) + "</ROOT>", 5},
      {"five tags on lines", "<ROOT>\n" + repeat("\n", 5) + "</ROOT>\n", 5},
      {"eight lines", "<ROOT>\n" + repeat("\n", 8) + "</ROOT>\n", 8},
      {"lines in a comment", "<ROOT><!--\n" + repeat("\n", 8) + "-->\n</ROOT>\n", 0},
      {"lines in a value", "<ROOT v='\n" + repeat("\n", 8) + "'/>\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const XmlTextScan scan = ScanXmlText(c.text);
    const XmlTextScan pass = ScanInOrder(c.text);
    EXPECT_EQ(scan.openings, pass.openings);
    EXPECT_EQ(scan.equalSigns, pass.equalSigns);
    EXPECT_EQ(scan.repeatedAttribute, kNone);
    EXPECT_EQ(scan.namesListed, c.namesListed);
    EXPECT_LE(scan.bytesLookedAt, 3 * c.text.size()) << scan.parts << " parts";
  }
}

// A tag of many attributes has each name put in the table once, and stops
// at the first name it gives twice; each name is compared with those before
// it in time that grows with the tag.
TEST(XmlTextScanTest, ATagOfManyAttributesListsEachNameOnce) {
  constexpr std::size_t kNames = kMaxXmlTagAttributes - 1;
  std::string distinct = "<ROOT><R", same = distinct;
  for (std::size_t i = 0; i < kNames; ++i) {
    distinct += " a" + std::to_string(i) + "=''";
    same += " a=''";
  }
  const std::size_t first = 9;  // of the first name after "<ROOT><R "
  const struct {
    std::string text;
    std::size_t namesListed, repeated;
  } cases[] = {
      {distinct + "/></ROOT>", kNames, kNone},
      {distinct + " a0=''/></ROOT>", kNames + 1, first},
      {same + "/></ROOT>", 2, first},
  };
  for (const auto& c : cases) {
    const XmlTextScan scan = ScanXmlText(c.text);
    EXPECT_EQ(scan.namesListed, c.namesListed);
    EXPECT_EQ(scan.repeatedAttribute, c.repeated);
    EXPECT_LE(scan.bytesLookedAt, 2 * c.text.size());
  }
}

// Markup past a bound is refused where the count in the order of the text
// passes it: the bytes after it are not looked at, whether the text is one
// line or lines where parts scanned at once start. How far parts started
// beyond get before all parts together have passed the bound depends on how
// the threads are run; scanned in parts, no byte is looked at twice.
TEST(XmlTextScanTest, StopsWhereTheMarkupPassesABound) {
  const std::size_t tags = 4 * kMaxXmlOpenings;
  std::string oneLine = "<ROOT>", lines = "<ROOT>\n";
  for (std::size_t i = 0; i < tags; ++i) {
    oneLine += "<R/>";
    lines += i % 64 == 63 ? "<R/>\n" : "<R/>";
  }
  std::string tag = "<a ";
  for (std::size_t i = 0; i < kMaxXmlTagAttributes; ++i) tag += "a=";
  tag += "/>";
  std::string equalSigns = "<ROOT>";
  for (std::size_t i = 0; i <= kMaxXmlEqualSigns / kMaxXmlTagAttributes; ++i) equalSigns += tag;
  equalSigns += std::string(2 * equalSigns.size(), 'x');
  for (const std::string* text : {&oneLine, &lines, &equalSigns}) {
    const XmlTextScan inOrder = ScanOnOneProcessor(*text);
    EXPECT_FALSE(IsWithinDataBaseMarkup(inOrder));
    EXPECT_LT(inOrder.bytesLookedAt, text->size() / 2);
    const XmlTextScan inParts = ScanXmlText(*text);
    EXPECT_FALSE(IsWithinDataBaseMarkup(inParts));
    EXPECT_LE(inParts.bytesLookedAt, text->size()) << inParts.parts << " parts";
    EXPECT_EQ(inParts.namesListed, 0U);
  }
}

// A large text is scanned in parts at once, each starting after a line that
// ends with '>'. Lines that end so inside a value, a comment or a CDATA
// section do not start a part as if they stood between tags: the scan gives
// what one pass over the text gives.
TEST(XmlTextScanTest, ALargeTextScannedInPartsGivesWhatOnePassGives) {
  const std::string lines[] = {
      "\t\t<R id=\"1\" CarDesc=\"a value with a line end >\n<R x=\"1\" y=\"2\"/>\n\"/>\n",
      "\t\t<!-- a comment >\n<R x=\"1\"/>\n -->\n",
      "\t\t<R id='2' CycleNotes='<![CDATA[ >\n'/><S><![CDATA[>\n<R a=\"1\"/>]]></S>\n",
      "\t\t<R id=\"3\" Gas=\"500\" Desc=\"=\"/>\r\n",
      "\t\t<R id=\"5\" Desc=\"a line end >\r\n<R/>\"/>\r\n",
  };
  std::string text = "<ROOT>\n";
  std::size_t line = 0;
  while (text.size() < (std::size_t{20} << 20)) text += lines[line++ % std::size(lines)];
  const std::size_t reference = text.size();
  text += "\t\t<R id=\"4\" x=\"&#1;\" x=\"\"/>\n\t\t<R id=\"5\" a:b:c=\"\"/>\n</ROOT>\n";

  const XmlTextScan parts = ScanXmlText(text);
  const XmlTextScan pass = ScanInOrder(text);
  EXPECT_EQ(parts.openings, pass.openings);
  EXPECT_EQ(parts.equalSigns, pass.equalSigns);
  EXPECT_EQ(parts.depth, 2);
  EXPECT_EQ(pass.depth, 2);
  EXPECT_EQ(parts.forbiddenReference, reference + 15);
  EXPECT_EQ(pass.forbiddenReference, reference + 15);
  EXPECT_EQ(parts.repeatedAttribute, reference + 12);
  EXPECT_EQ(parts.unqualifiedAttributeName, reference + 40);
  EXPECT_EQ(parts.declaration, kNone);
}

// Parts that start inside a comment count its lines as markup, more than a
// data base may hold: the parts that then stop, those after the comment
// among them, are taken up again where they stopped when the scan in order
// reaches them, and the whole gives what one pass gives.
TEST(XmlTextScanTest, PartsStoppedByWhatAllCountedGoOnInOrder) {
  std::string text = "<ROOT>\n<!--\n";
  for (std::size_t line = 0; line < 3 * kMaxXmlOpenings / 64; ++line) {
    for (int i = 0; i < 64; ++i) text += "<a>";
    text += "\n";
  }
  text += "-->\n";
  for (int i = 0; text.size() < (std::size_t{24} << 20); ++i) {
    text += "<R id=\"" + std::to_string(i) + "\" Gas=\"500\"/>\n";
  }
  text += "<R id='1' id='2'/>\n</ROOT>\n";
  const XmlTextScan parts = ScanXmlText(text);
  const XmlTextScan pass = ScanInOrder(text);
  EXPECT_TRUE(IsWithinDataBaseMarkup(parts));
  EXPECT_EQ(parts.openings, pass.openings);
  EXPECT_EQ(parts.equalSigns, pass.equalSigns);
  EXPECT_EQ(parts.depth, 2);
  EXPECT_EQ(parts.repeatedAttribute, text.size() - 24);
}

// The parts follow the processors that the process may use, not those the
// machine has.
TEST(XmlTextScanTest, ScansInAsManyPartsAsItHasProcessors) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  std::string lines;
  while (lines.size() < (std::size_t{32} << 20)) lines += "<R a='1'/>\n";
  EXPECT_EQ(ScanXmlText(lines).parts, static_cast<unsigned>(std::min(CPU_COUNT(&all), 8)));
  EXPECT_EQ(ScanOnOneProcessor(lines).parts, 1U);
}

// A text with as much markup as a data base may hold passes, one more opening
// or attribute does not, however the text comes.
TEST(XmlTextScanTest, BoundsTheMarkupExactly) {
  std::string attributes;
  for (char name = 'a'; name < 'a' + 16; ++name) attributes += std::string(" ") + name + "=\"=<\"";
  const struct {
    std::string piece;
    std::size_t count;  // of pieces that reach the bound after the start tag of the document element
  } pieces[] = {{"<R/>", kMaxXmlOpenings - 1}, {"<R" + attributes + "/>", kMaxXmlEqualSigns / 16}};
  for (const auto& p : pieces) {
    const std::size_t count = p.count;
    XmlTextScanner scanner;
    scanner.Feed("<ROOT>");
    for (std::size_t i = 0; i < count; ++i) scanner.Feed(p.piece);
    EXPECT_TRUE(IsWithinDataBaseMarkup(scanner.SoFar())) << p.piece;
    scanner.Feed(p.piece);
    EXPECT_FALSE(IsWithinDataBaseMarkup(scanner.Finish())) << p.piece;
  }
}

// A tag may hold as many attributes as kMaxXmlTagAttributes, and one more is
// refused where the tag starts: the scan stops there, its names are not
// listed and the bytes after it are not looked at, whether the tag comes
// first or in a part scanned at once after lines of records.
TEST(XmlTextScanTest, BoundsTheAttributesOfATag) {
  std::string records;
  while (records.size() < (std::size_t{8} << 20)) records += "<R a='1'/>\n";
  const auto tag = [](std::size_t attributes) {
    std::string text = "<R";
    for (std::size_t i = 0; i < attributes; ++i) text += " a" + std::to_string(i) + "=''";
    return text + "/>\n";
  };
  const struct {
    const char* what;
    std::string text;
    std::size_t crowdedTag;
  } cases[] = {
      {"at the bound", "<ROOT>\n" + tag(kMaxXmlTagAttributes) + records + "</ROOT>\n", kNone},
      {"one more", "<ROOT>\n" + tag(kMaxXmlTagAttributes + 1) + records + "</ROOT>\n", 7},
      {"one more after the records", "<ROOT>\n" + records + tag(kMaxXmlTagAttributes + 1) + "</ROOT>\n",
       7 + records.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const XmlTextScan inOrder = ScanOnOneProcessor(c.text);
    const XmlTextScan pass = ScanInOrder(c.text);
    const XmlTextScan inParts = ScanXmlText(c.text);
    for (const XmlTextScan* scan : {&inOrder, &pass, &inParts}) {
      EXPECT_EQ(scan->crowdedTag, c.crowdedTag) << scan->parts << " parts";
      EXPECT_TRUE(IsWithinDataBaseMarkup(*scan));
    }
    if (c.crowdedTag == kNone) continue;
    for (const XmlTextScan* scan : {&inOrder, &inParts}) EXPECT_EQ(scan->namesListed, 0U);
    if (c.crowdedTag == 7) {
      EXPECT_LT(inOrder.bytesLookedAt, 2 * tag(kMaxXmlTagAttributes).size());
      EXPECT_LT(pass.bytesLookedAt, 2 * tag(kMaxXmlTagAttributes).size());
    }
  }
}

// The faults of XML that the bytes show are found where they stand, in the
// order of the text, the first of them told: whole, in pieces cut anywhere
// (as a save's text comes; a piece holds no comment, name or target whole,
// so those are looked at in a text scanned whole only), and after lines of
// records that make a text scanned in parts, where the levels of the parts
// tell what stands beside the document element.
TEST(XmlTextScanTest, FindsTheFirstFaultOfXmlWhereItStands) {
  using F = XmlTextFault;
  std::string nest;
  for (int i = 0; i <= kMaxXmlDepth; ++i) nest += "<N>";
  const struct {
    std::string text;
    F fault;
    std::size_t offset;
    bool inPieces = true;  // seen in a text that comes in pieces
  } cases[] = {
      {"<A/>", F::kNone, kNone},
      {"\xEF\xBB\xBF \r\n<?xml version='1.0'?>\n<!-- c -->\t<?p x?><A>\n<B> t &amp; </B>\n</A>\n<!-- d --> ", F::kNone,
       kNone},
      {"<A/>x", F::kTextOutsideTheDocument, 4},
      {"<A/>\n \t&amp;", F::kTextOutsideTheDocument, 7},
      {"<A/>\n&#x20;", F::kTextOutsideTheDocument, 5},
      {"<A/>\xC2\xA0", F::kTextOutsideTheDocument, 4},
      {"<A/>>", F::kTextOutsideTheDocument, 4},
      {"<?xml version='1.0'?>\n x<A/>", F::kTextOutsideTheDocument, 23},
      {"<!-- c -->x<A/>", F::kTextOutsideTheDocument, 10},
      {"<A/><!-- c -->\n]]>", F::kTextOutsideTheDocument, 15},
      {"<A/><![CDATA[x]]>", F::kTextOutsideTheDocument, 4},
      {"<A></A><B/>", F::kSecondDocumentElement, 7},
      {"<A/></A>", F::kEndTagOfNoElement, 4},
      {"<A><B/>", F::kUnclosedElement, 6},
      {"", F::kNoDocumentElement, 0},
      {" <!-- c --> ", F::kNoDocumentElement, 12},
      {"<A>" + nest, F::kTooDeep, 3 + 3 * (kMaxXmlDepth - 1)},
      {"<A/><!-- c", F::kMarkupCutOff, 4},
      {"<A/><?p x", F::kMarkupCutOff, 4},
      {"<A b='1'", F::kMarkupCutOff, 0},
      {"<A/><!-- c --><?xml version='1.0'?>", F::kDeclarationOutOfPlace, 14},
      {"<A><B></B ></A >", F::kNone, kNone},
      {"<A><B></A></B>", F::kEndTagNotOfItsElement, 6, false},
      {"<A><!-- a -- b --></A>", F::kCommentHoldingDashes, 3, false},
      {"<A><!-- a ---></A>", F::kCommentHoldingDashes, 3, false},
      {"<A><!-- a - b - - c --></A>", F::kNone, kNone},
      {"<A><a:b:c/></A>", F::kElementName, 4, false},
      {"<A><?XmL x?></A>", F::kDeclarationOutOfPlace, 3},
      {"<A><?a:b x?></A>", F::kInstructionTarget, 3, false},
      // The first of two faults.
      {"<A/>x<B/>", F::kTextOutsideTheDocument, 4},
      {"<A/><B/>x", F::kSecondDocumentElement, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const XmlTextScan whole = ScanXmlText(c.text);
    EXPECT_EQ(whole.fault, c.fault);
    EXPECT_EQ(whole.faultOffset, c.offset);
    if (!c.inPieces) continue;
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      XmlTextScanner scanner;
      scanner.Feed(std::string_view(c.text).substr(0, cut));
      scanner.Feed(std::string_view(c.text).substr(cut));
      const XmlTextScan& scan = scanner.Finish();
      EXPECT_EQ(scan.fault, c.fault) << "cut at " << cut;
      EXPECT_EQ(scan.faultOffset, c.offset) << "cut at " << cut;
    }
  }

  // The same after lines of records inside the document element, and
  // behind a comment of more lines than a part, where parts start inside it.
  std::string records = "<ROOT>\n\t<S>\n";
  while (records.size() < (std::size_t{20} << 20)) records += "\t\t<R id=\"1\" Gas=\"500\"/>\n";
  const std::string comment = "<!--\n" + std::string(std::size_t{8} << 20, '>') + "\n-->\n";
  const struct {
    std::string tail;
    F fault;
    std::size_t offset;  // in the tail
  } tails[] = {
      {"\t</S>\n</ROOT>\n", F::kNone, kNone},
      {"\t</S>\n x\n</ROOT>\n", F::kNone, kNone},  // text in the document element
      {"\t</S>\n</ROOT>\n x\n", F::kTextOutsideTheDocument, 15},
      {"\t</S>\n</ROOT>\n" + comment + "x", F::kTextOutsideTheDocument, 14 + comment.size()},
      {"\t</S>\n</ROOT>\n<ROOT/>\n", F::kSecondDocumentElement, 14},
      {"\t</S>\n</ROOT>\n</ROOT>\n", F::kEndTagOfNoElement, 14},
      {"\t</S>\n", F::kUnclosedElement, 5},
      {"\t</S>\n</ROOTS>\n", F::kEndTagNotOfItsElement, 6},  // of an element opened in the first part
      {"\t" + nest.substr(0, 3 * (kMaxXmlDepth - 1)) + "\n", F::kTooDeep, 1 + 3 * (kMaxXmlDepth - 2)},
      {"\t<!-- -- -->\n", F::kCommentHoldingDashes, 1},
      {"\t</S>\n</ROOT>\n<!-- c -->\n<?p x?>\n", F::kNone, kNone},
  };
  for (const auto& t : tails) {
    SCOPED_TRACE(t.tail.substr(0, 40));
    const std::string text = records + t.tail;
    const XmlTextScan parts = ScanXmlText(text);
    const XmlTextScan pass = ScanOnOneProcessor(text);
    for (const XmlTextScan* scan : {&parts, &pass}) {
      EXPECT_EQ(scan->fault, t.fault) << scan->parts << " parts";
      EXPECT_EQ(scan->faultOffset, t.offset == kNone ? kNone : records.size() + t.offset) << scan->parts << " parts";
    }
  }
}

}  // namespace
}  // namespace norvia
