#pragma once
// The workshop's data base: DataBase.xml held in memory as one XML document
// for the whole run, with the garage record and the lists of gas types,
// stations and operators beside it.
//
// Every record operation works on the document; Save writes it back (atomically,
// keeping the previous file as DataBase.xml.bak). The records of each section
// are indexed by id, so finding a record and giving a new one the next id never
// walk the file. Elements and attributes this program does not know are kept.
//
// A data base that could not be opened is never saved: its file may hold the
// user's records in a form we failed to read. Only the first opening of the
// object (the program's start) makes an empty data base, and only when its
// file is surely missing: a file that cannot be reached because its folder is
// away may come back with every record in it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "records/XmlFileText.h"
#include "records/XmlRecords.h"
#include "records/XmlSectionIndex.h"

namespace norvia {

struct sClimaRep;
struct sXmlData;
struct sGasRegisterPrintRow;

// A report file by what tells it apart from another of the same name.
struct ReportFileId {
  std::string name;  // without its folder
  std::uint64_t size = 0;
  std::uint32_t crc = 0;  // CRC-32 of its content
};

class TXml {
 public:
  // The gas type, station and operator lists hold at most this many entries.
  static constexpr std::size_t kMaxListEntries = 100;

  TXml();
  TXml(const TXml&) = delete;
  TXml& operator=(const TXml&) = delete;

  // Loads the data base. The first Open of the object creates it with its
  // folder when the file is surely missing (no such file, no link of that
  // name, no previous version beside it, and the folder is there or can be
  // made); when writing that first file fails, the data base is not open.
  // A later Open reads the file as Reopen does. True when the data base is
  // open, as IsOpen tells after; false with a text for the user in `error`
  // (and LastError) when the file cannot be read or parsed. On the first
  // opening of a file (PatchRev 0) the lists are taken over from the
  // settings and the file is saved with PatchRev 1; when that save fails
  // (a read-only file, or one at the bound) the data base is open for
  // reading all the same, with the save's text in `error` (and LastError):
  // the lists reach the file with the first save that succeeds. Texts for
  // the user are in the program language.
  // A file in another encoding (code page 1252 or Latin-1 as its declaration
  // names them, UTF-16 or UTF-32) is read in it, names and values alike; the
  // bytes of a UTF-8 file that are no UTF-8 are read as code page 1252, as a
  // save writes them. A file larger than any data base is refused before it
  // is read, one whose text in UTF-8 would be larger before that text grows,
  // one with more markup than any data base before it is parsed, and one
  // holding a character that XML allows nowhere with that character and its
  // line. Every file that opens can be saved as it is, and after any change
  // of its records: one whose text as a save writes it (escaped and
  // indented) would pass a bound is refused, and so is one with a tag that
  // the fields a save or a change of its record writes would take past the
  // bound on attributes.
  bool Open(const std::string& path, std::string* error = nullptr);
  // Reads the file of the last Open again, dropping every change that was not
  // saved, and tells its result as Open does. Never makes an empty data base:
  // when the file cannot be read the data base is not open until a later
  // Open or Reopen succeeds.
  bool Reopen(std::string* error = nullptr);
  // Writes PatchRev, the garage record and the three lists into the document
  // and the document to `path` (through a symbolic link: to the file it leads
  // to). False with a text for the user on any error, for a path that leads
  // to no regular file, and for a text that Open would refuse (larger, or
  // with more markup, than any data base): every file a save writes opens
  // again. The file on disk is then the previous one, whole.
  bool Save(const std::string& path, std::string* error = nullptr);
  // Whether a document is loaded (false before Open and after a failed Open
  // or Reopen). While it is not, every change and every save is refused with
  // a text that tells why (LastError), and the garage record and the lists
  // are empty, as before the first Open.
  bool IsOpen() const { return loaded_; }
  // The file of the last Open: where the windows save their changes.
  const std::string& FilePath() const { return path_; }
  // The text of the last failed Open, Save, import or refused change; empty
  // when none failed.
  const std::string& LastError() const { return last_error_; }
  // Why the data base is not open: the text of the Open or Reopen that
  // failed; empty while it is open, and before the first Open.
  const std::string& NotOpenReason() const { return not_open_reason_; }

