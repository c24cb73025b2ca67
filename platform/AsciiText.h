#pragma once
// Case and blanks of codes, extensions, identifiers and protocol words.
//
// These texts are ASCII by definition, so they are cased in ASCII alone: the
// C library's case mapping follows the user's locale, and in Turkish 'i' and
// 'I' are not each other's case, which would turn ".cli" into no package and
// "it" into no language. Bytes outside 'a'-'z' and 'A'-'Z' (UTF-8 sequences
// among them) pass unchanged.
#include <string>
#include <string_view>

namespace norvia {

constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
constexpr bool IsAsciiAlphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string AsciiUpperCase(std::string_view text);
std::string AsciiLowerCase(std::string_view text);

// Equal when ASCII letters are compared without regard to case.
bool AsciiSameText(std::string_view a, std::string_view b);
// Order without regard to ASCII case: negative, 0 or positive.
int AsciiCompareText(std::string_view a, std::string_view b);
bool AsciiStartsWithText(std::string_view text, std::string_view prefix);

// Appends `c` as "%XX" with upper-case hex digits, as addresses and form
// bodies escape a byte.
void AppendPercentEscaped(std::string& out, char c);

// Without leading and trailing blanks and control characters (bytes up to 0x20).
std::string_view Trim(std::string_view text);

}  // namespace norvia
