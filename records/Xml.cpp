#include "records/Xml.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "platform/AtomicFile.h"
#include "records/RecordDates.h"
#include "records/TextUtil.h"
#include "records/XmlAttributes.h"
#include "records/XmlDocumentCheck.h"
#include "records/XmlFileText.h"
#include "records/XmlRecordCodec.h"
#include "records/XmlTextWriter.h"
#include "core/Globals.h"
#include "core/QMLanguage.h"

namespace norvia {
namespace {

const char* const kSectionNames[kLastSection + 1] = {
    nullptr,       "GLOBAL",   "GARAGE",   "GASTYPES", "CLIMAS",
    "TECHNICIANS", "RESIDUES", "SERVICES", "LOADS",    "UNLOADS"};

// What the loader keeps: everything a later save must write back, comments and
// processing instructions included.
constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi;

// Every save keeps the previous file as the backup.
AtomicWriteOptions SaveOptions(const std::string& path) {
  AtomicWriteOptions options;
  options.backup = path + ".bak";
  return options;
}

// No workshop's data base comes near this: a larger file is not ours, and
// reading it would take memory without end before any fault in it showed.
constexpr std::uint64_t kMaxDataBaseBytes = std::uint64_t{256} << 20;

// Why the open would refuse a text of which `scan` tells (so far), as an
// English text marked for the catalog; null when it would not. A save checks
// its own text with the scan of the open, so that every file it writes
// opens again.
const char* OpenRefusal(const XmlTextScan& scan) {
  if (scan.bytes > kMaxDataBaseBytes) return N_("it would be larger than any data base of this program");
  if (!IsWithinDataBaseMarkup(scan)) return N_("it would hold more markup than any data base of this program");
  if (scan.crowdedTag != XmlTextScan::kNone) return N_("a tag with more attributes than any data base has");
  if (scan.depth > kMaxXmlDepth) return N_("elements nested deeper than a data base ever is");
  if (scan.forbiddenReference != XmlTextScan::kNone) return N_("a reference to a character that XML does not allow");
  if (scan.declaration != XmlTextScan::kNone) return N_("a document type declaration, which no data base has");
  return XmlTextFaultOf(scan, {}).reason;
}

// Why the open refuses a file whose text, as a save writes it, would pass the
// bound on bytes.
constexpr const char* kSavedTextTooLarge =
    N_("The text of the data base, in the UTF-8 that a save writes, would be larger than any data base of this "
       "program, so it is not read. The file is left unchanged.");

// Ends the writing of a text that the open would refuse.
struct RefusedText {
  const char* reason;
};

// Holds a text written in pieces, as a save writes it, to the bounds of the
// open: throws RefusedText at the first piece that passes one. Its markup is
// scanned only when asked for; else only its bytes are counted.
class OpenBoundsCheck {
 public:
  explicit OpenBoundsCheck(bool markup) : markup_(markup) {}

  void Feed(std::string_view piece) {
    if (markup_) {
      scanner_.Feed(piece);
      Check(scanner_.SoFar());
    } else {
      bytes_.bytes += piece.size();
      Check(bytes_);
    }
  }
  // Once the last piece was fed.
  void Finish() { Check(markup_ ? scanner_.Finish() : bytes_); }
  bool PassedTheBoundOnBytes() const { return (markup_ ? scanner_.SoFar() : bytes_).bytes > kMaxDataBaseBytes; }

 private:
  static void Check(const XmlTextScan& scan) {
    if (const char* refusal = OpenRefusal(scan)) throw RefusedText{refusal};
  }

