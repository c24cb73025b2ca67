#include "records/XmlFileText.h"

#include <algorithm>
#include <cerrno>
#include <initializer_list>

#include <pugixml.hpp>

#include "platform/AsciiText.h"
#include "platform/RegularFile.h"
#include "records/Cp1252.h"
#include "records/TextUtil.h"

namespace norvia {
namespace {

enum class Encoding { kUtf8, kCp1252, kLatin1, kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be, kNotRead, kNotTheMarks };

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t\r\n";

// Whether anything but blanks stands before the document's first markup,
// after a byte order mark. pugixml drops such text silently, and with it a
// declaration behind it, whose encoding would then not count; XML allows
// none, and xmllint refuses it.
bool TextBeforeTheDocument(std::string_view text) {
  if (text.starts_with(kUtf8ByteOrderMark)) text.remove_prefix(kUtf8ByteOrderMark.size());
  const std::size_t first = text.find_first_not_of(kBlanks);
  return first != std::string_view::npos && text[first] != '<';
}

// The encoding that the XML declaration names; empty when there is none.
// pugixml takes a declaration after white space too (the document's first
// node, as the check of the parsed document wants it), where XML allows it
// only at the start: such a file is read in the encoding it names all the
// same, as an editor that put a line before the declaration meant it, and
// the save writes the declaration at the start. Any other text before it is
// refused before this counts (see TextBeforeTheDocument). The declaration is
// read by pugixml alone, so that quotes and spacing count as they do in the
// full parse.
std::string DeclaredEncoding(std::string_view bytes) {
  bytes.remove_prefix(std::min(bytes.find_first_not_of(kBlanks), bytes.size()));
  if (!bytes.starts_with("<?xml")) return {};
  const std::size_t end = bytes.find("?>");
  if (end == std::string_view::npos) return {};
  pugi::xml_document prologue;
  // Alone, the declaration makes a document without its element.
  const pugi::xml_parse_result result =
      prologue.load_buffer(bytes.data(), end + 2, pugi::parse_declaration, pugi::encoding_utf8);
  if (!result && result.status != pugi::status_no_document_element) return {};
  const pugi::xml_node declaration = prologue.first_child();
  if (declaration.type() != pugi::node_declaration) return {};
  return declaration.attribute("encoding").value();
}

bool NamedAmong(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view known : names) {
    if (AsciiSameText(name, known)) return true;
  }
  return false;
}

// UTF-16 and UTF-32 by their byte order mark or by the '<' that every
// document starts with, as pugixml tells them; else the declaration names
// the encoding. pugixml reads ISO-8859-1 itself but takes every other 8-bit
// encoding for UTF-8, which leaves names outside ASCII no XML names; Windows
// programs write code page 1252 under these names. A byte order mark of
// UTF-8 before the declaration overrules it, as it does for pugixml. Any
// other encoding a declaration names (ISO-8859-15, say) is not read: taken
// for UTF-8, its characters would change at the next save.
Encoding EncodingOf(std::string_view text, std::string* declared) {
  const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0x100; };
  const unsigned b0 = byte(0), b1 = byte(1), b2 = byte(2), b3 = byte(3);
  if (b0 == 0 && b1 == 0 && b2 == 0xFE && b3 == 0xFF) return Encoding::kUtf32Be;
  if (b0 == 0xFF && b1 == 0xFE && b2 == 0 && b3 == 0) return Encoding::kUtf32Le;
  if (b0 == 0xFE && b1 == 0xFF) return Encoding::kUtf16Be;
  if (b0 == 0xFF && b1 == 0xFE) return Encoding::kUtf16Le;
  if (b0 == 0 && b1 == 0 && b2 == 0 && b3 == '<') return Encoding::kUtf32Be;
  if (b0 == '<' && b1 == 0 && b2 == 0 && b3 == 0) return Encoding::kUtf32Le;
  if (b0 == 0 && b1 == '<') return Encoding::kUtf16Be;
  if (b0 == '<' && b1 == 0) return Encoding::kUtf16Le;
  const bool byteOrderMark = text.starts_with(kUtf8ByteOrderMark);
  if (byteOrderMark) text.remove_prefix(kUtf8ByteOrderMark.size());
  *declared = DeclaredEncoding(text);
  // Told to the user: no real name of an encoding is longer.
  if (declared->size() > 64) declared->resize(64);
  if (declared->empty() || NamedAmong(*declared, {"UTF-8", "US-ASCII", "ASCII"})) return Encoding::kUtf8;
  if (byteOrderMark) return Encoding::kNotTheMarks;
  if (NamedAmong(*declared, {"windows-1252", "cp1252"})) return Encoding::kCp1252;
  // The names of Latin-1 in the registry of character sets.
  if (NamedAmong(*declared, {"ISO-8859-1", "latin1", "ISO_8859-1", "ISO_8859-1:1987", "ISO8859-1", "l1", "IBM819",
                             "CP819", "iso-ir-100", "csISOLatin1"})) {
    return Encoding::kLatin1;
  }
  return Encoding::kNotRead;
}

