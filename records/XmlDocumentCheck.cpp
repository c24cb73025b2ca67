#include "records/XmlDocumentCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/QMLanguage.h"

namespace norvia {
namespace {

// Characters above ASCII that XML 1.0 (fifth edition) allows in names, at
// their start and further on.
bool IsNameStart(char32_t c) {
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || c == 0x200C || c == 0x200D ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameFollower(char32_t c) {
  return IsNameStart(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040;
}

// Decodes the UTF-8 sequence at `text`, moving `text` past it; false when the
// bytes there are no well-formed UTF-8.
bool TakeCharacter(std::string_view& text, char32_t* code) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (lead < 0xC2 || lead > 0xF4 || text.size() < length) return false;
  char32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return false;
    value = value << 6 | (next & 0x3F);
  }
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  text.remove_prefix(length);
  *code = value;
  return true;
}

// pugixml itself keeps ASCII names to the rules of XML; a byte above 127 it
// takes as a name character whatever it is.
bool IsName(const char* name) {
  std::string_view text(name);
  bool first = true;
  while (!text.empty()) {
    char32_t code = 0;
    if (static_cast<unsigned char>(text[0]) < 0x80) {
      text.remove_prefix(1);
    } else if (!TakeCharacter(text, &code) || !(first ? IsNameStart(code) : IsNameFollower(code))) {
      return false;
    }
    first = false;
  }
  return true;
}

// The attributes of an element, each named once. Names are told apart by
// their length and first and last letters first: a record has a few dozen
// attributes, and only names alike in those are compared in full.
bool HasUniqueAttributeNames(pugi::xml_node node) {
  std::uint64_t seen = 0;
  for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute()) {
    const char* name = attribute.name();
    const std::size_t length = std::strlen(name);
    const auto first = static_cast<unsigned char>(name[0]);
    const auto last = static_cast<unsigned char>(length > 0 ? name[length - 1] : 0);
    const std::uint64_t bit = std::uint64_t{1} << ((length * 7 + first * 3 + last) & 63);
    if (seen & bit) {
      for (pugi::xml_attribute earlier = node.first_attribute(); earlier != attribute;
           earlier = earlier.next_attribute()) {
        if (std::strcmp(earlier.name(), name) == 0) return false;
      }
    }
    seen |= bit;
  }
  return true;
}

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

// Targets named "xml" in any letter case are kept for the standard.
bool IsProcessingInstruction(pugi::xml_node node) {
  const char* target = node.name();
  return IsName(target) && !(std::strlen(target) == 3 && (target[0] | 0x20) == 'x' &&
                             (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l');
}

const char* NodeFault(pugi::xml_node node) {
  switch (node.type()) {
    case pugi::node_element:
      if (!IsName(node.name())) return N_("an element name that XML does not allow");
      for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        if (!IsName(attribute.name())) return N_("an attribute name that XML does not allow");
      }
      if (!HasUniqueAttributeNames(node)) return N_("an attribute given twice");
      return "";
    case pugi::node_comment: return IsComment(node.value()) ? "" : N_("a comment holding \"--\"");
    case pugi::node_pi: return IsProcessingInstruction(node) ? "" : N_("a processing instruction that XML does not allow");
    case pugi::node_declaration:
      return node == node.root().first_child() && IsDeclaration(node) ? ""
                                                                        : N_("an XML declaration out of place or order");
    case pugi::node_pcdata:
    case pugi::node_cdata: return node.parent() == node.root() ? N_("text outside the document element") : "";
    default: return "";
  }
}

std::size_t CountOf(std::string_view text, char wanted) {
  std::size_t count = 0;
  const char* at = text.data();
  const char* const end = at + text.size();
  while ((at = static_cast<const char*>(std::memchr(at, wanted, static_cast<std::size_t>(end - at)))) != nullptr) {
    ++count;
    ++at;
  }
  return count;
}

bool IsXmlCharacter(std::uint32_t code) {
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

int DigitValue(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = static_cast<char>(c | 0x20);
  if (base == 16 && lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

// Whether `text`, which starts with "&#", is no reference to a character that
// XML allows: one to a character it does not allow, or one of no form it
// knows ("&#;", "&#12" with no ';', "&#X41;"), which pugixml would keep as
// text and a save would write back as text, no longer a reference.
bool IsForbiddenReference(std::string_view text) {
  std::size_t at = 2;
  int base = 10;
  if (at < text.size() && text[at] == 'x') {
    base = 16;
    ++at;
  }
  const std::size_t firstDigit = at;
  std::uint32_t code = 0;
  for (int digit; at < text.size() && (digit = DigitValue(text[at], base)) >= 0; ++at) {
    // Held above the largest character, so that no count of digits wraps it
    // round to an allowed one.
    code = std::min<std::uint32_t>(code * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit),
                                   0x110000);
  }
  return at == firstDigit || at == text.size() || text[at] != ';' || !IsXmlCharacter(code);
}

// Markup whose inside is passed over whole.
struct Enclosure {
  std::string_view open, close;
};
constexpr Enclosure kEnclosures[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};

// Where the markup that opens at `at` ends. A tag ends at the first '>'
// outside its quoted values (pugixml takes a '<' inside one as text);
// `enclosed` tells a comment, CDATA section or instruction.
std::size_t EndOfMarkup(std::string_view text, std::size_t at, bool* enclosed) {
  const std::string_view markup = text.substr(at);
  for (const Enclosure& enclosure : kEnclosures) {
    if (!markup.starts_with(enclosure.open)) continue;
    *enclosed = true;
    const std::size_t close = text.find(enclosure.close, at + enclosure.open.size());
    return close == std::string_view::npos ? text.size() : close + enclosure.close.size();
  }
  *enclosed = false;
  for (std::size_t next = text.find_first_of("\"'>", at + 1); next != std::string_view::npos;
       next = text.find_first_of("\"'>", next + 1)) {
    if (text[next] == '>') return next + 1;
    next = text.find(text[next], next + 1);
    if (next == std::string_view::npos) break;
  }
  return text.size();
}

}  // namespace

XmlTextScan ScanXmlText(std::string_view text) {
  XmlTextScan scan;
  // Text, or a tag with its attributes.
  auto take = [&text, &scan](std::size_t from, std::size_t to) {
    const std::string_view stretch = text.substr(from, to - from);
    scan.equalSigns += CountOf(stretch, '=');
    for (std::size_t amp = stretch.find('&'); scan.forbiddenReference == std::string_view::npos &&
                                              amp != std::string_view::npos;
         amp = stretch.find('&', amp + 1)) {
      const std::string_view reference = stretch.substr(amp);
      if (reference.starts_with("&#") && IsForbiddenReference(reference)) scan.forbiddenReference = from + amp;
    }
  };
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t next = std::min(text.find('<', at), text.size());
    take(at, next);
    if (next == text.size()) break;
    ++scan.openings;
    // pugixml passes over a document type declaration whole, whatever its
    // internal subset holds; no data base has one.
    if (scan.declaration == std::string_view::npos && text.substr(next).starts_with("<!") &&
        !text.substr(next).starts_with("<!--") && !text.substr(next).starts_with("<![CDATA[")) {
      scan.declaration = next;
    }
    bool enclosed = false;
    at = EndOfMarkup(text, next, &enclosed);
    if (!enclosed) take(next, at);
  }
  return scan;
}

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

const char* XmlDocumentFault(const pugi::xml_document& document, int maxDepth) {
  int elementsAtTop = 0;
  int depth = 0;
  pugi::xml_node node = document.first_child();
  while (node) {
    if (const char* fault = NodeFault(node); *fault != '\0') return fault;
    if (node.type() == pugi::node_element) {
      if (depth + 1 > maxDepth) return N_("elements nested deeper than a data base ever is");
      if (depth == 0 && ++elementsAtTop > 1) return N_("more than one document element");
    }
    if (node.first_child()) {
      node = node.first_child();
      ++depth;
      continue;
    }
    while (node && !node.next_sibling()) {
      node = node.parent();
      --depth;
    }
    if (node) node = node.next_sibling();
  }
  return "";
}

}  // namespace norvia
