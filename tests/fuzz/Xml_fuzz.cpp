// DataBase.xml: the input is the file. A file that cannot be opened must be
// left as it was. One that opens has every record modified unchanged and is
// saved, without dropping a record; the saved file must be UTF-8 that
// a strict XML reader (libxml2) accepts, and opened again it must give the
// same data base: the same document, record by record, the same garage
// record, and the same lists (a list shorter than its section brings more
// of its records into view).
//
// Saving writes text that is not UTF-8 as code page 1252 and characters XML
// cannot hold as U+FFFD; the comparison expects exactly that of every value.
#include <libxml/parser.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "records/Cp1252.h"
#include "records/RecordDates.h"
#include "records/Xml.h"
#include "records/XmlRecordCodec.h"
#include "records/XmlSectionIndex.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/TempDir.h"

namespace {

using namespace norvia;
using fuzz::Require;

// What a value read from the first file reads as from the saved one.
std::string Saved(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    std::size_t length = 1;
    const long code = norvia::fuzz::NextCharacter(text, &length);
    if (code < 0) {
      out += norvia::Cp1252ToUtf8(text.substr(0, 1));
    } else if (!norvia::fuzz::IsXmlCharacter(code)) {
      out += "\xEF\xBF\xBD";
    } else {
      out += text.substr(0, length);
    }
    text.remove_prefix(length);
  }
  return out;
}

void RequireSaved(const std::string& before, const std::string& after, const char* what) {
  Require(Saved(before) == after, what);
}

void RequireSameDate(const sDateTime& a, const sDateTime& b) {
  Require(norvia::StoredDateText(a) == norvia::StoredDateText(b), "a date reads back the same");
}

// The records of a section that its id operations know.
std::size_t RecordCount(pugi::xml_node section) {
  std::size_t count = 0;
  int32_t id = 0;
  for (pugi::xml_node node : section.children()) count += norvia::ReadRecordId(node, &id) ? 1 : 0;
  return count;
}

// A list shows the first hundred records of its section: those it wrote,
// then those beyond the ones it stood for, which a shorter list brings into
// view.
void RequireListReadBack(const std::vector<std::string>& a, const std::vector<std::string>& b,
                         std::size_t records) {
  const std::size_t written = std::min(a.size(), TXml::kMaxListEntries);
  Require(b.size() == std::min(records, TXml::kMaxListEntries) && b.size() >= written,
          "a list reads back as the records its save kept");
  for (std::size_t i = 0; i < written; ++i) RequireSaved(a[i], b[i], "a list entry reads back the same");
}

// The declaration is the writer's own: it always names UTF-8, and is added
// where the file had none.
pugi::xml_node SkipDeclaration(pugi::xml_node node) {
  while (node && node.type() == pugi::node_declaration) node = node.next_sibling();
  return node;
}

// Texts side by side (left so when a save removes the record between them)
// are one text in the file, and a reader gives them back as one node. Each
// is written on its own, so the run reads back as their saved forms joined:
// bytes of one UTF-8 character split between two texts are two stray bytes
// of code page 1252. Moves `node` past the run.
std::string SavedTextRun(pugi::xml_node& node) {
  std::string text;
  for (; node.type() == pugi::node_pcdata; node = node.next_sibling()) text += Saved(node.value());
  return text;
}

void RequireSameTree(pugi::xml_node a, pugi::xml_node b) {
  Require(a.type() == b.type(), "a node keeps its kind");
  RequireSaved(a.name(), b.name(), "a node keeps its name");
  RequireSaved(a.value(), b.value(), "a node keeps its value");
  pugi::xml_attribute x = a.first_attribute(), y = b.first_attribute();
  for (; x && y; x = x.next_attribute(), y = y.next_attribute()) {
    RequireSaved(x.name(), y.name(), "an attribute keeps its name");
    RequireSaved(x.value(), y.value(), "an attribute keeps its value");
  }
  Require(!x && !y, "an element keeps its attributes");
  pugi::xml_node p = SkipDeclaration(a.first_child()), q = SkipDeclaration(b.first_child());
  while (p && q) {
    if (p.type() == pugi::node_pcdata) {
      Require(q.type() == pugi::node_pcdata, "a node keeps its kind");
      Require(SavedTextRun(p) == q.value(), "a text keeps its value");
    } else {
      RequireSameTree(p, q);
      p = p.next_sibling();
    }
    p = SkipDeclaration(p);
    q = SkipDeclaration(q.next_sibling());
  }
  Require(!p && !q, "an element keeps its children");
}

