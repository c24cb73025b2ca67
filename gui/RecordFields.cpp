#include "gui/RecordFields.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimeEdit>
#include <string>

#include "core/Globals.h"
#include "core/Localedate.h"
#include "core/Utilfunctions.h"
#include "gui/EditKeyFilters.h"
#include "gui/FormMainMenu.h"
#include "records/RecordDates.h"
#include "records/TextUtil.h"
#include "records/Xml.h"

namespace norvia {

QLineEdit* NewEdit(QWidget* parent, const char* name, int maxLength) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  SetMaxInputLength(edit, maxLength);
  return edit;
}

QComboBox* NewEditableBox(QWidget* parent, const char* name, int maxLength) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  SetMaxInputLength(box->lineEdit(), maxLength);
  return box;
}

namespace {

// A picker that Tab leaves as it leaves any other field: Qt's pickers take
// Tab to step through their sections (day, month, year), so that the next
// field came only after as many Tabs as the picker has sections. The arrows
// Left and Right still reach every section.
template <typename Picker>
class TOneStopPicker final : public Picker {
 public:
  using Picker::Picker;

 protected:
  bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

}  // namespace

QDateEdit* NewDatePicker(QWidget* parent, const char* name) {
  auto* date = new TOneStopPicker<QDateEdit>(parent);
  date->setObjectName(name);
  date->setCalendarPopup(true);
  return date;
}

QTimeEdit* NewTimePicker(QWidget* parent, const char* name) {
  auto* time = new TOneStopPicker<QTimeEdit>(parent);
  time->setObjectName(name);
  return time;
}

void FillGasTypeItems(QComboBox* box) {
  if (xml == nullptr) return;
  for (const std::string& type : OneSpellingPerGasType(xml->GasTypeList)) box->addItem(QString::fromStdString(type));
}

void SetDateFormats(QDateEdit* date, QTimeEdit* time) {
  const bool dayFirst = sConfig.DateFormat == 0;
  date->setDisplayFormat(dayFirst ? "dd/MM/yyyy" : "M/d/yyyy");
  time->setDisplayFormat(dayFirst ? "HH:mm:ss" : "h:mm:ss AP");
  const QDateTime now = QDateTime::currentDateTime();
  date->setDate(now.date());
  time->setTime(now.time());
}

std::string Trimmed(const QString& text) { return std::string(Trim(text.toStdString())); }

void SelectItemOrText(QComboBox* box, const std::string& text) {
  int index = 0;
  while (index < box->count() && !SameGasType(box->itemText(index).toStdString(), text)) ++index;
  if (index == box->count()) index = -1;
  box->setCurrentIndex(index);
  if (index < 0) box->setEditText(QString::fromStdString(text));
}

namespace {

constexpr int kMinutesPerDay = 24 * 60;

// Set on the first picker of a group while the user has changed none of the
// group's pickers since the program set them.
constexpr char kUnchanged[] = "norviaUnchanged";

void WatchForChanges(QDateTimeEdit* first, std::initializer_list<QDateTimeEdit*> group) {
  first->setProperty(kUnchanged, true);
  for (QDateTimeEdit* picker : group) {
    QObject::connect(picker, &QDateTimeEdit::dateTimeChanged, first,
                     [first] { first->setProperty(kUnchanged, false); });
  }
}

bool Unchanged(const QDateTimeEdit* first) { return first->property(kUnchanged).toBool(); }

void SetTimeOfDay(QTimeEdit* time, const sDateTime& value) {
  time->setTime(QTime(value.Hour, value.Minute, value.Second, value.Msec));
}

void TakeTimeOfDay(const QTimeEdit* time, sDateTime& value) {
  const QTime picked = time->time();
  value.Hour = static_cast<std::uint8_t>(picked.hour());
  value.Minute = static_cast<std::uint8_t>(picked.minute());
  value.Second = static_cast<std::uint8_t>(picked.second());
  value.Msec = static_cast<std::uint16_t>(picked.msec());
}

int WholeDays(const sDateTime& duration) {
  std::int32_t minutes = 0;
  return DateTimeToMinutes(&duration, &minutes, nullptr) ? minutes / kMinutesPerDay : 0;
}

}  // namespace

void SetPickers(QDateEdit* date, QTimeEdit* time, const sDateTime& value) {
  // QDate has no year 0, and a picker moves a date outside its range into it.
  const QDate day(value.Year, value.Month, value.Day);
  const bool shown = DateTimeIsValid(&value) && day.isValid() && day >= date->minimumDate() &&
                     day <= date->maximumDate();
  if (shown) {
    date->setDate(day);
    SetTimeOfDay(time, value);
  }
  WatchForChanges(date, {date, time});
}

sDateTime PickedDateTime(const QDateEdit* date, const QTimeEdit* time, const sDateTime& shown) {
  if (Unchanged(date)) return shown;
  sDateTime value{};
  DateTimeInit(&value);
  const QDate day = date->date();
  value.Day = static_cast<std::uint8_t>(day.day());
  value.Month = static_cast<std::uint8_t>(day.month());
  value.Year = static_cast<std::uint16_t>(day.year());
  TakeTimeOfDay(time, value);
  return value;
}

void SetDurationPicker(QTimeEdit* picker, const sDateTime& duration) {
  if (DateTimeIsValid(&duration)) SetTimeOfDay(picker, duration);
  WatchForChanges(picker, {picker});
}

sDateTime PickedDuration(const QTimeEdit* picker, const sDateTime& shown) {
  if (Unchanged(picker)) return shown;
  sDateTime time = InitialDateTime();
  TakeTimeOfDay(picker, time);
  std::int32_t minutes = 0, milliseconds = 0;
  DateTimeToMinutes(&time, &minutes, &milliseconds);
  sDateTime duration = InitialDateTime();
  DateTimeFromMinutes(&duration, WholeDays(shown) * kMinutesPerDay + minutes, milliseconds);
  return duration;
}

void LimitToYear(QDateEdit* date, int year) { date->setDateRange(QDate(year, 1, 1), QDate(year, 12, 31)); }

namespace {

// Set on a field by KeepStoredText: what it held, and the text stored.
constexpr char kShownText[] = "norviaShownText";
constexpr char kStoredText[] = "norviaStoredText";

QString FieldText(const QWidget* field) {
  if (const auto* edit = qobject_cast<const QLineEdit*>(field)) return edit->text();
  if (const auto* memo = qobject_cast<const QPlainTextEdit*>(field)) return memo->toPlainText();
  if (const auto* box = qobject_cast<const QComboBox*>(field)) return box->currentText();
  return {};
}

bool ShowsStoredText(const QWidget* field) {
  const QVariant shown = field->property(kShownText);
  return shown.isValid() && FieldText(field) == shown.toString();
}

// The stored bytes themselves, also where they are no valid UTF-8.
std::string StoredTextOf(const QWidget* field) { return field->property(kStoredText).toByteArray().toStdString(); }

// The most gas a record holds, 9999.999 kg, as the data base stores grams.
constexpr char kMostGrams[] = "9999999 g";

QString WeightText(TWeightScale scale, const std::string& grams) {
  return QString::fromStdString(scale == TWeightScale::Large ? FormatLargeWeight(grams, false)
                                                             : FormatSmallWeight(grams, false));
}

// A quantity as the dialogs read what the user typed: "," or "." as point.
double TypedQuantity(const QString& text) {
  return static_cast<double>(StrToFloatAny(Trimmed(text), nullptr));
}

}  // namespace

void KeepStoredText(QWidget* field, const std::string& stored) {
  // What the field holds, which may be less than it was given: a line edit
  // holds at most 32767 characters.
  field->setProperty(kShownText, FieldText(field));
  field->setProperty(kStoredText, QByteArray::fromStdString(stored));
}

std::string TakenText(const QWidget* field) {
  return ShowsStoredText(field) ? StoredTextOf(field) : Trimmed(FieldText(field));
}

void ShowStoredText(QLineEdit* field, const QString& shown, const std::string& stored) {
  field->setText(shown);
  KeepStoredText(field, stored);
}

std::string TakenText(const QLineEdit* field,
                      const std::function<std::string(const std::string& typed, const std::string& stored)>& convert) {
  if (ShowsStoredText(field)) return StoredTextOf(field);
  return convert(Trimmed(field->text()), StoredTextOf(field));
}

void ShowWeight(QLineEdit* field, TWeightScale scale, const std::string& grams) {
  ShowStoredText(field, WeightText(scale, grams), grams);
}

std::string TakenWeight(const QLineEdit* field, TWeightScale scale) {
  return TakenText(field, [scale](const std::string& typed, const std::string& stored) {
    return scale == TWeightScale::Large ? ParseLargeWeight(typed, true, stored) : ParseSmallWeight(typed, true, stored);
  });
}

bool WeightInRange(QLineEdit* field, TWeightScale scale) {
  if (ShowsStoredText(field)) return true;
  // Compared as the dialog reads both, so that the most itself passes.
  const QString most = WeightText(scale, kMostGrams);
  if (TypedQuantity(field->text()) <= TypedQuantity(most)) return true;
  ShowWeight(field, scale, kMostGrams);
  field->setFocus();
  field->selectAll();
  return false;
}

}  // namespace norvia
