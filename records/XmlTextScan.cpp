#include "records/XmlTextScan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/UsableProcessors.h"

namespace norvia {
namespace {

constexpr std::size_t kNone = XmlTextScan::kNone;

// White space as pugixml takes it between names and around '='.
bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsQuote(char c) { return c == '"' || c == '\''; }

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

// Name characters of XML 1.0 (fifth edition), the colon apart: in ASCII,
// and above it, at the start of a name and further on.
bool IsAsciiNameStart(char c) {
  const char lower = static_cast<char>(c | 0x20);
  return (lower >= 'a' && lower <= 'z') || c == '_';
}

bool IsAsciiNameFollower(char c) { return IsAsciiNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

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

// The bytes that the scan stops at, whatever it is in: the other bytes of a
// data base (most of them) are passed over 64 at a time.
bool IsStop(char c) { return c == '<' || c == '>' || c == '=' || c == '"' || c == '\'' || c == '&'; }

// Bit i tells whether block[i] is a stop, for the 64 bytes from `block` or
// up to `end`.
[[gnu::always_inline]] inline std::uint64_t StopMask(const char* block, const char* end) {
#if defined(__SSE2__)
  if (end - block >= 64) {
    std::uint64_t mask = 0;
    for (int part = 0; part < 4; ++part) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
      __m128i hits = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('<'));
      for (char stop : {'>', '=', '"', '\'', '&'}) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(stop)));
      mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << (16 * part);
    }
    return mask;
  }
#endif
  std::uint64_t mask = 0;
  const std::ptrdiff_t length = std::min<std::ptrdiff_t>(end - block, 64);
  for (std::ptrdiff_t i = 0; i < length; ++i) {
    if (IsStop(block[i])) mask |= std::uint64_t{1} << i;
  }
  return mask;
}

// Whether the `length` bytes at `a` and `b` are the same; short runs (the
// names of attributes) without a call.
[[gnu::always_inline]] inline bool SameBytes(const char* a, const char* b, std::size_t length) {
  if (length > 16) return std::memcmp(a, b, length) == 0;
  const auto word = [](const char* p) {
    std::uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
  };
  if (length >= 8) return word(a) == word(b) && word(a + length - 8) == word(b + length - 8);
  for (std::size_t i = 0; i < length; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The first of kBytes from `p` on, or `end`. Where a stop of no meaning in
// the present state comes (a value full of '=', text full of quotes), the
// bytes that have one are looked for alone, so that no content makes the
// scan take each of its bytes on its own.
template <char... kBytes>
const char* FindAny(const char* p, const char* end) {
#if defined(__SSE2__)
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kBytes)))), ...);
    if (const int mask = _mm_movemask_epi8(hits); mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  for (; p < end; ++p) {
    if (((*p == kBytes) || ...)) return p;
  }
  return end;
}

// The first "--" from `p` on, or `end` (a '-' at end - 1 included, whose
// pair the bytes do not tell): a comment full of single dashes is passed
// over as fast as one without.
const char* FindDoubleDash(const char* p, const char* end) {
#if defined(__SSE2__)
  for (; end - p >= 17; p += 16) {
    const __m128i dash = _mm_set1_epi8('-');
    const __m128i here = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), dash);
    const __m128i next = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), dash);
    if (const int mask = _mm_movemask_epi8(_mm_and_si128(here, next)); mask != 0) {
      return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
  }
#endif
  for (; p < end; ++p) {
    if (*p == '-' && (p + 1 == end || p[1] == '-')) return p;
  }
  return end;
}

// The bytes of a name from `p` on: up to white space, or to one of `stops`.
std::string_view NameAt(const char* p, const char* end, std::string_view stops) {
  const char* q = p;
  while (q < end && !IsXmlSpace(*q) && stops.find(*q) == std::string_view::npos) ++q;
  return {p, static_cast<std::size_t>(q - p)};
}

// The name of the element that the start tag whose name starts at `start`
// opens, and the name of the end tag whose name starts at `end` (in `text`).
bool EndTagNamesItsElement(std::string_view text, std::size_t start, std::size_t end) {
  const char* const last = text.data() + text.size();
  return NameAt(text.data() + start, last, "/>") == NameAt(text.data() + end, last, ">");
}

// What a '<' opens, told by the bytes after it.
enum class Opening { kUndecided, kStartTag, kEndTag, kDeclarationTag, kMarkupDeclaration, kComment, kCdata,
                     kInstruction };

struct Classified {
  Opening opening;
  std::size_t length;  // of what opens it: the bytes that belong to no name or content
};

// Whether `bytes` begin `pattern`: as far as they go, and (unless `atEnd`)
// whether more bytes could still make them match.
enum class Prefix { kMatches, kMayMatch, kDiffers };
Prefix MatchPrefix(std::string_view bytes, std::string_view pattern, bool atEnd) {
  const std::size_t n = std::min(bytes.size(), pattern.size());
  if (bytes.substr(0, n) != pattern.substr(0, n)) return Prefix::kDiffers;
  if (n == pattern.size()) return Prefix::kMatches;
  return atEnd ? Prefix::kDiffers : Prefix::kMayMatch;
}

// `bytes` start with '<'. pugixml takes an instruction whose target is "xml"
// in any letter case as the XML declaration, whose attributes are real ones.
Classified Classify(std::string_view bytes, bool atEnd) {
  if (bytes.size() < 2) return {atEnd ? Opening::kStartTag : Opening::kUndecided, 1};
  switch (bytes[1]) {
    case '/': return {Opening::kEndTag, 2};
    case '!': {
      const Prefix comment = MatchPrefix(bytes, "<!--", atEnd);
      if (comment == Prefix::kMatches) return {Opening::kComment, 4};
      const Prefix cdata = MatchPrefix(bytes, "<![CDATA[", atEnd);
      if (cdata == Prefix::kMatches) return {Opening::kCdata, 9};
      if (comment == Prefix::kMayMatch || cdata == Prefix::kMayMatch) return {Opening::kUndecided, 0};
      return {Opening::kMarkupDeclaration, 2};
    }
    case '?': {
      for (std::size_t i = 2; i < 5; ++i) {
        if (i == bytes.size()) return {atEnd ? Opening::kInstruction : Opening::kUndecided, 2};
        if ((bytes[i] | 0x20) != "xml"[i - 2]) return {Opening::kInstruction, 2};
      }
      if (bytes.size() == 5) return {atEnd ? Opening::kInstruction : Opening::kUndecided, 2};
      const bool declaration = IsXmlSpace(bytes[5]) || bytes[5] == '?';
      return {declaration ? Opening::kDeclarationTag : Opening::kInstruction, 2};
    }
    default: return {Opening::kStartTag, 1};
  }
}

