/*
 * Tests the gas register that TXml builds from a DataBase.xml. FillGasRegister gives rows and
 * balance totals (start gas from the earliest residue, gas in, gas out, end gas) for one gas type,
 * an optional station serial and a span of whole calendar days. FillGasRegisterPrint gives the
 * same records as a numbered list in date order. The fixture opens a fresh file for each test and
 * adds records through Residue and Service. Other tests write the XML by hand to check how stored
 * date texts place a record in a period, how gas types match, and what a save keeps.
 */
#include "records/GasRegister.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "records/RecordDates.h"
#include "records/Xml.h"
#include "tests/records/RecordsTestSupport.h"
#include "tests/support/TurkishLocale.h"

namespace norvia {
namespace {

using test::TempDir;
using test::WriteFile;

// Builds the stored form, with date and time run together, and parses it the way the records' own
// texts are parsed; for example, Day(2, 3, 2009) gives "02/03/200900:00:00".
sDateTime Day(int day, int month, int year) {
  char stored[32];
  std::snprintf(stored, sizeof stored, "%02d/%02d/%04d00:00:00", day, month, year);
  return ParseStoredDate(stored);
}

class GasRegisterTest : public ::testing::Test {
 protected:
  // Each test gets its own DataBase.xml in a fresh temporary directory, and a failed Open stops
  // the test before its body runs.
  void SetUp() override { ASSERT_TRUE(xml_.Open((dir_ / "DataBase.xml").string())); }

  // Residue, load and unload records share sXmlResidue; any section other than residues or loads
  // goes to the unloads.
  void Residue(int section, const sDateTime& date, const std::string& gasType, const std::string& gas) {
    sXmlResidue record;
    record.dateTime = date;
    record.GasType = gasType;
    record.Gas = gas;
    switch (section) {
      case kSectionResidues: ASSERT_TRUE(xml_.AddResidue(record)); break;
      case kSectionLoads: ASSERT_TRUE(xml_.AddLoad(record)); break;
      default: ASSERT_TRUE(xml_.AddUnload(record)); break;
    }
  }

  // The serial defaults to "S1" so that a station filter can tell these records from ones added
  // with another serial; every service gets the reg no "REG".
  void Service(const sDateTime& date, const std::string& gasType, const std::string& in,
               const std::string& out, const std::string& serial = "S1") {
    sXmlService record;
    record.cycleStartDateTime = date;
    record.CarGasType = gasType;
    record.CycleGasRec = in;
    record.CycleGasInj = out;
    record.ClimaSerNum = serial;
    record.CarRegNo = "REG";
    ASSERT_TRUE(xml_.AddService(record));
  }

  // FillGasRegister takes the period's last day before its first: 31 December of lastYear, then 1
  // January of firstYear. EXPECT is used rather than ASSERT because a helper that returns a value
  // cannot use ASSERT.
  sXmlData Fill(const std::string& gasType, int firstYear, int lastYear, const std::string& filter = "") {
    sXmlData data;
    EXPECT_TRUE(xml_.FillGasRegister(gasType, filter, data, Day(31, 12, lastYear), Day(1, 1, firstYear)));
    return data;
  }

