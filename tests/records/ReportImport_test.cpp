#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>

#include "records/Climadata.h"
#include "records/Xml.h"
#include "core/ClimaProfiles.h"
#include "core/Globals.h"
#include "tests/records/RecordsTestSupport.h"

namespace norvia {
namespace {

using test::MakeReports;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
namespace fs = std::filesystem;

// A model code whose profile keeps (or rebases) the station's dates and does
// not measure the oil; -1 when the table has none.
int ModelWithProfile(bool keepsDates) {
  for (int code = 0; code <= 47; ++code) {
    const sClimaProfile* profile = SelectClimaProfile(code, "0912");
    if (profile && profile->Has(ClimaProfileByte::KeepReportDates) == keepsDates &&
        !profile->Has(ClimaProfileByte::OilInjectionMeasured) &&
        !profile->Has(ClimaProfileByte::OilRecoveryMeasured)) {
      return code;
    }
  }
  return -1;
}

// The bytes this thread has read so far, as the system counts every read();
// nothing when the system does not tell.
std::optional<std::uint64_t> BytesReadByThisThread() {
  std::FILE* io = std::fopen("/proc/thread-self/io", "r");
  if (io == nullptr) return std::nullopt;
  unsigned long long bytes = 0;
  const bool found = std::fscanf(io, "rchar: %llu", &bytes) == 1;
  std::fclose(io);
  if (!found) return std::nullopt;
  return bytes;
}

// The CPU time of this thread: what an operation cost, however busy the machine.
double ThreadCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

class ReportImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto& list : sConfig.Lists) list.clear();
    sConfig.Lists[ListTechnicianNames] = {"Renée Dupont"};
    sConfig.Lists[ListTechnicianLicenses] = {"LIC-7"};
    sConfig.Lists[ListTechnicianCategories] = {"II"};
    fs::create_directories(Reports());
    ASSERT_TRUE(xml_.Open(DataBase()));
  }

  std::string DataBase() const { return (dir_ / "User/DataBase/DataBase.xml").string(); }
  std::string Reports() const { return (dir_ / "stick/RVK/User/Reports/").string(); }
  std::string File(const std::string& name) const { return Reports() + name; }

  TempDir dir_;
  TXml xml_;
};

TEST_F(ReportImportTest, ImportsEveryBlockAndDeletesTheFileOnceSaved) {
  MakeReports(dir_, R"([
    {"path": ")" + File("a.ClimaRep") + R"(", "blocks": [{"RegNo": "FIRST"}, {"RegNo": "SECOND"}],
     "trailing": 276},
    {"path": ")" + File("b.CLIMAREP") + R"(", "blocks": [{"RegNo": "THIRD"}]},
    {"path": ")" + File("short.climarep") + R"(", "blocks": [], "trailing": 300},
    {"path": ")" + File("notes.txt") + R"(", "blocks": [{"RegNo": "NOT A REPORT"}]},
    {"path": ")" + File("._a.ClimaRep") + R"(", "blocks": [{"RegNo": "HIDDEN COPY"}]}])");
  fs::create_directories(File("folder.ClimaRep"));
  fs::create_symlink(File("notes.txt"), File("link.ClimaRep"));

  EXPECT_EQ(xml_.CountReports(Reports()), "3");
  std::string error;
  ASSERT_TRUE(xml_.ImportReports(Reports(), DataBase(), &error)) << error;
  EXPECT_FALSE(fs::exists(File("a.ClimaRep")));
  EXPECT_FALSE(fs::exists(File("b.CLIMAREP")));
  EXPECT_TRUE(fs::exists(File("short.climarep")));
  EXPECT_TRUE(fs::exists(File("notes.txt")));
  EXPECT_TRUE(fs::exists(File("._a.ClimaRep")));  // what another system keeps beside a file
  EXPECT_EQ(xml_.CountReports(Reports()), "0");

  TXml saved;
  ASSERT_TRUE(saved.Open(DataBase()));
  const char* expected[][2] = {{"FIRST", "0"}, {"SECOND", "1"}, {"THIRD", "0"}};
  for (int id = 1; id <= 3; ++id) {
    sXmlService service;
    ASSERT_TRUE(saved.GetService(id, service));
    EXPECT_EQ(service.CarRegNo, expected[id - 1][0]);
    EXPECT_EQ(service.ClimaNReport, expected[id - 1][1]);
  }
  EXPECT_EQ(saved.MaxId(kSectionServices), 3);
}

