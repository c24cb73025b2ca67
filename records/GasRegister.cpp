// The gas register and balance of TXml.
#include "records/GasRegister.h"

#include <algorithm>
#include <utility>
#include <unordered_set>

#include "records/RecordDates.h"
#include "records/TextUtil.h"
#include "records/Xml.h"
#include "records/XmlAttributes.h"
#include "records/XmlRecordCodec.h"
#include "core/Localedate.h"
#include "core/QMLanguage.h"

namespace norvia {

const char* const kReasonResidue = N_("RESIDUE");
const char* const kReasonService = N_("SERVICE");
const char* const kReasonPurchase = N_("PURCHASE");
const char* const kReasonReturn = N_("RETURN");

namespace {

// One record of the register as both lists show it.
struct RegisterEntry {
  sGasRegisterRow row;
  sDateTime date{};
  // False for a record whose stored date is no date: it is listed for the
  // user to correct, but its gas belongs to no period.
  bool dated = true;
};

// Walks the four record sections in the register's order and hands every
// record that belongs to the register to `take` with the grams it counts
// (none for a record without a date). Values are read in place,
// and the gas type verdicts are remembered: a section holds few gas types.
class RegisterWalk {
 public:
  RegisterWalk(const std::string& gasType, const std::string& climaSerialFilter,
               const sDateTime& start, const sDateTime& end)
      : gasType_(GasTypeKey(gasType)), filter_(climaSerialFilter),
        firstYear_(start.Year), lastYear_(end.Year), listUndated_(start.Year != end.Year) {
    DayNumber(start, &firstDay_);
    DayNumber(end, &lastDay_);
  }

  // Collects the gas types met into `found`, each once.
  void CollectGasTypes(std::vector<std::string>* found) { found_ = found; }

  template <typename Take>
  void Residues(pugi::xml_node section, int kind, const char* reason, Take take) {
    enum { kId, kDate, kGasType, kGas, kDesc, kCount };
    static constexpr const char* kNames[kCount] = {"id", "dateTime", "GasType", "Gas", "Desc"};
    const char* v[kCount];
    for (pugi::xml_node node = section.first_child(); node; node = node.next_sibling()) {
      if (node.type() != pugi::node_element) continue;
      ReadAttributeValues(node, kNames, v);
      RegisterEntry entry;
      if (!Matches(v[kGasType]) || !Takes(v[kDate], &entry)) continue;
      sGasRegisterRow& row = entry.row;
      row.Kind = kind;
      row.Id = ReadLeadingInt(v[kId]);
      row.Date = entry.date;
      row.DateText = DisplayDateText(entry.date, DateFormatPattern);
      row.TimeText = DisplayDateText(entry.date, TimeFormatPattern);
      row.Reason = reason;
      row.GasType = v[kGasType];
      (kind == kSectionUnloads ? row.GasOut : row.GasIn) = FormatSmallWeight(v[kGas], true);
      row.Desc = v[kDesc];
      take(entry, entry.dated ? ReadLeadingInt(v[kGas]) : 0);
    }
  }

  template <typename Take>
  void Services(pugi::xml_node section, Take take) {
    enum { kId, kSerial, kRegNo, kGasType, kDesc, kStart, kGasRec, kGasInj, kCount };
    static constexpr const char* kNames[kCount] = {
        "id", "ClimaSerNum", "CarRegNo", "CarGasType", "CarDesc", "cycleStartDateTime",
        "CycleGasRec", "CycleGasInj"};
    const char* v[kCount];
    for (pugi::xml_node node = section.first_child(); node; node = node.next_sibling()) {
      if (node.type() != pugi::node_element) continue;
      ReadAttributeValues(node, kNames, v);
      RegisterEntry entry;
      if (!Matches(v[kGasType])) continue;
      if (!filter_.empty() && filter_ != v[kSerial]) continue;
      if (!Takes(v[kStart], &entry)) continue;
      sGasRegisterRow& row = entry.row;
      row.Kind = kSectionServices;
      row.Id = ReadLeadingInt(v[kId]);
      row.Date = entry.date;
      row.DateText = DisplayDateText(entry.date, DateFormatPattern);
      row.TimeText = DisplayDateText(entry.date, TimeFormatPattern);
      row.Reason = kReasonService;
      row.GasType = v[kGasType];
      row.GasIn = FormatSmallWeight(v[kGasRec], true);
      row.GasOut = FormatSmallWeight(v[kGasInj], true);
      row.RegNo = v[kRegNo];
      row.Desc = v[kDesc];
      take(entry, entry.dated ? ReadLeadingInt(v[kGasRec]) : 0, entry.dated ? ReadLeadingInt(v[kGasInj]) : 0);
    }
  }