  // Section elements are for reading: records are added, changed and removed
  // only through the operations below, which keep the id index in step.
  //
  // The child element of the document element with that name, created and
  // appended when missing; null when no document is loaded.
  pugi::xml_node FindNode(const char* name);
  // The element of a section 1..9; null for other numbers or without a document.
  pugi::xml_node GetSection(int section);
  // Highest id of the section's records, 0 when it has none; -1 on error.
  int32_t MaxId(int section);
  // The first record element (in document order) whose id reads as `id`; null when none.
  pugi::xml_node FindById(int section, int32_t id);
  // Removes that element; false when no element has the id.
  bool DeleteById(int section, int32_t id);

  // Get: true and the record filled when an element has the id, else false
  // and the record untouched. GetResidue(-1) gives the register's placeholder.
  bool GetGasType(int32_t id, sXmlGasType& record);
  bool GetClima(int32_t id, sXmlClima& record);
  bool GetTechnician(int32_t id, sXmlTechnician& record);
  bool GetResidue(int32_t id, sXmlResidue& record);
  bool GetService(int32_t id, sXmlService& record);
  bool GetLoad(int32_t id, sXmlLoad& record);
  bool GetUnload(int32_t id, sXmlUnload& record);
  // Add: appends a record with the section's highest id + 1, stored into
  // `record.id` first; false when no id can be given.
  bool AddGasType(sXmlGasType& record);
  bool AddClima(sXmlClima& record);
  bool AddTechnician(sXmlTechnician& record);
  bool AddResidue(sXmlResidue& record);
  bool AddService(sXmlService& record);
  bool AddLoad(sXmlLoad& record);
  bool AddUnload(sXmlUnload& record);
  // Set: overwrites the element with that id with the record (its id
  // attribute becomes `record.id`); false when no element has the id. A date
  // of the record that is no date keeps the element's stored text.
  bool SetGasType(int32_t id, const sXmlGasType& record);
  bool SetClima(int32_t id, const sXmlClima& record);
  bool SetTechnician(int32_t id, const sXmlTechnician& record);
  bool SetResidue(int32_t id, const sXmlResidue& record);
  bool SetService(int32_t id, const sXmlService& record);
  bool SetLoad(int32_t id, const sXmlLoad& record);
  bool SetUnload(int32_t id, const sXmlUnload& record);

  // Station report files (ReportImport.cpp).
  // Report blocks waiting in the folder, as decimal text; "0" when none, or
  // when the folder is missing or not an absolute path (no stick). A file
  // larger than any report file (kMaxClimaRepFileBytes) holds none.
  std::string CountReports(const std::string& folder);
  // Imports every report file of the folder. Each file's records are saved
  // before the file is deleted; a file whose records could not be saved, or
  // that cannot be deleted, stays on the stick with its records dropped. A
  // file whose records an earlier transfer saved but did not get to delete
  // (the program was killed) is deleted, not imported again. A file larger
  // than any report file is refused before it is read, and stays. Importing
  // a file, and dropping its records again, cost in proportion to its blocks.
  // True when every file went through (also when there was none); false with
  // a text for the user when the folder is missing or a file failed.
  bool ImportReports(const std::string& folder, const std::string& dataBasePath,
                     std::string* error = nullptr);
  // How an imported report file is deleted from the stick: true when it is
  // gone, else false with errno set. Tests replace it to fail, or to stop
  // the program at that moment.
  std::function<bool(const std::string& file)> DeleteReportFile;
  // Adds one service record per block of the file; true when the file was read
  // to its end. `imported` tells whether it held any block; `addedIds` receives
  // the ids of the records added. A file larger than any report file is
  // refused unread, and one that grows past that bound while it is read when
  // it does.
  bool ImportReportFile(const std::string& file, bool& imported, std::vector<int32_t>* addedIds = nullptr);
  // Adds the service record of one block; true when it was added.
  bool ImportReport(sClimaRep& report, const sDateTime& importTime, int blockIndex,
                    int32_t* addedId = nullptr);
  // Fills a service record from a block (computes the block's injected oil when unset).
  bool ReportToService(sClimaRep& report, sXmlService& service);

