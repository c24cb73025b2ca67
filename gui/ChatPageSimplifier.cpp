#include "gui/ChatPageSimplifier.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/AsciiText.h"

namespace norvia {
namespace {

// --- Elements ----------------------------------------------------------------

enum class Tag : std::uint8_t {
  kIgnored,  // its tags are dropped, its text is shown (span, body, img, ...)
  kRaw,      // its content is not text to show (script, style, title, ...)
  kBold, kItalic, kUnderline, kStrike, kMono, kSub, kSup, kBig, kSmall, kFont, kLink,
  kBr, kHr,
  kDiv, kCenter, kP, kHeading, kPre, kBlockquote, kList, kOrderedList, kItem,
  kDefinitionList, kTerm, kDefinition, kTable, kCaption, kRow, kCell, kHeaderCell,
};

struct Element {
  std::string_view name;
  Tag tag;
};

constexpr std::array kElements = {
    Element{"b", Tag::kBold},          Element{"strong", Tag::kBold},
    Element{"i", Tag::kItalic},        Element{"em", Tag::kItalic},
    Element{"cite", Tag::kItalic},     Element{"var", Tag::kItalic},
    Element{"dfn", Tag::kItalic},      Element{"u", Tag::kUnderline},
    Element{"ins", Tag::kUnderline},   Element{"s", Tag::kStrike},
    Element{"strike", Tag::kStrike},   Element{"del", Tag::kStrike},
    Element{"code", Tag::kMono},       Element{"tt", Tag::kMono},
    Element{"kbd", Tag::kMono},        Element{"samp", Tag::kMono},
    Element{"sub", Tag::kSub},         Element{"sup", Tag::kSup},
    Element{"big", Tag::kBig},         Element{"small", Tag::kSmall},
    Element{"font", Tag::kFont},       Element{"a", Tag::kLink},
    Element{"br", Tag::kBr},           Element{"hr", Tag::kHr},
    Element{"div", Tag::kDiv},         Element{"address", Tag::kDiv},
    Element{"article", Tag::kDiv},     Element{"aside", Tag::kDiv},
    Element{"footer", Tag::kDiv},      Element{"form", Tag::kDiv},
    Element{"header", Tag::kDiv},      Element{"main", Tag::kDiv},
    Element{"nav", Tag::kDiv},         Element{"section", Tag::kDiv},
    Element{"center", Tag::kCenter},   Element{"p", Tag::kP},
    Element{"h1", Tag::kHeading},      Element{"h2", Tag::kHeading},
    Element{"h3", Tag::kHeading},      Element{"h4", Tag::kHeading},
    Element{"h5", Tag::kHeading},      Element{"h6", Tag::kHeading},
    Element{"pre", Tag::kPre},         Element{"listing", Tag::kPre},
    Element{"blockquote", Tag::kBlockquote},
    Element{"ul", Tag::kList},         Element{"dir", Tag::kList},
    Element{"menu", Tag::kList},       Element{"ol", Tag::kOrderedList},
    Element{"li", Tag::kItem},         Element{"dl", Tag::kDefinitionList},
    Element{"dt", Tag::kTerm},         Element{"dd", Tag::kDefinition},
    Element{"table", Tag::kTable},     Element{"caption", Tag::kCaption},
    Element{"tr", Tag::kRow},          Element{"td", Tag::kCell},
    Element{"th", Tag::kHeaderCell},   Element{"script", Tag::kRaw},
    Element{"style", Tag::kRaw},       Element{"title", Tag::kRaw},
    Element{"textarea", Tag::kRaw},    Element{"xmp", Tag::kRaw},
    Element{"iframe", Tag::kRaw},      Element{"noembed", Tag::kRaw},
    Element{"noframes", Tag::kRaw},    Element{"noscript", Tag::kRaw},
    Element{"template", Tag::kRaw},
};

Tag TagOf(std::string_view name) {
  for (const Element& element : kElements) {
    if (AsciiSameText(element.name, name)) return element.tag;
  }
  return Tag::kIgnored;
}

// How far apart a block is set from the one before it.
enum class Gap : std::uint8_t { kNone, kLine, kParagraph };

// The break an element makes where it begins and where it ends.
Gap GapOf(Tag tag) {
  switch (tag) {
    case Tag::kP:
    case Tag::kHeading:
    case Tag::kPre:
    case Tag::kBlockquote:
    case Tag::kDefinitionList:
    case Tag::kTable:
      return Gap::kParagraph;
    case Tag::kDiv:
    case Tag::kCenter:
    case Tag::kList:
    case Tag::kOrderedList:
    case Tag::kItem:
    case Tag::kTerm:
    case Tag::kDefinition:
    case Tag::kCaption:
    case Tag::kRow:
      return Gap::kLine;
    default:
      return Gap::kNone;
  }
}

// --- Formatting --------------------------------------------------------------

enum class Align : std::uint8_t { kNone, kLeft, kCenter, kRight, kJustify };

// How a run of text looks.
struct Format {
  bool bold = false, italic = false, underline = false, strike = false, mono = false;
  std::int8_t shift = 0;  // -1 subscript, 1 superscript
  std::int8_t size = 0;   // 1 to 7 as HTML counts font sizes; 0 the default
  std::string_view color, href;
  bool operator==(const Format&) const = default;
};

// What an open element passes on to its content.
struct Context {
  Tag tag = Tag::kIgnored;
  Format format;
  int indent = 0;
  Align align = Align::kNone;
  bool preformatted = false;  // spaces and line ends shown as they are
  bool row = false;           // a table row: its cells apart by tabs
  int list_items = 0;         // of an ordered list: items so far
};

constexpr int kDefaultFontSize = 3;
constexpr std::size_t kMaxHrefBytes = 2048;
constexpr int kIndentPixels = 30;
constexpr int kGapPixels = 12;
constexpr std::string_view kZeroWidthSpace = "\xE2\x80\x8B";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
constexpr std::string_view kBullet = "\xE2\x80\xA2 ";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A colour as HTML writes it: #rgb, #rrggbb or a name.
bool IsColor(std::string_view value) {
  if (!value.empty() && value[0] == '#') {
    return (value.size() == 4 || value.size() == 7) &&
           std::all_of(value.begin() + 1, value.end(), IsHexDigit);
  }
  return !value.empty() && value.size() <= 24 && std::all_of(value.begin(), value.end(), IsLetter);
}

// A font size as HTML writes it: 1 to 7, or a step from the default size.
int FontSize(std::string_view value) {
  int sign = 0;
  if (!value.empty() && (value[0] == '+' || value[0] == '-')) {
    sign = value[0] == '+' ? 1 : -1;
    value.remove_prefix(1);
  }
  if (value.size() != 1 || !IsDigit(value[0])) return 0;
  const int number = value[0] - '0';
  return std::clamp(sign == 0 ? number : kDefaultFontSize + sign * number, 1, 7);
}

// One step bigger or smaller than `size` (0 standing for the default).
std::int8_t SizeStep(std::int8_t size, int step) {
  return static_cast<std::int8_t>(std::clamp((size != 0 ? size : kDefaultFontSize) + step, 1, 7));
}

Align AlignOf(std::string_view value) {
  if (AsciiSameText(value, "left")) return Align::kLeft;
  if (AsciiSameText(value, "center")) return Align::kCenter;
  if (AsciiSameText(value, "right")) return Align::kRight;
  if (AsciiSameText(value, "justify")) return Align::kJustify;
  return Align::kNone;
}

std::string_view AlignName(Align align) {
  switch (align) {
    case Align::kLeft: return "left";
    case Align::kCenter: return "center";
    case Align::kRight: return "right";
    case Align::kJustify: return "justify";
    default: return "";
  }
}

// The length of the character reference at the start of `text` ("&amp;",
// "&#233;", "&#xE9;"), or 0 when it does not start with one.
std::size_t ReferenceLength(std::string_view text) {
  std::size_t i = 1;
  const auto run = [&](bool (*is)(char), std::size_t longest) {
    const std::size_t start = i;
    while (i < text.size() && i - start < longest && is(text[i])) ++i;
    return i - start;
  };
  if (i < text.size() && text[i] == '#') {
    ++i;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    if ((hex ? run(IsHexDigit, 6) : run(IsDigit, 7)) == 0) return 0;
  } else if (i >= text.size() || !IsLetter(text[i]) || run(IsAsciiAlphanumeric, 32) == 0) {
    return 0;
  }
  return i < text.size() && text[i] == ';' ? i + 1 : 0;
}

// The character that a character reference stands for, when it is numeric
// ("&#233;", "&#xE9;"); kNamed for a named one ("&eacute;").
constexpr char32_t kNamed = 0xFFFF;
char32_t ReferencedCharacter(std::string_view reference) {
  if (reference[1] != '#') return kNamed;
  const bool hex = reference[2] == 'x' || reference[2] == 'X';
  char32_t code = 0;
  for (char c : reference.substr(hex ? 3 : 2, reference.size() - (hex ? 4 : 3))) {
    const char32_t digit = IsDigit(c) ? c - '0' : AsciiLower(c) - 'a' + 10;
    code = code * (hex ? 16 : 10) + digit;
  }
  return code;
}

// Characters that Qt's text document reserves for its own structure: shown
// as they are, each would start a block of its own or stand for an object,
// past every bound on blocks.
enum class Reserved : std::uint8_t { kNone, kLineBreak, kParagraphBreak, kReplaced };

Reserved ReservedAs(char32_t code) {
  switch (code) {
    case 0x2028: return Reserved::kLineBreak;       // line separator
    case 0x2029: return Reserved::kParagraphBreak;  // paragraph separator
    case 0x0000:
    case 0xFDD0:  // beginning of a frame
    case 0xFDD1:  // end of a frame
    case 0xFFFC:  // an object's place
      return Reserved::kReplaced;
    default: return Reserved::kNone;
  }
}

// The character that `bytes`, one character of UTF-8, encode.
char32_t DecodedCharacter(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[i])); };
  constexpr std::array<char32_t, 5> kLeadBits = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t code = byte(0) & kLeadBits[bytes.size()];
  for (std::size_t i = 1; i < bytes.size(); ++i) code = code << 6 | (byte(i) & 0x3F);
  return code;
}