 private:
  // Whether the gas type is the register's (GasTypeKey); notes the gas type
  // among those found on first sight.
  bool Matches(const char* gasType) {
    for (const auto& [text, verdict] : verdicts_) {
      if (text == gasType) return verdict;
    }
    const std::string key = GasTypeKey(gasType);
    Note(gasType, key);
    const bool verdict = key == gasType_;
    if (verdicts_.size() < kMaxVerdicts) verdicts_.emplace_back(gasType, verdict);
    return verdict;
  }

  void Note(const char* gasType, const std::string& key) {
    if (found_ == nullptr) return;
    if (seen_.insert(key).second) found_->push_back(gasType);
  }

  // Reads the stored date into the entry and tells whether the register
  // lists the record. A record of year 0 (an unset date) belongs to every
  // period; one whose date is not valid to none, and is listed only in a
  // register of several years (the records window's "All"), where the user
  // finds it to correct it.
  bool Takes(const char* stored, RegisterEntry* entry) const {
    entry->date = ParseStoredDate(stored);
    entry->dated = DateTimeIsValid(&entry->date);
    return entry->dated ? InPeriod(entry->date) : listUndated_;
  }

  bool InPeriod(const sDateTime& date) const {
    if (date.Year == 0) return true;
    if (date.Year < firstYear_ || date.Year > lastYear_) return false;
    int32_t day = 0;
    return DayNumber(date, &day) && day >= firstDay_ && day <= lastDay_;
  }