TEST_F(ReportImportTest, ABlockBecomesAServiceRecord) {
  int rebasing = ModelWithProfile(false);
  ASSERT_GE(rebasing, 0);
  MakeReports(dir_, R"([{"path": ")" + File("r.ClimaRep") + R"(", "blocks": [
    {"ModelCode": )" + std::to_string(rebasing) + R"(, "Maker": " Quillmar ", "Model": "S4",
     "SerNum": "0912AB", "Ver": "123", "GasCode": 2, "PhaseStatus": [0, 0, 4, 3, 0],
     "CarMaker": "Fiat", "CarModel": " Punto ", "CarVariant": "1.2 ", "CarDesc": "Öl & Filter",
     "StartDate": [1, 1, 2000, 8, 0, 0], "EndDate": [1, 1, 2000, 8, 40, 0],
     "GasRec": 650, "GasInj": 600, "VacTime": 119, "VacTestTime": 30,
     "Operator": "RENÉE DUPONT", "RegNo": "AB 123 CD"},
    {"ModelCode": )" + std::to_string(rebasing) + R"(, "Ver": "1.2", "GasCode": 0, "VacTime": 120,
     "Operator": "Somebody", "OilMethod": 2, "OilType": 1, "OilInjByType": 20,
     "StartDate": [1, 1, 2000, 9, 0, 0], "EndDate": [1, 1, 1999, 9, 0, 0]}]}])");
  sDateTime before{};
  DateTimeNow(&before);
  ASSERT_TRUE(xml_.ImportReports(Reports(), DataBase()));

  sXmlService s;
  ASSERT_TRUE(xml_.GetService(1, s));
  EXPECT_EQ(s.ClimaMaker, "Quillmar");
  EXPECT_EQ(s.ClimaVer, "");
  EXPECT_EQ(s.CarGasType, "");
  EXPECT_EQ(s.CarModel, "Punto 1.2");
  EXPECT_EQ(s.CarDesc, "Öl & Filter");
  EXPECT_EQ(s.CarRegNo, "AB 123 CD");
  EXPECT_EQ(s.CycleGasRec, "650 g");
  EXPECT_EQ(s.CycleGasInj, "600 g");
  EXPECT_EQ(s.CycleVacTime, "1'");
  EXPECT_EQ(s.CycleVacTestTime, "30\"");
  EXPECT_EQ(s.CycleTracInj, "YES");
  EXPECT_EQ(s.CycleOilInj, "NO");
  EXPECT_EQ(s.TechnicianName, "Renée Dupont");  // the list's spelling, found without regard to case
  EXPECT_EQ(s.TechnicianLicense, "LIC-7");
  EXPECT_EQ(s.TechnicianCat, "II");
  // The station's clock is replaced by the import time; the duration stays.
  EXPECT_EQ(s.DurationText, "0:40");
  EXPECT_GE(s.cycleStartDateTime.Year, before.Year);

  ASSERT_TRUE(xml_.GetService(2, s));
  EXPECT_EQ(s.ClimaVer, "1.2");
  EXPECT_EQ(s.CarGasType, "R134a");
  EXPECT_EQ(s.CycleVacTime, "2'");
  EXPECT_EQ(s.TechnicianName, "Somebody");
  EXPECT_EQ(s.TechnicianLicense, "");
  EXPECT_EQ(s.DurationText, "0:00");  // an end before the start makes no span
  EXPECT_EQ(s.ClimaNReport, "1");
}

