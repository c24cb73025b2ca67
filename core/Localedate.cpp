#include "core/Localedate.h"

#include <QLocale>
#include <QString>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/Globals.h"
#include "core/Utilfunctions.h"
#include "platform/AsciiText.h"

namespace norvia {

TFormatSettings LocaleFormatSettings;
std::string DateFormatPattern = "dd/mm/yyyy";
std::string TimeFormatPattern = "hh:nn";
std::string DurationFormatPattern = "h:nn";

namespace {

// --- Locale -------------------------------------------------------------------

// The first character of a locale format that is neither a field letter nor a
// blank: the separator the format shows between its fields.
std::string SeparatorOf(const QString& format, const std::string& fallback) {
  for (const QChar c : format) {
    if (c.isLetter() || c.isSpace() || c == u'\'') continue;
    // One ASCII character, as the date-time patterns take it.
    if (c.unicode() < 0x80) return std::string(1, char(c.unicode()));
    break;
  }
  return fallback;
}

// --- Weights ------------------------------------------------------------------

constexpr double kOuncesPerGram = 0.03527396195;
constexpr double kPoundsPerGram = 0.00220462262185;
constexpr double kGramsPerOunce = 28.34952;
constexpr double kGramsPerPound = 453.59237;

// A quantity text read as sign and magnitude.
struct Quantity {
  bool negative = false;
  double magnitude = 0;
};

Quantity ReadQuantity(std::string_view text) {
  const double value = double(ReadDecimalPrefix(text));
  return value < 0 ? Quantity{true, -value} : Quantity{false, value};
}

// The data base keeps whole grams, and the register adds them up as signed
// 32-bit numbers: a quantity beyond that range, in whatever unit it is
// written, is no valid number and counts as 0 like any other.
constexpr double kMaxGrams = std::numeric_limits<std::int32_t>::max();

// `q`, a quantity of `gramsPerUnit` grams each, when its whole grams (halves
// rounded up) lie in the range; else 0.
Quantity InGramRange(const Quantity& q, double gramsPerUnit) {
  return q.magnitude * gramsPerUnit < kMaxGrams + 0.5 ? q : Quantity{};
}

// A shown or typed text: the locale's decimal separator counts as ".".
Quantity ReadTypedQuantity(std::string_view text, const std::string& localeSeparator) {
  std::string normalised(text);
  if (!localeSeparator.empty() && localeSeparator != ".")
    for (std::size_t at = normalised.find(localeSeparator); at != std::string::npos;
         at = normalised.find(localeSeparator, at + 1))
      normalised.replace(at, localeSeparator.size(), ".");
  return ReadQuantity(normalised);
}

// v with `decimals` decimals and "." as point; v is already on that grid.
std::string FixedText(double v, int decimals) {
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals);
  return result.ec == std::errc() ? std::string(text, result.ptr) : std::string("0");
}

// Whole number, halves rounded up (v is not negative).
std::string WholeText(double v) { return FixedText(std::floor(v + 0.5), 0); }

std::string WithDecimalSeparator(std::string number, const std::string& separator) {
  if (const std::size_t point = number.find('.'); point != std::string::npos) number.replace(point, 1, separator);
  return number;
}

std::string Compose(bool negative, const std::string& number, bool withUnit, const char* unit) {
  return (negative ? "-" : "") + number + (withUnit ? unit : "");
}

// Display steps: a magnitude in display units counted in whole steps, rounded
// half up as the display shows it.
double StepsOf(double displayValue, double stepsPerUnit) {
  return std::trunc((displayValue + 0.5 / stepsPerUnit) * stepsPerUnit);
}

struct DisplayUnit {
  double unitsPerGram;
  double stepsPerUnit;  // 10: tenths, 100: hundredths, 1000: thousandths
  int decimals;
  const char* unit;
};
constexpr DisplayUnit kOunces{kOuncesPerGram, 10, 1, " oz"};
constexpr DisplayUnit kPounds{kPoundsPerGram, 100, 2, " lb"};
constexpr DisplayUnit kKilograms{0.001, 1000, 3, " Kg"};

std::string FormatInUnit(std::string_view grams, const DisplayUnit& unit, bool withUnit) {
  const Quantity q = InGramRange(ReadQuantity(grams), 1);
  const double shown = StepsOf(q.magnitude * unit.unitsPerGram, unit.stepsPerUnit) / unit.stepsPerUnit;
  return Compose(q.negative, FixedText(shown, unit.decimals), withUnit, unit.unit);
}

// Grams from a text typed in ounces or pounds: the stored grams when the text
// still shows them (same sign, same display steps), else the typed value
// converted to whole grams.
std::string ParseImperial(const Quantity& typed, std::string_view storedGrams, const DisplayUnit& unit,
                          double gramsPerUnit, bool withUnit, const std::string& localeSeparator) {
  const Quantity stored = InGramRange(ReadTypedQuantity(storedGrams, localeSeparator), 1);
  const double storedSteps = StepsOf(stored.magnitude * unit.unitsPerGram, unit.stepsPerUnit);
  const double typedSteps = std::floor(typed.magnitude * unit.stepsPerUnit + 0.5);
  if (storedSteps == typedSteps && stored.negative == typed.negative) return std::string(storedGrams);
  return Compose(typed.negative, WholeText(std::trunc(typed.magnitude * gramsPerUnit + 0.5)), withUnit, " g");
}

TWeightSettings CurrentWeightSettings() {
  return {sConfig.WeightUnit, LocaleFormatSettings.DecimalSeparator};
}

// --- Lists --------------------------------------------------------------------

// Without surrounding blanks and control characters, upper case.
std::string ComparableText(std::string_view text) { return UpperCase(Trim(text)); }

}  // namespace

