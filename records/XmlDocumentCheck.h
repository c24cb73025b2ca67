#pragma once
// What pugixml reads but XML does not allow, found before the parse.
//
// pugixml is lenient where XML is not: it takes names with any byte above
// 127 and names that XML with namespaces refuses ("a:b:c"), an attribute
// given twice, "--" inside a comment, a second element beside the document
// element, a declaration anywhere and with anything in it, and it drops text
// beside the document element without a word. No version of this program
// wrote such a file, other XML readers refuse it, and saved again it would
// stay unreadable for them, or lose what pugixml dropped: it is not read as
// a data base. The bytes of the text show every such fault in their order,
// so the file is refused from the scan of its text (and a look at its
// declaration), before a parse builds anything of it.
#include <pugixml.hpp>

#include <cstddef>
#include <string_view>

#include "records/XmlTextScan.h"

namespace norvia {

// The text of a parse fault of pugixml, as an English text marked for the
// catalog.
const char* XmlParseStatusText(pugi::xml_parse_status status);

// A fault of XML in a text: why, as an English text marked for the catalog
// (translate it where it is shown), and at which byte of the text it stands.
struct XmlTextFaultFound {
  const char* reason = nullptr;  // null: none
  std::size_t offset = XmlTextScan::kNone;
  // The parse itself would refuse the text there, as it refuses text that
  // is no XML at all; else pugixml would read it.
  bool unparsable = false;
};

// The first fault of `text`, scanned whole into `scan`, that keeps it from
// being a well-formed XML document nesting at most kMaxXmlDepth elements
// deep. `text` may be left empty where only the scan is at hand (as for the
// text that a save writes in pieces): a tag cut off at the end is then told
// as a faulty start tag whatever it is.
XmlTextFaultFound XmlTextFaultOf(const XmlTextScan& scan, std::string_view text);

}  // namespace norvia