// `text` for an HTML text or attribute value: its character references kept,
// every other markup character escaped.
void AppendEscaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&') {
      const std::size_t reference = ReferenceLength(text.substr(i));
      if (reference == 0) {
        out += "&amp;";
      } else {
        out.append(text.substr(i, reference));
        i += reference - 1;
      }
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      out += "&quot;";
    } else {
      out += c;
    }
  }
}

// The attributes of a start tag that the reduction uses.
struct Attributes {
  std::string_view href, color, size, align;
};

// --- The reduction -----------------------------------------------------------

class Simplifier {
 public:
  explicit Simplifier(std::string_view page) : page_(page) { out_.reserve(page.size() + page.size() / 16 + 64); }

  std::string Simplify() {
    while (at_ < page_.size()) {
      const char c = page_[at_];
      if (c == '<' && ReadMarkup()) continue;
      if (c == '&') {
        const std::size_t reference = ReferenceLength(page_.substr(at_));
        if (reference != 0) {
          const std::string_view text = page_.substr(at_, reference);
          at_ += reference;
          Reference(text);
          continue;
        }
      }
      TextCharacter();
    }
    CloseBlock();
    return std::move(out_);
  }

 private:
  const Context& Current() const { return open_.empty() ? base_ : open_.back(); }

  // --- Reading the page ---

