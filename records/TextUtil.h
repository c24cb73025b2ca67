#pragma once
// Small text helpers of the data base: trimming and upper case for
// comparisons (the shared ones, see AsciiText.h and Utilfunctions.h), the one
// comparison of gas types, the lenient number reading of stored values, and
// the texts of failures.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Utilfunctions.h"
#include "platform/AsciiText.h"

namespace norvia {

// Gas types are typed by people and come from station reports, so one gas
// type may be stored as "R134a", " R134a" and "r134a ": all of them are the
// same gas type. The key is the text without surrounding blanks and control
// characters, in upper case (UpperCase: ASCII and the accented Latin letters,
// never by the locale). Records keep their stored text; only comparisons, the
// register's and every list of gas types the user chooses from, go through
// the key, so that no record falls out of every list and balance.
std::string GasTypeKey(std::string_view gasType);
bool SameGasType(std::string_view a, std::string_view b);
// One spelling of each gas type in `types`, the first met, in the order met:
// the choices a list of gas types offers. A text that is blank (or holds only
// control characters) names no gas type and is no choice.
std::vector<std::string> OneSpellingPerGasType(const std::vector<std::string>& types);

// Reads a decimal number from the start of the text: leading blanks, an
// optional sign, then the digits up to the first other character. Empty or
// non-numeric text gives 0; values beyond 32 bits are clamped.
int32_t ReadLeadingInt(const char* text);

// A failure as the user reads it: the sentence `english` (marked with N_
// where it is written) in the program language, then on a line of its own
// what no catalog can hold, as it is: the file, and after ": " the reason the
// system or a library gave, when there is one.
std::string FailureText(const char* english, std::string_view file, std::string_view reason = {});

// The number of the line (from 1) that the byte at `offset` of `text` stands in.
std::size_t LineOf(std::string_view text, std::size_t offset);

}  // namespace norvia
