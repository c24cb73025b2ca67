#pragma once
// Texts of the stations and their reports, and the texts of a generated
// setup, are 8-bit code page 1252.
#include <cstddef>
#include <string>
#include <string_view>

namespace norvia {

// Converts code page 1252 bytes to UTF-8. The five bytes that the code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control
// characters of the same number, as the Windows conversion does.
std::string Cp1252ToUtf8(std::string_view text);

// Converts the code page 1252 bytes of `text` to UTF-8 where they stand: the
// converted length is counted first, the string grows once to it (within its
// capacity, when that was reserved, so that nothing is copied) and is
// converted from its end. False, with `text` unchanged, when the converted
// text would be longer than `maxLength`.
bool Cp1252ToUtf8InPlace(std::string& text, std::size_t maxLength);

// Converts UTF-8 to code page 1252, one byte a character. A character that
// the code page lacks becomes '?' and is counted in `replaced` when given.
// A byte that does not begin a valid UTF-8 sequence is taken as a code page
// 1252 byte already (a text that came 8-bit) and kept as it is. The five
// control characters above come back as their bytes.
std::string Utf8ToCp1252(std::string_view text, std::size_t* replaced = nullptr);

}  // namespace norvia