  // Reads the markup at `at_`: a tag, a comment or a declaration. False when
  // the '<' there is text.
  bool ReadMarkup() {
    const std::string_view rest = page_.substr(at_);
    if (rest.substr(0, 4) == "<!--") {
      SkipPast(at_ + 4, "-->");
    } else if (rest.size() > 1 && (rest[1] == '!' || rest[1] == '?')) {
      SkipPast(at_ + 2, ">");
    } else if (rest.size() > 2 && rest[1] == '/' && IsLetter(rest[2])) {
      at_ += 2;
      const std::string_view name = Name();
      SkipPast(at_, ">");
      EndTag(TagOf(name));
    } else if (rest.size() > 1 && rest[1] == '/') {
      SkipPast(at_ + 2, ">");
    } else if (rest.size() > 1 && IsLetter(rest[1])) {
      ++at_;
      const std::string_view name = Name();
      const Tag tag = TagOf(name);
      Attributes attributes;
      if (!ReadAttributes(&attributes)) return true;  // the page ends inside the tag
      if (tag == Tag::kRaw) {
        SkipRawText(name);
      } else {
        StartTag(tag, name, attributes);
      }
    } else {
      return false;
    }
    return true;
  }

  void SkipPast(std::size_t from, std::string_view end) {
    const std::size_t found = page_.find(end, std::min(from, page_.size()));
    at_ = found == std::string_view::npos ? page_.size() : found + end.size();
  }

