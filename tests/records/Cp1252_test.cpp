// Code page 1252 both ways, compared with glibc's iconv as the independent
// converter.
#include "records/Cp1252.h"

#include <iconv.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

#include "tests/records/RecordsTestSupport.h"

namespace norvia {
namespace {

// The bytes that the code page leaves undefined: iconv refuses them, the
// Windows conversion maps them to the control characters of the same number.
bool IsUndefinedByte(std::uint32_t code) {
  return code == 0x81 || code == 0x8D || code == 0x8F || code == 0x90 || code == 0x9D;
}

class Iconv {
 public:
  Iconv(const char* to, const char* from) : handle_(::iconv_open(to, from)) {}
  ~Iconv() {
    if (handle_ != reinterpret_cast<iconv_t>(-1)) ::iconv_close(handle_);
  }
  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // The whole of `in` converted; nothing when iconv refuses any of it.
  std::optional<std::string> Convert(const std::string& in) {
    ::iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    std::string source = in;
    std::string out(4 * in.size() + 8, '\0');
    char* from = source.data();
    std::size_t from_left = source.size();
    char* to = out.data();
    std::size_t to_left = out.size();
    if (::iconv(handle_, &from, &from_left, &to, &to_left) == static_cast<std::size_t>(-1)) return std::nullopt;
    out.resize(out.size() - to_left);
    return out;
  }