  static constexpr std::size_t kMaxVerdicts = 32;
  std::string gasType_;
  std::string filter_;
  int firstYear_;
  int lastYear_;
  bool listUndated_;
  int32_t firstDay_ = 0;
  int32_t lastDay_ = -1;
  std::vector<std::pair<std::string, bool>> verdicts_;
  std::vector<std::string>* found_ = nullptr;
  std::unordered_set<std::string> seen_;
};

// A period within one calendar year without residue record starts from a
// placeholder residue of 0 grams on 1 January.
bool NeedsPlaceholder(const sDateTime& start, const sDateTime& end, bool hadResidue) {
  return !hadResidue && start.Year == end.Year;
}

// The placeholder residue of a year, kept in Residue so that GetResidue(-1) finds it.
sGasRegisterRow MakePlaceholder(TXml& xml, const std::string& gasType, uint16_t year,
                                       const std::string& reason, sDateTime* date) {
  sXmlResidue& residue = xml.Residue;
  residue = sXmlResidue{};
  residue.id = -1;
  residue.dateTime = InitialDateTime();
  residue.dateTime.Year = year;
  residue.GasType = gasType;
  residue.Gas = "0 g";
  FillDisplayTexts(residue);
  sXmlResidue placeholder;
  xml.GetResidue(-1, placeholder);
  *date = placeholder.dateTime;
  sGasRegisterRow row;
  row.Kind = kSectionResidues;
  row.Id = -1;
  row.Date = placeholder.dateTime;
  row.DateText = placeholder.DateText;
  row.TimeText = placeholder.TimeText;
  row.Reason = reason;
  row.GasType = placeholder.GasType;
  row.GasIn = FormatSmallWeight(placeholder.Gas, true);
  row.Desc = placeholder.Desc;
  return row;
}

}  // namespace

bool TXml::FillGasRegister(const std::string& gasType, const std::string& climaSerialFilter,
                           sXmlData& data, const sDateTime& periodEnd, const sDateTime& periodStart) {
  data.GasTypesFound.clear();
  sXmlStatistics& stats = data.Stats;
  stats = sXmlStatistics{gasType, periodStart, periodEnd};
  if (DateTimeDiff(&periodEnd, &periodStart, 'd', true) < 0) return false;
  if (!loaded_) return false;

  std::vector<sGasRegisterRow> rows;
  RegisterWalk walk(gasType, climaSerialFilter, periodStart, periodEnd);
  walk.CollectGasTypes(&data.GasTypesFound);
  const bool fillRows = data.FillRows;
  auto keep = [&](RegisterEntry& entry) {
    if (fillRows) rows.push_back(std::move(entry.row));
  };

  bool hadResidue = false;
  int32_t earliestDay = 0;
  walk.Residues(sections_[kSectionResidues], kSectionResidues, kReasonResidue,
                [&](RegisterEntry& entry, int32_t grams) {
                  int32_t day = 0;
                  if (entry.dated && DayNumber(entry.date, &day) && (!hadResidue || day < earliestDay)) {
                    earliestDay = day;
                    stats.StartGas = grams;
                    hadResidue = true;
                  }
                  keep(entry);
                });
  if (NeedsPlaceholder(periodStart, periodEnd, hadResidue)) {
    sDateTime date;
    sGasRegisterRow row =
        MakePlaceholder(*this, gasType, periodStart.Year, kReasonResidue, &date);
    if (fillRows) rows.push_back(std::move(row));
  }
  walk.Services(sections_[kSectionServices], [&](RegisterEntry& entry, int32_t in, int32_t out) {
    stats.TotGasIn += in;
    stats.TotGasOut += out;
    keep(entry);
  });
  walk.Residues(sections_[kSectionLoads], kSectionLoads, kReasonPurchase,
                [&](RegisterEntry& entry, int32_t grams) {
                  stats.TotGasIn += grams;
                  keep(entry);
                });
  walk.Residues(sections_[kSectionUnloads], kSectionUnloads, kReasonReturn,
                [&](RegisterEntry& entry, int32_t grams) {
                  stats.TotGasOut += grams;
                  keep(entry);
                });
  stats.EndGas = stats.StartGas + stats.TotGasIn - stats.TotGasOut;
  for (sGasRegisterRow& row : rows) row.Reason = _(row.Reason);
  if (fillRows) data.Rows = std::move(rows);
  return true;
}

bool TXml::FillGasRegisterPrint(const std::string& gasType, const std::string& climaSerialFilter,
                                std::vector<sGasRegisterPrintRow>& printRows,
                                const sDateTime& periodEnd, const sDateTime& periodStart) {
  printRows.clear();
  if (!loaded_) return false;
  struct Keyed {
    int32_t key;
    sGasRegisterRow row;
  };
  std::vector<Keyed> rows;
  int32_t lastKey = 0;
  auto keep = [&](RegisterEntry& entry) {
    // A record without a valid date sorts with the record met before it.
    int32_t minutes = 0;
    if (DateTimeToMinutes(&entry.date, &minutes, nullptr)) lastKey = minutes;
    rows.push_back({lastKey, std::move(entry.row)});
  };
  RegisterWalk walk(gasType, climaSerialFilter, periodStart, periodEnd);
  walk.Residues(sections_[kSectionResidues], kSectionResidues, kReasonResidue,
                [&](RegisterEntry& entry, int32_t) { keep(entry); });
  if (NeedsPlaceholder(periodStart, periodEnd, !rows.empty())) {
    RegisterEntry entry;
    entry.row = MakePlaceholder(*this, gasType, periodStart.Year, kReasonResidue, &entry.date);
    keep(entry);
  }
  walk.Services(sections_[kSectionServices],
                [&](RegisterEntry& entry, int32_t, int32_t) { keep(entry); });
  walk.Residues(sections_[kSectionLoads], kSectionLoads, kReasonPurchase,
                [&](RegisterEntry& entry, int32_t) { keep(entry); });
  walk.Residues(sections_[kSectionUnloads], kSectionUnloads, kReasonReturn,
                [&](RegisterEntry& entry, int32_t) { keep(entry); });
  // Date order; records of the same minute stay in the order met.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  printRows.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    sGasRegisterRow& row = rows[i].row;
    printRows.push_back({std::to_string(i + 1), std::move(row.DateText), std::move(row.TimeText),
                         TranslatePrint(row.Reason), std::move(row.GasIn), std::move(row.GasOut),
                         std::move(row.RegNo), std::move(row.Desc)});
  }
  return true;
}

}  // namespace norvia
