#pragma once
// What pugixml reads but XML does not allow.
//
// pugixml is lenient where XML is not: it takes names with any byte above
// 127 and names that XML with namespaces refuses ("a:b:c"), an attribute
// given twice, "--" inside a comment, text or a second element beside the
// document element, and a declaration anywhere and with anything in it. No
// version of this program wrote such a file, other XML readers refuse it,
// and saved again it would stay unreadable for them: it is not read as a
// data base. What the bytes of the text tell (an attribute given twice or
// under a name XML does not allow, the depth) the scan of the text found
// before the parse; the parsed document is walked for the rest.
#include <pugixml.hpp>

#include "records/XmlTextScan.h"

namespace norvia {

// The text of a parse fault of pugixml, as an English text marked for the
// catalog.
const char* XmlParseStatusText(pugi::xml_parse_status status);

// Why `document`, parsed from the text that `scan` describes, is no
// well-formed XML document nesting at most kMaxXmlDepth elements deep, as an
// English text marked for the catalog (translate it where it is shown); ""
// when it is one.
const char* XmlDocumentFault(const pugi::xml_document& document, const XmlTextScan& scan);

}  // namespace norvia