  const bool markup_;
  XmlTextScanner scanner_;
  XmlTextScan bytes_;
};

// What a save adds to a document that the open reads: the declaration when
// the file has none, the sections, garage fields and revision the open makes
// where they are missing, and the lists that a first opening takes over from
// the settings (a hundred entries each). Far less than these.
constexpr std::size_t kMarkupASaveAdds = 4096;
constexpr std::uint64_t kBytesASaveAdds = std::uint64_t{1} << 20;
// The most a character grows by in a save: '"' in a value becomes "&quot;".
constexpr std::uint64_t kLargestGrowthOfACharacter = 6;

// Whether the text that a save writes of the document read from the text
// that `scan` tells of may pass the bound on bytes of the open (its
// characters escaped, a tab for each level before a tag and a line end after
// it, the declaration added), and whether its markup may pass the bound on
// markup. A real data base, written by a save, is far from both.
struct SavedTextRisk {
  bool bytes = false;
  bool markup = false;
};
SavedTextRisk RiskOfTheSavedText(const XmlTextScan& scan) {
  const std::uint64_t lines = scan.openings + kMarkupASaveAdds;
  const std::uint64_t largest = scan.bytes * kLargestGrowthOfACharacter +
                                lines * (static_cast<std::uint64_t>(scan.depth) + 1) + kBytesASaveAdds;
  return {largest > kMaxDataBaseBytes, scan.openings + kMarkupASaveAdds > kMaxXmlOpenings ||
                                           scan.equalSigns + kMarkupASaveAdds > kMaxXmlEqualSigns};
}

// The file a save of `path` replaces: `path` itself, or the file that the
// symbolic link `path` leads to, so that the link stays and its file gets
// every change (its temporary file and backup beside it). The system's error
// number when the link leads to no file.
int SaveTarget(const std::string& path, std::string* target) {
  struct stat named {};
  *target = path;
  if (::lstat(path.c_str(), &named) != 0 || !S_ISLNK(named.st_mode)) return 0;
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::canonical(path, ec);
  if (ec) return ec.value();
  *target = resolved.string();
  return 0;
}

bool IsSection(int section) { return section >= kFirstSection && section <= kLastSection; }

const std::string& EntryOrEmpty(const std::vector<std::string>& list, std::size_t index) {
  static const std::string kEmpty;
  return index < list.size() ? list[index] : kEmpty;
}

}  // namespace

const char* SectionElementName(int section) { return IsSection(section) ? kSectionNames[section] : nullptr; }

TXml::TXml() : DeleteReportFile([](const std::string& file) { return ::unlink(file.c_str()) == 0; }) {
  Residue.id = -1;
  Residue.dateTime = InitialDateTime();
  GarageData.licenseDateTime = InitialDateTime();
}

bool TXml::Fail(const std::string& text, std::string* error) {
  last_error_ = text;
  if (error) *error = text;
  return false;
}

void TXml::DropDocument() {
  document_.reset();  // first: it points into the text
  text_.Clear();
}

bool TXml::LoadDocument(const std::string& path, bool firstRun, std::string* error) {
  struct stat found {};
  // Only a file that is surely missing makes a first run. A file that cannot
  // be looked at, or whose folder is a file now (a folder or a drive that is
  // away), may still hold the user's records.
  const int missing = ::stat(path.c_str(), &found) == 0 ? 0 : errno;
  if (missing == ENOENT) return LoadMissingFile(path, firstRun, error);
  if (missing != 0) {
    return Fail(FailureText(N_("The data base cannot be read."), path, std::generic_category().message(missing)),
                error);
  }
  if (!S_ISREG(found.st_mode)) {
    return Fail(FailureText(N_("The data base is not a regular file."), path), error);
  }
  const XmlFileText::Outcome read = text_.Read(path, kMaxDataBaseBytes);
  if (read == XmlFileText::Outcome::kTooLarge) {
    return Fail(FailureText(N_("The data base is larger than any data base of this program, so it is not read. "
                               "The file is left unchanged."),
                            path),
                error);
  }
  if (read == XmlFileText::Outcome::kTextTooLarge) return Fail(FailureText(kSavedTextTooLarge, path), error);
  // Why the file is no data base we can read, told with where its fault
  // lies and where its previous version is.
  auto unreadable = [&](std::string reason, std::optional<std::size_t> offset) {
    std::string text = FailureText(N_("The data base cannot be read. The file is left unchanged."), path, reason);
    if (offset) text += "\n" + _("The fault is at byte:") + " " + std::to_string(*offset);
    std::string backup;
    SaveTarget(path, &backup);  // the backup of a link's file is beside that file
    backup += ".bak";
    std::error_code ec;
    if (std::filesystem::exists(backup, ec)) text += "\n" + FailureText(N_("The previous version is kept in:"), backup);
    DropDocument();
    return Fail(text, error);
  };
  if (read == XmlFileText::Outcome::kUnreadable) {
    return unreadable(text_.error() != 0 ? std::generic_category().message(text_.error())
                                         : _(XmlParseStatusText(pugi::status_io_error)),
                      std::nullopt);
  }
  if (read == XmlFileText::Outcome::kNotItsEncoding) {
    return unreadable(_(N_("bytes that are no text in the encoding of the file")), text_.faultOffset());
  }
  if (read == XmlFileText::Outcome::kEncodingNotRead) {
    return unreadable(_(N_("its declaration names an encoding that this program does not read:")) + " " +
                          text_.declaredEncoding(),
                      std::nullopt);
  }
  if (read == XmlFileText::Outcome::kByteOrderMarkNotTheDeclared) {
    return unreadable(_(N_("its byte order mark is that of UTF-8, and its declaration names another encoding:")) +
                          " " + text_.declaredEncoding(),
                      std::nullopt);
  }
  if (read == XmlFileText::Outcome::kTextBeforeTheDocument) {
    return unreadable(_(N_("text before the document, where XML allows only blanks")), std::nullopt);
  }
  if (read == XmlFileText::Outcome::kCharacterNotAllowed) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(text_.faultCharacter()));
    return unreadable(_(N_("a character that XML does not allow:")) + " " + code + "\n" +
                          _(N_("The fault is in line:")) + " " + std::to_string(text_.faultLine()),
                      std::nullopt);
  }
  // The document's nodes take memory as its markup, not its size, tells:
  // markup denser than any data base holds is refused before the parse.
  const XmlTextScan scan = ScanXmlText(text_.view());
  if (!IsWithinDataBaseMarkup(scan)) {
    DropDocument();
    return Fail(FailureText(N_("The data base holds more markup than any data base of this program, so it is not "
                               "read. The file is left unchanged."),
                            path),
                error);
  }
  // The scan stopped at it: the names of such a tag are not compared.
  if (scan.crowdedTag != XmlTextScan::kNone) {
    return unreadable(_(N_("a tag with more attributes than any data base has")), scan.crowdedTag);
  }
  // pugixml would take such a reference and cut the value at it.
  if (scan.forbiddenReference != XmlTextScan::kNone) {
    return unreadable(_(N_("a reference to a character that XML does not allow")), scan.forbiddenReference);
  }
  if (scan.declaration != XmlTextScan::kNone) {
    return unreadable(_(N_("a document type declaration, which no data base has")), scan.declaration);
  }
  // Refused before the parse, which would build the document before it.
  if (const XmlTextFaultFound fault = XmlTextFaultOf(scan, text_.view()); fault.reason != nullptr) {
    if (fault.unparsable) return unreadable(_(fault.reason), fault.offset);
    const std::string line = std::to_string(LineOf(text_.view(), fault.offset));
    DropDocument();
    return Fail(_(N_("The data base is not well-formed XML, so it is no data base of this program. The file is left "
                     "unchanged.")) +
                    "\n" + _(N_("The fault is in line:")) + " " + line + "\n" + path + ": " + _(fault.reason),
                error);
  }
  // The document keeps pointing into the text: one copy of the file in
  // memory. The text is UTF-8 whatever the declaration names.
  const pugi::xml_parse_result result =
      document_.load_buffer_inplace(text_.data(), text_.size(), kParseOptions, pugi::encoding_utf8);
  if (!result) {
    std::optional<std::size_t> offset;
    if (result.status != pugi::status_out_of_memory) offset = static_cast<std::size_t>(result.offset);
    return unreadable(_(XmlParseStatusText(result.status)), offset);
  }
  const SavedTextRisk risk = RiskOfTheSavedText(scan);
  saved_text_at_risk_ = risk.bytes || risk.markup;
  saved_markup_at_risk_ = risk.markup;
  loaded_ = true;
  return true;
}

