#include "records/RecordDates.h"

#include <algorithm>
#include <iterator>

#include "records/TextUtil.h"

namespace norvia {
namespace {

constexpr char kStoredPattern[] = "dd/mm/yyyyhh:nn:ss";
// The lengths at which a stored date may end: after its year, its hour, its
// minute or its second.
constexpr std::size_t kStoredLengths[] = {10, 12, 15, 18};

bool IsFieldLetter(char c) { return c >= 'a' && c <= 'z'; }

// Whether `text` has digits where the stored form has field letters and its
// very separators elsewhere, and ends where a stored date may.
bool HasStoredForm(std::string_view text) {
  if (std::find(std::begin(kStoredLengths), std::end(kStoredLengths), text.size()) == std::end(kStoredLengths)) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char form = kStoredPattern[i];
    const bool matches = IsFieldLetter(form) ? text[i] >= '0' && text[i] <= '9' : text[i] == form;
    if (!matches) return false;
  }
  return true;
}

}  // namespace

sDateTime InitialDateTime() {
  sDateTime date{};
  DateTimeInit(&date);
  return date;
}

std::string StoredDateText(const sDateTime& date) { return DateTimeFormat(&date, kStoredPattern); }

// Only text of the form the program writes is a date. The date library would
// keep whatever fields it read before a text stopped matching, which makes
// "5/3/2024 10:00:00" or "05/03/09" a date of year 0: such a date belongs to
// every period of the gas register, and its gas would count in every year.
// Text of that kind is no date at all: an invalid record, in no period.
sDateTime ParseStoredDate(const char* text) {
  sDateTime date = InitialDateTime();
  if (text == nullptr || *text == '\0') return date;
  const std::string_view stored(text);
  if (!HasStoredForm(stored)) return sDateTime{};  // day 0: invalid
  auto number = [&stored](std::size_t from, std::size_t count, int unread) {
    if (from + count > stored.size()) return unread;
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) value = value * 10 + (stored[i] - '0');
    return value;
  };
  date.Day = static_cast<uint8_t>(number(0, 2, date.Day));
  date.Month = static_cast<uint8_t>(number(3, 2, date.Month));
  date.Year = static_cast<uint16_t>(number(6, 4, date.Year));
  date.Hour = static_cast<uint8_t>(number(10, 2, date.Hour));
  date.Minute = static_cast<uint8_t>(number(13, 2, date.Minute));
  date.Second = static_cast<uint8_t>(number(16, 2, date.Second));
  return date;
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