  // Declared before xml_, so the directory is made first and removed only after xml_ is destroyed.
  TempDir dir_;
  TXml xml_;
};

TEST_F(GasRegisterTest, AYearWithoutResidueStartsFromAPlaceholder) {
  // The 2010 service falls outside the 2009 period and must not show in its rows or totals.
  Service(Day(2, 3, 2009), "R134a", "650 g", "600 g");
  Residue(kSectionLoads, Day(4, 4, 2009), "R134a", "10000");
  Residue(kSectionUnloads, Day(5, 5, 2009), "R134a", "2500");
  Service(Day(2, 3, 2010), "R134a", "1 g", "1 g");  // another year

  sXmlData data = Fill("R134a", 2009, 2009);
  // The rows come grouped by section: the placeholder residue, the service, the load, the unload.
  ASSERT_EQ(data.Rows.size(), 4u);
  const sGasRegisterRow& first = data.Rows[0];
  EXPECT_EQ(first.Kind, kSectionResidues);
  // Id -1 marks the placeholder, dated the period's first day and holding 0 g; it is made because
  // 2009 has no residue of its own.
  EXPECT_EQ(first.Id, -1);
  EXPECT_EQ(first.DateText, "01/01/2009");
  EXPECT_EQ(first.GasIn, "0 g");
  EXPECT_EQ(first.Reason, "RESIDUE");
  sXmlResidue placeholder;
  // After the fill, the placeholder can be fetched by id -1.
  ASSERT_TRUE(xml_.GetResidue(-1, placeholder));
  EXPECT_EQ(placeholder.dateTime.Year, 2009);

  EXPECT_EQ(data.Rows[1].Reason, "SERVICE");
  EXPECT_EQ(data.Rows[1].GasIn, "650 g");
  EXPECT_EQ(data.Rows[1].GasOut, "600 g");
  EXPECT_EQ(data.Rows[1].RegNo, "REG");
  // A load stored as "10000" is shown with its unit.
  EXPECT_EQ(data.Rows[2].GasIn, "10000 g");
  EXPECT_EQ(data.Rows[3].GasOut, "2500 g");
  // Balance: in 650 + 10000 = 10650, out 600 + 2500 = 3100, end 0 + 10650 - 3100 = 7550.
  EXPECT_EQ(data.Stats.StartGas, 0);
  EXPECT_EQ(data.Stats.TotGasIn, 10650);
  EXPECT_EQ(data.Stats.TotGasOut, 3100);
  EXPECT_EQ(data.Stats.EndGas, 7550);

  // "All": no placeholder.
  sXmlData all = Fill("R134a", 2000, 2099);
  // Over several years no placeholder is made, so the four rows are the records alone, services
  // first.
  EXPECT_EQ(all.Rows.size(), 4u);
  EXPECT_EQ(all.Rows[0].Reason, "SERVICE");
}

TEST_F(GasRegisterTest, StartGasIsTheEarliestResidueFirstInTheFile) {
  Residue(kSectionResidues, Day(10, 5, 2009), "R134a", "900");
  Residue(kSectionResidues, Day(2, 2, 2009), "R134a", "1200");
  Residue(kSectionResidues, Day(2, 2, 2009), "R134a", "1300");
  Residue(kSectionResidues, Day(2, 2, 2008), "R134a", "5000");
  // Two residues share the earliest 2009 day, and the one earlier in the file wins, 1200 not 1300;
  // over all years the 2008 residue's 5000 is the start.
  EXPECT_EQ(Fill("R134a", 2009, 2009).Stats.StartGas, 1200);
  EXPECT_EQ(Fill("R134a", 2000, 2099).Stats.StartGas, 5000);
}

TEST_F(GasRegisterTest, SelectsByGasTypeStationAndPeriod) {
  Service(InitialDateTime(), "R134a", "1 g", "0 g");   // an unset date: every year
  Service(Day(1, 6, 2009), "r134A", "10 g", "0 g");    // case does not matter
  Service(Day(1, 6, 2009), "R1234yf", "1000 g", "0 g");
  Service(Day(1, 6, 2009), "R134a", "10000 g", "0 g", "S2");
  Residue(kSectionLoads, Day(1, 6, 2009), "R22 ", "5");

  sXmlData data = Fill("R134a", 2009, 2009);
  // 1 (unset date) + 10 (r134A) + 10000 (station S2) = 10011; the R1234yf service and the R22 load
  // are left out.
  EXPECT_EQ(data.Stats.TotGasIn, 10011);
  // Each gas type appears once, in the text it was first stored with, trailing blank included;
  // r134A adds no entry, since it matches R134a.
  EXPECT_EQ(data.GasTypesFound, (std::vector<std::string>{"R134a", "R1234yf", "R22 "}));
  EXPECT_EQ(Fill("R134a", 1990, 1990).Stats.TotGasIn, 1);
  // Filtering on S1 drops the 10000 g of S2: 1 + 10 = 11.
  EXPECT_EQ(Fill("R134a", 2009, 2009, "S1").Stats.TotGasIn, 11);

  // The period counts whole calendar days: an hour before New Year is last year's.
  Service(ParseStoredDate("31/12/200823:00:00"), "R134a", "100000 g", "0 g");
  Service(ParseStoredDate("31/12/200923:59:59"), "R134a", "1000000 g", "0 g");
  Service(ParseStoredDate("01/01/201000:30:00"), "R134a", "10000000 g", "0 g");
  // For 2009 with S1, 11 + 1000000 from 23:59:59 on 31 December; the half past midnight in 2010 is
  // left out. 2008 gets 1 + 100000 from its last hour.
  EXPECT_EQ(Fill("R134a", 2009, 2009, "S1").Stats.TotGasIn, 1000011);
  EXPECT_EQ(Fill("R134a", 2008, 2008, "S1").Stats.TotGasIn, 100001);
  // The three services just added have the highest ids, and deleting them restores the earlier
  // totals.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(xml_.DeleteById(kSectionServices, xml_.MaxId(kSectionServices)));

  sXmlData totalsOnly;
  // With FillRows false, only the totals are computed.
  totalsOnly.FillRows = false;
  ASSERT_TRUE(xml_.FillGasRegister("R134a", "", totalsOnly, Day(31, 12, 2009), Day(1, 1, 2009)));
  EXPECT_TRUE(totalsOnly.Rows.empty());
  EXPECT_EQ(totalsOnly.Stats.TotGasIn, 10011);

  sXmlData backwards = Fill("R134a", 2009, 2009);
  // A first day after the last day makes FillGasRegister fail; the rows from the call before stay,
  // while the totals are zeroed.
  EXPECT_FALSE(xml_.FillGasRegister("R134a", "", backwards, Day(1, 1, 2009), Day(2, 1, 2009)));
  EXPECT_EQ(backwards.Rows.size(), 4u);  // the rows stay as they were
  EXPECT_EQ(backwards.Stats.TotGasIn, 0);
}

// A gas type typed by a person or sent by a station may carry blanks around
// it or letters in another case: it is still the same gas type, in the list
// and the balance, while each record keeps the text it was stored with.
// Blanks inside a gas type and other characters make another one.
TEST_F(GasRegisterTest, AGasTypeIsTheSameWhateverBlanksSurroundItAndWhateverItsCase) {
  const struct Case {
    const char* stored;
    const char* chosen;
    bool same;
  } cases[] = {
      {" R134a", "R134a", true},     {"R134a ", "R134a", true},     {"r134A", " R134a ", true},
      {"\tR134A  ", "r134a", true},  {"iso-butane", "ISO-BUTANE ", true},  // an 'i' in any locale
      {"R 134a", "R134a", false},    {"R134", "R134a", false},      {"", "R134a", false},
  };
  // Where it can be had, the Turkish locale, in which 'i' and 'I' are not
  // each other's case: gas types are compared the same in every locale.
  test::TurkishLocale turkish;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.stored << "\" as \"" << c.chosen << '"');
    // A fresh file for each case, so the records of one case never reach another.
    TempDir dir;
    TXml xml;
    ASSERT_TRUE(xml.Open((dir / "DataBase.xml").string()));
    // An ASSERT inside the lambda returns only from the lambda, so a failed add is reported while
    // the case goes on.
    auto add = [&](int section, const char* date, const char* gas) {
      sXmlResidue record;
      record.dateTime = ParseStoredDate(date);
      record.GasType = c.stored;
      record.Gas = gas;
      ASSERT_TRUE(section == kSectionResidues ? xml.AddResidue(record)
                  : section == kSectionLoads  ? xml.AddLoad(record)
                                              : xml.AddUnload(record));
    };
    // One record of each section in 2023: residue 4652, service 400 in and 450 out, load 1000,
    // unload 200.
    add(kSectionResidues, "10/01/202308:00:00", "4652");
    sXmlService service;
    service.cycleStartDateTime = ParseStoredDate("15/01/202309:00:00");
    service.CarGasType = c.stored;
    service.CycleGasRec = "400 g";
    service.CycleGasInj = "450 g";
    ASSERT_TRUE(xml.AddService(service));
    add(kSectionLoads, "20/02/202311:00:00", "1000");
    add(kSectionUnloads, "05/06/202314:30:00", "200");