TEST_F(ReportImportTest, InjectedOilIsWorkedOutByTheMethodWithoutOverflow) {
  struct Case {
    uint8_t method;
    uint16_t scale;
    int16_t oilInj;
    uint16_t byType;
    int16_t expected;
  } cases[] = {
      {3, 900, 15, 0, 15},       // as measured
      {7, 900, 15, 0, 0},        // unknown method
      {1, 0, 15, 0, 0},          // no scale: nothing can be worked out
      {1, 1, 32000, 0, 32767},   // beyond 16 bits: the largest value
      {2, 0, 0, 65535, 32767},
  };
  for (const Case& c : cases) {
    sClimaRep report;
    report.OilMethod = c.method;
    report.OilScale = c.scale;
    report.OilInj = c.oilInj;
    report.OilInjByType = c.byType;
    sXmlService service;
    ASSERT_TRUE(xml_.ReportToService(report, service));
    EXPECT_EQ(report.OilInjected, c.expected) << int(c.method);
  }
}

TEST_F(ReportImportTest, WithoutAStickNothingIsImported) {
  MakeReports(dir_, R"([{"path": ")" + (dir_ / "here.ClimaRep").string() + R"(", "blocks": [{}]}])");
  const fs::path previous = fs::current_path();
  fs::current_path(dir_.path());
  for (const std::string& folder : {std::string(), std::string("."), std::string("User/Reports/")}) {
    EXPECT_EQ(xml_.CountReports(folder), "0") << folder;
    std::string error;
    EXPECT_FALSE(xml_.ImportReports(folder, DataBase(), &error)) << folder;
    EXPECT_FALSE(error.empty());
  }
  fs::current_path(previous);
  EXPECT_FALSE(xml_.ImportReports(Reports() + "missing/", DataBase()));
  EXPECT_TRUE(fs::exists(dir_ / "here.ClimaRep"));
  EXPECT_EQ(xml_.MaxId(kSectionServices), 0);
  // An empty folder imports nothing, successfully.
  EXPECT_TRUE(xml_.ImportReports(Reports(), DataBase()));
}

