// Import of the station report files: every block becomes a service record.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include <zlib.h>

#include "records/Climadata.h"
#include "records/RecordDates.h"
#include "records/TextUtil.h"
#include "records/Xml.h"
#include "records/XmlRecordCodec.h"
#include "core/ClimaProfiles.h"
#include "core/QMLanguage.h"
#include "core/Utilfunctions.h"

namespace norvia {
namespace {

namespace fs = std::filesystem;

// Without a stick the folder is empty or relative: nothing is read then, least
// of all from the program's current folder.
bool IsUsableFolder(const std::string& folder) {
  std::error_code ec;
  return !folder.empty() && fs::path(folder).is_absolute() && fs::is_directory(folder, ec);
}

struct ReportFile {
  fs::path path;
  std::uintmax_t size;
};

// The report files of the folder as the shared folder search lists them:
// plain files (read-only ones too), names matched without regard to case, in
// name order, without the hidden copies other systems leave beside them.
// Links are left out as well: the import deletes what it read.
std::vector<ReportFile> ListReportFiles(const std::string& folder) {
  constexpr int kReportAttributes = FileAttr::ReadOnly | FileAttr::Archive;
  std::vector<ReportFile> files;
  TSearchRec rec;
  for (int found = FindFirstEntry(fs::path(folder) / "*.ClimaRep", kReportAttributes, rec); found == 0;
       found = FindNextEntry(kReportAttributes, rec)) {
    fs::path path = fs::path(folder) / rec.Name;
    std::error_code ec;
    if (fs::is_symlink(path, ec)) continue;
    files.push_back({std::move(path), static_cast<std::uintmax_t>(rec.Size)});
  }
  FindCloseEntry(rec);
  return files;
}

std::string ErrnoText() { return std::strerror(errno); }

// Reads up to `size` bytes; fewer only at the end of the file. -1 on error.
ssize_t ReadFully(int fd, uint8_t* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::read(fd, buffer + done, size - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

constexpr char kTransfers[] = "TRANSFERS";
constexpr char kTransferEntry[] = "FILE";

// Why a file is refused unread, however its size was learnt: from the
// folder, when it is opened, or by reading it (it grew meanwhile).
constexpr const char* kLargerThanAnyReportFile =
    N_("A report file is larger than any report file of a station, so it is not read. It stays on the stick.");

bool IsLargerThanAnyReportFile(std::uint64_t bytes) { return bytes > kMaxClimaRepFileBytes; }

enum class IdRead { kDone, kLargerThanAnyReportFile, kFailed /* errno tells why */ };

// The name, size and checksum of a report file, read no further than the
// bound of a report file.
IdRead ReadReportFileId(const fs::path& path, ReportFileId* id) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return IdRead::kFailed;
  std::vector<uint8_t> buffer(64 * 1024);
  uLong crc = ::crc32(0L, Z_NULL, 0);
  std::uint64_t size = 0;
  IdRead outcome = IdRead::kDone;
  for (;;) {
    ssize_t got = ReadFully(fd, buffer.data(), buffer.size());
    if (got < 0) {
      outcome = IdRead::kFailed;
      break;
    }
    crc = ::crc32(crc, buffer.data(), static_cast<uInt>(got));
    size += static_cast<std::uint64_t>(got);
    if (IsLargerThanAnyReportFile(size)) {
      outcome = IdRead::kLargerThanAnyReportFile;
      break;
    }
    if (static_cast<std::size_t>(got) < buffer.size()) break;
  }
  const int error = errno;
  ::close(fd);
  errno = error;
  id->name = path.filename().string();
  id->size = size;
  id->crc = static_cast<std::uint32_t>(crc);
  return outcome;
}

int16_t ClampToInt16(int32_t value) {
  return static_cast<int16_t>(std::clamp<int32_t>(value, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

}  // namespace

std::string TXml::CountReports(const std::string& folder) {
  if (!IsUsableFolder(folder)) return "0";
  std::uintmax_t blocks = 0;
  for (const ReportFile& file : ListReportFiles(folder)) {
    // Such a file holds no report the import takes.
    if (!IsLargerThanAnyReportFile(file.size)) blocks += file.size / kClimaRepBlockSize;
  }
  return std::to_string(blocks);
}

// Newest first: the newest records hold the highest ids, the end of the
// section's index, where taking one away moves nothing.
void TXml::RemoveServices(const std::vector<int32_t>& ids) {
  for (auto id = ids.rbegin(); id != ids.rend(); ++id) DeleteById(kSectionServices, *id);
}

pugi::xml_node TXml::FindTransfer(const ReportFileId& id) {
  pugi::xml_node transfers = ChildElement(document_.document_element(), kTransfers);
  const std::string size = std::to_string(id.size);
  const std::string crc = std::to_string(id.crc);
  for (pugi::xml_node entry = transfers.first_child(); entry; entry = entry.next_sibling()) {
    if (entry.type() == pugi::node_element && id.name == entry.attribute("Name").value() &&
        size == entry.attribute("Size").value() && crc == entry.attribute("Crc").value()) {
      return entry;
    }
  }
  return {};
}

void TXml::AddTransfer(const ReportFileId& id) {
  pugi::xml_node root = document_.document_element();
  pugi::xml_node transfers = ChildElement(root, kTransfers);
  if (!transfers) transfers = root.append_child(kTransfers);
  pugi::xml_node entry = transfers.append_child(kTransferEntry);
  entry.append_attribute("Name").set_value(id.name.c_str());
  entry.append_attribute("Size").set_value(std::to_string(id.size).c_str());
  entry.append_attribute("Crc").set_value(std::to_string(id.crc).c_str());
}

// The entry leaves the file with the next save; until then it names a file
// that is gone, which harms nothing.
void TXml::RemoveTransfer(const ReportFileId& id) {
  pugi::xml_node entry = FindTransfer(id);
  if (!entry) return;
  pugi::xml_node transfers = entry.parent();
  transfers.remove_child(entry);
  if (!transfers.first_child()) transfers.parent().remove_child(transfers);
}

bool TXml::ImportReports(const std::string& folder, const std::string& dataBasePath,
                         std::string* error) {
  last_error_.clear();
  if (!IsUsableFolder(folder)) return Fail(FailureText(N_("The report folder cannot be found."), folder), error);
  if (!loaded_) return RefuseChange(error);
  for (const ReportFile& file : ListReportFiles(folder)) {
    if (file.size < kClimaRepBlockSize) continue;  // holds no report; left alone
    const std::string name = file.path.string();
    if (IsLargerThanAnyReportFile(file.size)) return Fail(FailureText(kLargerThanAnyReportFile, name), error);
    // A file that could not be deleted afterwards would be imported twice.
    if (::access(file.path.parent_path().c_str(), W_OK) != 0) {
      return Fail(FailureText(N_("A report file cannot be deleted from the stick, so it is not imported."), name,
                              ErrnoText()),
                  error);
    }
    ReportFileId id;
    switch (ReadReportFileId(file.path, &id)) {
      case IdRead::kDone: break;
      case IdRead::kLargerThanAnyReportFile: return Fail(FailureText(kLargerThanAnyReportFile, name), error);
      case IdRead::kFailed:
        return Fail(FailureText(N_("A report file cannot be read."), name, ErrnoText()), error);
    }
    if (FindTransfer(id)) {
      // A transfer that was stopped after saving this file's records.
      if (!DeleteReportFile(name)) {
        return Fail(FailureText(N_("A report file cannot be deleted; its reports are in the data base already."),
                                name, ErrnoText()),
                    error);
      }
      RemoveTransfer(id);
      continue;
    }
    bool imported = false;
    std::vector<int32_t> added;
    if (!ImportReportFile(name, imported, &added)) {
      RemoveServices(added);
      return Fail(last_error_, error);
    }
    if (!imported) continue;
    AddTransfer(id);
    std::string saveError;
    if (!Save(dataBasePath, &saveError)) {
      RemoveServices(added);
      RemoveTransfer(id);
      return Fail(saveError + "\n\n" + FailureText(N_("The report file stays on the stick."), name), error);
    }
    if (!DeleteReportFile(name)) {
      const std::string reason = ErrnoText();
      RemoveServices(added);
      RemoveTransfer(id);
      if (Save(dataBasePath, &saveError)) {
        return Fail(FailureText(N_("A report file cannot be deleted, so its reports were not imported."), name,
                                reason),
                    error);
      }
      return Fail(FailureText(N_("A report file cannot be deleted, and its reports stay in the data base."), name,
                              reason) +
                      "\n\n" + saveError,
                  error);
    }
    RemoveTransfer(id);
  }
  return true;
}

bool TXml::ImportReportFile(const std::string& file, bool& imported, std::vector<int32_t>* addedIds) {
  imported = false;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Fail(FailureText(N_("A report file cannot be opened."), file, ErrnoText()), nullptr);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    const std::string reason = ErrnoText();
    ::close(fd);
    return Fail(FailureText(N_("A report file cannot be read."), file, reason), nullptr);
  }
  if (IsLargerThanAnyReportFile(static_cast<std::uint64_t>(opened.st_size))) {
    ::close(fd);
    return Fail(FailureText(kLargerThanAnyReportFile, file), nullptr);
  }
  sDateTime importTime = InitialDateTime();
  DateTimeNow(&importTime);
  std::array<uint8_t, kClimaRepBlockSize> block{};
  bool ok = true;
  for (std::uint64_t index = 0;; ++index) {
    ssize_t got = ReadFully(fd, block.data(), block.size());
    if (got < 0) {
      ok = Fail(FailureText(N_("A report file cannot be read."), file, ErrnoText()), nullptr);
      break;
    }
    if (static_cast<std::size_t>(got) < block.size()) break;  // a remainder holds no report
    if (index == kMaxClimaRepBlocks) {  // it grew since it was opened
      ok = Fail(FailureText(kLargerThanAnyReportFile, file), nullptr);
      break;
    }
    sClimaRep report;
    ParseClimaRep(block, ClimaRepUsedLength(block), report);
    imported = true;
    int32_t id = 0;
    if (!ImportReport(report, importTime, static_cast<int>(index), &id)) {
      ok = Fail(FailureText(N_("The reports of a report file cannot be added to the data base."), file), nullptr);
      break;
    }
    if (addedIds) addedIds->push_back(id);
  }
  ::close(fd);
  return ok;
}

bool TXml::ImportReport(sClimaRep& report, const sDateTime& importTime, int blockIndex,
                        int32_t* addedId) {
  SetCurrentClimaProfile(report.ModelCode, Trim(report.SerNum));
  if (!CurrentClimaProfile->Has(ClimaProfileByte::KeepReportDates)) {
    // The station's clock is not trusted: the report starts at the import
    // time and keeps its duration (none when the dates make no span).
    sDateTime duration = InitialDateTime();
    if (!DateTimeSub(&duration, &report.EndDate, &report.StartDate)) duration = InitialDateTime();
    report.StartDate = importTime;
    if (!DateTimeAdd(&report.EndDate, &importTime, &duration)) report.EndDate = importTime;
  }
  sXmlService service;
  ReportToService(report, service);
  const std::string name = UpperCase(service.TechnicianName);
  for (std::size_t i = 0; i < TechnicianNameList.size(); ++i) {
    if (UpperCase(TechnicianNameList[i]) != name) continue;
    service.TechnicianName = TechnicianNameList[i];
    service.TechnicianLicense = i < TechnicianLicenseList.size() ? TechnicianLicenseList[i] : "";
    service.TechnicianCat = i < TechnicianCatList.size() ? TechnicianCatList[i] : "";
    break;
  }
  service.ClimaNReport = std::to_string(blockIndex);
  if (!AddService(service)) return false;
  if (addedId) *addedId = service.id;
  return true;
}

bool TXml::ReportToService(sClimaRep& r, sXmlService& s) {
  SetReportOilSettings(r.OilUnitMode, r.OilScale);
  SetCurrentClimaProfile(r.ModelCode, Trim(r.SerNum));
  if (r.OilInjected == 0) {
    switch (r.OilMethod) {
      case 1: r.OilInjected = ClampToInt16(RoundHalfAway(OilQuantityByScale(r.OilInj))); break;
      case 2:
        r.OilInjected = ClampToInt16(RoundHalfAway(OilQuantityByType(r.OilType, r.OilInjByType)));
        break;
      case 3: r.OilInjected = r.OilInj; break;
      default: break;
    }
  }
  s = sXmlService{};
  s.ClimaMaker = Trim(r.Maker);
  s.ClimaModel = Trim(r.Model);
  s.ClimaSerNum = Trim(r.SerNum);
  s.ClimaNReport = "0";
  s.ClimaVer = r.Ver.find('.') == std::string::npos ? "" : std::string(Trim(r.Ver));
  s.CarMaker = Trim(r.CarMaker);
  s.CarModel = Trim(std::string(Trim(r.CarModel)) + " " + std::string(Trim(r.CarVariant)));
  s.CarRegNo = Trim(r.RegNo);
  s.CarGasType = r.GasCode == 0 ? "R134a" : r.GasCode == 1 ? "R1234yf" : "";
  s.CarDesc = Trim(r.CarDesc);
  s.TechnicianName = Trim(r.Operator);
  s.cycleStartDateTime = r.StartDate;
  if (!DateTimeSub(&s.cycleDuration, &r.EndDate, &r.StartDate)) s.cycleDuration = InitialDateTime();
  FillDisplayTexts(s);
  s.CycleGasRec = std::to_string(r.GasRec) + " g";
  s.CycleGasInj = std::to_string(r.GasInj) + " g";
  const std::string unit = " " + OilUnitName();
  if (CurrentClimaProfile->Has(ClimaProfileByte::OilRecoveryMeasured)) {
    s.CycleOilRec = FormatOilQuantity(r.OilRec) + unit;
  }
  auto yesNo = [](bool yes) { return yes ? _("YES") : _("NO"); };
  if (CurrentClimaProfile->Has(ClimaProfileByte::OilInjectionMeasured)) {
    s.CycleOilInj = SelectOilValue(r.OilInj, r.OilInjected) + unit;
  } else if (r.OilMethod == 2) {
    s.CycleOilInj = std::to_string(r.OilInjected) + unit;
  } else {
    s.CycleOilInj = yesNo(r.PhaseStatus[3] == 4);
  }
  s.CycleTracInj = yesNo(r.PhaseStatus[2] == 4);
  s.CycleVacTime = std::to_string(r.VacTime / 60) + "'";
  s.CycleVacTestTime = std::to_string(r.VacTestTime) + "\"";
  return true;
}

}  // namespace norvia
