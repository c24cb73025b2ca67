#include "records/RecordDates.h"

#include <algorithm>

#include "records/TextUtil.h"

namespace norvia {
namespace {

constexpr char kStoredPattern[] = "dd/mm/yyyyhh:nn:ss";
// The lengths of the stored pattern that end after its second, its minute,
// its hour and its year: where a stored date may end, the usual end first.
constexpr std::size_t kStoredPatternEnds[] = {18, 15, 12, 10};

// The text with every character of several UTF-8 bytes as one byte '?'.
// The pattern skips the characters between the fields byte by byte, while a
// separator such as an accented letter, one byte in the code page of a data
// base converted to UTF-8, is one character there. A byte that belongs to no
// sequence counts as a character of its own.
std::string OneBytePerCharacter(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    ++at;
    if (lead < 0x80) {
      bytes += static_cast<char>(lead);
      continue;
    }
    bytes += '?';
    const std::size_t continuations = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    for (std::size_t i = 0; i < continuations && at < text.size(); ++i, ++at) {
      if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) break;
    }
  }
  return bytes;
}

bool HasNonAsciiByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

sDateTime InitialDateTime() {
  sDateTime date{};
  DateTimeInit(&date);
  return date;
}

std::string StoredDateText(const sDateTime& date) { return DateTimeFormat(&date, kStoredPattern); }

// Any text but the stored form is no date at all. Read field by field until
// it stops matching, "5/3/2024 10:00:00" or "05/03/09" would be a date of
// year 0, which belongs to every period of the gas register: its gas would
// count in every year. It is an invalid record instead, in no period.
sDateTime ParseStoredDate(const char* text) {
  if (text == nullptr || *text == '\0') return InitialDateTime();
  std::string_view stored(text);
  std::string ascii;
  if (HasNonAsciiByte(stored)) {
    ascii = OneBytePerCharacter(stored);
    stored = ascii;
  }
  const std::string_view pattern(kStoredPattern);
  for (const std::size_t end : kStoredPatternEnds) {
    sDateTime date{};
    if (DateTimeParse(&date, pattern.substr(0, end), stored)) return date;
  }
  return sDateTime{};  // day 0: invalid
}

std::string DisplayDateText(const sDateTime& date, std::string_view pattern) {
  return std::string(Trim(DateTimeFormat(&date, pattern)));
}

bool DayNumber(const sDateTime& date, int32_t* days) {
  int32_t minutes = 0;
  if (!DateTimeToMinutes(&date, &minutes, nullptr)) return false;
  *days = minutes / (24 * 60);
  return true;
}

}  // namespace norvia