// A file that a save could not write again is refused at the open, not at
// every save: where the text a save writes of the document could pass a
// bound of the open, it is counted (not kept) as the next save would write
// it, with what the open has added, and held to the bounds as a save holds it.
bool TXml::SavedTextFits(const std::string& path, std::string* error) {
  if (!saved_text_at_risk_) return true;
  SyncDocument();
  OpenBoundsCheck check(saved_markup_at_risk_);
  try {
    WriteXmlText(document_, [&check](std::string& piece) { check.Feed(piece); });
    check.Finish();
  } catch (const RefusedText&) {
    return Fail(FailureText(check.PassedTheBoundOnBytes()
                                ? kSavedTextTooLarge
                                : N_("The text of the data base, as a save writes it, would hold more markup than "
                                     "any data base of this program, so it is not read. The file is left "
                                     "unchanged."),
                            path),
                error);
  }
  return true;
}

// The scan of the file held each tag to the bound on attributes as it
// stands; a save writes the revision and the garage fields where they are
// missing, and a change of a record every field of the record. A file whose
// save could not be opened again, or whose records could not be changed, is
// refused here with where.
bool TXml::SavedTagsFit(const std::string& path, std::string* error) {
  for (int section = kFirstSection; section <= kLastSection; ++section) {
    const std::vector<std::string> written = WrittenAttributeNames(section);
    std::vector<const char*> names;
    for (const std::string& name : written) names.push_back(name.c_str());
    const auto fits = [&names](pugi::xml_node node) {
      const std::size_t held = CountAttributes(node);
      // Most tags are far from the bound: their names are not compared.
      return held + names.size() <= kMaxXmlTagAttributes ||
             held + names.size() - CountAttributesNamed(node, names) <= kMaxXmlTagAttributes;
    };
    pugi::xml_node crowded;
    if (section < kSectionGasTypes) {
      if (!fits(sections_[section])) crowded = sections_[section];
    } else {
      for (const XmlSectionIndex::Entry& entry : indexes_[section].Entries()) {
        if (!fits(entry.second)) {
          crowded = entry.second;
          break;
        }
      }
    }
    if (!crowded) continue;
    // The names of the elements read point into the file's text; the tag
    // starts just before its name.
    const std::size_t tag = static_cast<std::size_t>(crowded.name() - text_.data()) - 1;
    return Fail(FailureText(N_("A tag of the data base, with the fields that a save or a change of its record "
                               "writes to it, would hold more attributes than any data base of this program, so "
                               "it is not read. The file is left unchanged."),
                            path) +
                    "\n" + _("The fault is at byte:") + " " + std::to_string(tag),
                error);
  }
  return true;
}

