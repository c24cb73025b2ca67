/*
 * Moves each kind of record between its struct and the attributes of its XML element. Each reader
 * names string slots, fills them in one pass through ReadAttributes, and converts id and date
 * texts afterwards. Each writer lists name and value pairs in a fixed order for WriteAttributes,
 * where `fresh` skips lookups on a new element. Dates go out through DateValue, which returns null
 * to keep the stored text when the date is invalid or the stored text reads as the same moment.
 * WrittenAttributeNames runs the writers on a scratch element to list their names, and
 * FillDisplayTexts rebuilds a record's shown date texts.
 */
#include "records/XmlRecordCodec.h"

#include <array>
#include <string>

#include "records/RecordDates.h"
#include "records/TextUtil.h"
#include "records/XmlAttributes.h"
#include "core/Localedate.h"

namespace norvia {
namespace {

// Decimal text of the id, with any minus sign: -5 gives "-5".
std::string IdText(int32_t id) { return std::to_string(id); }

// All seven fields must match, so a date that differs only in milliseconds is another moment.
bool SameMoment(const sDateTime& a, const sDateTime& b) {
  return a.Day == b.Day && a.Month == b.Month && a.Year == b.Year && a.Hour == b.Hour && a.Minute == b.Minute &&
         a.Second == b.Second && a.Msec == b.Msec;
}

// A record's date as written (null keeps the element's stored text). A stored
// text that reads as the same moment stays as it is, so a date written with
// other separators, cut after the year, or left empty is not rewritten by a
// save that did not change it. A date that is no date (a stored text of another form, read
// as an invalid record) keeps the text it was read from: empty text would make
// it the unset date, which belongs to every period of the gas register, while
// a record without a date belongs to none.
const char* DateValue(pugi::xml_node node, const char* name, const sDateTime& date, const std::string& written) {
  // On a fresh element the lookup finds nothing, so an invalid date is appended as an empty
  // attribute.
  if (!DateTimeIsValid(&date)) return nullptr;
  // An attribute that is there, also an empty one (the unset date), is kept
  // while it reads as the date; a missing one is written in full.
  const pugi::xml_attribute stored = node.attribute(name);
  // The stored text is read as a load reads it, so the test asks whether loading it again would
  // give the same moment.
  if (stored && SameMoment(ParseStoredDate(stored.value()), date)) return nullptr;
  // Points into `written`, so each caller keeps that string alive until WriteAttributes has run.
  return written.c_str();
}

}  // namespace

// A missing attribute reaches ReadLeadingInt as pugixml's empty value.
int32_t ReadGlobal(pugi::xml_node node) { return ReadLeadingInt(node.attribute("PatchRev").value()); }

void WriteGlobal(pugi::xml_node node, int32_t patchRev) {
  std::string text = IdText(patchRev);
  const AttributeValue values[] = {{"PatchRev", text.c_str()}};
  // Looked up rather than fresh: an existing PatchRev is overwritten in place, and the element's
  // other attributes stay.
  WriteAttributes(node, values, false);
}

void ReadGarage(pugi::xml_node node, sXmlGarage& g) {
  // Holds the licence date's text until it is parsed below.
  std::string license;
  const AttributeSlot slots[] = {
      {"Garage", &g.Garage}, {"Owner", &g.Owner},     {"Street", &g.Street},
      {"Town", &g.Town},     {"County", &g.County},   {"ZipCode", &g.ZipCode},
      {"Country", &g.Country}, {"Phone", &g.Phone},   {"Fax", &g.Fax},
      {"EMail", &g.EMail},   {"WebSite", &g.WebSite}, {"License", &g.License},
      {"licenseDateTime", &license}};
  // Every string field is cleared first, so an attribute missing from the file leaves its field
  // empty.
  ReadAttributes(node, slots);
  // Every save writes the garage back, and a date that is no date as empty
  // text: such a licence date is read as the unset one that it becomes.
  g.licenseDateTime = ParseStoredDate(license.c_str());
  if (!DateTimeIsValid(&g.licenseDateTime)) g.licenseDateTime = InitialDateTime();
}

void WriteGarage(pugi::xml_node node, const sXmlGarage& g) {
  // The text is built whether or not DateValue ends up using it.
  std::string license = StoredDateText(g.licenseDateTime);
  const AttributeValue values[] = {
      {"Garage", g.Garage.c_str()},   {"Owner", g.Owner.c_str()},
      {"Street", g.Street.c_str()},   {"Town", g.Town.c_str()},
      {"County", g.County.c_str()},   {"ZipCode", g.ZipCode.c_str()},
      {"Country", g.Country.c_str()}, {"Phone", g.Phone.c_str()},
      {"Fax", g.Fax.c_str()},         {"EMail", g.EMail.c_str()},
      {"WebSite", g.WebSite.c_str()}, {"License", g.License.c_str()},
      {"licenseDateTime", DateValue(node, "licenseDateTime", g.licenseDateTime, license)}};
  // Never fresh: the element is looked up, so existing attributes keep their position and any not
  // listed here are left alone.
  WriteAttributes(node, values, false);
}

void ReadGasType(pugi::xml_node node, sXmlGasType& r) {
  std::string id;
  const AttributeSlot slots[] = {{"id", &id}, {"Type", &r.Type}};
  ReadAttributes(node, slots);
  // Only the leading integer of the id text counts.
  r.id = ReadLeadingInt(id.c_str());
}

void WriteGasType(pugi::xml_node node, const sXmlGasType& r, bool fresh) {
  std::string id = IdText(r.id);
  // On a fresh element the attributes are appended in this order.
  const AttributeValue values[] = {{"id", id.c_str()}, {"Type", r.Type.c_str()}};
  WriteAttributes(node, values, fresh);
}

void ReadClima(pugi::xml_node node, sXmlClima& r) {
  std::string id;
  const AttributeSlot slots[] = {
      {"id", &id}, {"Maker", &r.Maker}, {"Model", &r.Model}, {"SerNum", &r.SerNum}, {"Ver", &r.Ver}};
  ReadAttributes(node, slots);
  // id is read through a string slot and converted after the single pass.
  r.id = ReadLeadingInt(id.c_str());
}

void WriteClima(pugi::xml_node node, const sXmlClima& r, bool fresh) {
  std::string id = IdText(r.id);
  const AttributeValue values[] = {{"id", id.c_str()},
                                   {"Maker", r.Maker.c_str()},
                                   {"Model", r.Model.c_str()},
                                   {"SerNum", r.SerNum.c_str()},
                                   {"Ver", r.Ver.c_str()}};
  WriteAttributes(node, values, fresh);
}

void ReadTechnician(pugi::xml_node node, sXmlTechnician& r) {
  std::string id;
  const AttributeSlot slots[] = {
      {"id", &id}, {"Name", &r.Name}, {"License", &r.License}, {"Cat", &r.Cat}};
  ReadAttributes(node, slots);
  r.id = ReadLeadingInt(id.c_str());
}

void WriteTechnician(pugi::xml_node node, const sXmlTechnician& r, bool fresh) {
  std::string id = IdText(r.id);
  const AttributeValue values[] = {{"id", id.c_str()},
                                   {"Name", r.Name.c_str()},
                                   {"License", r.License.c_str()},
                                   {"Cat", r.Cat.c_str()}};
  WriteAttributes(node, values, fresh);
}

void ReadResidue(pugi::xml_node node, sXmlResidue& r) {
  std::string id, date;
  const AttributeSlot slots[] = {{"id", &id},
                                 {"dateTime", &date},
                                 {"GasType", &r.GasType},
                                 {"Gas", &r.Gas},
                                 {"Desc", &r.Desc}};
  ReadAttributes(node, slots);
  r.id = ReadLeadingInt(id.c_str());
  // Not checked for validity: an unreadable date stays invalid, and WriteResidue then keeps its
  // stored text through DateValue.
  r.dateTime = ParseStoredDate(date.c_str());
  // Must follow the date parse, since the display texts are built from r.dateTime.
  FillDisplayTexts(r);
}

void WriteResidue(pugi::xml_node node, const sXmlResidue& r, bool fresh) {
  std::string id = IdText(r.id);
  std::string date = StoredDateText(r.dateTime);
  const AttributeValue values[] = {{"id", id.c_str()},
                                   {"dateTime", DateValue(node, "dateTime", r.dateTime, date)},
                                   {"GasType", r.GasType.c_str()},
                                   {"Gas", r.Gas.c_str()},
                                   {"Desc", r.Desc.c_str()}};
  WriteAttributes(node, values, fresh);
}

void ReadService(pugi::xml_node node, sXmlService& r) {
  // start and duration take the two date texts, which are parsed after the pass like id.
  std::string id, start, duration;
  const AttributeSlot slots[] = {
      {"id", &id},
      {"ClimaMaker", &r.ClimaMaker},
      {"ClimaModel", &r.ClimaModel},
      {"ClimaSerNum", &r.ClimaSerNum},
      {"ClimaNReport", &r.ClimaNReport},
      {"ClimaVer", &r.ClimaVer},
      {"CarMaker", &r.CarMaker},
      {"CarModel", &r.CarModel},
      {"CarRegNo", &r.CarRegNo},
      {"CarChassisNo", &r.CarChassisNo},
      {"CarGasType", &r.CarGasType},
      {"CarOilType", &r.CarOilType},
      {"CarDesc", &r.CarDesc},
      {"CarOwnerName", &r.CarOwnerName},
      {"CarOwnerStreet", &r.CarOwnerStreet},
      {"CarOwnerTown", &r.CarOwnerTown},
      {"CarOwnerCounty", &r.CarOwnerCounty},
      {"CarOwnerZipCode", &r.CarOwnerZipCode},
      {"CarOwnerCountry", &r.CarOwnerCountry},
      {"TechnicianName", &r.TechnicianName},
      {"TechnicianLicense", &r.TechnicianLicense},
      {"TechnicianCat", &r.TechnicianCat},
      {"cycleStartDateTime", &start},
      {"cycleDuration", &duration},
      {"CycleGasRec", &r.CycleGasRec},
      {"CycleGasInj", &r.CycleGasInj},
      {"CycleOilRec", &r.CycleOilRec},
      {"CycleOilInj", &r.CycleOilInj},
      {"CycleTracInj", &r.CycleTracInj},
      {"CycleVacTime", &r.CycleVacTime},
      {"CycleVacTestTime", &r.CycleVacTestTime},
      {"CycleNotes", &r.CycleNotes}};
  ReadAttributes(node, slots);
  r.id = ReadLeadingInt(id.c_str());
  r.cycleStartDateTime = ParseStoredDate(start.c_str());
  // The duration is stored in the same date form and parsed like the start.
  r.cycleDuration = ParseStoredDate(duration.c_str());
  // Needs both dates parsed first.
  FillDisplayTexts(r);
}

void WriteService(pugi::xml_node node, const sXmlService& r, bool fresh) {
  std::string id = IdText(r.id);
  std::string start = StoredDateText(r.cycleStartDateTime);
  // Both date texts must outlive values, since DateValue may return pointers into them.
  std::string duration = StoredDateText(r.cycleDuration);
  const AttributeValue values[] = {
      {"id", id.c_str()},
      {"ClimaMaker", r.ClimaMaker.c_str()},
      {"ClimaModel", r.ClimaModel.c_str()},
      {"ClimaSerNum", r.ClimaSerNum.c_str()},
      {"ClimaNReport", r.ClimaNReport.c_str()},
      {"ClimaVer", r.ClimaVer.c_str()},
      {"CarMaker", r.CarMaker.c_str()},
      {"CarModel", r.CarModel.c_str()},
      {"CarRegNo", r.CarRegNo.c_str()},
      {"CarChassisNo", r.CarChassisNo.c_str()},
      {"CarGasType", r.CarGasType.c_str()},
      {"CarOilType", r.CarOilType.c_str()},
      {"CarDesc", r.CarDesc.c_str()},
      {"CarOwnerName", r.CarOwnerName.c_str()},
      {"CarOwnerStreet", r.CarOwnerStreet.c_str()},
      {"CarOwnerTown", r.CarOwnerTown.c_str()},
      {"CarOwnerCounty", r.CarOwnerCounty.c_str()},
      {"CarOwnerZipCode", r.CarOwnerZipCode.c_str()},
      {"CarOwnerCountry", r.CarOwnerCountry.c_str()},
      {"TechnicianName", r.TechnicianName.c_str()},
      {"TechnicianLicense", r.TechnicianLicense.c_str()},
      {"TechnicianCat", r.TechnicianCat.c_str()},
      {"cycleStartDateTime", DateValue(node, "cycleStartDateTime", r.cycleStartDateTime, start)},
      {"cycleDuration", DateValue(node, "cycleDuration", r.cycleDuration, duration)},
      {"CycleGasRec", r.CycleGasRec.c_str()},
      {"CycleGasInj", r.CycleGasInj.c_str()},
      {"CycleOilRec", r.CycleOilRec.c_str()},
      {"CycleOilInj", r.CycleOilInj.c_str()},
      {"CycleTracInj", r.CycleTracInj.c_str()},
      {"CycleVacTime", r.CycleVacTime.c_str()},
      {"CycleVacTestTime", r.CycleVacTestTime.c_str()},
      {"CycleNotes", r.CycleNotes.c_str()}};
  WriteAttributes(node, values, fresh);
}

// Asked of the writers themselves, so that the names never differ from what
// they write.
std::vector<std::string> WrittenAttributeNames(int section) {
  // A scratch element, so listing names touches no real document; its name R plays no part.
  pugi::xml_document scratch;
  pugi::xml_node node = scratch.append_child("R");
  switch (section) {
    // Written with lookup, but the element is empty, so PatchRev is appended.
    case kSectionGlobal: WriteGlobal(node, 0); break;
    case kSectionGarage: WriteGarage(node, sXmlGarage{}); break;
    case kSectionGasTypes: WriteGasType(node, sXmlGasType{}, true); break;
    case kSectionClimas: WriteClima(node, sXmlClima{}, true); break;
    case kSectionTechnicians: WriteTechnician(node, sXmlTechnician{}, true); break;
    // Default records on an empty element append every listed attribute, dates included, because
    // DateValue returns either its text or null, and null on a missing attribute still appends it.
    // These three sections share the residue layout, so they list the same names.
    case kSectionResidues:
    case kSectionLoads:
    case kSectionUnloads: WriteResidue(node, sXmlResidue{}, true); break;
    case kSectionServices: WriteService(node, sXmlService{}, true); break;
    // An unknown section lists no names.
    default: break;
  }
  std::vector<std::string> names;
  // Names come out in the order they were appended, which is the order of each writer's list.
  for (pugi::xml_attribute attribute : node.attributes()) names.emplace_back(attribute.name());
  return names;
}

void FillDisplayTexts(sXmlResidue& r) {
  // Date and time are shown apart, each by its own pattern.
  r.DateText = DisplayDateText(r.dateTime, DateFormatPattern);
  r.TimeText = DisplayDateText(r.dateTime, TimeFormatPattern);
}

void FillDisplayTexts(sXmlService& r) {
  r.StartDateText = DisplayDateText(r.cycleStartDateTime, DateFormatPattern);
  r.StartTimeText = DisplayDateText(r.cycleStartDateTime, TimeFormatPattern);
  // The duration is formatted with its own pattern.
  r.DurationText = DisplayDateText(r.cycleDuration, DurationFormatPattern);
}

}  // namespace norvia