  std::string_view Name() {
    const std::size_t start = at_;
    while (at_ < page_.size() && !IsSpace(page_[at_]) && page_[at_] != '/' && page_[at_] != '>') ++at_;
    return page_.substr(start, at_ - start);
  }

  // Reads a start tag's attributes up to its '>'; false when the page ends first.
  bool ReadAttributes(Attributes* attributes) {
    while (true) {
      while (at_ < page_.size() && (IsSpace(page_[at_]) || page_[at_] == '/')) ++at_;
      if (at_ >= page_.size()) return false;
      if (page_[at_] == '>') {
        ++at_;
        return true;
      }
      const std::size_t start = at_;
      while (at_ < page_.size() && !IsSpace(page_[at_]) && page_[at_] != '/' && page_[at_] != '>' &&
             (page_[at_] != '=' || at_ == start)) {
        ++at_;
      }
      const std::string_view name = page_.substr(start, at_ - start);
      std::size_t after_name = at_;
      while (after_name < page_.size() && IsSpace(page_[after_name])) ++after_name;
      std::string_view value;
      if (after_name < page_.size() && page_[after_name] == '=') {
        at_ = after_name + 1;
        while (at_ < page_.size() && IsSpace(page_[at_])) ++at_;
        if (at_ < page_.size() && (page_[at_] == '"' || page_[at_] == '\'')) {
          const std::size_t close = page_.find(page_[at_], at_ + 1);
          if (close == std::string_view::npos) {
            at_ = page_.size();
            return false;
          }
          value = page_.substr(at_ + 1, close - at_ - 1);
          at_ = close + 1;
        } else {
          const std::size_t value_start = at_;
          while (at_ < page_.size() && !IsSpace(page_[at_]) && page_[at_] != '>') ++at_;
          value = page_.substr(value_start, at_ - value_start);
        }
      }
      if (AsciiSameText(name, "href")) attributes->href = value;
      else if (AsciiSameText(name, "color")) attributes->color = value;
      else if (AsciiSameText(name, "size")) attributes->size = value;
      else if (AsciiSameText(name, "align")) attributes->align = value;
    }
  }

  // Skips what a raw-text element holds, up to its end tag (which is read next).
  void SkipRawText(std::string_view name) {
    for (std::size_t from = at_;;) {
      const std::size_t close = page_.find("</", from);
      if (close == std::string_view::npos) {
        at_ = page_.size();
        return;
      }
      const std::size_t after = close + 2 + name.size();
      if (AsciiSameText(page_.substr(close + 2, name.size()), name) &&
          (after >= page_.size() || IsSpace(page_[after]) || page_[after] == '/' || page_[after] == '>')) {
        at_ = close;
        return;
      }
      from = close + 2;
    }
  }

  void TextCharacter() {
    const char c = page_[at_];
    if (IsSpace(c)) {
      ++at_;
      // Lines end in LF, CR LF or CR.
      if (c == '\r' && at_ < page_.size() && page_[at_] == '\n') ++at_;
      WhiteSpace(c == '\r' ? '\n' : c);
      return;
    }
    skip_newline_ = false;
    // One character of UTF-8: its lead byte and the continuation bytes after it.
    std::size_t end = at_ + 1;
    while (end < page_.size() && end - at_ < 4 && (static_cast<unsigned char>(page_[end]) & 0xC0) == 0x80) ++end;
    std::string_view character = page_.substr(at_, end - at_);
    at_ = end;
    const Reserved reserved = ReservedAs(DecodedCharacter(character));
    if (character == "<") character = "&lt;";
    else if (character == ">") character = "&gt;";
    else if (character == "&") character = "&amp;";
    Character(character, reserved);
  }