// The records of a section in document order, each compared field by field.
template <typename Record, typename Read, typename Compare>
void RequireSameRecords(pugi::xml_node a, pugi::xml_node b, Read read, Compare compare) {
  std::vector<pugi::xml_node> left, right;
  int32_t id = 0;
  for (pugi::xml_node n : a.children()) if (norvia::ReadRecordId(n, &id)) left.push_back(n);
  for (pugi::xml_node n : b.children()) if (norvia::ReadRecordId(n, &id)) right.push_back(n);
  Require(left.size() == right.size(), "a section keeps its records");
  for (std::size_t i = 0; i < left.size(); ++i) {
    Record x, y;
    read(left[i], x);
    read(right[i], y);
    Require(x.id == y.id, "a record keeps its id");
    compare(x, y);
  }
}

void CompareResidue(const norvia::sXmlResidue& x, const norvia::sXmlResidue& y) {
  RequireSameDate(x.dateTime, y.dateTime);
  for (auto field : {&norvia::sXmlResidue::DateText, &norvia::sXmlResidue::TimeText,
                     &norvia::sXmlResidue::GasType, &norvia::sXmlResidue::Gas, &norvia::sXmlResidue::Desc}) {
    RequireSaved(x.*field, y.*field, "a residue, purchase or return reads back the same");
  }
}

void CompareService(const norvia::sXmlService& x, const norvia::sXmlService& y) {
  using S = norvia::sXmlService;
  RequireSameDate(x.cycleStartDateTime, y.cycleStartDateTime);
  RequireSameDate(x.cycleDuration, y.cycleDuration);
  for (auto field : {&S::ClimaMaker, &S::ClimaModel, &S::ClimaSerNum, &S::ClimaNReport, &S::ClimaVer,
                     &S::CarMaker, &S::CarModel, &S::CarRegNo, &S::CarChassisNo, &S::CarGasType,
                     &S::CarOilType, &S::CarDesc, &S::CarOwnerName, &S::CarOwnerStreet, &S::CarOwnerTown,
                     &S::CarOwnerCounty, &S::CarOwnerZipCode, &S::CarOwnerCountry, &S::TechnicianName,
                     &S::TechnicianLicense, &S::TechnicianCat, &S::StartDateText, &S::StartTimeText,
                     &S::DurationText, &S::CycleGasRec, &S::CycleGasInj, &S::CycleOilRec, &S::CycleOilInj,
                     &S::CycleTracInj, &S::CycleVacTime, &S::CycleVacTestTime, &S::CycleNotes}) {
    RequireSaved(x.*field, y.*field, "a service reads back the same");
  }
}

void RequireSameDataBase(norvia::TXml& a, norvia::TXml& b) {
  Require(a.PatchRev == b.PatchRev, "the revision reads back the same");
  using G = sXmlGarage;
  for (auto field : {&G::Garage, &G::Owner, &G::Street, &G::Town, &G::County, &G::ZipCode, &G::Country,
                     &G::Phone, &G::Fax, &G::EMail, &G::WebSite, &G::License}) {
    RequireSaved(a.GarageData.*field, b.GarageData.*field, "the garage reads back the same");
  }
  RequireSameDate(a.GarageData.licenseDateTime, b.GarageData.licenseDateTime);
  const struct {
    int section;
    std::vector<std::vector<std::string> TXml::*> columns;
  } lists[] = {
      {kSectionGasTypes, {&TXml::GasTypeList}},
      {kSectionClimas, {&TXml::ClimaMakerList, &TXml::ClimaModelList, &TXml::ClimaSerNumList, &TXml::ClimaVerList}},
      {kSectionTechnicians, {&TXml::TechnicianNameList, &TXml::TechnicianLicenseList, &TXml::TechnicianCatList}}};
  for (const auto& list : lists) {
    const std::size_t records = RecordCount(b.GetSection(list.section));
    for (auto column : list.columns) RequireListReadBack(a.*column, b.*column, records);
  }
  RequireSameRecords<sXmlGasType>(a.GetSection(kSectionGasTypes), b.GetSection(kSectionGasTypes), ReadGasType,
                                  [](const sXmlGasType& x, const sXmlGasType& y) {
                                    RequireSaved(x.Type, y.Type, "a gas type reads back the same");
                                  });
  RequireSameRecords<sXmlClima>(a.GetSection(kSectionClimas), b.GetSection(kSectionClimas), ReadClima,
                                [](const sXmlClima& x, const sXmlClima& y) {
                                  for (auto field : {&sXmlClima::Maker, &sXmlClima::Model, &sXmlClima::SerNum,
                                                     &sXmlClima::Ver}) {
                                    RequireSaved(x.*field, y.*field, "a station reads back the same");
                                  }
                                });
  RequireSameRecords<sXmlTechnician>(
      a.GetSection(kSectionTechnicians), b.GetSection(kSectionTechnicians), ReadTechnician,
      [](const sXmlTechnician& x, const sXmlTechnician& y) {
        for (auto field : {&sXmlTechnician::Name, &sXmlTechnician::License, &sXmlTechnician::Cat}) {
          RequireSaved(x.*field, y.*field, "an operator reads back the same");
        }
      });
  for (int section : {kSectionResidues, kSectionLoads, kSectionUnloads}) {
    RequireSameRecords<sXmlResidue>(a.GetSection(section), b.GetSection(section), ReadResidue, CompareResidue);
  }
  RequireSameRecords<sXmlService>(a.GetSection(kSectionServices), b.GetSection(kSectionServices), ReadService,
                                  CompareService);
  RequireSameTree(a.GetSection(kSectionGlobal).root(), b.GetSection(kSectionGlobal).root());
}

