#include "records/RecordDates.h"

#include "records/TextUtil.h"

namespace norvia {
namespace {

constexpr char kStoredPattern[] = "dd/mm/yyyyhh:nn:ss";
// The lengths of the stored pattern that end after its second, its minute,
// its hour and its year: where a stored date may end, the usual end first.
constexpr std::size_t kStoredPatternEnds[] = {18, 15, 12, 10};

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
  const std::string_view pattern(kStoredPattern);
  for (const std::size_t end : kStoredPatternEnds) {
    sDateTime date{};
    if (DateTimeParse(&date, pattern.substr(0, end), text)) return date;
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
