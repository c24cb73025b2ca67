/*
 * Finds the first fault by which a text that pugixml would read is no well-formed XML, with a
 * catalog-marked English reason and its byte offset. XmlTextFaultOf gathers the scan's own fault,
 * a repeated attribute, a refused attribute name and a faulty declaration, and keeps whichever
 * stands earliest. The declaration is parsed again by pugixml alone, so it is read as the full
 * parse reads it, and is then held to XML's form. Scan faults of a kind that pugixml also reports
 * reuse XmlParseStatusText, so both show one text.
 */
#include "records/XmlDocumentCheck.h"

#include <cstring>

#include "core/QMLanguage.h"

namespace norvia {
namespace {

// "xml" (pugixml takes it in any letter case), version 1.x, then optionally
// encoding, then optionally standalone yes or no.
bool IsDeclaration(pugi::xml_node node) {
  // Compared exactly, so a target that pugixml took as "XML" or "Xml" is refused here.
  if (std::strcmp(node.name(), "xml") != 0) return false;
  pugi::xml_attribute attribute = node.first_attribute();
  const std::string_view version = attribute.value();
  // version must come first and read "1." with only digits after it: "1.0" and "1.10" pass, while
  // "1." and "1.0a" fail.
  if (std::strcmp(attribute.name(), "version") != 0 || version.size() < 3 || version.substr(0, 2) != "1." ||
      version.find_first_not_of("0123456789", 2) != std::string_view::npos) {
    return false;
  }
  attribute = attribute.next_attribute();
  // encoding is allowed only right after version, and standalone only after those; anything left
  // over, such as encoding after standalone, makes the return false.
  if (attribute && std::strcmp(attribute.name(), "encoding") == 0) attribute = attribute.next_attribute();
  if (attribute && std::strcmp(attribute.name(), "standalone") == 0) {
    if (std::strcmp(attribute.value(), "yes") != 0 && std::strcmp(attribute.value(), "no") != 0) return false;
    attribute = attribute.next_attribute();
  }
  return !attribute;
}

// Where the declaration that `text` starts with (after a byte order mark
// and blanks) is none XML allows; kNone when it is sound or there is none.
// It is read by pugixml alone, to its first "?>" as the parse reads it.
std::size_t FaultyDeclaration(std::string_view text) {
  const std::size_t start = text.find('<');
  // Six bytes are the fewest that hold "<?" and a four-byte target to test.
  if (start == std::string_view::npos || text.size() - start < 6 || text[start + 1] != '?') return XmlTextScan::kNone;
  const std::string_view target = text.substr(start + 2, 4);
  // OR with 0x20 folds ASCII capitals, so "<?XmL " counts too; the fourth byte must end the
  // target, so "<?xml-stylesheet" is another instruction.
  const bool declaration = (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l' &&
                           (target[3] == '?' || target[3] == ' ' || target[3] == '\t' || target[3] == '\r' ||
                            target[3] == '\n');
  if (!declaration) return XmlTextScan::kNone;
  const std::size_t end = text.find("?>", start);
  // Not closed: the parse refuses it where it starts.
  if (end == std::string_view::npos) return XmlTextScan::kNone;
  pugi::xml_document prologue;
  const pugi::xml_parse_result result =
      prologue.load_buffer(text.data() + start, end + 2 - start, pugi::parse_declaration, pugi::encoding_utf8);
  // Alone, the declaration makes a document without its element.
  const bool read = result || result.status == pugi::status_no_document_element;
  return read && IsDeclaration(prologue.first_child()) ? XmlTextScan::kNone : start;
}

const char* ScanFaultText(XmlTextFault fault, std::string_view markup) {
  switch (fault) {
    case XmlTextFault::kNone: return nullptr;
    case XmlTextFault::kTextOutsideTheDocument: return N_("text outside the document element");
    case XmlTextFault::kSecondDocumentElement: return N_("more than one document element");
    case XmlTextFault::kEndTagOfNoElement:
    case XmlTextFault::kEndTagNotOfItsElement:
    case XmlTextFault::kUnclosedElement: return XmlParseStatusText(pugi::status_end_element_mismatch);
    case XmlTextFault::kNoDocumentElement: return XmlParseStatusText(pugi::status_no_document_element);
    case XmlTextFault::kTooDeep: return N_("elements nested deeper than a data base ever is");
    case XmlTextFault::kMarkupCutOff:
      // "<!--" and "<![CDATA[" are tested before the bare "<!" that both start with; an empty
      // markup falls through to a faulty start tag.
      if (markup.starts_with("<!--")) return XmlParseStatusText(pugi::status_bad_comment);
      if (markup.starts_with("<![CDATA[")) return XmlParseStatusText(pugi::status_bad_cdata);
      if (markup.starts_with("<?")) return XmlParseStatusText(pugi::status_bad_pi);
      if (markup.starts_with("<!")) return XmlParseStatusText(pugi::status_bad_doctype);
      if (markup.starts_with("</")) return XmlParseStatusText(pugi::status_bad_end_element);
      return XmlParseStatusText(pugi::status_bad_start_element);
    case XmlTextFault::kDeclarationOutOfPlace: return N_("an XML declaration out of place or order");
    case XmlTextFault::kCommentHoldingDashes: return N_("a comment holding \"--\"");
    case XmlTextFault::kElementName: return N_("an element name that XML does not allow");
    case XmlTextFault::kInstructionTarget: return N_("a processing instruction that XML does not allow");
  }
  // Reached only for a value outside the enumerators.
  return nullptr;
}

}  // namespace

const char* XmlParseStatusText(pugi::xml_parse_status status) {
  switch (status) {
    // An empty text, since there is no fault to tell.
    case pugi::status_ok: return "";
    case pugi::status_file_not_found: return N_("the file cannot be found");
    case pugi::status_io_error: return N_("the file cannot be read");
    case pugi::status_out_of_memory: return N_("there is not enough memory to read it");
    case pugi::status_internal_error: return N_("the XML reader failed");
    case pugi::status_unrecognized_tag: return N_("markup of no kind that XML knows");
    case pugi::status_bad_pi: return N_("a faulty XML declaration or processing instruction");
    case pugi::status_bad_comment: return N_("a faulty comment");
    case pugi::status_bad_cdata: return N_("a faulty CDATA section");
    case pugi::status_bad_doctype: return N_("a faulty document type declaration");
    case pugi::status_bad_pcdata: return N_("faulty text");
    case pugi::status_bad_start_element: return N_("a faulty start tag");
    case pugi::status_bad_attribute: return N_("a faulty attribute");
    case pugi::status_bad_end_element: return N_("a faulty end tag");
    case pugi::status_end_element_mismatch: return N_("an end tag that does not match its start tag, or one missing");
    case pugi::status_append_invalid_root: return N_("content where none can stand");
    case pugi::status_no_document_element: return N_("no document element");
  }
  return N_("the XML reader failed");
}

XmlTextFaultFound XmlTextFaultOf(const XmlTextScan& scan, std::string_view text) {
  XmlTextFaultFound first;
  // Keeps the fault with the smallest offset and skips kNone offsets; at a tie the one recorded
  // first stays, so the scan's fault wins over those checked after it.
  const auto earlier = [&first](const char* reason, std::size_t offset, bool unparsable = false) {
    if (offset != XmlTextScan::kNone && (first.reason == nullptr || offset < first.offset)) {
      first = {reason, offset, unparsable};
    }
  };
  if (scan.fault != XmlTextFault::kNone) {
    // Empty when the offset lies past the end of the text.
    const std::string_view markup = scan.faultOffset < text.size() ? text.substr(scan.faultOffset) : std::string_view();
    const bool unparsable = scan.fault == XmlTextFault::kEndTagOfNoElement ||
                            scan.fault == XmlTextFault::kEndTagNotOfItsElement ||
                            scan.fault == XmlTextFault::kUnclosedElement ||
                            scan.fault == XmlTextFault::kNoDocumentElement || scan.fault == XmlTextFault::kMarkupCutOff;
    earlier(ScanFaultText(scan.fault, markup), scan.faultOffset, unparsable);
  }
  // These three leave unparsable false, because pugixml reads each of them.
  earlier(N_("an attribute given twice"), scan.repeatedAttribute);
  earlier(N_("an attribute name that XML does not allow"), scan.unqualifiedAttributeName);
  earlier(N_("an XML declaration out of place or order"), FaultyDeclaration(text));
  return first;
}

}  // namespace norvia