// The part of a tag before an '=': white space, the name of the attribute
// (after the element's name for the first), white space.
struct Region {
  const char* start;
  std::size_t length;
};

// The name of the attribute that a region ends with, as pugixml reads it
// from a tag it parses: the last run of bytes without white space.
std::string_view NameIn(Region region) {
  std::size_t end = region.length;
  while (end > 0 && IsXmlSpace(region.start[end - 1])) --end;
  std::size_t start = end;
  while (start > 0 && !IsXmlSpace(region.start[start - 1])) --start;
  return {region.start + start, end - start};
}

// The tags whose names the next tags are compared with have no more
// attributes than this (a record has a few dozen).
constexpr std::size_t kMaxKindRegions = 1024;

// A key of this process for the hash of names, so that no text can choose
// names that all fall on one slot of a table.
std::uint64_t ProcessKey() {
  static const std::uint64_t key = [] {
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return (reinterpret_cast<std::uintptr_t>(&now) * 0x9E3779B97F4A7C15u) ^ now;
  }();
  return key;
}

// The names of one tag so far, to tell one that comes a second time: open
// addressing over where each name starts, so that time and memory grow with
// the names put in and no more (four bytes a slot, at most four slots in
// three taken).
class NameTable {
 public:
  explicit NameTable(const char* tag) : tag_(tag) {}

  // Puts in `name`, which stands in the tag and ends before white space or
  // '='; returns where an equal name stands that was put in before, or null.
  const char* Insert(std::string_view name) {
    if (4 * (count_ + 1) > 3 * slots_.size()) Grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = Hash(name) & mask;; slot = (slot + 1) & mask) {
      if (slots_[slot] == 0) {
        slots_[slot] = static_cast<std::uint32_t>(name.data() - tag_) + 1;
        ++count_;
        return nullptr;
      }
      if (NameAt(slots_[slot]) == name) return tag_ + slots_[slot] - 1;
    }
  }

 private:
  static std::size_t Hash(std::string_view name) {
    std::uint64_t hash = ProcessKey();
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDu;
    return static_cast<std::size_t>(hash ^ (hash >> 33));
  }
  std::string_view NameAt(std::uint32_t slot) const {
    const char* const start = tag_ + slot - 1;
    const char* end = start;
    while (!IsXmlSpace(*end) && *end != '=') ++end;
    return {start, static_cast<std::size_t>(end - start)};
  }
  void Grow() {
    std::vector<std::uint32_t> old(std::max<std::size_t>(64, 2 * slots_.size()), 0);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const std::uint32_t entry : old) {
      if (entry == 0) continue;
      std::size_t slot = Hash(NameAt(entry)) & mask;
      while (slots_[slot] != 0) slot = (slot + 1) & mask;
      slots_[slot] = entry;
    }
  }

  const char* tag_;
  std::vector<std::uint32_t> slots_;
  std::size_t count_ = 0;
};

// Looks at the attribute names of the tag whose content (after its opening)
// starts at `tag`, in the order pugixml reads them, for a name given twice
// and one that XML does not allow. Where the tag stops being XML (an '='
// without a quoted value after it) pugixml refuses the text, and the names
// after it are not looked at; nor those after a name given twice, which is a
// fault of the tag already. Each name is put in a table once: time and
// memory grow with the tag.
void LookAtNames(std::string_view text, std::size_t tag, XmlTextScan* scan) {
  const char* const start = text.data() + tag;
  const char* const end = text.data() + text.size();
  NameTable table(start);
  const char* regionStart = start;
  const char* p = start;
  for (; *p != '>'; ++p) {
    if (IsQuote(*p)) {
      // A tag that was scanned to its end closes its values.
      p = static_cast<const char*>(std::memchr(p + 1, *p, static_cast<std::size_t>(end - p - 1)));
      regionStart = p + 1;
      continue;
    }
    if (*p != '=') continue;
    // Offsets in the table are those within the tag; no data base comes near.
    if (static_cast<std::uint64_t>(p - start) >= 0xFFFFFFFFu) break;
    const std::string_view name = NameIn({regionStart, static_cast<std::size_t>(p - regionStart)});
    ++scan->namesListed;
    if (scan->unqualifiedAttributeName == kNone && !IsQualifiedXmlName(name)) {
      scan->unqualifiedAttributeName = static_cast<std::size_t>(name.data() - text.data());
    }
    if (const char* same = table.Insert(name)) {
      if (scan->repeatedAttribute == kNone) scan->repeatedAttribute = static_cast<std::size_t>(same - text.data());
      break;
    }
    const char* value = p + 1;
    while (IsXmlSpace(*value)) ++value;
    if (!IsQuote(*value)) break;
    p = value - 1;
  }
  scan->bytesLookedAt += static_cast<std::uint64_t>(p - start);
}

}  // namespace