bool TXml::LoadMissingFile(const std::string& path, bool firstRun, std::string* error) {
  struct stat named {};
  // A link whose file is away (on a stick or a share that is not there now)
  // leads to the user's records once it is back.
  if (::lstat(path.c_str(), &named) == 0) {
    std::error_code ec;
    return Fail(FailureText(N_("The data base is a link to a file that cannot be found now (on a drive or share "
                               "that is not connected?), so it is not opened. The link is left as it is."),
                            path + " -> " + std::filesystem::read_symlink(path, ec).string()),
                error);
  }
  // A data base whose previous version is there is no first run: the empty
  // data base and its saves would replace that version.
  const std::string backup = path + ".bak";
  if (::lstat(backup.c_str(), &named) == 0) {
    return Fail(FailureText(N_("The data base is missing, but its previous version is kept, so no new, empty data "
                               "base is made and the data base is not opened."),
                            path) +
                    "\n" + FailureText(N_("The previous version is kept in:"), backup) + "\n" +
                    FailureText(N_("Renaming it to this name brings it back:"),
                                std::filesystem::path(path).filename().string()),
                error);
  }
  if (!firstRun) {
    return Fail(FailureText(N_("The data base cannot be found, so it is not opened. Only the program's start makes a "
                               "new, empty data base."),
                            path),
                error);
  }
  // First run: an empty data base, saved at once so that its folder exists.
  // One that cannot be written is not open, so that no later save makes it
  // the file.
  document_.append_child("ROOT");
  if (!WriteFile(path, error)) {
    DropDocument();
    return false;
  }
  loaded_ = true;
  return true;
}

bool TXml::Open(const std::string& path, std::string* error) {
  const bool firstRun = !opened_before_;
  opened_before_ = true;
  return OpenFile(path, firstRun, error);
}

bool TXml::Reopen(std::string* error) { return OpenFile(path_, false, error); }

