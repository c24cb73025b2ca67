#include "records/XmlDocumentCheck.h"

#include <cstring>
#include <string_view>

#include "core/QMLanguage.h"

namespace norvia {
namespace {

// "xml" (pugixml takes it in any letter case), version 1.x, then optionally
// encoding, then optionally standalone yes or no.
bool IsDeclaration(pugi::xml_node node) {
  if (std::strcmp(node.name(), "xml") != 0) return false;
  pugi::xml_attribute attribute = node.first_attribute();
  const std::string_view version = attribute.value();
  if (std::strcmp(attribute.name(), "version") != 0 || version.size() < 3 || version.substr(0, 2) != "1." ||
      version.find_first_not_of("0123456789", 2) != std::string_view::npos) {
    return false;
  }
  attribute = attribute.next_attribute();
  if (attribute && std::strcmp(attribute.name(), "encoding") == 0) attribute = attribute.next_attribute();
  if (attribute && std::strcmp(attribute.name(), "standalone") == 0) {
    if (std::strcmp(attribute.value(), "yes") != 0 && std::strcmp(attribute.value(), "no") != 0) return false;
    attribute = attribute.next_attribute();
  }
  return !attribute;
}

bool IsComment(std::string_view text) {
  return text.find("--") == std::string_view::npos && (text.empty() || text.back() != '-');
}

// A target is a name without a colon, as namespaces have it; targets named
// "xml" in any letter case are kept for the standard.
bool IsProcessingInstruction(pugi::xml_node node) {
  const std::string_view target = node.name();
  return IsQualifiedXmlName(target) && target.find(':') == std::string_view::npos &&
         !(target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l');
}

// `atTop`: the node is a child of the document. The scan of the text looked
// at the attribute names already, once for each kind of tag.
const char* NodeFault(pugi::xml_node node, pugi::xml_node_type type, bool atTop) {
  switch (type) {
    case pugi::node_element:
      return IsQualifiedXmlName(node.name()) ? "" : N_("an element name that XML does not allow");
    case pugi::node_comment: return IsComment(node.value()) ? "" : N_("a comment holding \"--\"");
    case pugi::node_pi: return IsProcessingInstruction(node) ? "" : N_("a processing instruction that XML does not allow");
    case pugi::node_declaration:
      return node == node.root().first_child() && IsDeclaration(node) ? ""
                                                                        : N_("an XML declaration out of place or order");
    case pugi::node_pcdata:
    case pugi::node_cdata: return atTop ? N_("text outside the document element") : "";
    default: return "";
  }
}

}  // namespace

const char* XmlParseStatusText(pugi::xml_parse_status status) {
  switch (status) {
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

const char* XmlDocumentFault(const pugi::xml_document& document, const XmlTextScan& scan) {
  if (scan.depth > kMaxXmlDepth) return N_("elements nested deeper than a data base ever is");
  if (scan.repeatedAttribute != XmlTextScan::kNone) return N_("an attribute given twice");
  if (scan.unqualifiedAttributeName != XmlTextScan::kNone) return N_("an attribute name that XML does not allow");
  int elementsAtTop = 0;
  int depth = 0;
  pugi::xml_node node = document.first_child();
  while (node) {
    const pugi::xml_node_type type = node.type();
    if (const char* fault = NodeFault(node, type, depth == 0); *fault != '\0') return fault;
    if (type == pugi::node_element && depth == 0 && ++elementsAtTop > 1) return N_("more than one document element");
    if (pugi::xml_node child = node.first_child()) {
      node = child;
      ++depth;
      continue;
    }
    pugi::xml_node next = node.next_sibling();
    while (!next && (node = node.parent())) {
      --depth;
      next = node.next_sibling();
    }
    node = next;
  }
  return "";
}

}  // namespace norvia