std::size_t Utf8Length(std::uint32_t code) { return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4; }

char* AppendUtf8(char* out, std::uint32_t code) {
  if (code < 0x80) {
    *out++ = static_cast<char>(code);
  } else if (code < 0x800) {
    *out++ = static_cast<char>(0xC0 | (code >> 6));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (code >> 12));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (code >> 18));
    *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

// The characters of a UTF-16 or UTF-32 text, each handed to `take`. False,
// with `fault` set to its offset, at the first unit that is no character: a
// surrogate without its partner, a number beyond U+10FFFF, a cut unit.
template <typename Take>
bool DecodeWide(std::string_view text, Encoding encoding, std::size_t* fault, Take take) {
  const bool wide32 = encoding == Encoding::kUtf32Le || encoding == Encoding::kUtf32Be;
  const bool bigEndian = encoding == Encoding::kUtf16Be || encoding == Encoding::kUtf32Be;
  const std::size_t width = wide32 ? 4 : 2;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const auto unitAt = [&](std::size_t at) {
    std::uint32_t unit = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const std::uint32_t b = bytes[at + (bigEndian ? i : width - 1 - i)];
      unit = unit << 8 | b;
    }
    return unit;
  };
  std::size_t at = 0;
  for (; at + width <= text.size(); at += width) {
    std::uint32_t code = unitAt(at);
    if (!wide32 && code >= 0xD800 && code <= 0xDBFF && at + 4 <= text.size()) {
      const std::uint32_t low = unitAt(at + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        take(0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
        at += 2;
        continue;
      }
    }
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
      *fault = at;
      return false;
    }
    take(code);
  }
  if (at != text.size()) {
    *fault = at;
    return false;
  }
  return true;
}

// Where the first character of a UTF-8 text stands that XML 1.0 allows
// nowhere in a document: a control character other than tab, line feed and
// carriage return, or U+FFFE or U+FFFF; npos when there is none. The bytes
// of a block are tested all alike, so that the compiler tests many at once;
// only a block where such a character may stand is looked at byte by byte.
std::size_t FirstCharacterNotAllowed(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  const auto notAllowedAt = [&](std::size_t at) {
    const unsigned char c = bytes[at];
    if (c < 0x20) return c != '\t' && c != '\n' && c != '\r';
    // EF BF BE and EF BF BF; 0xEF always leads a sequence.
    return c == 0xEF && at + 2 < size && bytes[at + 1] == 0xBF && (bytes[at + 2] & 0xFE) == 0xBE;
  };
  constexpr std::size_t kBlock = 64;
  std::size_t at = 0;
  for (; at + kBlock <= size; at += kBlock) {
    unsigned char suspect = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
      const unsigned char c = bytes[at + i];
      suspect |= static_cast<unsigned char>((c < 0x20) & (c != '\t') & (c != '\n') & (c != '\r')) | (c == 0xEF);
    }
    if (suspect == 0) continue;
    for (std::size_t i = at; i < at + kBlock; ++i) {
      if (notAllowedAt(i)) return i;
    }
  }
  for (; at < size; ++at) {
    if (notAllowedAt(at)) return at;
  }
  return std::string_view::npos;
}

}  // namespace

XmlFileText::Outcome XmlFileText::CheckCharacters() {
  const std::size_t at = FirstCharacterNotAllowed(view());
  if (at == std::string_view::npos) return Outcome::kRead;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes_.get()[i]); };
  fault_character_ = byte(at) < 0x20 ? byte(at) : 0xFFFE + (byte(at + 2) & 1);
  fault_line_ = LineOf(view(), at);
  return Outcome::kCharacterNotAllowed;
}