void TXml::ForgetDocument() {
  loaded_ = false;
  saved_text_at_risk_ = false;
  saved_markup_at_risk_ = false;
  DropDocument();
  for (int section = kFirstSection; section <= kLastSection; ++section) {
    sections_[section] = pugi::xml_node();
    indexes_[section].Clear();
    listed_[section].clear();
  }
  // What was read from the document goes with it: a data base that is not
  // open shows nothing, however it came to be not open.
  PatchRev = 0;
  GarageData = sXmlGarage{};
  GarageData.licenseDateTime = InitialDateTime();
  for (std::vector<std::string>* list : {&GasTypeList, &ClimaMakerList, &ClimaModelList, &ClimaSerNumList,
                                         &ClimaVerList, &TechnicianNameList, &TechnicianLicenseList,
                                         &TechnicianCatList}) {
    list->clear();
  }
}

bool TXml::OpenFile(const std::string& path, bool firstRun, std::string* error) {
  path_ = path;
  last_error_.clear();
  ForgetDocument();
  if (!LoadDocument(path, firstRun, error)) {
    not_open_reason_ = last_error_;
    return false;
  }
  AttachSections();
  ReadMembers();
  const bool firstOpening = PatchRev <= 0;
  if (firstOpening) {
    TakeListsFromSettings();
    PatchRev = 1;
  }
  if (!SavedTagsFit(path, error) || !SavedTextFits(path, error)) {
    ForgetDocument();
    not_open_reason_ = last_error_;
    return false;
  }
  not_open_reason_.clear();
  // Saves cut off by a power loss or a kill leave files as large as the data base.
  std::string target;
  if (SaveTarget(path, &target) == 0) RemoveAbandonedFiles(target, SaveOptions(target));
  if (firstOpening) {
    // A file that cannot be written now (read-only, say) is open for reading
    // all the same: its records are there to be seen, every change is refused
    // by its save, and the lists taken over reach the file with the first
    // save that succeeds.
    std::string saveError;
    if (!Save(path, &saveError)) Fail(saveError, error);
  }
  return true;
}

void TXml::AttachSections() {
  pugi::xml_node root = document_.document_element();
  for (int section = kFirstSection; section <= kLastSection; ++section) {
    pugi::xml_node node = ChildElement(root, kSectionNames[section]);
    if (!node) node = root.append_child(kSectionNames[section]);
    sections_[section] = node;
    if (section >= kSectionGasTypes) indexes_[section].Rebuild(node);
  }
}

void TXml::ReadMembers() {
  PatchRev = ReadGlobal(sections_[kSectionGlobal]);
  ReadGarage(sections_[kSectionGarage], GarageData);

  // The lists hold the first records of their section in id order, so that a
  // gap in the ids loses no entry; the next save numbers them 1, 2, 3 ...
  auto readList = [this](int section, auto read) {
    std::vector<pugi::xml_node>& listed = listed_[section];
    listed.clear();
    for (const auto& [id, node] : indexes_[section].Entries()) {
      if (listed.size() == kMaxListEntries) break;
      listed.push_back(node);
      read(node);
    }
  };
  GasTypeList.clear();
  readList(kSectionGasTypes, [this](pugi::xml_node node) {
    sXmlGasType record;
    ReadGasType(node, record);
    GasTypeList.push_back(record.Type);
  });
  if (GasTypeList.empty()) GasTypeList.push_back("R134a");

  ClimaMakerList.clear();
  ClimaModelList.clear();
  ClimaSerNumList.clear();
  ClimaVerList.clear();
  readList(kSectionClimas, [this](pugi::xml_node node) {
    sXmlClima record;
    ReadClima(node, record);
    ClimaMakerList.push_back(record.Maker);
    ClimaModelList.push_back(record.Model);
    ClimaSerNumList.push_back(record.SerNum);
    ClimaVerList.push_back(record.Ver);
  });

  TechnicianNameList.clear();
  TechnicianLicenseList.clear();
  TechnicianCatList.clear();
  readList(kSectionTechnicians, [this](pugi::xml_node node) {
    sXmlTechnician record;
    ReadTechnician(node, record);
    TechnicianNameList.push_back(record.Name);
    TechnicianLicenseList.push_back(record.License);
    TechnicianCatList.push_back(record.Cat);
  });
}

