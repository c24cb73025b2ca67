#pragma once
// Small text helpers of the data base: trimming, upper case for comparisons,
// and the lenient number reading of stored values.
#include <cstdint>
#include <string>
#include <string_view>

namespace norvia {

// Without leading and trailing blanks and control characters.
std::string_view Trim(std::string_view text);
// Upper case for comparisons: ASCII and the accented Latin-1 letters, as the
// Western ANSI code page upper-cases them; other characters unchanged.
std::string UpperCase(std::string_view text);
// Reads a decimal number from the start of the text: leading blanks, an
// optional sign, then the digits up to the first other character. Empty or
// non-numeric text gives 0; values beyond 32 bits are clamped.
int32_t ReadLeadingInt(const char* text);

}  // namespace norvia
