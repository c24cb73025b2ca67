#pragma once
// A look at the bytes of an XML text before any of it is parsed: how much
// markup it holds (the memory of its parse goes with that, not with its
// size), how deep it nests, and the faults that pugixml would let through
// unseen. One linear pass; the open of the data base scans the file's text,
// a save the text it writes, so that a save never writes what the open
// refuses.
//
// Markup is what pugixml makes nodes and attributes of: every '<' that opens
// a tag, an end tag, a comment, a CDATA section or an instruction, and every
// '=' of an attribute (outside its quoted value, in a tag or in the XML
// declaration). A character inside a quoted value, in text, in a comment, a
// CDATA section or an instruction is text, whatever it is.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace norvia {

// Faults of XML that pugixml would let through, or find only once it has
// built the document before them, and that the bytes show in their order.
enum class XmlTextFault : std::uint8_t {
  kNone,
  // Text other than blanks, a reference or a CDATA section beside the
  // document element: before it, between markup, or after it. pugixml drops
  // text there without a word.
  kTextOutsideTheDocument,
  kSecondDocumentElement,
  kEndTagOfNoElement,  // an end tag where no element is open
  kUnclosedElement,    // the text ends inside the document element (at its last byte)
  kNoDocumentElement,  // (at the end of the text)
  kTooDeep,            // the first start tag nested deeper than kMaxXmlDepth
  kMarkupCutOff,       // the text ends inside this tag, comment, CDATA section or instruction
  kDeclarationOutOfPlace,  // an XML declaration after other markup
  // The four below are looked at only in a text scanned whole (ScanXmlText).
  kEndTagNotOfItsElement,  // an end tag whose name is not that of the element it closes
  kCommentHoldingDashes,  // a comment holding "--" (or ending in '-')
  kElementName,           // a start tag whose name is no qualified XML name
  kInstructionTarget,     // an instruction whose target is no name without a colon, or "xml"
};

struct XmlTextScan {
  static constexpr std::size_t kNone = std::string_view::npos;

  std::uint64_t bytes = 0;
  std::size_t openings = 0;    // '<' that opens markup
  std::size_t equalSigns = 0;  // '=' of attributes
  int depth = 0;               // the deepest nesting of elements
  // Where the first numeric character reference starts that is no reference
  // to a character XML allows (pugixml would take "&#0;" and cut the value
  // there, and keep "&#X41;" as text); kNone when there is none.
  std::size_t forbiddenReference = kNone;
  // Where the first markup declaration ("<!DOCTYPE ...") starts: pugixml
  // passes over its inside whole, so the markup there would go uncounted.
  std::size_t declaration = kNone;
  // Where the first tag starts that holds more attributes than
  // kMaxXmlTagAttributes ('=' counted); the scan stops there. kNone when none does.
  std::size_t crowdedTag = kNone;
  // The first fault of XML in the order of the text, and where it starts
  // (for a start tag, an instruction or a declaration, at its '<'; for an
  // element name, at the name): the scan stops there.
  XmlTextFault fault = XmlTextFault::kNone;
  std::size_t faultOffset = kNone;

  // Only a text scanned whole (ScanXmlText) tells these, and only of a text
  // that the scan went through (within the bounds on markup, and with no
  // fault before its end). The names of a tag are looked at in their
  // order up to the first that it gives a second time, or to where the tag
  // stops being XML (an '=' without a quoted value after it, which pugixml
  // refuses).
  // Where the first attribute name stands that a tag gives twice, at its
  // first place; kNone when none is.
  std::size_t repeatedAttribute = kNone;
  // Where the first attribute name starts that is no qualified XML name
  // (IsQualifiedXmlName); kNone when there is none.
  std::size_t unqualifiedAttributeName = kNone;

  // What the scan took, which tests hold to the size of the text: the bytes
  // looked at (by every part, a part scanned again counted again, and by the
  // look at names), the attribute names put in a table to be compared, and
  // the parts the text was scanned in at once.
  std::uint64_t bytesLookedAt = 0;
  std::uint64_t namesListed = 0;
  unsigned parts = 1;
};

// Whether `name` (UTF-8) is a name of an element or attribute as XML with
// namespaces has it: XML name characters, at most one colon, and a name that
// may start a name on either side of it ("a:b", not "a:", ":b", "a:9" or
// "a:b:c"). pugixml takes any XML 1.0 name, and more above ASCII; the readers
// of our files read them with namespaces and refuse every other name.
bool IsQualifiedXmlName(std::string_view name);

// Whether `target` (UTF-8) may name a processing instruction: a name without
// a colon, as namespaces have it, other than "xml" in any letter case, which
// the standard keeps for itself.
bool IsXmlInstructionTarget(std::string_view target);

// A data base at its largest (256 MiB of service records, 450 to 700 bytes
// with 32 attributes each as this program writes them) holds at most some
// 600,000 elements and 19 million attributes, nested four deep. A text with
// more markup than these bounds allow is no data base: its nodes (64 bytes
// each, an opening may make an element and a text) and attributes (40 bytes
// each) would take much more memory than a real data base of the largest size
// needs. One nested deeper is not ours either, and its indented save would
// grow with the square of the depth.
inline constexpr std::size_t kMaxXmlOpenings = std::size_t{2} << 20;
inline constexpr std::size_t kMaxXmlEqualSigns = std::size_t{24} << 20;
inline constexpr int kMaxXmlDepth = 64;
// A record has 32 attributes, the garage some 15: a tag with more than this
// is no data base's. Its attribute names are compared with each other in a
// table that grows with the tag, which stays small with this bound.
inline constexpr std::size_t kMaxXmlTagAttributes = 1024;
inline bool IsWithinDataBaseMarkup(const XmlTextScan& scan) {
  return scan.openings <= kMaxXmlOpenings && scan.equalSigns <= kMaxXmlEqualSigns;
}

// The whole text, the names of its tags' attributes included. A large text
// is scanned in parts at once, as many as the processors this process may
// use; the scan stops within a few bytes of where the markup, counted in the
// order of the text, passes a bound, or a tag passes kMaxXmlTagAttributes.
XmlTextScan ScanXmlText(std::string_view text);

// The same scan of a text that comes in pieces, in order (as a save writes
// it); a piece may end anywhere. Attribute names are not looked at: a save
// writes those the open found sound and the program's own. Once a count has
// passed its bound (or a tag kMaxXmlTagAttributes) the scan stops, and the
// bytes after are not looked at.
class XmlTextScanner {
 public:
  XmlTextScanner();
  ~XmlTextScanner();
  XmlTextScanner(const XmlTextScanner&) = delete;
  XmlTextScanner& operator=(const XmlTextScanner&) = delete;

  void Feed(std::string_view piece);
  // What the pieces so far hold. Every count only grows with more pieces,
  // and a fault found stays.
  const XmlTextScan& SoFar() const;
  // The scan of the whole text, once its last piece was fed.
  const XmlTextScan& Finish();

 private:
  class Machine;
  std::unique_ptr<Machine> machine_;
};

}  // namespace norvia
