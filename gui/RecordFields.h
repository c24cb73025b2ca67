#pragma once
// The fields of the record dialogs: how they are made and set up from the
// settings, and how the pickers meet the data base's date records.
#include <functional>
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
// A date with a calendar drop-down, and a time with up-down arrows; each is
// one stop of Tab, its sections reached with the arrows Left and Right.
QDateEdit* NewDatePicker(QWidget* parent, const char* name);
QTimeEdit* NewTimePicker(QWidget* parent, const char* name);

// The data base's gas types as the box's items, one spelling of each.
void FillGasTypeItems(QComboBox* box);
// The date and time formats of the settings' DateFormat: day-month-year with a
// 24-hour clock for 0, month-day-year with a 12-hour clock otherwise. Both
// pickers start at the current date and time.
void SetDateFormats(QDateEdit* date, QTimeEdit* time);

// A field's text as the data base stores it: UTF-8, without surrounding blanks.
std::string Trimmed(const QString& text);

// Selects the item that is the same gas type as `text` (SameGasType), or
// shows the text itself with no item selected.
void SelectItemOrText(QComboBox* box, const std::string& text);

// The pickers set from a record's date, and a date from the date of one and
// the time of the other. While the user changes neither picker,
// PickedDateTime gives back the date that SetPickers was given: a date the
// pickers cannot show (the unset date of year 0, a stored text that is no
// date, a date outside the picker's range) leaves them at their start values,
// and confirming a dialog never puts the stand-in in the record's place.
void SetPickers(QDateEdit* date, QTimeEdit* time, const sDateTime& value);
sDateTime PickedDateTime(const QDateEdit* date, const QTimeEdit* time, const sDateTime& shown);
// A duration in a time picker, which shows the time of day it spans beyond
// its whole days; and the duration back: the one given while the user leaves
// the picker alone (also one that is no date, which the picker cannot show),
// else the picker's time after the whole days of the one given.
void SetDurationPicker(QTimeEdit* picker, const sDateTime& duration);
sDateTime PickedDuration(const QTimeEdit* picker, const sDateTime& shown);
// Limits a date picker to one year.
void LimitToYear(QDateEdit* date, int year);

// A field (line edit, memo or box) that shows a record's stored text. While
// it still holds what it held once set, TakenText gives back the stored text
// itself, blanks, letter case and length as stored, so that confirming a
// dialog changes no field the user left alone; else the field's trimmed text.
// KeepStoredText marks the field, once set, as showing `stored`; a field
// never marked counts as changed, with empty stored text.
void KeepStoredText(QWidget* field, const std::string& stored);
std::string TakenText(const QWidget* field);
// A line edit that shows a stored text in another form (a weight in the unit
// of the settings, a time without its unit mark), marked as above; this
// TakenText gives the stored text while the field holds what it was given,
// else what `convert` makes of the trimmed text and the stored text.
void ShowStoredText(QLineEdit* field, const QString& shown, const std::string& stored);
std::string TakenText(const QLineEdit* field,
                      const std::function<std::string(const std::string& typed, const std::string& stored)>& convert);

// Weight fields, in the small unit (g or oz) or the large one (kg or lb) of
// the settings' WeightUnit. ShowWeight shows stored grams (a leading number);
// TakenWeight gives the grams text to store: the stored text while the field
// shows it, else the quantity typed as whole grams with " g".
enum class TWeightScale { Small, Large };
void ShowWeight(QLineEdit* field, TWeightScale scale, const std::string& grams);
std::string TakenWeight(const QLineEdit* field, TWeightScale scale);
// The most gas a record holds is 9999999 g (9999.999 kg) in either unit
// system: more would be no real quantity. A quantity typed above that mass,
// compared in the field's unit, gives way to the most, shown as ShowWeight
// shows it; the field takes the focus with its text selected and the result
// is false: the dialog stays open, and a second Ok stores the most. A field
// that still shows its stored quantity is left as it is.
bool WeightInRange(QLineEdit* field, TWeightScale scale);

}  // namespace norvia