    sXmlData data;
    ASSERT_TRUE(xml.FillGasRegister(c.chosen, "", data, Day(31, 12, 2023), Day(1, 1, 2023)));
    EXPECT_EQ(data.GasTypesFound, std::vector<std::string>{c.stored}) << "one gas type, as first stored";
    std::vector<sGasRegisterPrintRow> printed;
    ASSERT_TRUE(xml.FillGasRegisterPrint(c.chosen, "", printed, Day(31, 12, 2023), Day(1, 1, 2023)));
    // A different gas type leaves only the placeholder residue, since 2023 then has no residue of
    // that type, and every total is 0.
    if (!c.same) {
      ASSERT_EQ(data.Rows.size(), 1u);
      EXPECT_EQ(data.Rows[0].Id, -1) << "only the placeholder residue";
      EXPECT_EQ(printed.size(), 1u);
      EXPECT_EQ(data.Stats.TotGasIn + data.Stats.TotGasOut + data.Stats.StartGas, 0);
      continue;
    }
    ASSERT_EQ(data.Rows.size(), 4u);
    for (const sGasRegisterRow& row : data.Rows) EXPECT_EQ(row.GasType, c.stored) << "shown as stored";
    EXPECT_EQ(printed.size(), 4u);
    // Start 4652; in 400 + 1000 = 1400; out 450 + 200 = 650; end 4652 + 1400 - 650 = 5402.
    EXPECT_EQ(data.Stats.StartGas, 4652);
    EXPECT_EQ(data.Stats.TotGasIn, 1400);
    EXPECT_EQ(data.Stats.TotGasOut, 650);
    EXPECT_EQ(data.Stats.EndGas, 5402);
  }
}