  // White space of the text, a line end as LF.
  void WhiteSpace(char c) {
    if (Current().preformatted && c != '\f') {
      // The first line break of a pre block is not shown.
      if (c != '\n') {
        PreformattedSpace(c);
      } else if (!skip_newline_) {
        Break(Gap::kLine, true);
      }
    } else {
      Space();
    }
    skip_newline_ = false;
  }

  // A line end given as a character reference is white space as the
  // character itself is (a carriage return as a space, as a style sheet
  // reads it): Qt would start a block at each, past the bound on blocks.
  void Reference(std::string_view text) {
    const char32_t code = ReferencedCharacter(text);
    if (code == '\n' || code == '\r') {
      skip_newline_ = false;  // only the line break written as such is not shown
      WhiteSpace(code == '\n' ? '\n' : ' ');
      return;
    }
    Character(text, ReservedAs(code));
  }

  void Character(std::string_view text, Reserved reserved) {
    switch (reserved) {
      case Reserved::kNone: Glyph(text); break;
      case Reserved::kLineBreak: LineBreak(); break;
      case Reserved::kParagraphBreak: Break(Gap::kParagraph, false); break;
      case Reserved::kReplaced: Glyph(kReplacementCharacter); break;
    }
  }

  // --- Elements ---

  // Pops the innermost open element of one of `tags`, with every element
  // inside it; an element of `bounds` met first ends the search.
  void CloseOpen(std::initializer_list<Tag> tags, std::initializer_list<Tag> bounds) {
    for (std::size_t i = open_.size(); i-- > 0;) {
      const Tag tag = open_[i].tag;
      if (std::find(tags.begin(), tags.end(), tag) != tags.end()) {
        open_.resize(i);
        return;
      }
      if (std::find(bounds.begin(), bounds.end(), tag) != bounds.end()) return;
    }
  }

  void StartTag(Tag tag, std::string_view name, const Attributes& attributes) {
    if (tag == Tag::kIgnored) return;
    if (tag == Tag::kBr) {
      LineBreak();
      return;
    }
    // Elements that HTML ends where another begins: a paragraph at any block
    // (within its table cell), an item at the next item, and so on; without
    // this, pages that leave them open would fill the depth at once.
    const Gap gap = GapOf(tag);
    if (gap != Gap::kNone || tag == Tag::kHr) {
      CloseOpen({Tag::kP}, {Tag::kTable, Tag::kCell, Tag::kHeaderCell, Tag::kCaption});
    }
    if (tag == Tag::kHr) {
      Rule();
      return;
    }
    if (tag == Tag::kItem) CloseOpen({Tag::kItem}, {Tag::kList, Tag::kOrderedList});
    if (tag == Tag::kTerm || tag == Tag::kDefinition) CloseOpen({Tag::kTerm, Tag::kDefinition}, {Tag::kDefinitionList});
    if (tag == Tag::kRow) CloseOpen({Tag::kRow}, {Tag::kTable});
    if (tag == Tag::kCell || tag == Tag::kHeaderCell) {
      CloseOpen({Tag::kCell, Tag::kHeaderCell}, {Tag::kRow, Tag::kTable});
    }

    Context context = Current();
    context.tag = tag;
    Format& format = context.format;
    switch (tag) {
      case Tag::kBold: format.bold = true; break;
      case Tag::kItalic: format.italic = true; break;
      case Tag::kUnderline: format.underline = true; break;
      case Tag::kStrike: format.strike = true; break;
      case Tag::kMono: format.mono = true; break;
      case Tag::kSub: format.shift = -1; break;
      case Tag::kSup: format.shift = 1; break;
      case Tag::kBig: format.size = SizeStep(format.size, 1); break;
      case Tag::kSmall: format.size = SizeStep(format.size, -1); break;
      case Tag::kFont:
        if (IsColor(attributes.color)) format.color = attributes.color;
        if (const int size = FontSize(attributes.size)) format.size = static_cast<std::int8_t>(size);
        break;
      case Tag::kLink:
        if (!attributes.href.empty() && attributes.href.size() <= kMaxHrefBytes) format.href = attributes.href;
        break;
      case Tag::kHeading: {
        constexpr std::array<std::int8_t, 6> kHeadingSizes = {6, 5, 4, 3, 2, 1};
        format.bold = true;
        format.size = kHeadingSizes[static_cast<std::size_t>(name[1] - '1')];
        break;
      }
      case Tag::kPre:
        format.mono = true;
        context.preformatted = true;
        skip_newline_ = true;
        break;
      case Tag::kCenter: context.align = Align::kCenter; break;
      case Tag::kBlockquote:
      case Tag::kList:
      case Tag::kDefinition: ++context.indent; break;
      case Tag::kOrderedList:
        ++context.indent;
        context.list_items = 0;
        break;
      case Tag::kRow: context.row = true; break;
      case Tag::kHeaderCell: format.bold = true; break;
      default: break;
    }
    const Align align = AlignOf(attributes.align);
    if (align != Align::kNone && gap != Gap::kNone) context.align = align;
    if (gap != Gap::kNone) Break(gap, false);
    if (tag == Tag::kItem) marker_ = ItemMarker();
    if (tag == Tag::kCell || tag == Tag::kHeaderCell) Cell();
    if (open_.size() < kChatDepth) open_.push_back(context);
  }

