#include "records/Cp1252.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>

namespace norvia {
namespace {

// Code points of the bytes 0x80..0x9F; the rest of the upper half is Latin-1.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The UTF-8 form of a byte: the first `length` of `bytes`.
struct Utf8Form {
  char bytes[3];
  std::uint8_t length;
};

constexpr std::array<Utf8Form, 256> Utf8Forms(SingleByteCode codePage) {
  std::array<Utf8Form, 256> forms{};
  for (int byte = 0; byte < 256; ++byte) {
    const bool extra = codePage == SingleByteCode::kCp1252 && byte >= 0x80 && byte < 0xA0;
    const char16_t code = extra ? kHighControls[byte - 0x80] : static_cast<char16_t>(byte);
    Utf8Form& form = forms[byte];
    if (code < 0x80) {
      form = {{static_cast<char>(code)}, 1};
    } else if (code < 0x800) {
      form = {{static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))}, 2};
    } else {
      form = {{static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
               static_cast<char>(0x80 | (code & 0x3F))},
              3};
    }
  }
  return forms;
}
constexpr std::array<Utf8Form, 256> kCp1252Forms = Utf8Forms(SingleByteCode::kCp1252);
constexpr std::array<Utf8Form, 256> kLatin1Forms = Utf8Forms(SingleByteCode::kLatin1);

const std::array<Utf8Form, 256>& FormsOf(SingleByteCode code) {
  return code == SingleByteCode::kCp1252 ? kCp1252Forms : kLatin1Forms;
}

struct Decoded {
  char32_t code;
  std::size_t length;
};

// The UTF-8 sequence at the start of `text`, when it is a valid one: no
// overlong form, no surrogate, nothing beyond U+10FFFF.
std::optional<Decoded> DecodeUtf8(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length = 0;
  char32_t code = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // the valid range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return std::nullopt;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  return Decoded{code, length};
}

// The length of the UTF-8 at the start of `text`: up to its end or to the
// first byte that begins no sequence.
std::size_t Utf8PrefixLength(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t size = text.size();
  std::size_t at = 0;
  while (at < size) {
    // Runs of ASCII, which most of a data base is, a block at a time: the
    // bytes of a block are tested all alike, many at once.
    constexpr std::size_t kBlock = 32;
    if (at + kBlock <= size) {
      std::uint8_t high = 0;
      for (std::size_t i = 0; i < kBlock; ++i) high |= bytes[at + i];
      if (high < 0x80) {
        at += kBlock;
        continue;
      }
    }
    // ASCII up to the byte from 0x80 in the next block, or to the end.
    const std::size_t end = std::min(at + kBlock, size);
    while (at < end && bytes[at] < 0x80) ++at;
    if (at == end) continue;
    const std::optional<Decoded> decoded = DecodeUtf8(text.substr(at));
    if (!decoded) break;
    at += decoded->length;
  }
  return at;
}

std::optional<char> Cp1252Byte(char32_t code) {
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<char>(code);
  const auto* found = std::find(std::begin(kHighControls), std::end(kHighControls), code);
  if (found == std::end(kHighControls)) return std::nullopt;
  return static_cast<char>(0x80 + (found - std::begin(kHighControls)));
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out(Utf8LengthOf(text, SingleByteCode::kCp1252), '\0');
  char* next = out.data();
  for (char c : text) {
    const Utf8Form& form = kCp1252Forms[static_cast<std::uint8_t>(c)];
    std::memcpy(next, form.bytes, form.length);
    next += form.length;
  }
  return out;
}

std::size_t Utf8LengthOf(std::string_view text, SingleByteCode code) {
  const std::array<Utf8Form, 256>& forms = FormsOf(code);
  std::size_t length = 0;
  for (char c : text) length += forms[static_cast<std::uint8_t>(c)].length;
  return length;
}

std::size_t Utf8LengthWithCp1252Bytes(std::string_view text) {
  std::size_t length = text.size();
  for (std::size_t at = Utf8PrefixLength(text); at < text.size(); at += Utf8PrefixLength(text.substr(at))) {
    length += kCp1252Forms[static_cast<std::uint8_t>(text[at++])].length - 1;
  }
  return length;
}

void Cp1252BytesToUtf8InPlace(char* data, std::size_t size, std::size_t length) {
  // The text moves to the end of its room and is converted from there to the
  // start. What is written stays behind what is left to read by the growth
  // still to come, so that no byte is overwritten before it is read.
  const char* from = data + (length - size);
  std::memmove(data + (length - size), data, size);
  char* to = data;
  for (std::size_t at = 0; at < size;) {
    const std::size_t run = Utf8PrefixLength(std::string_view(from + at, size - at));
    std::memmove(to, from + at, run);
    to += run;
    at += run;
    if (at == size) break;
    const Utf8Form& form = kCp1252Forms[static_cast<std::uint8_t>(from[at++])];
    std::memcpy(to, form.bytes, form.length);
    to += form.length;
  }
}

void ToUtf8InPlace(char* data, std::size_t size, std::size_t length, SingleByteCode code) {
  const std::array<Utf8Form, 256>& forms = FormsOf(code);
  std::size_t from = size;
  // Each byte becomes at least one: what is written from the end never
  // reaches a byte not yet read, and once both ends meet the rest is ASCII.
  // Runs of ASCII move as a whole.
  for (std::size_t to = length; to > from;) {
    std::size_t start = from;
    while (start > 0 && static_cast<std::uint8_t>(data[start - 1]) < 0x80) --start;
    if (start < from) {
      to -= from - start;
      std::memmove(data + to, data + start, from - start);
      from = start;
    }
    if (to == from) break;
    const Utf8Form& form = forms[static_cast<std::uint8_t>(data[--from])];
    to -= form.length;
    std::memcpy(data + to, form.bytes, 2);  // a byte from 0x80 takes two or three
    if (form.length == 3) data[to + 2] = form.bytes[2];
  }
}

std::string Utf8ToCp1252(std::string_view text, std::size_t* replaced) {
  std::string out;
  out.reserve(text.size());
  std::size_t lost = 0;
  while (!text.empty()) {
    const std::optional<Decoded> decoded = DecodeUtf8(text);
    if (!decoded) {
      out += text.front();
      text.remove_prefix(1);
      continue;
    }
    const std::optional<char> byte = Cp1252Byte(decoded->code);
    if (!byte) ++lost;
    out += byte.value_or('?');
    text.remove_prefix(decoded->length);
  }
  if (replaced) *replaced = lost;
  return out;
}

}  // namespace norvia