  // Gas register (GasRegister.cpp): the movements of one gas type in a period.
  // False, with the totals cleared, when `periodEnd` lies before `periodStart`.
  bool FillGasRegister(const std::string& gasType, const std::string& climaSerialFilter,
                       sXmlData& data, const sDateTime& periodEnd, const sDateTime& periodStart);
  // The register in date order with running numbers, for the printed balance.
  bool FillGasRegisterPrint(const std::string& gasType, const std::string& climaSerialFilter,
                            std::vector<sGasRegisterPrintRow>& rows, const sDateTime& periodEnd,
                            const sDateTime& periodStart);

  // The placeholder residue of a register year without residue record (id -1).
  sXmlResidue Residue;
  // Revision of the data base; 0 means the lists were never taken over from the settings.
  int32_t PatchRev = 0;
  sXmlGarage GarageData;
  std::vector<std::string> GasTypeList;
  // Stations: index i of the four lists is one station.
  std::vector<std::string> ClimaMakerList, ClimaModelList, ClimaSerNumList, ClimaVerList;
  // Operators: index i of the three lists is one operator.
  std::vector<std::string> TechnicianNameList, TechnicianLicenseList, TechnicianCatList;

 private:
  template <typename Record, typename Reader>
  bool GetRecord(int section, int32_t id, Record& record, Reader read);
  template <typename Record, typename Writer>
  bool AddRecord(int section, Record& record, Writer write);
  template <typename Record, typename Writer>
  bool SetRecord(int section, int32_t id, const Record& record, Writer write);

  bool Fail(const std::string& text, std::string* error);
  // A change or save asked of a data base that is not open.
  bool RefuseChange(std::string* error);
  // Drops records that an unfinished import added.
  void RemoveServices(const std::vector<int32_t>& ids);
  // Report files whose records are in the document but which may not be
  // deleted yet. They are kept in the document (element TRANSFERS), so that
  // they reach the file in the same save as the records.
  pugi::xml_node FindTransfer(const ReportFileId& id);
  void AddTransfer(const ReportFileId& id);
  void RemoveTransfer(const ReportFileId& id);
  // `firstRun`: a surely missing file becomes an empty data base.
  bool OpenFile(const std::string& path, bool firstRun, std::string* error);
  bool LoadDocument(const std::string& path, bool firstRun, std::string* error);
  // False, with the reason, when the text a save writes of the document as
  // the open leaves it would pass a bound of the open.
  bool SavedTextFits(const std::string& path, std::string* error);
  // False, with the reason and where, when a tag of the document read would
  // pass the bound on attributes of the open once a save or a change of its
  // record has written the fields it lacks.
  bool SavedTagsFit(const std::string& path, std::string* error);
  // Writes the members (revision, garage, lists) into the document, as a save does first.
  void SyncDocument();
  // Forgets the document and every node that points into it.
  void ForgetDocument();
  // No file is found at `path`: an empty data base on the first run, unless
  // it is named by a link that leads nowhere now or its previous version is there.
  bool LoadMissingFile(const std::string& path, bool firstRun, std::string* error);
  void DropDocument();
  void AttachSections();
  void ReadMembers();
  void TakeListsFromSettings();
  // Rewrites the records of a list section that its list stands for with ids
  // 1..count: they are reused in list order (keeping attributes we do not
  // know), surplus ones removed, new ones appended. The section's other
  // records are kept.
  template <typename Writer>
  void RewriteList(int section, std::size_t count, Writer write);
  bool WriteFile(const std::string& path, std::string* error);

  // The file's text, which the document's names and values point into; it
  // outlives the document (members go in the reverse order).
  XmlFileText text_;
  pugi::xml_document document_;
  std::string path_;
  bool loaded_ = false;
  // Whether the text a save writes of the document read may pass a bound of
  // the open (its bytes, or its markup), as the scan of the file tells.
  bool saved_text_at_risk_ = false;
  bool saved_markup_at_risk_ = false;
  bool opened_before_ = false;
  std::string last_error_;
  std::string not_open_reason_;
  pugi::xml_node sections_[kLastSection + 1];
  XmlSectionIndex indexes_[kLastSection + 1];
  // Of a list section: the records its list was read from or last written
  // to, in list order. A file may hold more records than a list shows (from
  // another program, or written by hand): the others were never shown, and
  // every save keeps them.
  std::vector<pugi::xml_node> listed_[kLastSection + 1];
};

}  // namespace norvia