void TXml::TakeListsFromSettings() {
  std::vector<std::string>* lists[8] = {&GasTypeList,        &ClimaMakerList,    &ClimaModelList,
                                        &ClimaSerNumList,    &ClimaVerList,      &TechnicianNameList,
                                        &TechnicianLicenseList, &TechnicianCatList};
  for (std::size_t i = 0; i < 8; ++i) {
    lists[i]->assign(std::begin(sConfig.Lists[i]), std::end(sConfig.Lists[i]));
  }
  // Settings without gas types give the same list as a file without them:
  // else the next opening of the saved file would show another list.
  if (GasTypeList.empty()) GasTypeList.push_back("R134a");
}

template <typename Writer>
void TXml::RewriteList(int section, std::size_t count, Writer write) {
  pugi::xml_node sectionNode = sections_[section];
  std::vector<pugi::xml_node>& listed = listed_[section];
  // The records the list does not stand for were never shown: they are kept
  // as they are, but never under an id that the list uses now or may use
  // later, nor twice.
  std::unordered_set<const pugi::xml_node_struct*> inList;
  for (pugi::xml_node node : listed) inList.insert(node.internal_object());
  std::vector<XmlSectionIndex::Entry> kept;
  for (const XmlSectionIndex::Entry& entry : indexes_[section].Entries()) {
    if (!inList.contains(entry.second.internal_object())) kept.push_back(entry);
  }
  count = std::min(count, kMaxListEntries);
  for (std::size_t i = 0; i < count; ++i) {
    const bool fresh = i >= listed.size();
    if (fresh) listed.push_back(sectionNode.append_child("R"));
    write(listed[i], static_cast<int32_t>(i + 1), i, fresh);
  }
  for (std::size_t i = count; i < listed.size(); ++i) sectionNode.remove_child(listed[i]);
  listed.resize(count);
  const auto keepsItsId = [&](std::size_t i) {
    return kept[i].first > static_cast<int32_t>(kMaxListEntries) &&
           (i == 0 || kept[i].first != kept[i - 1].first);
  };
  std::unordered_set<int32_t> taken;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (keepsItsId(i)) taken.insert(kept[i].first);
  }
  int32_t next = static_cast<int32_t>(kMaxListEntries);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (keepsItsId(i)) continue;
    while (taken.count(++next) != 0) {}
    kept[i].second.attribute("id").set_value(next);
  }
  indexes_[section].Rebuild(sectionNode);
}

bool TXml::RefuseChange(std::string* error) {
  std::string text = FailureText(
      N_("The data base is not open, so no change is made or saved. Its file is left as it is."), path_);
  if (!not_open_reason_.empty()) text += "\n\n" + not_open_reason_;
  return Fail(text, error);
}

bool TXml::Save(const std::string& path, std::string* error) {
  if (!loaded_) return RefuseChange(error);
  SyncDocument();
  return WriteFile(path, error);
}

void TXml::SyncDocument() {
  WriteGlobal(sections_[kSectionGlobal], PatchRev);
  WriteGarage(sections_[kSectionGarage], GarageData);
  RewriteList(kSectionGasTypes, GasTypeList.size(),
              [this](pugi::xml_node node, int32_t id, std::size_t i, bool fresh) {
                WriteGasType(node, sXmlGasType{id, GasTypeList[i]}, fresh);
              });
  RewriteList(kSectionClimas, ClimaMakerList.size(),
              [this](pugi::xml_node node, int32_t id, std::size_t i, bool fresh) {
                WriteClima(node,
                           sXmlClima{id, ClimaMakerList[i], EntryOrEmpty(ClimaModelList, i),
                                     EntryOrEmpty(ClimaSerNumList, i), EntryOrEmpty(ClimaVerList, i)},
                           fresh);
              });
  RewriteList(kSectionTechnicians, TechnicianNameList.size(),
              [this](pugi::xml_node node, int32_t id, std::size_t i, bool fresh) {
                WriteTechnician(node,
                                sXmlTechnician{id, TechnicianNameList[i],
                                               EntryOrEmpty(TechnicianLicenseList, i),
                                               EntryOrEmpty(TechnicianCatList, i)},
                                fresh);
              });
}