  void EndTag(Tag tag) {
    if (tag == Tag::kIgnored || tag == Tag::kRaw) return;
    if (tag == Tag::kBr) {
      LineBreak();  // as browsers read </br>
      return;
    }
    for (std::size_t i = open_.size(); i-- > 0;) {
      if (open_[i].tag == tag) {
        open_.resize(i);
        break;
      }
    }
    if (const Gap gap = GapOf(tag); gap != Gap::kNone) Break(gap, false);
  }

  std::string ItemMarker() {
    for (std::size_t i = open_.size(); i-- > 0;) {
      if (open_[i].tag == Tag::kOrderedList) return std::to_string(++open_[i].list_items) + ". ";
      if (open_[i].tag == Tag::kList) break;
    }
    return std::string(kBullet);
  }

  // --- Writing the reduction ---

  // White space between words: one space, formatted as where it stands
  // (a space after a link is no part of the link).
  void Space() { Separate(" "); }

  // A cell of a table row after the first goes after a tab.
  void Cell() {
    if (in_row_) Separate("\t");
    in_row_ = true;
  }

  void Separate(std::string_view separator) {
    if (!open_block_ || gap_ != Gap::kNone || separator_ == "\t") return;
    if (separator_.empty() || separator == "\t") separator_format_ = Current().format;
    separator_ = separator;
  }

  // A break of the page's own: the next text starts a block `gap` apart.
  // `line` marks the end of a line of preformatted text, which an empty line
  // follows as an empty line does.
  void Break(Gap gap, bool line) {
    if (line && open_block_ && gap_ == Gap::kLine) gap = Gap::kParagraph;
    gap_ = std::max(gap_, gap);
    separator_ = {};
    in_row_ = false;
  }

  // <br>: a second one in a row leaves an empty line.
  void LineBreak() { Break(Gap::kLine, true); }

  void Rule() {
    if (blocks_ >= kChatBlocks || markup_ >= kChatMarkupBytes) {
      Break(Gap::kParagraph, false);
      return;
    }
    CloseBlock();
    WriteMarkup("<hr>");
    ++blocks_;
    gap_ = Gap::kNone;
    separator_ = {};
  }

  // Before each character shown: the block it goes in, and the space, tab or
  // break opportunity before it.
  void Place() {
    if (gap_ != Gap::kNone && open_block_ && (blocks_ >= kChatBlocks || markup_ >= kChatMarkupBytes)) {
      gap_ = Gap::kNone;
      Space();
      marker_.clear();
    }
    if (!open_block_ || gap_ != Gap::kNone) {
      OpenBlock(open_block_ ? gap_ == Gap::kParagraph : false);
      gap_ = Gap::kNone;
      return;
    }
    const bool opportunity = !separator_.empty() || word_ == 0 || word_ >= kChatWordLength;
    if (opportunity && block_ >= kChatBlockLength) {
      OpenBlock(false);
    } else if (!separator_.empty()) {
      UseFormat(separator_format_);
      Text(separator_);
    } else if (word_ >= kChatWordLength) {
      Text(kZeroWidthSpace);
    }
    if (opportunity) word_ = 0;
    separator_ = {};
  }

  void Glyph(std::string_view character) {
    skip_newline_ = false;
    Place();
    UseFormat(Current().format);
    Text(character);
    ++word_;
  }

