#pragma once
// Station texts are 8-bit code page 1252; the program works in UTF-8.

#include <string>
#include <string_view>

// UTF-8 of a code page 1252 text; the five codes that the code page leaves
// undefined become U+FFFD.
std::string Cp1252ToUtf8(std::string_view text);