// A stored date cut short keeps the day it names; one that is no date at all
// belongs to no period, while an unset (empty) date still belongs to all.
TEST_F(GasRegisterTest, ARecordCountsInThePeriodOfItsStoredDate) {
  const std::string path = (dir_ / "Dates.xml").string();
  // 10/05/2009 lacks its time and service 1 lacks its seconds, yet both keep their day. 31/04
  // names no day, so service 2 has no date, and service 3's empty text is the unset date.
  WriteFile(path,
            "<ROOT><GLOBAL PatchRev=\"1\"/><RESIDUES>"
            "<R id=\"1\" dateTime=\"10/05/2009\" GasType=\"R134a\" Gas=\"900\"/></RESIDUES><SERVICES>"
            "<R id=\"1\" cycleStartDateTime=\"05/03/200914:07\" CarGasType=\"R134a\" CycleGasRec=\"10 g\"/>"
            "<R id=\"2\" cycleStartDateTime=\"31/04/200900:00:00\" CarGasType=\"R134a\" CycleGasRec=\"100 g\"/>"
            "<R id=\"3\" cycleStartDateTime=\"\" CarGasType=\"R134a\" CycleGasRec=\"1000 g\"/>"
            "</SERVICES></ROOT>");
  TXml xml;
  ASSERT_TRUE(xml.Open(path));
  struct Case {
    int year;
    int64_t startGas;
    int64_t gasIn;
  } cases[] = {{2009, 900, 1010}, {2010, 0, 1000}, {2000, 0, 1000}};
  for (const Case& c : cases) {
    sXmlData data;
    ASSERT_TRUE(xml.FillGasRegister("R134a", "", data, Day(31, 12, c.year), Day(1, 1, c.year)));
    EXPECT_EQ(data.Stats.StartGas, c.startGas) << c.year;
    EXPECT_EQ(data.Stats.TotGasIn, c.gasIn) << c.year;
    std::vector<sGasRegisterPrintRow> print;
    ASSERT_TRUE(xml.FillGasRegisterPrint("R134a", "", print, Day(31, 12, c.year), Day(1, 1, c.year)));
    // The print list holds as many records as the rows.
    EXPECT_EQ(print.size(), data.Rows.size()) << c.year;
  }
  sXmlData year;
  ASSERT_TRUE(xml.FillGasRegister("R134a", "", year, Day(31, 12, 2009), Day(1, 1, 2009)));
  // Three rows: the residue, service 1 and the unset service 3; the dateless service 2 is not
  // listed for a single year.
  ASSERT_EQ(year.Rows.size(), 3u);
  EXPECT_EQ(year.Rows[0].DateText, "10/05/2009");
  EXPECT_EQ(year.Rows[1].DateText, "05/03/2009");
  EXPECT_EQ(year.Rows[1].TimeText, "14:07");
  sXmlService invalid;
  ASSERT_TRUE(xml.GetService(2, invalid));
  // A stored date that names no day gives an empty date text.
  EXPECT_EQ(invalid.StartDateText, "");
}