 private:
  iconv_t handle_;
};

std::string Utf8Of(char32_t code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

TEST(Cp1252, EveryByteDecodesAsIconvDecodesItAndComesBack) {
  Iconv to_utf8("UTF-8", "WINDOWS-1252");
  ASSERT_TRUE(to_utf8.ok());
  for (std::uint32_t byte = 0; byte < 0x100; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    const std::string utf8 = Cp1252ToUtf8(one);
    if (IsUndefinedByte(byte)) {
      EXPECT_EQ(utf8, Utf8Of(byte)) << byte;
    } else {
      EXPECT_EQ(std::optional<std::string>(utf8), to_utf8.Convert(one)) << byte;
    }
    std::size_t replaced = 99;
    EXPECT_EQ(Utf8ToCp1252(utf8, &replaced), one) << byte;
    EXPECT_EQ(replaced, 0u) << byte;
  }
}

// Every character of the basic plane and a few beyond it: the byte iconv
// gives, or '?' where iconv has none.
TEST(Cp1252, EveryCharacterEncodesAsIconvEncodesItOrAsAQuestionMark) {
  Iconv to_cp1252("WINDOWS-1252", "UTF-8");
  ASSERT_TRUE(to_cp1252.ok());
  std::size_t unmapped = 0;
  for (char32_t code = 0; code < 0x10000 + 16; ++code) {
    if ((code >= 0xD800 && code <= 0xDFFF) || IsUndefinedByte(code)) continue;
    const std::string utf8 = Utf8Of(code);
    const std::optional<std::string> expected = to_cp1252.Convert(utf8);
    std::size_t replaced = 99;
    const std::string ours = Utf8ToCp1252(utf8, &replaced);
    if (expected) {
      ASSERT_EQ(ours, *expected) << std::hex << static_cast<std::uint32_t>(code);
      ASSERT_EQ(replaced, 0u) << std::hex << static_cast<std::uint32_t>(code);
    } else {
      ASSERT_EQ(ours, "?") << std::hex << static_cast<std::uint32_t>(code);
      ASSERT_EQ(replaced, 1u) << std::hex << static_cast<std::uint32_t>(code);
      ++unmapped;
    }
  }
  EXPECT_GT(unmapped, 60000u) << "the peer refused what it lacks";
}

// In place, a text converts as a copy of it does in code page 1252, and as
// iconv converts it in Latin-1, whose bytes 0x80 to 0x9F are the control
// characters of those numbers.
TEST(Cp1252, ConvertsInPlaceAsIntoACopy) {
  Iconv latin1("UTF-8", "ISO-8859-1");
  ASSERT_TRUE(latin1.ok());
  std::string everyByte;
  for (int byte = 0; byte < 0x100; ++byte) everyByte += static_cast<char>(byte);
  const std::string texts[] = {"", "plain ASCII", std::string(3000, '\x80'), "caf\xE9 \x80 \x81 end",
                               everyByte + "tail" + everyByte, "\x9F" + std::string(5000, 'a')};
  for (const std::string& original : texts) {
    for (SingleByteCode code : {SingleByteCode::kCp1252, SingleByteCode::kLatin1}) {
      const std::string expected =
          code == SingleByteCode::kCp1252 ? Cp1252ToUtf8(original) : latin1.Convert(original).value_or("?");
      ASSERT_EQ(Utf8LengthOf(original, code), expected.size());
      std::string text = original;
      text.resize(expected.size());
      ToUtf8InPlace(text.data(), original.size(), expected.size(), code);
      EXPECT_EQ(text, expected) << static_cast<int>(code);
    }
  }
}

// A text read as UTF-8 whose stray bytes a save writes as code page 1252:
// its length, and its text converted where it stands, are those of the
// text Python's strict UTF-8 decoder gives (no surrogate, nothing beyond
// U+10FFFF, as XML has it) when each byte it stops at is taken as one of
// the code page. Runs of ASCII longer than a block lie between them.
TEST(Cp1252, Utf8WithStrayBytesIsConvertedAsPythonConvertsIt) {
  const std::string ascii(70, 'a');
  const std::string texts[] = {
      "",
      "plain ASCII, longer than eight bytes",
      std::string(1000, '\xE9'),
      "caf\xC3\xA9 caf\xE9 \x80\x81\x9F",
      "a cut sequence at the end \xE2\x82",
      "\xE2\x82 a cut sequence before ASCII",
      "an overlong slash \xC0\xAF, a surrogate \xED\xA0\x80, beyond U+10FFFF \xF4\x90\x80\x80",
      "four bytes \xF0\x9F\x98\x80 and a lead alone \xF0 then more text",
      ascii + "\x80" + ascii + "\xC3\xA9" + ascii + "\xFF" + ascii,
  };
  std::string command = NORVIA_PYTHON3 " -c '\n"
                        "import codecs, sys\n"
                        "def stray(e):\n"
                        "    b = e.object[e.start]\n"
                        "    try: return bytes([b]).decode(\"cp1252\"), e.start + 1\n"
                        "    except UnicodeDecodeError: return chr(b), e.start + 1\n"
                        "codecs.register_error(\"stray\", stray)\n"
                        "for text in sys.argv[1:]:\n"
                        "    print(\"x\" + bytes.fromhex(text[1:]).decode(\"utf-8\", \"stray\").encode(\"utf-8\").hex())\n"
                        "'";
  for (const std::string& text : texts) command += " x" + test::Hex(text);
  std::string output;
  ASSERT_EQ(test::RunCommand(command, &output), 0) << output;
  std::istringstream converted(output);
  for (const std::string& text : texts) {
    std::string expected;
    ASSERT_TRUE(converted >> expected);
    expected.erase(0, 1);
    const std::size_t length = Utf8LengthWithCp1252Bytes(text);
    EXPECT_EQ(length, expected.size() / 2) << text;
    std::string inPlace = text;
    inPlace.resize(std::max(length, text.size()));
    Cp1252BytesToUtf8InPlace(inPlace.data(), text.size(), length);
    inPlace.resize(length);
    EXPECT_EQ(test::Hex(inPlace), expected) << text;
  }
}

TEST(Cp1252, TextsWithLostCharactersAndBytesThatAreNotUtf8) {
  const struct {
    const char* what;
    std::string utf8;
    std::string cp1252;
    std::size_t replaced;
  } cases[] = {
      {"accented letters and the euro", "Grüße Ünïcödé €5", "Gr\xFC\xDF" "e \xDCn\xEF" "c\xF6" "d\xE9 \x80" "5", 0},
      {"a character the code page lacks", "Привет!", std::string(6, '?') + "!", 6},
      {"beyond the basic plane", "a\xF0\x9F\x98\x80z", "a?z", 1},
      {"an 8-bit text is kept", std::string(70, '\xA9'), std::string(70, '\xA9'), 0},
      {"a stray continuation byte", "a\x80z", "a\x80z", 0},
      {"a cut sequence at the end", "ab\xC3", "ab\xC3", 0},
      {"a cut sequence before ASCII", "\xE2\x82z", "\xE2\x82z", 0},
      {"an overlong slash", "\xC0\xAF", "\xC0\xAF", 0},
      {"an encoded surrogate", "\xED\xA0\x80", "\xED\xA0\x80", 0},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80", 0},
      {"a control character of the undefined bytes", "\xC2\x81", "\x81", 0},
      {"a control character with no byte", "\xC2\x80", "?", 1},
      {"empty", "", "", 0},
  };
  for (const auto& c : cases) {
    std::size_t replaced = 99;
    EXPECT_EQ(Utf8ToCp1252(c.utf8, &replaced), c.cp1252) << c.what;
    EXPECT_EQ(replaced, c.replaced) << c.what;
  }
}

}  // namespace
}  // namespace norvia