bool IsXmlInstructionTarget(std::string_view target) {
  return IsQualifiedXmlName(target) && target.find(':') == std::string_view::npos &&
         !(target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l');
}

bool IsQualifiedXmlName(std::string_view name) {
  bool partStart = true;  // the next character starts the prefix or the local part
  bool colon = false;
  while (!name.empty()) {
    const char c = name[0];
    if (c == ':') {
      if (partStart || colon) return false;
      colon = partStart = true;
      name.remove_prefix(1);
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x80) {
      if (!(partStart ? IsAsciiNameStart(c) : IsAsciiNameFollower(c))) return false;
      name.remove_prefix(1);
    } else if (char32_t code = 0;
               !TakeCharacter(name, &code) || !(partStart ? IsNameStart(code) : IsNameFollower(code))) {
      return false;
    }
    partStart = false;
  }
  return !partStart;
}

template <std::size_t kSize>
std::array<std::size_t, kSize> MakeNone() {
  std::array<std::size_t, kSize> none;
  none.fill(kNone);
  return none;
}

// What the parts of a text scanned at once counted together so far, told
// now and then by each: a part stops once the sum passes a bound. The parts
// after the first may start where no scan in order would (inside a comment
// or a value), so a part stopped so is no verdict: it is taken up again where
// it stopped when the scan in order comes to it.
struct SharedCounts {
  std::atomic<std::size_t> openings{0};
  std::atomic<std::size_t> equalSigns{0};
};

// The scan as a machine that can stop after any byte and go on with the
// next piece. It stops once its counts pass its bounds: the text holds more
// markup than any data base. With kNames it also tells which tags' attribute
// names are to be looked at (LookAtNames) once the scan in order reaches
// them; it is then run over the whole text at once, since it keeps where the
// names of a tag stand, and looks at comments, element names and
// instruction targets whole.
template <bool kNames>
class ScanMachine {
 public:
  enum class Halt : std::uint8_t { kNone, kOverBound, kSumOverBound };

  XmlTextScan scan;
  // An opening that the bytes of the last piece did not tell, and its offset.
  std::string carry;
  std::size_t carry_offset = 0;
  // Where the text that follows the bytes run ends, when it is there to look at.
  const char* lookahead_end = nullptr;
  // The depth of elements now, counted from where the scan began.
  int depth() const { return depth_; }
  // Between markup: where a scan of the text that follows may begin as a new one.
  bool InText() const { return state_ == State::kText; }
  // The machine starts where the text does: its depths are those of the
  // text, and it stops at a fault beside the document element itself.
  void StartTheText() { absolute_ = true; }
  // Counts from here on, the state kept: what was counted is taken already.
  void ResetCounts() {
    scan = XmlTextScan();
    depth_ = 0;
    absolute_ = false;
    levels_.fill(Level());
    first_at_depth_.fill(kNone);
    names_.fill(kNone);
    lowest_ = 0;
    looks_at_text_ = InText();
    published_openings_ = published_equal_signs_ = 0;
    Checkpoint();
  }
  // What stands where as many elements are closed as were open where the
  // scan began (level 0), or one more (level 1), and so on: at the text's
  // start, level 0 is beside the document element; in a part that starts
  // inside it, the level that its depth there tells.
  struct Level {
    std::size_t text = kNone;  // the first text other than blanks
    std::size_t firstStart = kNone, secondStart = kNone;  // start tags
    std::size_t endTag = kNone;  // the first end tag that goes below the level
  };
  // The end tag of a level whose element was closed by its own start tag
  // ("<a/>"), which the scan began inside.
  static constexpr std::size_t kClosedByItsStartTag = kNone - 1;
  const Level& LevelAt(int level) const { return levels_[static_cast<std::size_t>(level)]; }
  // Where the first start tag stands that nests `depth` deep (1 to
  // kMaxXmlDepth + 1) from where the scan began; kNone when none does.
  std::size_t FirstAtDepth(int depth) const { return first_at_depth_[static_cast<std::size_t>(depth)]; }
  // The least depth the scan reached (0 or less); the start of the name of
  // the element open at `depth` (above it, up to the depth now) that the
  // scan opened, for a text scanned whole.
  int lowest() const { return lowest_; }
  std::size_t NameOfOpenElement(int depth) const { return names_[NameSlot(depth)]; }
  // The counts beyond which the machine stops: what is left of the bounds.
  void Bound(std::size_t openings, std::size_t equalSigns) {
    max_openings_ = openings;
    max_equal_signs_ = equalSigns;
    Checkpoint();
  }
  // Tells `shared` its counts now and then; with `mayStop`, stops once the
  // sum passes a bound.
  void Share(SharedCounts* shared, bool mayStop) {
    shared_ = shared;
    stop_on_sum_ = mayStop;
    Checkpoint();
  }
  Halt halt() const { return halt_; }
  // Where the last run stopped, when it stopped before its end.
  const char* stopped_at() const { return stopped_at_; }
  // Offsets of the tags, after their openings, whose names are to be looked
  // at: each whose attributes do not repeat those of the kind before it.
  std::vector<std::size_t>& tags_to_look_at() { return tags_to_look_at_; }
  std::uint64_t bytes_looked_at() const { return bytes_looked_at_; }

  // Scans [begin, end), whose first byte has the offset `offset` in the text.
  void Run(const char* begin, const char* end, std::size_t offset);
  // The text ends here.
  void Finish();

 private:
  enum class State : std::uint8_t { kText, kTag, kQuote, kEnclosure, kAmpersand, kReferenceStart,
                                    kReferenceDigits };

  std::size_t OffsetOf(const char* p) const { return offset_ + static_cast<std::size_t>(p - begin_); }
  // The byte `back` places before `p`, from an earlier piece where needed.
  char ByteBefore(const char* p, std::size_t back) const {
    const std::ptrdiff_t at = (p - begin_) - static_cast<std::ptrdiff_t>(back);
    return at >= 0 ? begin_[at] : at >= -2 ? history_[2 + at] : '\0';
  }
  bool InReference() const { return state_ >= State::kAmpersand; }

  // The stop at `at`, in the present state; returns the first byte not taken yet.
  [[gnu::always_inline]] inline const char* Step(const char* at, const char* end);
  const char* Open(const char* at, const char* end);
  // After "<!--": the first byte after the comment when it ends before
  // `end`, else `after` (its '>' ends it as the bytes come).
  const char* Comment(const char* at, const char* after, const char* known, const char* end);
  [[gnu::always_inline]] inline void EqualSign(const char* at);
  void EndOfTag(const char* at, const char* end);
  // Markup ended at `after`, the text goes on: at a level beside the
  // elements, what the text holds before its next markup is looked at.
  void BackInText(const char* after, const char* end) {
    state_ = State::kText;
    // The inside of a document type declaration is not followed: its end
    // may stand as text here, and the declaration is refused anyway.
    looks_at_text_ = depth_ <= 0 && depth_ >= -kMaxXmlDepth &&
                     levels_[static_cast<std::size_t>(-depth_)].text == kNone && scan.declaration == kNone;
    if (looks_at_text_) LookAtText(after, end);
  }
  void LookAtText(const char* p, const char* end);
  // Whether the byte at `p` belongs to a byte order mark of UTF-8 at the start of the text.
  bool InByteOrderMark(const char* p) const;
  // Text other than blanks at the present level, at `offset`.
  void TextAtLevel(std::size_t offset);
  void Fault(XmlTextFault fault, std::size_t offset) {
    if (scan.fault == XmlTextFault::kNone) {
      scan.fault = fault;
      scan.faultOffset = offset;
    }
    next_checkpoint_ = 0;  // stops at the next look at the bounds
  }
  // After '&' in text or a value.
  const char* Reference(const char* p, const char* end);
  void ForbiddenReference() {
    if (scan.forbiddenReference == kNone) scan.forbiddenReference = reference_start_;
  }
  // Whether the machine stops at `at`, where every byte before was taken.
  // The counts are compared with the bounds between blocks of bytes, and
  // only once one of them could have passed its bound: a machine stops a
  // block after a bound at most.
  [[gnu::always_inline]] inline bool StopsAt(const char* at) {
    if (scan.openings + scan.equalSigns < next_checkpoint_) return false;
    Checkpoint();
    if (halt_ == Halt::kNone) return false;
    stopped_at_ = at;
    return true;
  }
  void Checkpoint();
  void Publish();

  const char* begin_ = nullptr;
  std::size_t offset_ = 0;
  bool absolute_ = false;
  static std::size_t NameSlot(int depth) { return static_cast<std::size_t>(depth + kMaxXmlDepth); }
  int lowest_ = 0;
  // By depth from -kMaxXmlDepth to kMaxXmlDepth + 1: where the name of the
  // start tag stands that opened the element at that depth (kNames).
  std::array<std::size_t, 2 * kMaxXmlDepth + 2> names_ = MakeNone<2 * kMaxXmlDepth + 2>();
  // Levels deeper than this are not the text's own: the scan of a part that
  // starts within the bound on depth reaches the text's level 0 above them.
  std::array<Level, kMaxXmlDepth + 1> levels_{};
  std::array<std::size_t, kMaxXmlDepth + 2> first_at_depth_ = MakeNone<kMaxXmlDepth + 2>();
  // In text at a level whose text has not been seen yet, before its first
  // markup, which may come in the next piece.
  bool looks_at_text_ = true;
  char history_[2] = {'\0', '\0'};  // the last two bytes before begin_
  bool finishing_ = kNames;         // no more bytes come after these

  State state_ = State::kText;
  State reference_return_ = State::kText;
  Opening tag_ = Opening::kStartTag;
  char quote_ = '"';
  std::string_view close_;  // of the comment, CDATA section or instruction
  const char* comment_end_ = nullptr;  // after the comment being scanned, where the text scanned whole shows it
  std::size_t content_start_ = 0;
  int depth_ = 0;
  std::size_t tag_start_ = 0;  // of the opening of the tag, comment, section or instruction being scanned
  std::size_t tag_equal_signs_ = 0;
  std::size_t reference_start_ = 0;
  int base_ = 10;
  std::uint32_t code_ = 0;
  bool digits_ = false;

  std::size_t max_openings_ = kMaxXmlOpenings;
  std::size_t max_equal_signs_ = kMaxXmlEqualSigns;
  Halt halt_ = Halt::kNone;
  const char* stopped_at_ = nullptr;
  std::size_t next_checkpoint_ = 0;  // of the sum of the counts
  static constexpr std::size_t kShareEvery = std::size_t{1} << 16;  // counts
  SharedCounts* shared_ = nullptr;
  bool stop_on_sum_ = false;
  std::size_t published_openings_ = 0;  // told to shared_ already
  std::size_t published_equal_signs_ = 0;
  std::uint64_t bytes_looked_at_ = 0;

  // Names: the regions of the last tag of more than one attribute whose
  // regions did not repeat those of the kind before it. A tag whose regions
  // repeat those, byte for byte and as far as it goes, names the same: the
  // names of a data base are looked at once per kind of record, not once per
  // record.
  const char* tag_content_ = nullptr;  // where the tag being scanned starts after its opening
  const char* region_start_ = nullptr;
  bool differs_ = false;
  std::vector<Region> kind_;
  std::vector<Region> new_kind_;  // the regions of the tag being scanned, once it differs
  const Region* next_of_kind_ = nullptr;  // what the next region of the tag repeats
  const Region* kind_end_ = nullptr;
  std::vector<std::size_t> tags_to_look_at_;
};

template <bool kNames>
void ScanMachine<kNames>::Checkpoint() {
  if (scan.openings > max_openings_ || scan.equalSigns > max_equal_signs_ || scan.crowdedTag != kNone ||
      scan.fault != XmlTextFault::kNone) {
    halt_ = Halt::kOverBound;
    next_checkpoint_ = std::numeric_limits<std::size_t>::max();
    return;
  }
  if (shared_ != nullptr) Publish();
  // No bound is passed before either count has grown past what is left of it.
  const std::size_t room = std::min({max_openings_ - scan.openings, max_equal_signs_ - scan.equalSigns,
                                     shared_ != nullptr ? kShareEvery : max_openings_ + max_equal_signs_});
  next_checkpoint_ = scan.openings + scan.equalSigns + room + 1;
}

template <bool kNames>
void ScanMachine<kNames>::Publish() {
  const auto add = [](std::atomic<std::size_t>& sum, std::size_t count, std::size_t& told) {
    const std::size_t grown = count - told;
    told = count;
    return sum.fetch_add(grown, std::memory_order_relaxed) + grown;
  };
  const std::size_t openings = add(shared_->openings, scan.openings, published_openings_);
  const std::size_t equalSigns = add(shared_->equalSigns, scan.equalSigns, published_equal_signs_);
  if (stop_on_sum_ && halt_ == Halt::kNone && (openings > kMaxXmlOpenings || equalSigns > kMaxXmlEqualSigns)) {
    halt_ = Halt::kSumOverBound;
  }
}

template <bool kNames>
const char* ScanMachine<kNames>::Open(const char* at, const char* end) {
  // A text scanned in parts looks beyond the end of its part.
  const char* const known = lookahead_end != nullptr ? lookahead_end : end;
  const Classified classified = Classify({at, static_cast<std::size_t>(known - at)}, finishing_);
  if (classified.opening == Opening::kUndecided) {
    carry.assign(at, end);
    carry_offset = OffsetOf(at);
    return end;
  }
  ++scan.openings;
  tag_ = classified.opening;
  tag_start_ = OffsetOf(at);
  const char* after = at + classified.length;
  // The level beside the elements that the markup stands at, or null.
  Level* const level = depth_ <= 0 && depth_ >= -kMaxXmlDepth ? &levels_[static_cast<std::size_t>(-depth_)] : nullptr;
  switch (classified.opening) {
    case Opening::kStartTag:
      if (level != nullptr) {
        if (level->firstStart == kNone) {
          level->firstStart = tag_start_;
        } else if (level->secondStart == kNone) {
          level->secondStart = tag_start_;
          if (absolute_ && depth_ == 0) Fault(XmlTextFault::kSecondDocumentElement, tag_start_);
        }
      }
      if (++depth_ > scan.depth) {
        scan.depth = depth_;
        if (depth_ <= kMaxXmlDepth + 1) first_at_depth_[static_cast<std::size_t>(depth_)] = tag_start_;
        if (absolute_ && depth_ > kMaxXmlDepth) Fault(XmlTextFault::kTooDeep, tag_start_);
      }
      if constexpr (kNames) {
        if (!IsQualifiedXmlName(NameAt(after, known, "/>"))) Fault(XmlTextFault::kElementName, OffsetOf(after));
        if (depth_ >= -kMaxXmlDepth && depth_ <= kMaxXmlDepth + 1) names_[NameSlot(depth_)] = OffsetOf(after);
      }
      break;
    case Opening::kEndTag:
      if (level != nullptr && level->endTag == kNone) {
        level->endTag = tag_start_;
        if (absolute_ && depth_ == 0) Fault(XmlTextFault::kEndTagOfNoElement, tag_start_);
      }
      if constexpr (kNames) {
        // An element opened before the scan began is closed by the end tag
        // at its level; the scan in order compares their names.
        if (depth_ > lowest_ && depth_ <= kMaxXmlDepth + 1 &&
            !EndTagNamesItsElement({begin_ - offset_, static_cast<std::size_t>(known - (begin_ - offset_))},
                                   names_[NameSlot(depth_)], OffsetOf(after))) {
          Fault(XmlTextFault::kEndTagNotOfItsElement, tag_start_);
        }
      }
      lowest_ = std::min(lowest_, --depth_);
      break;
    case Opening::kMarkupDeclaration:
      if (scan.declaration == kNone) scan.declaration = tag_start_;
      break;
    case Opening::kDeclarationTag:
      // Only the text's first markup may be the declaration.
      if (!absolute_ || scan.openings > 1) Fault(XmlTextFault::kDeclarationOutOfPlace, tag_start_);
      break;
    case Opening::kComment:
      close_ = "-->";
      if constexpr (kNames) return Comment(at, after, known, end);
      break;
    case Opening::kCdata:
      close_ = "]]>";
      if (level != nullptr) TextAtLevel(tag_start_);  // text, where text stands
      break;
    case Opening::kInstruction:
      close_ = "?>";
      if constexpr (kNames) {
        if (!IsXmlInstructionTarget(NameAt(after, known, "?"))) Fault(XmlTextFault::kInstructionTarget, tag_start_);
      }
      break;
    case Opening::kUndecided: break;
  }
  if (!close_.empty()) {
    state_ = State::kEnclosure;
    content_start_ = OffsetOf(after);
    return after;
  }
  state_ = State::kTag;
  tag_equal_signs_ = 0;
  if constexpr (kNames) {
    tag_content_ = region_start_ = after;
    next_of_kind_ = kind_.data();
    kind_end_ = next_of_kind_ + kind_.size();
    differs_ = false;
  }
  return after;
}

template <bool kNames>
const char* ScanMachine<kNames>::Comment(const char* at, const char* after, const char* known, const char* end) {
  // A comment ends at its first "--", which must be followed by '>'.
  const char* const dashes = FindDoubleDash(after, known);
  if (dashes + 2 >= known || dashes[2] != '>') {
    // pugixml takes a comment to its first "-->", "--" inside or not.
    if (dashes + 1 < known) Fault(XmlTextFault::kCommentHoldingDashes, OffsetOf(at));
  } else if (dashes + 3 <= end) {
    close_ = {};
    BackInText(dashes + 3, end);
    return dashes + 3;
  } else {
    comment_end_ = dashes + 3;  // in a part after this one: its bytes are passed over
  }
  state_ = State::kEnclosure;
  content_start_ = OffsetOf(after);
  return after;
}

template <bool kNames>
bool ScanMachine<kNames>::InByteOrderMark(const char* p) const {
  static constexpr char kMark[] = "\xEF\xBB\xBF";
  const std::size_t offset = OffsetOf(p);
  if (offset > 2) return false;
  for (std::size_t i = 0; i <= offset; ++i) {
    if ((i == offset ? *p : ByteBefore(p, offset - i)) != kMark[i]) return false;
  }
  return true;
}

template <bool kNames>
void ScanMachine<kNames>::LookAtText(const char* p, const char* end) {
  while (p < end && (IsXmlSpace(*p) || InByteOrderMark(p))) ++p;
  if (p == end) return;  // the text goes on in the next piece
  looks_at_text_ = false;
  if (*p != '<') TextAtLevel(OffsetOf(p));
}

template <bool kNames>
void ScanMachine<kNames>::TextAtLevel(std::size_t offset) {
  Level& level = levels_[static_cast<std::size_t>(-depth_)];
  if (level.text != kNone) return;
  level.text = offset;
  if (absolute_ && depth_ == 0) Fault(XmlTextFault::kTextOutsideTheDocument, offset);
}

template <bool kNames>
void ScanMachine<kNames>::EqualSign(const char* at) {
  ++scan.equalSigns;
  if (++tag_equal_signs_ > kMaxXmlTagAttributes && scan.crowdedTag == kNone) {
    scan.crowdedTag = tag_start_;
    next_checkpoint_ = 0;  // stops at the next look at the bounds
  }
  if constexpr (kNames) {
    const char* const region_start = region_start_;
    region_start_ = at + 1;
    const std::size_t length = static_cast<std::size_t>(at - region_start);
    if (!differs_) {
      if (next_of_kind_ != kind_end_ && next_of_kind_->length == length &&
          SameBytes(next_of_kind_->start, region_start, length)) {
        ++next_of_kind_;
        return;
      }
      differs_ = true;
      new_kind_.assign(static_cast<const Region*>(kind_.data()), next_of_kind_);  // the regions so far are the kind's
    }
    if (new_kind_.size() <= kMaxKindRegions) new_kind_.push_back({region_start, length});
  }
}

template <bool kNames>
void ScanMachine<kNames>::EndOfTag(const char* at, const char* end) {
  if (tag_ == Opening::kStartTag && ByteBefore(at, 1) == '/') {
    if (depth_ <= lowest_ && depth_ >= -kMaxXmlDepth) levels_[static_cast<std::size_t>(-depth_)].endTag = kClosedByItsStartTag;
    lowest_ = std::min(lowest_, --depth_);
  }
  if constexpr (kNames) {
    if (differs_) {
      tags_to_look_at_.push_back(static_cast<std::size_t>(tag_content_ - (begin_ - offset_)));
      // One name alone would make every later record differ.
      if (new_kind_.size() > 1 && new_kind_.size() <= kMaxKindRegions) kind_.swap(new_kind_);
    }
  }
  BackInText(at + 1, end);
}

template <bool kNames>
const char* ScanMachine<kNames>::Reference(const char* p, const char* end) {
  while (p < end) {
    const char c = *p;
    if (state_ == State::kAmpersand) {
      if (c != '#') {
        state_ = reference_return_;  // a named reference, or text
        return p;
      }
      state_ = State::kReferenceStart;
      ++p;
      continue;
    }
    if (state_ == State::kReferenceStart) {
      base_ = c == 'x' ? 16 : 10;
      code_ = 0;
      digits_ = false;
      state_ = State::kReferenceDigits;
      if (c == 'x') ++p;  // else the byte is the first digit, or ends the reference
      continue;
    }
    if (const int digit = DigitValue(c, base_); digit >= 0) {
      // Held above the largest character, so that no count of digits wraps
      // it round to an allowed one.
      code_ = std::min<std::uint32_t>(code_ * static_cast<std::uint32_t>(base_) + static_cast<std::uint32_t>(digit),
                                      0x110000);
      digits_ = true;
      ++p;
      continue;
    }
    // "&#;", "&#12" with no ';' and "&#X41;" are of no form XML knows:
    // pugixml keeps them as text, which a save would write back as text.
    if (c != ';' || !digits_ || !IsXmlCharacter(code_)) ForbiddenReference();
    state_ = reference_return_;
    return c == ';' ? p + 1 : p;
  }
  return p;
}

template <bool kNames>
const char* ScanMachine<kNames>::Step(const char* at, const char* end) {
  const char c = *at;
  switch (state_) {
    case State::kText:
      if (c == '<') return Open(at, end);
      if (c != '&') return FindAny<'<', '&'>(at + 1, end);
      reference_return_ = State::kText;
      break;
    case State::kTag:
      if (c == '=') {
        EqualSign(at);
        // Most values follow their '=' at once.
        if (end - at > 1 && IsQuote(at[1])) {
          quote_ = at[1];
          state_ = State::kQuote;
          return at + 2;
        }
      } else if (IsQuote(c)) {
        quote_ = c;
        state_ = State::kQuote;
      } else if (c == '>') {
        EndOfTag(at, end);
      }
      return at + 1;
    case State::kQuote:
      if (c == quote_) {
        state_ = State::kTag;
        if constexpr (kNames) region_start_ = at + 1;
        return at + 1;
      }
      if (c != '&') return quote_ == '"' ? FindAny<'"', '&'>(at + 1, end) : FindAny<'\'', '&'>(at + 1, end);
      reference_return_ = State::kQuote;
      break;
    case State::kEnclosure: {
      if (comment_end_ != nullptr) {
        if (comment_end_ > end) return end;
        const char* const after = comment_end_;
        comment_end_ = nullptr;
        close_ = {};
        BackInText(after, end);
        return after;
      }
      if (c != '>') return FindAny<'>'>(at + 1, end);
      // The closing bytes count only where the content has begun: "<!-->"
      // does not end the comment that it opens.
      const std::size_t before = close_.size() - 1;
      bool closes = OffsetOf(at) >= content_start_ + before;
      for (std::size_t i = 1; closes && i <= before; ++i) closes = ByteBefore(at, i) == close_[before - i];
      if (closes) {
        close_ = {};
        BackInText(at + 1, end);
      }
      return at + 1;
    }
    default: return at + 1;  // a reference is read to its end where it starts
  }
  // '&' in text or in a value.
  reference_start_ = OffsetOf(at);
  state_ = State::kAmpersand;
  return Reference(at + 1, end);
}

template <bool kNames>
void ScanMachine<kNames>::Run(const char* begin, const char* end, std::size_t offset) {
  if (halt_ == Halt::kOverBound) return;
  halt_ = Halt::kNone;
  stopped_at_ = nullptr;
  begin_ = begin;
  offset_ = offset;
  if (looks_at_text_ && state_ == State::kText) LookAtText(begin, end);
  const char* block = InReference() ? Reference(begin, end) : begin;
  std::uint64_t stops = block < end ? StopMask(block, end) : 0;
  for (;;) {
    if (stops == 0) {
      block += 64;
      if (block >= end || StopsAt(block)) break;
      stops = StopMask(block, end);
      continue;
    }
    const char* const at = block + __builtin_ctzll(stops);
    stops &= stops - 1;
    // The stops of an attribute, most of those of a data base, are taken
    // here at once: its '=' with the quote after it, and the closing quote.
    if (state_ == State::kTag && *at == '=' && end - at > 1 && IsQuote(at[1]) && at + 1 - block < 64) {
      EqualSign(at);
      quote_ = at[1];
      state_ = State::kQuote;
      stops &= stops - 1;
      continue;
    }
    if (state_ == State::kQuote && *at == quote_) {
      state_ = State::kTag;
      if constexpr (kNames) region_start_ = at + 1;
      continue;
    }
    const char* const next = Step(at, end);
    if (next == at + 1) continue;
    // The step took bytes after its stop: their stops are passed over.
    if (next - block < 64) {
      stops &= ~std::uint64_t{0} << (next - block);
    } else if (next < end) {
      block = next;
      if (StopsAt(block)) break;
      stops = StopMask(block, end);
    } else {
      break;
    }
  }
  if (stopped_at_ == nullptr && carry.empty()) StopsAt(end);
  // The bytes before the next piece, or before where the scan goes on.
  const char* const taken = stopped_at_ != nullptr ? stopped_at_ : end - carry.size();
  const std::size_t length = taken > begin ? static_cast<std::size_t>(taken - begin) : 0;
  bytes_looked_at_ += length;
  if (length >= 2) {
    history_[0] = taken[-2];
    history_[1] = taken[-1];
  } else if (length == 1) {
    history_[0] = history_[1];
    history_[1] = taken[-1];
  }
}

template <bool kNames>
void ScanMachine<kNames>::Finish() {
  if (halt_ == Halt::kOverBound) return;
  finishing_ = true;
  if (!carry.empty()) {
    const std::string carried = std::move(carry);
    carry.clear();
    Run(carried.data(), carried.data() + carried.size(), carry_offset);
  }
  // A numeric reference cut off by the end of the text.
  if (state_ == State::kReferenceStart || state_ == State::kReferenceDigits) {
    ForbiddenReference();
    state_ = reference_return_;
  }
  if (state_ == State::kAmpersand) state_ = reference_return_;
  if (state_ != State::kText) Fault(XmlTextFault::kMarkupCutOff, tag_start_);
}

namespace {

// A large text is scanned in parts at once, each on a thread of its own, so
// that the open of a data base waits for a part of the scan only. A part
// starts after a line that ends with '>', where a data base is between two
// tags; a part that does not start there after all (the line ended in a
// value or a comment) is scanned again after the part before it.
constexpr std::size_t kMinPartBytes = std::size_t{2} << 20;
constexpr unsigned kMaxParts = 8;

std::vector<const char*> PartStarts(std::string_view text) {
  std::vector<const char*> starts{text.data()};
  const std::size_t parts = std::min<std::size_t>({kMaxParts, UsableProcessors(), text.size() / kMinPartBytes});
  // The end of a line that follows a '>', in either form of line end.
  const auto lineAfterTag = [text](std::size_t from) {
    for (std::size_t line = text.find('\n', from); line != std::string_view::npos; line = text.find('\n', line + 1)) {
      const std::size_t before = line >= 1 && text[line - 1] == '\r' ? line - 1 : line;
      if (before >= 1 && text[before - 1] == '>') return line;
    }
    return std::string_view::npos;
  };
  for (std::size_t i = 1; i < parts; ++i) {
    const std::size_t after = std::max<std::size_t>(i * (text.size() / parts), starts.back() - text.data());
    const std::size_t line = lineAfterTag(after);
    if (line == std::string_view::npos) break;
    starts.push_back(text.data() + line + 1);
  }
  return starts;
}

}  // namespace

XmlTextScan ScanXmlText(std::string_view text) {
  using Machine = ScanMachine<true>;
  const char* const end = text.data() + text.size();
  const std::vector<const char*> starts = PartStarts(text);
  const std::size_t parts = starts.size();
  std::vector<Machine> machines(parts);
  machines[0].StartTheText();
  SharedCounts shared;
  const auto offsetOf = [&](const char* p) { return static_cast<std::size_t>(p - text.data()); };
  const auto partEnd = [&](std::size_t i) { return i + 1 < parts ? starts[i + 1] : end; };
  const auto run = [&](std::size_t i) {
    machines[i].lookahead_end = end;
    // The first part starts where the scan in order does: it runs to its end.
    if (parts > 1) machines[i].Share(&shared, i > 0);
    machines[i].Run(starts[i], partEnd(i), offsetOf(starts[i]));
  };
  {
    std::vector<std::exception_ptr> failures(parts);
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < parts; ++i) {
      try {
        threads.emplace_back([&, i] {
          try {
            run(i);
          } catch (...) {
            failures[i] = std::current_exception();
          }
        });
      } catch (const std::system_error&) {
        break;  // no thread to be had: the parts left are scanned after the first
      }
    }
    run(0);
    for (std::thread& thread : threads) thread.join();
    for (const std::exception_ptr& failure : failures) {
      if (failure) std::rethrow_exception(failure);
    }
    for (std::size_t i = threads.size() + 1; i < parts; ++i) run(i);
  }
  // The parts in order, each held to what is left of the bounds once the
  // parts before it are counted: the text is refused as soon as the sum
  // passes a bound. The scan of a part counts its depth from where it
  // starts; what a part found first comes before what a later one found.
  XmlTextScan total;
  total.bytes = text.size();
  total.parts = static_cast<unsigned>(parts);
  int depth = 0;
  bool documentElement = false;  // seen in the parts before
  // Where the names of the elements open at the end of the parts before
  // start, by depth.
  std::vector<std::size_t> openNames;
  // The first fault of a part: the one it stopped at, or one beside the
  // document element, which the part tells by the level of the text's own.
  const auto faultOf = [&](const Machine& machine) {
    XmlTextFault fault = machine.scan.fault;
    std::size_t offset = machine.scan.faultOffset;
    const auto earlier = [&](XmlTextFault candidate, std::size_t at) {
      if (at < offset) {
        fault = candidate;
        offset = at;
      }
    };
    // A part that starts outside the levels follows a fault taken before.
    if (depth < 0 || depth > kMaxXmlDepth) return std::pair(fault, offset);
    if (depth + machine.scan.depth > kMaxXmlDepth) {
      earlier(XmlTextFault::kTooDeep, machine.FirstAtDepth(kMaxXmlDepth + 1 - depth));
    }
    const Machine::Level& top = machine.LevelAt(depth);
    earlier(XmlTextFault::kTextOutsideTheDocument, top.text);
    earlier(XmlTextFault::kSecondDocumentElement, documentElement ? top.firstStart : top.secondStart);
    earlier(XmlTextFault::kEndTagOfNoElement, top.endTag);
    documentElement = documentElement || top.firstStart != kNone;
    // The end tags that close elements opened before the part, at its levels.
    for (int level = 0; level < -machine.lowest() && level < depth; ++level) {
      const std::size_t endTag = machine.LevelAt(level).endTag;
      const std::size_t start = openNames[static_cast<std::size_t>(depth - level - 1)];
      if (endTag != Machine::kClosedByItsStartTag && !EndTagNamesItsElement(text, start, endTag + 2)) {
        earlier(XmlTextFault::kEndTagNotOfItsElement, endTag);
      }
    }
    openNames.resize(static_cast<std::size_t>(std::max(0, depth + machine.lowest())));
    for (int open = machine.lowest() + 1; open <= std::min(machine.depth(), kMaxXmlDepth + 1); ++open) {
      openNames.push_back(machine.NameOfOpenElement(open));
    }
    return std::pair(fault, offset);
  };
  std::vector<std::size_t> tags;  // whose names are looked at
  const auto inOrder = [&](Machine& machine) {
    machine.Share(nullptr, false);
    machine.Bound(kMaxXmlOpenings - total.openings, kMaxXmlEqualSigns - total.equalSigns);
  };
  const auto take = [&](Machine& machine) {
    const XmlTextScan& part = machine.scan;
    if (total.fault == XmlTextFault::kNone) std::tie(total.fault, total.faultOffset) = faultOf(machine);
    total.openings += part.openings;
    total.equalSigns += part.equalSigns;
    total.depth = std::max(total.depth, depth + part.depth);
    depth += machine.depth();
    for (auto offset : {&XmlTextScan::forbiddenReference, &XmlTextScan::declaration, &XmlTextScan::crowdedTag}) {
      if (total.*offset == kNone) total.*offset = part.*offset;
    }
    tags.insert(tags.end(), machine.tags_to_look_at().begin(), machine.tags_to_look_at().end());
    machine.tags_to_look_at().clear();
    machine.ResetCounts();
    inOrder(machine);
  };
  const auto lookedAt = [&] {
    for (const Machine& machine : machines) total.bytesLookedAt += machine.bytes_looked_at();
  };
  const auto refused = [&] {
    return !IsWithinDataBaseMarkup(total) || total.crowdedTag != kNone || total.fault != XmlTextFault::kNone;
  };
  Machine* live = &machines[0];
  take(*live);
  for (std::size_t i = 1; i < parts && !refused(); ++i) {
    if (live->InText()) {
      live = &machines[i];
      inOrder(*live);
      // A part stopped for what all parts counted goes on from there.
      if (live->halt() == Machine::Halt::kSumOverBound) {
        live->Run(live->stopped_at(), partEnd(i), offsetOf(live->stopped_at()));
      }
    } else {
      live->Run(starts[i], partEnd(i), offsetOf(starts[i]));
    }
    take(*live);
  }
  if (refused()) {
    lookedAt();
    return total;  // refused: nothing else counts
  }
  live->Finish();
  take(*live);
  if (total.fault == XmlTextFault::kNone && (depth > 0 || !documentElement)) {
    total.fault = depth > 0 ? XmlTextFault::kUnclosedElement : XmlTextFault::kNoDocumentElement;
    total.faultOffset = depth > 0 ? text.size() - 1 : text.size();
  }
  lookedAt();
  // The names, in the order of the text, until both faults are found.
  for (const std::size_t tag : tags) {
    if (total.repeatedAttribute != kNone && total.unqualifiedAttributeName != kNone) break;
    LookAtNames(text, tag, &total);
  }
  return total;
}

