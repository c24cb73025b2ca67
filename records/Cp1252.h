#pragma once
// Texts of the stations and their reports are 8-bit code page 1252.
#include <string>
#include <string_view>

namespace norvia {

// Converts code page 1252 bytes to UTF-8. The five bytes that the code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control
// characters of the same number, as the Windows conversion does.
std::string Cp1252ToUtf8(std::string_view text);

}  // namespace norvia
