#include "records/RecordDates.h"

#include <cstring>

#include "records/TextUtil.h"

namespace norvia {
namespace {

constexpr char kStoredPattern[] = "dd/mm/yyyyhh:nn:ss";

}  // namespace

sDateTime InitialDateTime() {
  sDateTime date{};
  DateTimeInit(&date);
  return date;
}

std::string StoredDateText(const sDateTime& date) { return DateTimeFormat(&date, kStoredPattern); }

// The stored pattern read directly: the register reads one date a record of
// the whole data base, and the general pattern walk would be most of its time.
// Exactly what DateTimeParse accepts with kStoredPattern: two digits, any
// character, two digits, any character, four digits, two digits, any
// character, two digits, any character, two digits, and nothing more.
sDateTime ParseStoredDate(const char* text) {
  sDateTime date = InitialDateTime();
  if (text == nullptr || std::strlen(text) != sizeof kStoredPattern - 1) return date;
  bool digits = true;
  auto number = [&](int from, int count) {
    int value = 0;
    for (int i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') digits = false;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  sDateTime read = date;
  read.Day = static_cast<uint8_t>(number(0, 2));
  read.Month = static_cast<uint8_t>(number(3, 2));
  read.Year = static_cast<uint16_t>(number(6, 4));
  read.Hour = static_cast<uint8_t>(number(10, 2));
  read.Minute = static_cast<uint8_t>(number(13, 2));
  read.Second = static_cast<uint8_t>(number(16, 2));
  return digits && DateTimeIsValid(&read) ? read : date;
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
