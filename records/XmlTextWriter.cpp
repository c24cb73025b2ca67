#include "records/XmlTextWriter.h"

#include <array>
#include <cstring>

namespace norvia {
namespace {

enum class Context { kAttribute, kText };

// Bytes that must be written as references: in attribute values also the
// double quote and control characters, which a reader would otherwise turn
// into blanks; in text the carriage return, which a reader would drop.
constexpr std::array<bool, 256> EscapeTable(Context context) {
  std::array<bool, 256> table{};
  table[0] = true;  // the end of the text: one test a character finds both
  table['&'] = table['<'] = table['>'] = true;
  table['\r'] = true;
  if (context == Context::kAttribute) {
    table['"'] = true;
    for (int c = 0; c < 32; ++c) table[c] = true;
  }
  return table;
}
constexpr auto kAttributeEscapes = EscapeTable(Context::kAttribute);
constexpr auto kTextEscapes = EscapeTable(Context::kText);

void AppendEscaped(std::string& out, const char* text, const std::array<bool, 256>& escapes) {
  const char* run = text;
  const char* p = text;
  for (;; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (!escapes[c]) continue;
    if (c == 0) break;
    out.append(run, static_cast<std::size_t>(p - run));
    run = p + 1;
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        out += "&#";
        out += std::to_string(c);
        out += ';';
        break;
    }
  }
  out.append(run, static_cast<std::size_t>(p - run));
}

void AppendAttributes(std::string& out, pugi::xml_node node) {
  for (pugi::xml_attribute attribute = node.first_attribute(); attribute;
       attribute = attribute.next_attribute()) {
    out += ' ';
    out += attribute.name();
    out += "=\"";
    AppendEscaped(out, attribute.value(), kAttributeEscapes);
    out += '"';
  }
}

// CDATA cannot hold "]]>": such a run is split over two sections.
void AppendCdata(std::string& out, const char* text) {
  out += "<![CDATA[";
  for (const char* end; (end = std::strstr(text, "]]>")) != nullptr; text = end + 2) {
    out.append(text, static_cast<std::size_t>(end - text) + 2);
    out += "]]><![CDATA[";
  }
  out += text;
  out += "]]>";
}

bool HoldsText(pugi::xml_node element) {
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) return true;
  }
  return false;
}

class TextWriter {
 public:
  explicit TextWriter(const std::function<void(std::string&)>& sink) : sink_(sink) {
    out_.reserve(kPieceSize + kPieceSize / 4);
  }
  ~TextWriter() { Flush(); }

  // Walks the tree without recursion: the depth of a file is not ours to choose.
  void Write(const pugi::xml_document& document) {
    if (document.first_child().type() != pugi::node_declaration) out_ += "<?xml version=\"1.0\"?>\n";
    int depth = 0;
    int inlineDepth = -1;  // depth of the element whose content is written as it stands
    pugi::xml_node node = document.first_child();
    while (node) {
      if (out_.size() >= kPieceSize) Flush();
      const bool indented = inlineDepth < 0;
      if (node.type() == pugi::node_element && node.first_child()) {
        Indent(indented, depth);
        out_ += '<';
        out_ += node.name();
        AppendAttributes(out_, node);
        out_ += '>';
        if (indented && HoldsText(node)) inlineDepth = depth;
        if (inlineDepth < 0) out_ += '\n';
        node = node.first_child();
        ++depth;
        continue;
      }
      WriteLeaf(node, indented, depth);
      // Up past every element whose last child this was, closing each.
      while (node && !node.next_sibling()) {
        node = node.parent();
        --depth;
        if (!node || node.type() == pugi::node_document) return;
        Indent(inlineDepth < 0, depth);
        out_ += "</";
        out_ += node.name();
        out_ += '>';
        if (inlineDepth == depth) inlineDepth = -1;
        if (inlineDepth < 0) out_ += '\n';
      }
      if (node) node = node.next_sibling();
    }
  }

 private:
  void Flush() {
    if (!out_.empty()) sink_(out_);
    out_.clear();
    if (out_.capacity() < kPieceSize) out_.reserve(kPieceSize + kPieceSize / 4);
  }

  void Indent(bool indented, int depth) {
    if (indented) out_.append(static_cast<std::size_t>(depth), '\t');
  }

  void WriteLeaf(pugi::xml_node node, bool indented, int depth) {
    switch (node.type()) {
      case pugi::node_element:
        Indent(indented, depth);
        out_ += '<';
        out_ += node.name();
        AppendAttributes(out_, node);
        out_ += "/>";
        break;
      case pugi::node_pcdata: AppendEscaped(out_, node.value(), kTextEscapes); break;
      case pugi::node_cdata: AppendCdata(out_, node.value()); break;
      case pugi::node_comment:
        Indent(indented, depth);
        out_ += "<!--";
        out_ += node.value();
        out_ += "-->";
        break;
      case pugi::node_pi:
        Indent(indented, depth);
        out_ += "<?";
        out_ += node.name();
        if (*node.value()) {
          out_ += ' ';
          out_ += node.value();
        }
        out_ += "?>";
        break;
      case pugi::node_declaration:
        out_ += "<?";
        out_ += node.name();
        AppendAttributes(out_, node);
        out_ += "?>";
        break;
      case pugi::node_doctype:
        out_ += "<!DOCTYPE ";
        out_ += node.value();
        out_ += '>';
        break;
      default: return;
    }
    if (indented) out_ += '\n';
  }

  // Small enough to stay in the cache, large enough for few writes.
  static constexpr std::size_t kPieceSize = 1 << 20;
  const std::function<void(std::string&)>& sink_;
  std::string out_;
};

}  // namespace

void WriteXmlText(const pugi::xml_document& document,
                  const std::function<void(std::string&)>& sink) {
  TextWriter(sink).Write(document);
}

}  // namespace norvia
