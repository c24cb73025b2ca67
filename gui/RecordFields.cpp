#include "gui/RecordFields.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QTimeEdit>
#include <string>

#include "core/Globals.h"
#include "core/Localedate.h"
#include "core/Utilfunctions.h"
#include "gui/EditKeyFilters.h"
#include "gui/FormMainMenu.h"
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

QDateEdit* NewDatePicker(QWidget* parent, const char* name) {
  auto* date = new QDateEdit(parent);
  date->setObjectName(name);
  date->setCalendarPopup(true);
  return date;
}

QTimeEdit* NewTimePicker(QWidget* parent, const char* name) {
  auto* time = new QTimeEdit(parent);
  time->setObjectName(name);
  return time;
}

void FillGasTypeItems(QComboBox* box) {
  if (xml == nullptr) return;
  for (const std::string& type : xml->GasTypeList) box->addItem(QString::fromStdString(type));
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
  const QString wanted = QString::fromStdString(text);
  const int index = box->findText(wanted, Qt::MatchFixedString);  // fixed strings match without regard to case
  box->setCurrentIndex(index);
  if (index < 0) box->setEditText(wanted);
}

namespace {

// Set on a date picker that shows its start value in place of a record's
// date it cannot show, until the user changes either picker.
constexpr char kStandIn[] = "norviaStandInDate";

}  // namespace

void SetPickers(QDateEdit* date, QTimeEdit* time, const sDateTime& value) {
  // QDate has no year 0, and a picker moves a date outside its range into it.
  const QDate day(value.Year, value.Month, value.Day);
  const bool shown = DateTimeIsValid(&value) && day.isValid() && day >= date->minimumDate() &&
                     day <= date->maximumDate();
  date->setProperty(kStandIn, !shown);
  if (!shown) {
    const auto picked = [date] { date->setProperty(kStandIn, false); };
    QObject::connect(date, &QDateTimeEdit::dateTimeChanged, date, picked);
    QObject::connect(time, &QDateTimeEdit::dateTimeChanged, date, picked);
    return;
  }
  date->setDate(day);
  SetTimeOfDay(time, value);
}

sDateTime PickedDateTime(const QDateEdit* date, const QTimeEdit* time, const sDateTime& shown) {
  if (date->property(kStandIn).toBool()) return shown;
  sDateTime value{};
  DateTimeInit(&value);
  const QDate day = date->date();
  value.Day = static_cast<std::uint8_t>(day.day());
  value.Month = static_cast<std::uint8_t>(day.month());
  value.Year = static_cast<std::uint16_t>(day.year());
  TakeTimeOfDay(time, value);
  return value;
}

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

void LimitToYear(QDateEdit* date, int year) { date->setDateRange(QDate(year, 1, 1), QDate(year, 12, 31)); }

bool WeightInRange(QLineEdit* field, TWeightScale scale) {
  struct TMost {
    double quantity;
    int decimals;
  };
  // 9999.999 kg are 9999999 g; 9999.999 lb are 159999.984 oz.
  constexpr TMost kLarge{9999.999, 3}, kGrams{9999999, 0}, kOunces{159999.9, 1};
  const TMost most = scale == TWeightScale::Large ? kLarge : (sConfig.WeightUnit == 1 ? kOunces : kGrams);
  // Compared as the dialog reads it, so that the most itself passes.
  const double typed = static_cast<double>(StrToFloatAny(Trimmed(field->text()), nullptr));
  if (typed <= most.quantity) return true;
  field->setText(QString::number(most.quantity, 'f', most.decimals)
                     .replace('.', QString::fromStdString(LocaleFormatSettings.DecimalSeparator)));
  field->setFocus();
  field->selectAll();
  return false;
}

}  // namespace norvia