// An unchanged Modify of every record of the section, as the records window
// makes it.
template <typename Record>
void ModifyEveryRecord(TXml& xml, int section, bool (TXml::*get)(int32_t, Record&),
                       bool (TXml::*set)(int32_t, const Record&)) {
  std::vector<int32_t> ids;
  int32_t id = 0;
  for (pugi::xml_node node : xml.GetSection(section).children()) {
    // Id -1 names the register's placeholder residue, which a Modify adds anew.
    if (norvia::ReadRecordId(node, &id) && !(section == kSectionResidues && id == -1)) ids.push_back(id);
  }
  for (int32_t each : ids) {
    Record record;
    Require((xml.*get)(each, record) && (xml.*set)(each, record), "a record is modified");
  }
}

std::vector<std::size_t> RecordCounts(TXml& xml) {
  std::vector<std::size_t> counts;
  for (int section = kSectionGasTypes; section <= kLastSection; ++section) {
    counts.push_back(RecordCount(xml.GetSection(section)));
  }
  return counts;
}

// libxml2 reads XML by the letter of the standard: what it refuses, other
// programs may refuse too.
bool StrictReaderAccepts(const std::string& text) {
  xmlDocPtr document = xmlReadMemory(text.data(), static_cast<int>(text.size()), "DataBase.xml", nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (document == nullptr) {
    if (const xmlError* error = xmlGetLastError()) std::fprintf(stderr, "libxml2: %s", error->message);
    return false;
  }
  xmlFreeDoc(document);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  const fs::path folder = norvia::fuzz::ScratchPath("DataBase");
  const fs::path file = folder / "DataBase.xml";
  fs::remove_all(folder);
  fs::create_directories(folder);
  norvia::fuzz::WriteScratchFile(file, data, size);

  norvia::TXml first;
  if (!first.Open(file.string())) {
    Require(!first.IsOpen(), "a data base that was read is saved");
    Require(norvia::test::ReadFile(file) == std::string(reinterpret_cast<const char*>(data), size),
            "a data base that cannot be opened is left as it was");
    return 0;
  }
  ModifyEveryRecord(first, kSectionResidues, &TXml::GetResidue, &TXml::SetResidue);
  ModifyEveryRecord(first, kSectionServices, &TXml::GetService, &TXml::SetService);
  ModifyEveryRecord(first, kSectionLoads, &TXml::GetLoad, &TXml::SetLoad);
  ModifyEveryRecord(first, kSectionUnloads, &TXml::GetUnload, &TXml::SetUnload);
  const std::vector<std::size_t> opened = RecordCounts(first);
  Require(first.Save(file.string()), "an opened data base is saved");
  const std::string saved = norvia::test::ReadFile(file);
  Require(norvia::fuzz::IsUtf8(saved), "the saved file is UTF-8");
  Require(StrictReaderAccepts(saved), "the saved file is well-formed XML");

  norvia::TXml second;
  Require(second.Open(file.string()), "the saved data base opens again");
  const std::vector<std::size_t> kept = RecordCounts(second);
  for (std::size_t i = 0; i < kept.size(); ++i) Require(kept[i] >= opened[i], "a save drops no record");
  RequireSameDataBase(first, second);
  return 0;
}