void XmlFileText::Clear() {
  bytes_.reset();
  size_ = 0;
}

XmlFileText::Outcome XmlFileText::Read(const std::string& path, std::uint64_t maxBytes) {
  Clear();
  declared_encoding_.clear();
  const RegularFile file(path);
  error_ = file.OpenError();
  if (!file.IsOpen()) return Outcome::kUnreadable;
  const std::uint64_t size = file.SizeWhenOpened();
  if (size > maxBytes) return Outcome::kTooLarge;
  bytes_.reset(static_cast<char*>(std::malloc(size > 0 ? size : 1)));
  if (!bytes_) {
    error_ = ENOMEM;
    return Outcome::kUnreadable;
  }
  const ssize_t got = file.ReadAt(0, bytes_.get(), size);
  if (got < 0) {
    error_ = errno;
    Clear();
    return Outcome::kUnreadable;
  }
  size_ = static_cast<std::size_t>(got);  // the file may have shrunk meanwhile
  Outcome outcome = ConvertToUtf8(maxBytes);
  // Looked for in UTF-8, so that the text is found in every encoding alike.
  if (outcome == Outcome::kRead && TextBeforeTheDocument(view())) outcome = Outcome::kTextBeforeTheDocument;
  if (outcome == Outcome::kRead) outcome = CheckCharacters();
  if (outcome != Outcome::kRead) Clear();
  return outcome;
}

XmlFileText::Outcome XmlFileText::ConvertToUtf8(std::uint64_t maxBytes) {
  const Encoding encoding = EncodingOf(view(), &declared_encoding_);
  if (encoding == Encoding::kNotRead) return Outcome::kEncodingNotRead;
  if (encoding == Encoding::kNotTheMarks) return Outcome::kByteOrderMarkNotTheDeclared;
  // Converted before the parse, so that a character reference (which
  // pugixml gives as UTF-8) is not converted a second time; in place, grown
  // once (a large block grows by remapping its pages, not by copying them).
  const auto convertInPlace = [&](std::size_t length, auto convert) {
    if (length > maxBytes) return Outcome::kTextTooLarge;
    if (length > size_) {
      char* grown = static_cast<char*>(std::realloc(bytes_.get(), length));
      if (grown == nullptr) {
        error_ = ENOMEM;
        return Outcome::kUnreadable;
      }
      static_cast<void>(bytes_.release());
      bytes_.reset(grown);
    }
    convert(bytes_.get(), size_, length);
    size_ = length;
    return Outcome::kRead;
  };
  if (encoding == Encoding::kUtf8) {
    // Bytes that are no UTF-8 (a file of the former ANSI program, which
    // declared no encoding) are taken as code page 1252, as a save writes
    // them: what the windows show is what the file will hold. A text
    // without them (each takes two bytes or three in UTF-8) is left as it is.
    const std::size_t length = Utf8LengthWithCp1252Bytes(view());
    return length == size_ ? Outcome::kRead : convertInPlace(length, Cp1252BytesToUtf8InPlace);
  }
  if (encoding == Encoding::kCp1252 || encoding == Encoding::kLatin1) {
    const SingleByteCode code = encoding == Encoding::kCp1252 ? SingleByteCode::kCp1252 : SingleByteCode::kLatin1;
    return convertInPlace(Utf8LengthOf(view(), code), [code](char* data, std::size_t size, std::size_t length) {
      ToUtf8InPlace(data, size, length, code);
    });
  }
  // UTF-16 and UTF-32: counted first, then converted into their own text.
  std::size_t length = 0;
  if (!DecodeWide(view(), encoding, &fault_offset_, [&](std::uint32_t c) { length += Utf8Length(c); })) {
    return Outcome::kNotItsEncoding;
  }
  if (length > maxBytes) return Outcome::kTextTooLarge;
  std::unique_ptr<char, Free> utf8(static_cast<char*>(std::malloc(length > 0 ? length : 1)));
  if (!utf8) {
    error_ = ENOMEM;
    return Outcome::kUnreadable;
  }
  char* out = utf8.get();
  DecodeWide(view(), encoding, &fault_offset_, [&](std::uint32_t c) { out = AppendUtf8(out, c); });
  bytes_ = std::move(utf8);
  size_ = length;
  return Outcome::kRead;
}

}  // namespace norvia