class XmlTextScanner::Machine : public ScanMachine<false> {};

XmlTextScanner::XmlTextScanner() : machine_(std::make_unique<Machine>()) { machine_->StartTheText(); }
XmlTextScanner::~XmlTextScanner() = default;

void XmlTextScanner::Feed(std::string_view piece) {
  Machine& machine = *machine_;
  machine.scan.bytes += piece.size();
  if (machine.carry.empty()) {
    machine.Run(piece.data(), piece.data() + piece.size(), machine.scan.bytes - piece.size());
    return;
  }
  // An opening that the last piece cut: scanned again with this one.
  std::string joined = std::move(machine.carry);
  machine.carry.clear();
  joined.append(piece);
  machine.Run(joined.data(), joined.data() + joined.size(), machine.carry_offset);
}

const XmlTextScan& XmlTextScanner::SoFar() const { return machine_->scan; }

const XmlTextScan& XmlTextScanner::Finish() {
  Machine& machine = *machine_;
  machine.Finish();
  const bool documentElement = machine.LevelAt(0).firstStart != XmlTextScan::kNone;
  if (machine.scan.fault == XmlTextFault::kNone && (machine.depth() > 0 || !documentElement)) {
    machine.scan.fault = machine.depth() > 0 ? XmlTextFault::kUnclosedElement : XmlTextFault::kNoDocumentElement;
    machine.scan.faultOffset = machine.depth() > 0 ? machine.scan.bytes - 1 : machine.scan.bytes;
  }
  return machine.scan;
}

}  // namespace norvia
