#include "records/RecordDates.h"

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

sDateTime ParseStoredDate(const char* text) {
  sDateTime date = InitialDateTime();
  if (text == nullptr || *text == '\0') return date;
  if (!DateTimeParse(&date, kStoredPattern, text)) date = InitialDateTime();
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