bool TXml::WriteFile(const std::string& path, std::string* error) {
  std::string target;
  if (const int lost = SaveTarget(path, &target); lost != 0) {
    return Fail(FailureText(N_("The data base is a link to a file that cannot be found now, so it is not saved."),
                            path, std::generic_category().message(lost)),
                error);
  }
  std::error_code ec;
  std::filesystem::path parent = std::filesystem::path(target).parent_path();
  if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) {
    std::filesystem::create_directories(parent, ec);
    if (ec) {
      return Fail(FailureText(N_("The folder of the data base cannot be created."), parent.string(), ec.message()),
                  error);
    }
  }
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  // The save would put a file in the place of a device, a FIFO or a folder.
  if (exists && !S_ISREG(existing.st_mode)) {
    return Fail(FailureText(N_("The data base is not a regular file, so it is not saved."), target), error);
  }
  // A file the user made read-only is not to be replaced (the folder would
  // allow it); root is not kept from writing to it, so its mode is looked at.
  if (exists && ((existing.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)) {
    return Fail(FailureText(N_("The data base is read-only, so it is not saved. Allow writing to it and save "
                               "again."),
                            path),
                error);
  }
  // Only the file and the system's reason are told after our sentence: the
  // platform's own texts are English.
  AtomicFileFailure failure{target, {}};
  try {
    AtomicFile file(target, SaveOptions(target));
    if (!file.Open(nullptr)) {
      return Fail(FailureText(N_("No temporary file can be made beside the data base, so it is not saved."),
                              file.failure().file.string(), file.failure().reason),
                  error);
    }
    // Large sections are built on other threads while this one writes. A
    // write error is kept by the file and reported by Commit. Each piece is
    // scanned before it is written; the temporary file of a text that the
    // open would refuse is removed, and the data base keeps its file.
    OpenBoundsCheck check(true);
    WriteXmlText(document_, [&file, &check](std::string& piece) {
      check.Feed(piece);
      file.Write(piece);
    });
    check.Finish();
    if (file.Commit(nullptr)) return true;
    failure = file.failure();
  } catch (const RefusedText& refused) {
    return Fail(FailureText(N_("The data base would not open again once saved, so it is not saved. Its file keeps "
                               "what it held before."),
                            target, _(refused.reason)),
                error);
  } catch (const std::exception& exception) {
    // The file system or the memory failed us; the file on disk is untouched.
    failure.reason = exception.what();
  }
  // The failure may concern the temporary file or the backup beside it.
  const std::string files = failure.file == target ? target : target + "\n" + failure.file.string();
  return Fail(FailureText(N_("The data base could not be written whole, so its file keeps what it held before."),
                          files, failure.reason),
              error);
}

pugi::xml_node TXml::FindNode(const char* name) {
  if (!loaded_ || name == nullptr) return {};
  for (int section = kFirstSection; section <= kLastSection; ++section) {
    if (std::strcmp(kSectionNames[section], name) == 0) return sections_[section];
  }
  pugi::xml_node root = document_.document_element();
  pugi::xml_node node = ChildElement(root, name);
  return node ? node : root.append_child(name);
}

pugi::xml_node TXml::GetSection(int section) {
  if (!loaded_ || !IsSection(section)) return {};
  return sections_[section];
}

int32_t TXml::MaxId(int section) {
  if (!GetSection(section) || section < kSectionGasTypes) return -1;
  return indexes_[section].MaxId();
}

pugi::xml_node TXml::FindById(int section, int32_t id) {
  if (!GetSection(section) || section < kSectionGasTypes) return {};
  return indexes_[section].Find(id);
}

bool TXml::DeleteById(int section, int32_t id) {
  if (!loaded_) return RefuseChange(nullptr);
  pugi::xml_node node = FindById(section, id);
  if (!node) return false;
  indexes_[section].Remove(id, node);
  // A list no longer stands for it: the next save writes its entry anew.
  std::erase(listed_[section], node);
  sections_[section].remove_child(node);
  return true;
}

template <typename Record, typename Reader>
bool TXml::GetRecord(int section, int32_t id, Record& record, Reader read) {
  pugi::xml_node node = FindById(section, id);
  if (!node) return false;
  read(node, record);
  return true;
}

