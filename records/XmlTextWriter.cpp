#include "records/XmlTextWriter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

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

// An element with this many children has them written by several threads.
constexpr std::size_t kParallelChildren = 8192;
constexpr unsigned kMaxThreads = 4;

class TextWriter {
 public:
  // `pieceSize`: the text is handed to the sink whenever it reaches this size,
  // and once more at the end.
  TextWriter(const std::function<void(std::string&)>& sink, std::size_t pieceSize, bool parallel)
      : sink_(sink), piece_size_(pieceSize), parallel_(parallel) {
    out_.reserve(std::min(piece_size_, kPieceSize) + kPieceSize / 4);
  }
  ~TextWriter() { Flush(); }

  void Write(const pugi::xml_document& document) {
    if (document.first_child().type() != pugi::node_declaration) out_ += "<?xml version=\"1.0\"?>\n";
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
      WriteSubtree(node, 0);
    }
  }

  // `first` and its siblings up to `end` (excluded), each with its subtree.
  void WriteRange(pugi::xml_node first, pugi::xml_node end, int depth) {
    for (pugi::xml_node node = first; node != end; node = node.next_sibling()) WriteSubtree(node, depth);
  }

  // The default size of the pieces handed to the sink: small enough to stay
  // in the cache, large enough for few writes.
  static constexpr std::size_t kPieceSize = 1 << 20;

 private:
  // Walks the subtree without recursion: the depth of a file is not ours to choose.
  void WriteSubtree(pugi::xml_node root, int depth) {
    int inlineDepth = -1;  // depth of the element whose content is written as it stands
    pugi::xml_node node = root;
    for (;;) {
      if (out_.size() >= piece_size_) Flush();
      const bool indented = inlineDepth < 0;
      if (node.type() == pugi::node_element && node.first_child()) {
        Indent(indented, depth);
        out_ += '<';
        out_ += node.name();
        AppendAttributes(out_, node);
        out_ += '>';
        if (indented && HoldsText(node)) inlineDepth = depth;
        if (inlineDepth < 0) out_ += '\n';
        if (inlineDepth >= 0 || !WriteChildrenInParallel(node, depth + 1)) {
          node = node.first_child();
          ++depth;
          continue;
        }
        Close(node, depth, inlineDepth);
      } else {
        WriteLeaf(node, indented, depth);
      }
      // The subtree of `node` is complete: on to its next sibling, or up,
      // closing every element whose last child this was.
      for (;;) {
        if (node == root) return;
        if (pugi::xml_node next = node.next_sibling()) {
          node = next;
          break;
        }
        node = node.parent();
        --depth;
        Close(node, depth, inlineDepth);
      }
    }
  }

  // Writes the children of a large element on several threads, each into
  // its own text, and hands the texts over in order. False when the element
  // is small (or this writer is one of those threads).
  bool WriteChildrenInParallel(pugi::xml_node parent, int depth) {
    if (!parallel_) return false;
    std::vector<pugi::xml_node> children;
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
      children.push_back(child);
    }
    const unsigned threads = std::min(kMaxThreads, std::thread::hardware_concurrency());
    if (children.size() < kParallelChildren || threads < 2) return false;
    std::vector<std::string> texts(threads);
    auto writeChunk = [&](unsigned chunk) {
      std::size_t from = children.size() * chunk / threads;
      std::size_t to = children.size() * (chunk + 1) / threads;
      pugi::xml_node end = to < children.size() ? children[to] : pugi::xml_node();
      std::function<void(std::string&)> keep = [&texts, chunk](std::string& text) {
        texts[chunk].swap(text);
      };
      TextWriter writer(keep, SIZE_MAX, false);
      writer.WriteRange(children[from], end, depth);
    };
    std::vector<std::thread> helpers;
    for (unsigned chunk = 1; chunk < threads; ++chunk) {
      try {
        helpers.emplace_back(writeChunk, chunk);
      } catch (const std::system_error&) {
        writeChunk(chunk);  // no thread to be had: this one writes it
      }
    }
    writeChunk(0);
    for (std::thread& helper : helpers) helper.join();
    Flush();
    for (std::string& text : texts) sink_(text);
    return true;
  }

  void Flush() {
    if (!out_.empty()) sink_(out_);
    out_.clear();
    const std::size_t wanted = std::min(piece_size_, kPieceSize) + kPieceSize / 4;
    if (out_.capacity() < wanted) out_.reserve(wanted);
  }

  void Indent(bool indented, int depth) {
    if (indented) out_.append(static_cast<std::size_t>(depth), '\t');
  }

  void Close(pugi::xml_node element, int depth, int& inlineDepth) {
    Indent(inlineDepth < 0, depth);
    out_ += "</";
    out_ += element.name();
    out_ += '>';
    if (inlineDepth == depth) inlineDepth = -1;
    if (inlineDepth < 0) out_ += '\n';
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

  const std::function<void(std::string&)>& sink_;
  const std::size_t piece_size_;
  const bool parallel_;
  std::string out_;
};

}  // namespace

void WriteXmlText(const pugi::xml_document& document,
                  const std::function<void(std::string&)>& sink) {
  TextWriter(sink, TextWriter::kPieceSize, true).Write(document);
}

}  // namespace norvia