// The characters between the fields of a stored date are skipped, whatever
// they are: records dated with other separators count in the year and on the
// day they name, as the program's own form does.
TEST_F(GasRegisterTest, RecordsDatedWithOtherSeparatorsCountInTheirPeriod) {
  const std::string path = (dir_ / "Separators.xml").string();
  WriteFile(path,
            "<ROOT><GLOBAL PatchRev=\"1\"/><RESIDUES>"
            "<R id=\"1\" dateTime=\"10.05.2009\" GasType=\"R134a\" Gas=\"900\" Desc=\"cut after the year\"/>"
            "<R id=\"2\" dateTime=\"02-02-200908.00.00\" GasType=\"R134a\" Gas=\"1200\" Desc=\"earliest\"/>"
            "</RESIDUES><SERVICES>"
            "<R id=\"1\" cycleStartDateTime=\"05-03-200914.07.00\" CarGasType=\"R134a\" CycleGasRec=\"10 g\" "
            "CycleGasInj=\"1 g\" CarDesc=\"dashes and dots\"/>"
            "<R id=\"2\" cycleStartDateTime=\"31.12.200923.59.59\" CarGasType=\"R134a\" CycleGasRec=\"100 g\" "
            "CarDesc=\"last minute of the year\"/>"
            "<R id=\"3\" cycleStartDateTime=\"01 01 201000 30 00\" CarGasType=\"R134a\" CycleGasRec=\"1000 g\" "
            "CarDesc=\"blanks, next year\"/>"
            "</SERVICES><LOADS>"
            "<R id=\"1\" dateTime=\"20.02.2009\" GasType=\"R134a\" Gas=\"10000\" Desc=\"purchase\"/>"
            "</LOADS><UNLOADS>"
            "<R id=\"1\" dateTime=\"06-03-200908.00\" GasType=\"R134a\" Gas=\"3\" Desc=\"cut after the minute\"/>"
            "</UNLOADS></ROOT>");
  TXml xml;
  ASSERT_TRUE(xml.Open(path));
  // For 2009, start 1200 from 02-02-2009, in 10 + 100 + 10000 = 10110, out 1 + 3 = 4; over all
  // years the 2010 service adds 1000 in.
  struct Case {
    int first, last;
    int64_t startGas, gasIn, gasOut;
    std::vector<std::string> printed;  // the print list's descriptions, in date order
  } cases[] = {
      {2009, 2009, 1200, 10110, 4,
       {"earliest", "purchase", "dashes and dots", "cut after the minute", "cut after the year",
        "last minute of the year"}},
      {2010, 2010, 0, 1000, 0, {"", "blanks, next year"}},  // the placeholder residue first
      {2008, 2008, 0, 0, 0, {""}},
      {2000, 2099, 1200, 11110, 4,
       {"earliest", "purchase", "dashes and dots", "cut after the minute", "cut after the year",
        "last minute of the year", "blanks, next year"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    sXmlData data;
    ASSERT_TRUE(xml.FillGasRegister("R134a", "", data, Day(31, 12, c.last), Day(1, 1, c.first)));
    EXPECT_EQ(data.Stats.StartGas, c.startGas);
    EXPECT_EQ(data.Stats.TotGasIn, c.gasIn);
    EXPECT_EQ(data.Stats.TotGasOut, c.gasOut);
    std::vector<sGasRegisterPrintRow> print;
    ASSERT_TRUE(xml.FillGasRegisterPrint("R134a", "", print, Day(31, 12, c.last), Day(1, 1, c.first)));
    std::vector<std::string> printed;
    for (const sGasRegisterPrintRow& row : print) printed.push_back(row.Desc);
    // Print order follows date and time across sections: 2 Feb 08:00, 20 Feb, 5 Mar 14:07, 6 Mar
    // 08:00, 10 May, 31 Dec 23:59:59.
    EXPECT_EQ(printed, c.printed);
  }
  sXmlService service;
  ASSERT_TRUE(xml.GetService(1, service));
  // The date and time texts come back with slashes and a colon, whatever separators were stored.
  EXPECT_EQ(service.StartDateText, "05/03/2009");
  EXPECT_EQ(service.StartTimeText, "14:07");
}

// A stored date that is not one of the program's form is no date: its gas
// counts in no year, so the years add up to the gas there is. The record is
// listed under "All" (several years) with empty date texts, for the user to
// correct it; an empty date still counts in every year.
TEST_F(GasRegisterTest, GasOfRecordsWithoutADateCountsInNoYear) {
  const std::string path = (dir_ / "NoDates.xml").string();
  // These are not dates: residue 1's leading blank, service 2's single-digit day and month with a
  // blank, service 3 cut before the year, service 4, load 1's two-digit year and unload 1's
  // year-first form.
  WriteFile(path,
            "<ROOT><GLOBAL PatchRev=\"1\"/><RESIDUES>"
            "<R id=\"1\" dateTime=\" 05/03/2009\" GasType=\"R134a\" Gas=\"5000\"/>"
            "<R id=\"2\" dateTime=\"01/02/200900:00:00\" GasType=\"R134a\" Gas=\"300\"/>"
            "</RESIDUES><SERVICES>"
            "<R id=\"1\" cycleStartDateTime=\"05/03/200914:07:00\" CarGasType=\"R134a\" CycleGasRec=\"10 g\" "
            "CycleGasInj=\"1 g\"/>"
            "<R id=\"2\" cycleStartDateTime=\"5/3/2024 10:00:00\" CarGasType=\"R134a\" CycleGasRec=\"100 g\" "
            "CycleGasInj=\"20 g\"/>"
            "<R id=\"3\" cycleStartDateTime=\"05/03/\" CarGasType=\"R134a\" CycleGasRec=\"1000 g\"/>"
            "<R id=\"4\" cycleStartDateTime=\"xx/yy\" CarGasType=\"R134a\" CycleGasRec=\"10000 g\"/>"
            "<R id=\"5\" cycleStartDateTime=\"\" CarGasType=\"R134a\" CycleGasRec=\"2 g\"/>"
            "<R id=\"6\" cycleStartDateTime=\"05/03/2010\" CarGasType=\"R134a\" CycleGasRec=\"4 g\"/>"
            "</SERVICES><LOADS>"
            "<R id=\"1\" dateTime=\"05/03/09\" GasType=\"R134a\" Gas=\"100000\"/>"
            "</LOADS><UNLOADS>"
            "<R id=\"1\" dateTime=\"2009-03-05\" GasType=\"R134a\" Gas=\"7\"/>"
            "<R id=\"2\" dateTime=\"06/03/200908:00:00\" GasType=\"R134a\" Gas=\"3\"/>"
            "</UNLOADS></ROOT>");
  TXml xml;
  ASSERT_TRUE(xml.Open(path));
  struct Case {
    int first, last;
    int64_t startGas, gasIn, gasOut;
    std::size_t rows;  // the undated records are the last of their sections
  } cases[] = {
      {2009, 2009, 300, 12, 4, 4},  {2010, 2010, 0, 6, 0, 3}, {2024, 2024, 0, 2, 0, 2},
      {0, 0, 0, 2, 0, 2},           {2000, 2099, 300, 16, 4, 11},
  };
  // For 2009, start 300, in 10 + 2 = 12 and out 1 + 3 = 4 come from residue 2, service 1, service
  // 5 and unload 2. Over all years, in is 10 + 2 + 4 = 16, and all 11 records are rows.
  for (const Case& c : cases) {
    sXmlData data;
    ASSERT_TRUE(xml.FillGasRegister("R134a", "", data, Day(31, 12, c.last), Day(1, 1, c.first)));
    EXPECT_EQ(data.Stats.StartGas, c.startGas) << c.first;
    EXPECT_EQ(data.Stats.TotGasIn, c.gasIn) << c.first;
    EXPECT_EQ(data.Stats.TotGasOut, c.gasOut) << c.first;
    EXPECT_EQ(data.Rows.size(), c.rows) << c.first;
    std::vector<sGasRegisterPrintRow> print;
    ASSERT_TRUE(xml.FillGasRegisterPrint("R134a", "", print, Day(31, 12, c.last), Day(1, 1, c.first)));
    EXPECT_EQ(print.size(), c.rows) << c.first;
  }

  sXmlData all;
  ASSERT_TRUE(xml.FillGasRegister("R134a", "", all, Day(31, 12, 2099), Day(1, 1, 2000)));
  std::vector<std::pair<int, int32_t>> undated;
  // Collects the records listed with an empty date text; each one's time text must be empty too.
  for (const sGasRegisterRow& row : all.Rows) {
    if (row.DateText.empty()) {
      EXPECT_EQ(row.TimeText, "") << row.Kind << " " << row.Id;
      undated.emplace_back(row.Kind, row.Id);
    }
  }
  // Sections come in the order residues, services, loads, unloads, and services by id within their
  // section.
  EXPECT_EQ(undated, (std::vector<std::pair<int, int32_t>>{{kSectionResidues, 1},
                                                            {kSectionServices, 2},
                                                            {kSectionServices, 3},
                                                            {kSectionServices, 4},
                                                            {kSectionLoads, 1},
                                                            {kSectionUnloads, 1}}));
  sXmlService service;
  ASSERT_TRUE(xml.GetService(2, service));
  // The stored text "5/3/2024 10:00:00" parses to no valid date.
  EXPECT_FALSE(DateTimeIsValid(&service.cycleStartDateTime));
  EXPECT_EQ(service.StartDateText, "");
}

// A record without a date that is changed in another field stays without
// one: its stored text is kept, and its gas still counts in no year. Empty
// text (the unset date) would make it count in every year.
TEST_F(GasRegisterTest, ChangingARecordWithoutADateKeepsItWithoutOne) {
  const std::string path = (dir_ / "Undated.xml").string();
  // Service 1 carries an unparsable date and cycleDuration, load 1 a two-digit year, and load 2 no
  // dateTime attribute at all.
  WriteFile(path,
            "<ROOT><GLOBAL PatchRev=\"1\"><X/></GLOBAL><SERVICES>"
            "<R id=\"1\" cycleStartDateTime=\"5/3/2024 10:00:00\" cycleDuration=\"40 min\" CarGasType=\"R134a\" "
            "CycleGasRec=\"100 g\"/></SERVICES><LOADS>"
            "<R id=\"1\" dateTime=\"05/03/09\" GasType=\"R134a\" Gas=\"1000\"/>"
            "<R id=\"2\" GasType=\"R134a\" Gas=\"5\"/></LOADS></ROOT>");
  {
    // The inner scope closes this TXml before the file is opened again below.
    TXml xml;
    ASSERT_TRUE(xml.Open(path));
    sXmlService service;
    ASSERT_TRUE(xml.GetService(1, service));
    service.CarRegNo = "CHANGED";
    ASSERT_TRUE(xml.SetService(1, service));
    sXmlLoad load;
    ASSERT_TRUE(xml.GetLoad(1, load));
    load.Desc = "changed";
    ASSERT_TRUE(xml.SetLoad(1, load));
    ASSERT_TRUE(xml.GetLoad(2, load));  // no attribute: the unset date, written out
    ASSERT_TRUE(xml.SetLoad(2, load));
    sXmlLoad fresh = load;
    fresh.dateTime = sDateTime{};  // a new record without a valid date: empty text
    ASSERT_TRUE(xml.AddLoad(fresh));
    // Saves over the file read above, so the reopening reads what the setters wrote.
    ASSERT_TRUE(xml.Save(path));
  }
  TXml xml;
  ASSERT_TRUE(xml.Open(path));
  const pugi::xml_node service = xml.FindById(kSectionServices, 1);
  // The unparsable date text and cycleDuration come back as stored.
  EXPECT_STREQ(service.attribute("cycleStartDateTime").value(), "5/3/2024 10:00:00");
  EXPECT_STREQ(service.attribute("cycleDuration").value(), "40 min");
  EXPECT_STREQ(service.attribute("CarRegNo").value(), "CHANGED");
  EXPECT_STREQ(xml.FindById(kSectionLoads, 1).attribute("dateTime").value(), "05/03/09");
  // Load 2's missing date was written out as the unset date's text, and load 3's as empty text.
  EXPECT_STREQ(xml.FindById(kSectionLoads, 2).attribute("dateTime").value(), "01/01/000000:00:00");
  EXPECT_STREQ(xml.FindById(kSectionLoads, 3).attribute("dateTime").value(), "");
  sXmlData year;
  // Loads 2 and 3, 5 g each, count in 2024: 5 + 5 = 10. The service's 100 and load 1's 1000 count
  // in no year.
  ASSERT_TRUE(xml.FillGasRegister("R134a", "", year, Day(31, 12, 2024), Day(1, 1, 2024)));
  EXPECT_EQ(year.Stats.TotGasIn, 10) << "only the two unset dates count in every year";
}

TEST_F(GasRegisterTest, TotalsDoNotOverflow) {
  // Each amount fits in 32 bits, but three together do not.
  for (int i = 0; i < 3; ++i) Service(Day(1, 6, 2009), "R134a", "2000000000 g", "2147483647 g");
  sXmlData data = Fill("R134a", 2009, 2009);
  EXPECT_EQ(data.Stats.TotGasIn, 6000000000LL);
  EXPECT_EQ(data.Stats.TotGasOut, 3LL * 2147483647LL);
  // 6000000000 - 6442450941 = -442450941, so the end gas can go negative.
  EXPECT_EQ(data.Stats.EndGas, 6000000000LL - 3LL * 2147483647LL);
}

TEST_F(GasRegisterTest, ThePrintListIsInDateOrderAndNumbered) {
  Residue(kSectionResidues, Day(10, 5, 2009), "R134a", "900");
  Service(Day(2, 3, 2009), "R134a", "650 g", "600 g");
  Residue(kSectionUnloads, Day(2, 3, 2009), "R134a", "7");
  std::vector<sGasRegisterPrintRow> rows;
  ASSERT_TRUE(xml_.FillGasRegisterPrint("R134a", "", rows, Day(31, 12, 2009), Day(1, 1, 2009)));
  ASSERT_EQ(rows.size(), 3u);
  // The numbers are texts counting from 1 in date order: the 2 March service and return, both at
  // midnight, come before the 10 May residue.
  EXPECT_EQ(rows[0].Number, "1");
  EXPECT_EQ(rows[0].Reason, "SERVICE");
  EXPECT_EQ(rows[1].Reason, "RETURN");  // same minute: in the order met
  EXPECT_EQ(rows[2].Reason, "RESIDUE");
  EXPECT_EQ(rows[2].Number, "3");

  // The same vector is passed again and is replaced, not added to; 2010, with no residue, yields
  // only its placeholder.
  ASSERT_TRUE(xml_.FillGasRegisterPrint("R134a", "", rows, Day(31, 12, 2010), Day(1, 1, 2010)));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].DateText, "01/01/2010");
}

}  // namespace
}  // namespace norvia