TFormatSettings SystemFormatSettings() {
  const QLocale locale = QLocale::system();
  TFormatSettings settings;
  settings.DecimalSeparator = locale.decimalPoint().toStdString();
  settings.ThousandSeparator = locale.groupSeparator().toStdString();
  settings.DateSeparator = SeparatorOf(locale.dateFormat(QLocale::ShortFormat), "/");
  settings.TimeSeparator = SeparatorOf(locale.timeFormat(QLocale::ShortFormat), ":");
  return settings;
}

void ApplyDateFormats(std::int32_t dateFormat, const TFormatSettings& locale) {
  LocaleFormatSettings = locale;
  const std::string& date = locale.DateSeparator;
  const std::string& time = locale.TimeSeparator;
  if (dateFormat == 0) {
    DateFormatPattern = "dd" + date + "mm" + date + "yyyy";
    TimeFormatPattern = "hh" + time + "nn";
  } else {
    DateFormatPattern = "m" + date + "d" + date + "yyyy";
    TimeFormatPattern = "T";
  }
  DurationFormatPattern = "h" + time + "nn";
}

void ApplyDateFormats() { ApplyDateFormats(sConfig.DateFormat, SystemFormatSettings()); }

std::string FormatSmallWeight(std::string_view grams, bool withUnit, const TWeightSettings& settings) {
  if (settings.WeightUnit == 1) return FormatInUnit(grams, kOunces, withUnit);
  const Quantity q = InGramRange(ReadQuantity(grams), 1);
  return Compose(q.negative, WholeText(q.magnitude), withUnit, " g");
}

std::string FormatLargeWeight(std::string_view grams, bool withUnit, const TWeightSettings& settings) {
  const std::string text = FormatInUnit(grams, settings.WeightUnit == 1 ? kPounds : kKilograms, withUnit);
  return WithDecimalSeparator(text, settings.LocaleDecimalSeparator);
}

namespace {

// A typed quantity in the imperial unit (`imperial`, `gramsPerImperial`) or,
// in metric, in units of `metricGrams` grams, as stored grams.
std::string ParseWeight(std::string_view shown, bool withUnit, std::string_view storedGrams,
                        const TWeightSettings& settings, const DisplayUnit& imperial, double gramsPerImperial,
                        double metricGrams) {
  const bool inImperial = settings.WeightUnit == 1;
  const Quantity typed = InGramRange(ReadTypedQuantity(shown, settings.LocaleDecimalSeparator),
                                     inImperial ? gramsPerImperial : metricGrams);
  if (inImperial)
    return ParseImperial(typed, storedGrams, imperial, gramsPerImperial, withUnit, settings.LocaleDecimalSeparator);
  return Compose(typed.negative, WholeText(typed.magnitude * metricGrams), withUnit, " g");
}

}  // namespace

std::string ParseSmallWeight(std::string_view shown, bool withUnit, std::string_view storedGrams,
                             const TWeightSettings& settings) {
  return ParseWeight(shown, withUnit, storedGrams, settings, kOunces, kGramsPerOunce, 1);
}

std::string ParseLargeWeight(std::string_view shown, bool withUnit, std::string_view storedGrams,
                             const TWeightSettings& settings) {
  return ParseWeight(shown, withUnit, storedGrams, settings, kPounds, kGramsPerPound, 1000);
}

std::string FormatSmallWeight(std::string_view grams, bool withUnit) {
  return FormatSmallWeight(grams, withUnit, CurrentWeightSettings());
}

std::string FormatLargeWeight(std::string_view grams, bool withUnit) {
  return FormatLargeWeight(grams, withUnit, CurrentWeightSettings());
}

std::string ParseSmallWeight(std::string_view shown, bool withUnit, std::string_view storedGrams) {
  return ParseSmallWeight(shown, withUnit, storedGrams, CurrentWeightSettings());
}

std::string ParseLargeWeight(std::string_view shown, bool withUnit, std::string_view storedGrams) {
  return ParseLargeWeight(shown, withUnit, storedGrams, CurrentWeightSettings());
}

std::string FormatVersion(std::string_view text) {
  constexpr std::size_t kDigits = 8;
  if (text.empty() || text.find('.') != std::string_view::npos || text.size() > kDigits) return std::string(text);
  const std::string padded = std::string(kDigits - text.size(), '0') + std::string(text);
  const auto v = std::int32_t(HexToDWord(padded));
  char version[40];
  std::snprintf(version, sizeof version, "%d.%03d.%03d", v / 1000000, v / 1000 % 1000, v % 1000);
  return version;
}

bool ListContainsText(const std::vector<std::string>& list, std::string_view text) {
  return ListIndexOfText(list, text) >= 0;
}

bool ListsContainPair(const std::vector<std::string>& list1, std::string_view text1,
                      const std::vector<std::string>& list2, std::string_view text2) {
  const std::string wanted1 = ComparableText(text1), wanted2 = ComparableText(text2);
  for (std::size_t i = 0; i < list1.size() && i < list2.size(); ++i)
    if (ComparableText(list1[i]) == wanted1 && ComparableText(list2[i]) == wanted2) return true;
  return false;
}

std::int32_t ListIndexOfText(const std::vector<std::string>& list, std::string_view text) {
  const std::string wanted = ComparableText(text);
  for (std::size_t i = 0; i < list.size(); ++i)
    if (ComparableText(list[i]) == wanted) return std::int32_t(i);
  return -1;
}

}  // namespace norvia
