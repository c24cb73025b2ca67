#pragma once
// Dates of the data base: the stored form "dd/mm/yyyyhh:nn:ss" and the
// display texts built from the user's date patterns.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/DateTime.h"

namespace norvia {

// 1 January of year 0, 00:00:00.000: an unset date, or a span of nothing.
sDateTime InitialDateTime();

// The stored text of a date; empty text for a record that is not valid.
std::string StoredDateText(const sDateTime& date);
// Reads a stored date. Empty text is the unset date (the initial record).
// A stored date is what DateTimeParse reads with "dd/mm/yyyyhh:nn:ss", which
// skips the characters between the fields whatever they are (a character of
// several UTF-8 bytes as one), or with that
// pattern cut after the year, the hour or the minute (the fields not written
// stay as in the initial record). Any other text is no date and reads as an
// invalid record; so does a date with a field out of range.
sDateTime ParseStoredDate(const char* text);

// The date formatted with `pattern` and trimmed; empty for an invalid date.
std::string DisplayDateText(const sDateTime& date, std::string_view pattern);

// Whole days since 1 January of year 0; false for an invalid date.
bool DayNumber(const sDateTime& date, int32_t* days);

}  // namespace norvia
