#include "records/RecordDates.h"

#include <gtest/gtest.h>

namespace norvia {
namespace {

// A stored date is what the stored pattern "dd/mm/yyyyhh:nn:ss" reads: the
// characters between the fields are skipped whatever they are. The form may
// be cut short after the year, the hour or the minute; the fields it names
// are read, the others are those of the unset date. Any other text is no
// date: an invalid record, never a date of year 0. Empty text is the unset
// date.
TEST(RecordDatesTest, StoredTextsAreReadAsTheStoredPatternReadsThem) {
  struct Case {
    const char* text;
    const char* read;  // as "dd/mm/yyyy hh:nn:ss"; nullptr: no valid date
  } cases[] = {
      {"05/03/200914:07:00", "05/03/2009 14:07:00"},
      {"01/01/000000:25:00", "01/01/0000 00:25:00"},  // a duration
      {"31/12/399923:59:59", "31/12/3999 23:59:59"},
      {"29/02/200000:00:00", "29/02/2000 00:00:00"},
      {"", "01/01/0000 00:00:00"},  // unset
      // Other separators, or none that a reader would call one.
      {"05.03.200914:07:00", "05/03/2009 14:07:00"},
      {"05-03-200914.07.00", "05/03/2009 14:07:00"},
      {"05 03 200914 07 00", "05/03/2009 14:07:00"},
      {"05x03y200914h07m00", "05/03/2009 14:07:00"},
      {"050030200914107100", "05/03/2009 14:07:00"},
      // A separator of several UTF-8 bytes is one character.
      {"05\xC3\xA9" "03\xC3\xA9" "200914:07:00", "05/03/2009 14:07:00"},
      {"05\xE2\x82\xAC" "03\xE2\x82\xAC" "200914\xE2\x82\xAC" "07\xE2\x82\xAC" "00", "05/03/2009 14:07:00"},
      {"05\xF0\x9F\x98\x80" "03/2009", "05/03/2009 00:00:00"},
      {"05\xC3\xA9" "03/200914", "05/03/2009 14:00:00"},
      // Cut after the year, the hour or the minute.
      {"05/03/2009", "05/03/2009 00:00:00"},
      {"05.03.2009", "05/03/2009 00:00:00"},
      {"05/03/200914", "05/03/2009 14:00:00"},
      {"05-03-200914", "05/03/2009 14:00:00"},
      {"05/03/200914:07", "05/03/2009 14:07:00"},
      {"05.03.200914.07", "05/03/2009 14:07:00"},
      // Out of range.
      {"29/02/190000:00:00", nullptr},
      {"29-02-200900.00.00", nullptr},
      {"31/04/200900:00:00", nullptr},
      {"05/03/200924:00:00", nullptr},
      {"05.03.200924.00.00", nullptr},
      {"05/03/200914:60:00", nullptr},
      {"00/00/000000:00:00", nullptr},
      {"05/13/200914:07:00", nullptr},
      // No stored date at all, though a lenient reader finds fields in them:
      // wrong lengths, letters or blanks where digits stand, text left over.
      {"5/3/2024 10:00:00", nullptr},
      {"5.3.2009", nullptr},
      {"05/03/09", nullptr},
      {"05.03.09", nullptr},
      {"2009-03-05", nullptr},
      {" 05/03/2009", nullptr},
      {"05/03/2009 ", nullptr},
      {"05.03.2009 14:07", nullptr},
      {"05/03/", nullptr},
      {"xx/yy", nullptr},
      {"05-03-2009 14:07:0", nullptr},
      {"5/3/200914:07:00xx", nullptr},
      {"05/03/2009x", nullptr},
      {"05/03/200914:07:0", nullptr},
      {"05/03/200914:07:000", nullptr},
      {"05/03/200914:", nullptr},
      {"05/03/20091", nullptr},
      {"0a/03/200914:07:00", nullptr},
      {"05/03/200914:xx:00", nullptr},
      {"05/03/2009T14:07:00", nullptr},
      {"05/0 /200914:07:00", nullptr},
      // Characters of several bytes are no digits, and are each one character
      // too many where one separator stands; a stray byte is one of its own.
      {"\xEF\xBC\x90" "5/03/200914:07:00", nullptr},
      {"05/03/2009\xC3\xA9", nullptr},
      {"05\xC3\xA9\xC3\xA9" "03/200914:07:00", nullptr},
      {"05\xA9\xA9" "03/200914:07:00", nullptr},
      {"05\xA9" "03/200914:07:00", "05/03/2009 14:07:00"},
  };
  for (const Case& c : cases) {
    const sDateTime date = ParseStoredDate(c.text);
    if (c.read == nullptr) {
      EXPECT_FALSE(DateTimeIsValid(&date)) << '"' << c.text << '"';
      EXPECT_EQ(DisplayDateText(date, "dd/mm/yyyy"), "") << '"' << c.text << '"';
    } else {
      EXPECT_EQ(DateTimeFormat(&date, "dd/mm/yyyy hh:nn:ss"), c.read) << '"' << c.text << '"';
      EXPECT_EQ(date.Msec, 0) << '"' << c.text << '"';
    }
  }
  const sDateTime none = ParseStoredDate(nullptr);
  EXPECT_EQ(StoredDateText(none), "01/01/000000:00:00");
}

// What is written reads back as the same date; an invalid record is written
// as empty text, which reads as the unset date.
TEST(RecordDatesTest, StoredTextsReadBackTheSameDate) {
  for (const char* text : {"05/03/200914:07:00", "01/01/000000:00:00", "31/12/399923:59:59"}) {
    EXPECT_EQ(StoredDateText(ParseStoredDate(text)), text);
  }
  EXPECT_EQ(StoredDateText(ParseStoredDate("2009-03-05")), "");
  sDateTime invalid{};
  EXPECT_EQ(StoredDateText(invalid), "");
}

}  // namespace
}  // namespace norvia