  void PreformattedSpace(char c) {
    Place();
    UseFormat(Current().format);
    Text(std::string_view(&c, 1));
    word_ = 0;
  }

  void Text(std::string_view text) {
    out_.append(text);
    ++block_;
  }

  void WriteMarkup(std::string_view markup) {
    out_.append(markup);
    markup_ += markup.size();
  }

  void OpenBlock(bool gap) {
    CloseBlock();
    const Context& context = Current();
    const std::size_t start = out_.size();
    out_ += "<div";
    std::string style;
    if (gap) style += "margin-top:" + std::to_string(kGapPixels) + "px;";
    if (context.indent > 0) {
      style += "margin-left:" + std::to_string(std::min(context.indent, kChatIndentLevels) * kIndentPixels) + "px;";
    }
    if (context.preformatted || context.row) style += "white-space:pre-wrap;";
    if (!style.empty()) out_ += " style=\"" + style + "\"";
    if (context.align != Align::kNone) out_ += " align=\"" + std::string(AlignName(context.align)) + "\"";
    out_ += ">";
    markup_ += out_.size() - start;
    open_block_ = true;
    ++blocks_;
    block_ = word_ = 0;
    if (!marker_.empty()) {
      out_ += marker_;
      block_ += marker_.size();
      marker_.clear();
    }
  }

  void CloseBlock() {
    if (!open_block_) return;
    CloseRun();
    WriteMarkup("</div>");
    open_block_ = false;
  }

  // Makes the text that follows take `format` (plain once the markup is spent).
  void UseFormat(const Format& wanted) {
    const Format& format = markup_ < kChatMarkupBytes ? wanted : kPlain;
    if (run_open_ && run_ == format) return;
    CloseRun();
    run_ = format;
    run_open_ = true;
    const std::size_t start = out_.size();
    if (!format.href.empty()) {
      out_ += "<a href=\"";
      AppendEscaped(out_, format.href);
      out_ += "\">";
    }
    if (!format.color.empty() || format.size != 0) {
      out_ += "<font";
      if (!format.color.empty()) out_ += " color=\"" + std::string(format.color) + "\"";
      if (format.size != 0) out_ += " size=\"" + std::to_string(format.size) + "\"";
      out_ += ">";
    }
    if (format.bold) out_ += "<b>";
    if (format.italic) out_ += "<i>";
    if (format.underline) out_ += "<u>";
    if (format.strike) out_ += "<s>";
    if (format.mono) out_ += "<code>";
    if (format.shift != 0) out_ += format.shift < 0 ? "<sub>" : "<sup>";
    markup_ += out_.size() - start;
  }

  void CloseRun() {
    if (!run_open_) return;
    run_open_ = false;
    const std::size_t start = out_.size();
    if (run_.shift != 0) out_ += run_.shift < 0 ? "</sub>" : "</sup>";
    if (run_.mono) out_ += "</code>";
    if (run_.strike) out_ += "</s>";
    if (run_.underline) out_ += "</u>";
    if (run_.italic) out_ += "</i>";
    if (run_.bold) out_ += "</b>";
    if (!run_.color.empty() || run_.size != 0) out_ += "</font>";
    if (!run_.href.empty()) out_ += "</a>";
    markup_ += out_.size() - start;
  }

  static constexpr Format kPlain{};

  std::string_view page_;
  std::size_t at_ = 0;
  std::string out_;

  std::vector<Context> open_;
  const Context base_;
  bool skip_newline_ = false;

  bool open_block_ = false;
  Gap gap_ = Gap::kNone;  // the break before the next character
  std::string_view separator_;  // a space or a cell's tab before the next character
  Format separator_format_;
  bool in_row_ = false;   // a cell of this row has begun
  std::string marker_;    // a list item's bullet or number, for its first block
  std::size_t block_ = 0; // characters in the open block
  std::size_t word_ = 0;  // characters since the last break opportunity
  Format run_;
  bool run_open_ = false;
  std::size_t blocks_ = 0;
  std::size_t markup_ = 0;
};

}  // namespace

std::string SimplifyChatPage(std::string_view page) { return Simplifier(page).Simplify(); }

}  // namespace norvia
