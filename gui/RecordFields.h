#pragma once
// The fields of the record dialogs: how they are made and set up from the
// settings, and how the pickers meet the data base's date records.
#include <string>

#include "core/DateTime.h"

class QComboBox;
class QString;
class QDateEdit;
class QLineEdit;
class QTimeEdit;
class QWidget;

namespace norvia {

// An edit of a stored text: the user may type or paste at most maxLength
// characters, while a longer stored text is shown and kept whole
// (SetMaxInputLength), so that confirming a dialog never cuts it.
QLineEdit* NewEdit(QWidget* parent, const char* name, int maxLength);
// A box whose text may be typed, with at most maxLength characters typed; a
// longer stored text or item is shown whole, as in NewEdit.
QComboBox* NewEditableBox(QWidget* parent, const char* name, int maxLength);
// A date with a calendar drop-down, and a time with up-down arrows.
QDateEdit* NewDatePicker(QWidget* parent, const char* name);
QTimeEdit* NewTimePicker(QWidget* parent, const char* name);

// The data base's gas types as the box's items.
void FillGasTypeItems(QComboBox* box);
// The date and time formats of the settings' DateFormat: day-month-year with a
// 24-hour clock for 0, month-day-year with a 12-hour clock otherwise. Both
// pickers start at the current date and time.
void SetDateFormats(QDateEdit* date, QTimeEdit* time);

// A field's text as the data base stores it: UTF-8, without surrounding blanks.
std::string Trimmed(const QString& text);

// Selects the item equal to `text` (ignoring case), or shows the text itself
// with no item selected.
void SelectItemOrText(QComboBox* box, const std::string& text);

// The pickers set from a record's date, and a date from the date of one and
// the time of the other. A date the pickers cannot show (the unset date of
// year 0, a stored text that is no date, a date outside the picker's range)
// leaves them at their start values, and PickedDateTime gives back the date
// that SetPickers was given while the user changes neither picker: confirming
// a dialog never puts the stand-in in the record's place.
void SetPickers(QDateEdit* date, QTimeEdit* time, const sDateTime& value);
sDateTime PickedDateTime(const QDateEdit* date, const QTimeEdit* time, const sDateTime& shown);
// Hour, minute, second and millisecond of the record in a time picker, and back.
void SetTimeOfDay(QTimeEdit* time, const sDateTime& value);
void TakeTimeOfDay(const QTimeEdit* time, sDateTime& value);
// Limits a date picker to one year.
void LimitToYear(QDateEdit* date, int year);

// The most gas a record holds: 9999.999 in the large unit (kg or lb), and the
// same quantity in the small unit, cut to the field's precision (9999999 g or
// 159999.9 oz). More would be no real quantity, and in ounces not even whole
// grams that the register can add up.
enum class TWeightScale { Small, Large };
// A weight field in the scale's unit of the settings' WeightUnit: when its
// quantity is above the most, the field shows the most instead, takes the
// focus with its text selected and the result is false: the dialog stays open,
// and a second Ok confirms the quantity shown.
bool WeightInRange(QLineEdit* field, TWeightScale scale);

}  // namespace norvia