TEST_F(ReportImportTest, AFileWhoseRecordsCannotBeSavedStaysOnTheStick) {
  MakeReports(dir_, R"([{"path": ")" + File("a.ClimaRep") + R"(", "blocks": [{}, {}]}])");
  std::string report = ReadFile(File("a.ClimaRep"));
  std::string before = ReadFile(DataBase());
  fs::remove(DataBase() + ".bak");
  fs::create_directories(DataBase() + ".bak/blocked");  // the save cannot complete
  std::string error;
  EXPECT_FALSE(xml_.ImportReports(Reports(), DataBase(), &error));
  EXPECT_NE(error.find("stays on the stick"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(File("a.ClimaRep")), report);
  EXPECT_EQ(ReadFile(DataBase()), before);
  EXPECT_EQ(xml_.MaxId(kSectionServices), 0);  // the file's records were dropped

  fs::remove_all(DataBase() + ".bak");
  ASSERT_TRUE(xml_.ImportReports(Reports(), DataBase(), &error)) << error;
  EXPECT_EQ(xml_.MaxId(kSectionServices), 2);
  EXPECT_FALSE(fs::exists(File("a.ClimaRep")));
}

// The data base's folder away in the middle of a transfer (a file in its
// place, as a drive that went away can look): the file whose records cannot
// be saved stays on the stick, and once the folder is back the later changes
// keep every record, in the data base and in its backup.
TEST_F(ReportImportTest, AFolderAwayDuringATransferLosesNoRecord) {
  for (int i = 0; i < 3; ++i) {
    sXmlService service;
    service.CarRegNo = "KEPT" + std::to_string(i);
    ASSERT_TRUE(xml_.AddService(service));
  }
  ASSERT_TRUE(xml_.Save(DataBase()));
  MakeReports(dir_, R"([{"path": ")" + File("a.ClimaRep") + R"(", "blocks": [{"RegNo": "A0"}, {"RegNo": "A1"}]},
                        {"path": ")" + File("b.ClimaRep") + R"(", "blocks": [{"RegNo": "B0"}]}])");
  const fs::path folder = fs::path(DataBase()).parent_path();
  const fs::path away = dir_ / "away";
  // The folder goes once the first file is saved and deleted.
  xml_.DeleteReportFile = [&](const std::string& file) {
    const bool deleted = ::unlink(file.c_str()) == 0;
    fs::rename(folder, away);
    WriteFile(folder, "a file where the folder belongs");
    return deleted;
  };
  std::string error;
  EXPECT_FALSE(xml_.ImportReports(Reports(), DataBase(), &error));
  EXPECT_NE(error.find("b.ClimaRep"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(File("a.ClimaRep")));
  EXPECT_TRUE(fs::exists(File("b.ClimaRep")));

  fs::remove(folder);
  fs::rename(away, folder);
  xml_.DeleteReportFile = [](const std::string& file) { return ::unlink(file.c_str()) == 0; };
  ASSERT_TRUE(xml_.ImportReports(Reports(), DataBase(), &error)) << error;
  sXmlService later;
  later.CarRegNo = "LATER";
  ASSERT_TRUE(xml_.AddService(later));
  ASSERT_TRUE(xml_.Save(DataBase(), &error)) << error;

  // What Python reads in each file, by registration number.
  auto registrations = [](const std::string& file) {
    std::multiset<std::string> found;
    for (const std::string& line : test::DumpWithPython(file)) {
      const std::size_t at = line.find(" CarRegNo ");
      if (line.starts_with("A ROOT/SERVICES.") && at != std::string::npos) found.insert(line.substr(at + 10));
    }
    return found;
  };
  std::multiset<std::string> expected;
  for (const char* reg : {"KEPT0", "KEPT1", "KEPT2", "A0", "A1", "B0"}) expected.insert(test::Hex(reg));
  EXPECT_EQ(registrations(DataBase() + ".bak"), expected);
  expected.insert(test::Hex("LATER"));
  EXPECT_EQ(registrations(DataBase()), expected);
}

// A file whose records were saved but which cannot be deleted would be
// imported again: its records are taken out and the data base saved again.
TEST_F(ReportImportTest, AFileThatCannotBeDeletedLeavesNoRecords) {
  MakeReports(dir_, R"([{"path": ")" + File("a.ClimaRep") + R"(", "blocks": [{}, {}]}])");
  const std::string before = ReadFile(DataBase());
  std::string savedBeforeTheDelete;
  xml_.DeleteReportFile = [&](const std::string&) {
    savedBeforeTheDelete = ReadFile(DataBase());
    errno = EACCES;
    return false;
  };
  std::string error;
  EXPECT_FALSE(xml_.ImportReports(Reports(), DataBase(), &error));
  EXPECT_NE(error.find("cannot be deleted"), std::string::npos) << error;
  EXPECT_NE(savedBeforeTheDelete.find("<SERVICES>"), std::string::npos);  // the save came first
  EXPECT_TRUE(fs::exists(File("a.ClimaRep")));
  EXPECT_EQ(xml_.MaxId(kSectionServices), 0);
  EXPECT_EQ(ReadFile(DataBase()), before);  // saved again without them

  // Once the file can be deleted, it is imported as any other.
  xml_.DeleteReportFile = [](const std::string& file) { return ::unlink(file.c_str()) == 0; };
  ASSERT_TRUE(xml_.ImportReports(Reports(), DataBase(), &error)) << error;
  TXml saved;
  ASSERT_TRUE(saved.Open(DataBase()));
  EXPECT_EQ(saved.MaxId(kSectionServices), 2);
  EXPECT_FALSE(fs::exists(File("a.ClimaRep")));
}

// A program killed between the save of a file's records and the file's
// deletion: the next transfer deletes the file instead of importing it again.
TEST_F(ReportImportTest, AKillBetweenSaveAndDeleteImportsNothingTwice) {
  MakeReports(dir_, R"([{"path": ")" + File("a.ClimaRep") + R"(", "blocks": [{}, {}, {}]},
                        {"path": ")" + File("b.ClimaRep") + R"(", "blocks": [{"RegNo": "B"}]}])");
  auto importKilledAtTheDelete = [this](const std::string& victim) {
    pid_t child = ::fork();
    if (child == 0) {
      TXml xml;
      if (!xml.Open(DataBase())) ::_exit(1);
      xml.DeleteReportFile = [&victim](const std::string& file) {
        if (fs::path(file).filename() == victim) ::raise(SIGKILL);
        return ::unlink(file.c_str()) == 0;
      };
      xml.ImportReports(Reports(), DataBase());
      ::_exit(2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  };
  ASSERT_TRUE(importKilledAtTheDelete("a.ClimaRep"));
  ASSERT_TRUE(fs::exists(File("a.ClimaRep")));
  // The same file on another stick meanwhile is not this one: it is imported.
  const std::string otherStick = (dir_ / "other/RVK/User/Reports/").string();
  fs::create_directories(otherStick);
  MakeReports(dir_, R"([{"path": ")" + otherStick + R"(a.ClimaRep", "blocks": [{"RegNo": "OTHER"}]}])");
  TXml xml;
  ASSERT_TRUE(xml.Open(DataBase()));
  EXPECT_EQ(xml.MaxId(kSectionServices), 3);
  std::string error;
  ASSERT_TRUE(xml.ImportReports(otherStick, DataBase(), &error)) << error;
  EXPECT_EQ(xml.MaxId(kSectionServices), 4);

  ASSERT_TRUE(xml.ImportReports(Reports(), DataBase(), &error)) << error;
  EXPECT_FALSE(fs::exists(File("a.ClimaRep")));
  EXPECT_FALSE(fs::exists(File("b.ClimaRep")));
  TXml saved;
  ASSERT_TRUE(saved.Open(DataBase()));
  EXPECT_EQ(saved.MaxId(kSectionServices), 5);  // 3 of a, 1 of the other stick, 1 of b
  sXmlService last;
  ASSERT_TRUE(saved.GetService(5, last));
  EXPECT_EQ(last.CarRegNo, "B");
}

// A file whose blocks cannot all be added leaves nothing of it behind.
TEST_F(ReportImportTest, AFileThatFailsHalfwayIsDroppedWhole) {
  TXml full;
  WriteFile(DataBase(), "<ROOT><GLOBAL PatchRev=\"1\"/><SERVICES><R id=\"2147483646\"/></SERVICES></ROOT>");
  ASSERT_TRUE(full.Open(DataBase()));
  MakeReports(dir_, R"([{"path": ")" + File("a.ClimaRep") + R"(", "blocks": [{}, {}]}])");
  std::string before = ReadFile(DataBase());
  std::string error;
  EXPECT_FALSE(full.ImportReports(Reports(), DataBase(), &error));
  EXPECT_NE(error.find("a.ClimaRep"), std::string::npos) << error;
  EXPECT_EQ(full.MaxId(kSectionServices), 2147483646);
  EXPECT_TRUE(fs::exists(File("a.ClimaRep")));
  EXPECT_EQ(ReadFile(DataBase()), before);
}

// No station writes a file past the bound: such a file is refused from its
// size alone, before a byte of it is read or anything is built from it, and
// it is not counted among the reports waiting. It stays where it is.
TEST_F(ReportImportTest, AFileLargerThanAnyReportFileIsRefusedUnread) {
  const std::string file = File("huge.ClimaRep");
  const std::string before = ReadFile(DataBase());
  for (const std::uint64_t size : {kMaxClimaRepFileBytes + 1, std::uint64_t{1} << 40}) {
    SCOPED_TRACE(size);
    WriteFile(file, "");
    fs::resize_file(file, size);  // sparse: nothing is written
    EXPECT_EQ(xml_.CountReports(Reports()), "0");
    const std::optional<std::uint64_t> readBefore = BytesReadByThisThread();
    ASSERT_TRUE(readBefore);
    std::string error;
    EXPECT_FALSE(xml_.ImportReports(Reports(), DataBase(), &error));
    bool imported = true;
    EXPECT_FALSE(xml_.ImportReportFile(file, imported));  // the file alone, as its reader sees it
    EXPECT_FALSE(imported);
    EXPECT_LT(BytesReadByThisThread().value() - *readBefore, kClimaRepBlockSize);
    EXPECT_NE(error.find("larger than any report file of a station"), std::string::npos) << error;
    EXPECT_NE(error.find(file), std::string::npos) << error;
    EXPECT_EQ(fs::file_size(file), size);
    EXPECT_EQ(xml_.MaxId(kSectionServices), 0);
    EXPECT_EQ(ReadFile(DataBase()), before);
  }
  // A file of the bound's size may be a station's: its blocks are counted.
  fs::resize_file(file, kMaxClimaRepFileBytes);
  EXPECT_EQ(xml_.CountReports(Reports()), std::to_string(kMaxClimaRepBlocks));
}

// An import costs in proportion to the blocks of its file, and so does its
// undo: a file refused once its records are in (here the last block finds no
// id left) costs no more than one that goes through, at every size.
TEST_F(ReportImportTest, AnImportAndItsUndoCostInProportionToTheBlocks) {
  // The CPU seconds of importing a file of `blocks` empty blocks into a data
  // base with room for all of them, or for all but the last.
  auto importCost = [this](std::size_t blocks, bool refused) {
    const std::int64_t lastId = std::numeric_limits<int32_t>::max() - static_cast<std::int64_t>(blocks) + 1;
    WriteFile(DataBase(), "<ROOT><GLOBAL PatchRev=\"1\"/><SERVICES><R id=\"" +
                              std::to_string(refused ? lastId : 1) + "\"/></SERVICES></ROOT>");
    TXml xml;
    EXPECT_TRUE(xml.Open(DataBase()));
    const std::string before = ReadFile(DataBase());
    WriteFile(File("a.ClimaRep"), std::string(blocks * kClimaRepBlockSize, '\0'));
    std::string error;
    const double start = ThreadCpuSeconds();
    const bool imported = xml.ImportReports(Reports(), DataBase(), &error);
    const double cost = ThreadCpuSeconds() - start;
    EXPECT_EQ(imported, !refused) << error;
    EXPECT_EQ(xml.MaxId(kSectionServices), refused ? lastId : static_cast<std::int64_t>(blocks) + 1);
    EXPECT_EQ(fs::exists(File("a.ClimaRep")), refused);
    if (refused) {
      EXPECT_EQ(ReadFile(DataBase()), before);
      fs::remove(File("a.ClimaRep"));
    }
    return cost;
  };
  // Eight times the blocks: about eight times the cost (more than twice that
  // is left for a busy machine), where an undo whose every step moves the
  // records added after the one it takes away costs sixty-four times as much.
  const std::size_t blocks[] = {4096, 8 * 4096};
  double accepted[2], refused[2];
  for (int i = 0; i < 2; ++i) {
    accepted[i] = importCost(blocks[i], false);
    refused[i] = importCost(blocks[i], true);
  }
  const std::string seconds = "accepted " + std::to_string(accepted[0]) + " s, " + std::to_string(accepted[1]) +
                              " s; refused " + std::to_string(refused[0]) + " s, " + std::to_string(refused[1]) + " s";
  EXPECT_LT(refused[1], 20 * refused[0]) << seconds;
  for (int i = 0; i < 2; ++i) EXPECT_LT(refused[i], 2 * accepted[i]) << seconds;
}

}  // namespace
}  // namespace norvia