template <typename Record, typename Writer>
bool TXml::AddRecord(int section, Record& record, Writer write) {
  if (!loaded_) return RefuseChange(nullptr);
  int32_t max = MaxId(section);
  if (max < 0 || max == std::numeric_limits<int32_t>::max()) return false;
  record.id = max + 1;
  pugi::xml_node node = sections_[section].append_child("R");
  if (!node) return false;
  write(node, record, true);
  indexes_[section].AddAppended(record.id, node);
  return true;
}

template <typename Record, typename Writer>
bool TXml::SetRecord(int section, int32_t id, const Record& record, Writer write) {
  if (!loaded_) return RefuseChange(nullptr);
  pugi::xml_node node = FindById(section, id);
  if (!node) return false;
  write(node, record, false);
  if (record.id != id) {
    indexes_[section].Remove(id, node);
    // Which of two equal ids comes first depends on where the element stands:
    // only a walk of the section can tell.
    if (indexes_[section].Find(record.id)) {
      indexes_[section].Rebuild(sections_[section]);
    } else {
      indexes_[section].AddAppended(record.id, node);
    }
  }
  return true;
}

bool TXml::GetGasType(int32_t id, sXmlGasType& r) { return GetRecord(kSectionGasTypes, id, r, ReadGasType); }
bool TXml::GetClima(int32_t id, sXmlClima& r) { return GetRecord(kSectionClimas, id, r, ReadClima); }
bool TXml::GetTechnician(int32_t id, sXmlTechnician& r) {
  return GetRecord(kSectionTechnicians, id, r, ReadTechnician);
}
bool TXml::GetResidue(int32_t id, sXmlResidue& r) {
  if (id == -1) {
    r = Residue;
    return true;
  }
  return GetRecord(kSectionResidues, id, r, ReadResidue);
}
bool TXml::GetService(int32_t id, sXmlService& r) { return GetRecord(kSectionServices, id, r, ReadService); }
bool TXml::GetLoad(int32_t id, sXmlLoad& r) { return GetRecord(kSectionLoads, id, r, ReadResidue); }
bool TXml::GetUnload(int32_t id, sXmlUnload& r) { return GetRecord(kSectionUnloads, id, r, ReadResidue); }

bool TXml::AddGasType(sXmlGasType& r) { return AddRecord(kSectionGasTypes, r, WriteGasType); }
bool TXml::AddClima(sXmlClima& r) { return AddRecord(kSectionClimas, r, WriteClima); }
bool TXml::AddTechnician(sXmlTechnician& r) { return AddRecord(kSectionTechnicians, r, WriteTechnician); }
bool TXml::AddResidue(sXmlResidue& r) { return AddRecord(kSectionResidues, r, WriteResidue); }
bool TXml::AddService(sXmlService& r) { return AddRecord(kSectionServices, r, WriteService); }
bool TXml::AddLoad(sXmlLoad& r) { return AddRecord(kSectionLoads, r, WriteResidue); }
bool TXml::AddUnload(sXmlUnload& r) { return AddRecord(kSectionUnloads, r, WriteResidue); }

bool TXml::SetGasType(int32_t id, const sXmlGasType& r) { return SetRecord(kSectionGasTypes, id, r, WriteGasType); }
bool TXml::SetClima(int32_t id, const sXmlClima& r) { return SetRecord(kSectionClimas, id, r, WriteClima); }
bool TXml::SetTechnician(int32_t id, const sXmlTechnician& r) {
  return SetRecord(kSectionTechnicians, id, r, WriteTechnician);
}
bool TXml::SetResidue(int32_t id, const sXmlResidue& r) { return SetRecord(kSectionResidues, id, r, WriteResidue); }
bool TXml::SetService(int32_t id, const sXmlService& r) { return SetRecord(kSectionServices, id, r, WriteService); }
bool TXml::SetLoad(int32_t id, const sXmlLoad& r) { return SetRecord(kSectionLoads, id, r, WriteResidue); }
bool TXml::SetUnload(int32_t id, const sXmlUnload& r) { return SetRecord(kSectionUnloads, id, r, WriteResidue); }

}  // namespace norvia
