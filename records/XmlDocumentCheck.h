#pragma once
// What pugixml reads but XML does not allow.
//
// pugixml is lenient where XML is not: it takes names with any byte above
// 127, an attribute given twice, "--" inside a comment, text or a second
// element beside the document element, and a declaration anywhere and with
// anything in it. No version of this program wrote such a file, other XML
// readers refuse it, and saved again it would stay unreadable for them: it
// is not read as a data base.
#include <cstddef>
#include <string_view>

#include <pugixml.hpp>

namespace norvia {

// What a look at the text finds before it is parsed. Markup is counted by the
// characters that open it: every element, comment or instruction starts with
// '<' (and text stands between two of them), every attribute has its '='.
// Comments, CDATA sections and instructions are passed over whole: what they
// hold is no markup and no reference.
struct XmlTextScan {
  std::size_t openings = 0;    // '<'
  std::size_t equalSigns = 0;  // '='
  // Where the first numeric character reference starts that is no reference
  // to a character XML allows (pugixml would take "&#0;" and cut the value
  // there, and keep "&#X41;" as text); npos when there is none.
  std::size_t forbiddenReference = std::string_view::npos;
  // Where the first markup declaration ("<!DOCTYPE ...") starts: its inside
  // is not counted, so a text with one is read as no data base; npos when
  // there is none.
  std::size_t declaration = std::string_view::npos;
};

// One pass over the text.
XmlTextScan ScanXmlText(std::string_view text);

// A data base at its largest (256 MiB of service records, 450 to 700 bytes
// with 32 attributes each as this program writes them) holds at most some
// 600,000 elements and 19 million attributes. A text with more markup than
// these bounds allow is no data base: its nodes (64 bytes each, an opening
// may make an element and a text) and attributes (40 bytes each) would take
// much more memory than a real data base of the largest size needs.
inline constexpr std::size_t kMaxXmlOpenings = std::size_t{2} << 20;
inline constexpr std::size_t kMaxXmlEqualSigns = std::size_t{24} << 20;
inline bool IsWithinDataBaseMarkup(const XmlTextScan& scan) {
  return scan.openings <= kMaxXmlOpenings && scan.equalSigns <= kMaxXmlEqualSigns;
}

// The text of a parse fault of pugixml, as an English text marked for the
// catalog.
const char* XmlParseStatusText(pugi::xml_parse_status status);

// Why `document` is no well-formed XML document nesting at most `maxDepth`
// elements deep, as an English text marked for the catalog (translate it
// where it is shown); "" when it is one.
const char* XmlDocumentFault(const pugi::xml_document& document, int maxDepth);

}  // namespace norvia
