#include "gui/PrintReports.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPrinter>
#include <map>
#include <regex>

#include "gui/GarageLogo.h"
#include "records/GasRegister.h"
#include "records/RecordDates.h"
#include "tests/gui/ProgramFixture.h"
#include "tests/records/RecordsTestSupport.h"

namespace norvia {
namespace {

namespace fs = std::filesystem;
using test::Quoted;
using test::RunCommand;

// What pdftotext, pdfinfo and pdftoppm make of a printed file. The text has
// its ligatures (the fonts' "fi" and "ffi" glyphs) spelt out.
std::string PdfText(const fs::path& pdf) {
  std::string text;
  EXPECT_EQ(RunCommand("pdftotext -layout " + Quoted(pdf) + " -", &text), 0) << pdf;
  const std::pair<const char*, const char*> ligatures[] = {
      {"\xEF\xAC\x80", "ff"}, {"\xEF\xAC\x81", "fi"}, {"\xEF\xAC\x82", "fl"}, {"\xEF\xAC\x83", "ffi"},
      {"\xEF\xAC\x84", "ffl"}};
  for (auto [glyph, letters] : ligatures) {
    for (std::size_t at; (at = text.find(glyph)) != std::string::npos;) text.replace(at, 3, letters);
  }
  return text;
}

std::map<std::string, std::string> PdfInfo(const fs::path& pdf) {
  std::string output;
  EXPECT_EQ(RunCommand("pdfinfo " + Quoted(pdf), &output), 0) << pdf;
  std::map<std::string, std::string> info;
  std::regex line("^([^:\\n]+):\\s*(.*)$", std::regex::multiline);
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it) {
    info[(*it)[1]] = (*it)[2];
  }
  return info;
}

// The page as pdftoppm draws it at 96 pixels per inch: one pixel per layout pixel.
QImage PdfPicture(const fs::path& pdf) {
  const fs::path stem = pdf.parent_path() / (pdf.stem().string() + "-page");
  EXPECT_EQ(RunCommand("pdftoppm -r 96 -png -singlefile " + Quoted(pdf) + " " + Quoted(stem)), 0);
  return QImage(QString::fromStdString(stem.string() + ".png"));
}

void ExpectOneA4Page(const fs::path& pdf, const char* title) {
  auto info = PdfInfo(pdf);
  EXPECT_EQ(info["Pages"], "1") << pdf << ": every page is a job of its own";
  EXPECT_NE(info["Page size"].find("(A4)"), std::string::npos) << info["Page size"];
  EXPECT_EQ(info["Title"], title);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Reports printed in German while the program speaks English.
class PrintReportsTest : public test::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    sConfig.PrintLanguage = "DE";
    Language->SelectPrintLanguage(sConfig.PrintLanguage);
    xml->GarageData.Garage = "Officina Rossi";
    xml->GarageData.Town = "Verona";
    xml->GarageData.License = "LIC-77";
    xml->GarageData.licenseDateTime = ParseStoredDate("05/06/202300:00:00");
  }

  // A printer writing the PDF file `name` in the test's folder.
  QPrinter& Printer(const std::string& name) {
    printer_.setOutputFormat(QPrinter::PdfFormat);
    printer_.setOutputFileName(QString::fromStdString(File(name).string()));
    return printer_;
  }
  fs::path File(const std::string& name) const { return dir_ / name; }

  // A logo of one colour, written where the settings window puts it.
  void WriteLogoFile(QColor colour) {
    QImage logo(600, 200, QImage::Format_RGB32);
    logo.fill(colour);
    ASSERT_TRUE(WriteLogo(logo, GarageLogoFile(Folder())));
  }

  QPrinter printer_{QPrinter::HighResolution};
};

sXmlService SampleService() {
  sXmlService service;
  service.ClimaMaker = "Quillmar";
  service.ClimaModel = "NV-30";
  service.ClimaSerNum = "123456";
  service.CarMaker = "Fiat";
  service.CarRegNo = "AB123CD";
  service.CarGasType = "R134a";
  service.CarDesc = "Front cabin";
  service.CycleGasRec = "650 g";
  service.CycleGasInj = "600";
  service.CycleOilInj = "10 ml";
  service.CycleNotes = "first line\nsecond line\nthird line";
  service.StartDateText = "02/03/2024";
  service.StartTimeText = "09:15";
  service.DurationText = "0:40";
  service.CarOwnerName = "Anna Bianchi";
  service.TechnicianName = "Marco";
  service.TechnicianCat = "I";
  return service;
}

TEST_F(PrintReportsTest, ServiceReportInThePrintLanguage) {
  sXmlService service = SampleService();
  std::string error;
  ASSERT_TRUE(PrintService(Printer("service.pdf"), service, xml->GarageData, "", &error)) << error;
  ExpectOneA4Page(File("service.pdf"), "NorviaManager");
  const std::string text = PdfText(File("service.pdf"));
  for (const char* german : {"KLIMASERVICE-BERICHT", "Werkstattdaten", "Gerätedaten", "Fahrzeugdaten",
                             "Servicedaten", "Fahrzeughalter", "Techniker", "Seriennummer", "Kennzeichen",
                             "Gas zurückgewonnen", "Vakuumtestzeit", "Startdatum und -zeit", "Unterschrift"}) {
    EXPECT_TRUE(Contains(text, german)) << german << "\n" << text;
  }
  EXPECT_FALSE(Contains(text, "Garage data")) << text;
  for (const char* value : {"Officina Rossi", "Quillmar", "123456", "AB123CD", "650 g",
                            "600 g", "10 ml", "first line", "second line", "third line",
                            "0:40", "Anna Bianchi", "Marco", "______________________________"}) {
    EXPECT_TRUE(Contains(text, value)) << value << "\n" << text;
  }
  // Two blanks between licence and date, and between start date and time.
  EXPECT_TRUE(std::regex_search(text, std::regex("Lizenz\\s+:\\s+LIC-77\\s+05/06/2023"))) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("02/03/2024\\s+09:15"))) << text;
  EXPECT_FALSE(Contains(text, "Altöl")) << "no exhausted oil recovered, no such line";

  EXPECT_EQ(Language->CatalogCode, "gb") << "the program stays in its own language";
  EXPECT_EQ(_("Garage data"), "Garage data");

  service.CycleOilRec = "12 ml";
  ASSERT_TRUE(PrintService(Printer("oil.pdf"), service, xml->GarageData, "", &error)) << error;
  const std::string oil = PdfText(File("oil.pdf"));
  EXPECT_TRUE(Contains(oil, "Altöl zurückgewonnen")) << oil;
  EXPECT_TRUE(Contains(oil, "12 ml")) << oil;
}

TEST_F(PrintReportsTest, ServiceReportInOuncesAndMonthFirstDates) {
  sConfig.PrintLanguage = "GB";
  sConfig.WeightUnit = 1;
  ApplyDateFormats(1, TFormatSettings{});
  xml->GarageData.licenseDateTime = InitialDateTime();  // never set: no date printed
  std::string error;
  ASSERT_TRUE(PrintService(Printer("oz.pdf"), SampleService(), xml->GarageData, "", &error)) << error;
  const std::string text = PdfText(File("oz.pdf"));
  EXPECT_TRUE(Contains(text, "A/C SERVICE REPORT")) << text;
  EXPECT_TRUE(Contains(text, "22.9 oz")) << text;
  EXPECT_TRUE(Contains(text, "21.2 oz")) << text;
  EXPECT_FALSE(Contains(text, "0000")) << text;
}

TEST(BalancePages, FortyRowsOnTheFirstPageAndSixtySevenOnEachFurther) {
  const std::pair<std::size_t, int> cases[] = {{0, 1}, {1, 1}, {40, 1}, {41, 2}, {107, 2}, {108, 3}, {174, 3},
                                               {175, 4}};
  for (auto [rows, pages] : cases) EXPECT_EQ(BalancePageCount(rows), pages) << rows << " rows";
}

// The description that names row n (from 1): R001, R002, ...
std::string RowName(std::size_t n) {
  std::string digits = std::to_string(n);
  return "R" + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

std::vector<sGasRegisterPrintRow> NumberedRows(std::size_t count) {
  std::vector<sGasRegisterPrintRow> rows(count);
  for (std::size_t i = 0; i < count; ++i) {
    rows[i] = {std::to_string(i + 1), "02/03/2024", "09:15", "SERVICE", "650 g", "600 g", "AB123CD", RowName(i + 1)};
  }
  return rows;
}

TEST_F(PrintReportsTest, BalancePagesSplitAtFortyAndThenSixtySevenRows) {
  sXmlStatistics statistics;
  statistics.GasType = "R134a";
  statistics.PeriodStart = ParseStoredDate("01/01/202400:00:00");
  const std::pair<std::size_t, int> cases[] = {{40, 1}, {41, 2}, {107, 2}, {108, 3}};
  for (auto [count, pages] : cases) {
    SCOPED_TRACE(std::to_string(count) + " rows");
    const std::string name = "balance" + std::to_string(count) + "-";
    std::vector<int> jobs;
    std::string error;
    ASSERT_TRUE(PrintBalance(printer_, statistics, NumberedRows(count), xml->GarageData, "", &error,
                             [&](QPrinter& printer, int page) {
                               jobs.push_back(page);
                               Printer(name + std::to_string(page) + ".pdf");
                               EXPECT_EQ(&printer, &printer_);
                             }))
        << error;
    ASSERT_EQ(jobs.size(), std::size_t(pages));
    std::size_t first = 1;
    for (int page = 1; page <= pages; ++page) {
      const fs::path pdf = File(name + std::to_string(page) + ".pdf");
      ExpectOneA4Page(pdf, "NorviaBalance");
      const std::string text = PdfText(pdf);
      EXPECT_TRUE(Contains(text, "Page " + std::to_string(page) + " / " + std::to_string(pages))) << text;
      const std::size_t last = std::min(count, page == 1 ? 40 : first + 66);
      for (std::size_t row = 1; row <= count; ++row) {
        EXPECT_EQ(Contains(text, RowName(row)), row >= first && row <= last) << "page " << page << " row " << row;
      }
      // The row's running number stands in its first column.
      EXPECT_TRUE(std::regex_search(text, std::regex("(^|\\n)\\s*" + std::to_string(last) + "\\s+02/03/2024")))
          << text;
      EXPECT_EQ(Contains(text, "Werkstattdaten"), page == 1);
      EXPECT_TRUE(Contains(text, "Kennzeichen")) << "every page has the header row";
      first = last + 1;
    }
  }
}

// The balance of a real register: figures, reasons and header in German.
TEST_F(PrintReportsTest, BalanceOfARegisterYear) {
  sXmlResidue residue;
  residue.dateTime = ParseStoredDate("10/05/202400:00:00");
  residue.GasType = "R134a";
  residue.Gas = "12000";
  ASSERT_TRUE(xml->AddResidue(residue));
  sXmlService service = SampleService();
  service.cycleStartDateTime = ParseStoredDate("02/03/202409:15:00");
  ASSERT_TRUE(xml->AddService(service));
  sXmlLoad load;
  load.dateTime = ParseStoredDate("07/07/202408:00:00");
  load.GasType = "R134a";
  load.Gas = "1500";
  ASSERT_TRUE(xml->AddLoad(load));

  const sDateTime start = ParseStoredDate("01/01/202400:00:00");
  const sDateTime end = ParseStoredDate("31/12/202400:00:00");
  sXmlData data;
  ASSERT_TRUE(xml->FillGasRegister("R134a", "", data, end, start));
  std::vector<sGasRegisterPrintRow> rows;
  ASSERT_TRUE(xml->FillGasRegisterPrint("R134a", "", rows, end, start));
  std::string error;
  ASSERT_TRUE(PrintBalance(Printer("year.pdf"), data.Stats, rows, xml->GarageData, "", &error)) << error;
  ExpectOneA4Page(File("year.pdf"), "NorviaBalance");
  const std::string text = PdfText(File("year.pdf"));
  for (const char* part : {"KLIMA-BILANZBERICHT", "Bilanzdaten", "Jahr", "2024", "Anfangsbestand", "12.000 Kg",
                           "Gas EIN gesamt", "2.150 Kg", "Gas AUS gesamt", "0.600 Kg", "Endbestand", "13.550 Kg",
                           "Nr.", "Grund", "Page 1 / 1", "WARTUNG", "BESTAND", "EINKAUF"}) {
    EXPECT_TRUE(Contains(text, part)) << part << "\n" << text;
  }
  // Date order: the service of March, the residue of May, the purchase of July.
  EXPECT_TRUE(std::regex_search(text, std::regex("1\\s+02/03/2024\\s+09:15\\s+WARTUNG")) ) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("2\\s+10/05/2024\\s+00:00\\s+BESTAND"))) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("3\\s+07/07/2024\\s+08:00\\s+EINKAUF"))) << text;
}

// The red part of a page drawn at 96 pixels per inch: how many pixels, and
// the rectangle around them.
struct RedArea {
  int pixels = 0;
  QRect bounds;
};
RedArea FindRed(const QImage& page) {
  RedArea red;
  for (int y = 0; y < page.height(); ++y) {
    for (int x = 0; x < page.width(); ++x) {
      const QColor c = page.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 60 && c.blue() < 60) {
        ++red.pixels;
        red.bounds |= QRect(x, y, 1, 1);
      }
    }
  }
  return red;
}

// Rectangles equal to a pixel (the edges of a scaled picture are blended).
void ExpectNear(const QRect& found, const QRect& expected) {
  EXPECT_LE(std::abs(found.left() - expected.left()), 1) << found.left();
  EXPECT_LE(std::abs(found.top() - expected.top()), 1) << found.top();
  EXPECT_LE(std::abs(found.right() - expected.right()), 1) << found.right();
  EXPECT_LE(std::abs(found.bottom() - expected.bottom()), 1) << found.bottom();
}

TEST_F(PrintReportsTest, LogoBoxWithAndWithoutALogo) {
  // The logo box is 300 x 126 at the top left of the blocks, (40, 44) + (3, 3);
  // a 600 x 200 logo shrinks to 300 x 100 in its middle.
  const QRect picture(43, 47 + 13, 300, 100);
  WriteLogoFile(Qt::red);

  sConfig.enableGarageLogo = true;
  ASSERT_TRUE(PrintService(Printer("logo.pdf"), SampleService(), xml->GarageData, ReportLogoFile(Folder())));
  const QImage page = PdfPicture(File("logo.pdf"));
  ASSERT_EQ(page.size(), QSize(794, 1123)) << "A4 at 96 pixels per inch";
  RedArea red = FindRed(page);
  EXPECT_GE(red.pixels, picture.width() * picture.height() * 9 / 10);
  ExpectNear(red.bounds, picture);

  // The balance shows it too.
  ASSERT_TRUE(PrintBalance(Printer("balance-logo.pdf"), sXmlStatistics{}, {}, xml->GarageData, ReportLogoFile(Folder())));
  red = FindRed(PdfPicture(File("balance-logo.pdf")));
  EXPECT_GE(red.pixels, picture.width() * picture.height() * 9 / 10);
  ExpectNear(red.bounds, picture);

  // No logo when the settings do not want one, although the file is there,
  // and none when the file is gone.
  sConfig.enableGarageLogo = false;
  ASSERT_TRUE(PrintService(Printer("disabled.pdf"), SampleService(), xml->GarageData, ReportLogoFile(Folder())));
  EXPECT_EQ(FindRed(PdfPicture(File("disabled.pdf"))).pixels, 0);
  sConfig.enableGarageLogo = true;
  fs::remove(GarageLogoFile(Folder()));
  ASSERT_TRUE(PrintService(Printer("gone.pdf"), SampleService(), xml->GarageData, ReportLogoFile(Folder())));
  EXPECT_EQ(FindRed(PdfPicture(File("gone.pdf"))).pixels, 0);
}

// The page is laid out at 96 pixels per inch whatever the screen's
// resolution: printed on a 120-pixel-per-inch screen it is the same page.
TEST_F(PrintReportsTest, TheSamePageOnAScreenOfAnotherResolution) {
  WriteLogoFile(Qt::red);
  const fs::path screen = dir_ / "screen120.json";
  test::WriteFile(screen, R"({"screens": [{"name": "s", "x": 0, "y": 0, "width": 1600, "height": 1200,
                               "logicalDpi": 120, "logicalBaseDpi": 96, "dpr": 1}]})");
  const std::string print = std::string(NORVIA_PRINT_SHEET) + " ";
  const std::string logo = " " + Quoted(GarageLogoFile(Folder()));
  ASSERT_EQ(RunCommand("QT_QPA_PLATFORM=offscreen " + print + Quoted(File("at96.pdf")) + logo), 0);
  // Without Qt's own scaling, the screen's 120 pixels per inch reach the program.
  ASSERT_EQ(RunCommand("QT_ENABLE_HIGHDPI_SCALING=0 QT_QPA_PLATFORM=offscreen:configfile=" + screen.string() + " " +
                       print + Quoted(File("at120.pdf")) + logo),
            0);
  const QImage at96 = PdfPicture(File("at96.pdf"));
  const QImage at120 = PdfPicture(File("at120.pdf"));
  ASSERT_EQ(at96.size(), QSize(794, 1123));
  EXPECT_EQ(FindRed(at120).bounds, FindRed(at96).bounds);
  EXPECT_EQ(FindRed(at96).bounds.topLeft(), QPoint(43, 60));
  EXPECT_EQ(PdfText(File("at120.pdf")), PdfText(File("at96.pdf")));
  int differing = 0;
  for (int y = 0; y < at96.height(); ++y) {
    for (int x = 0; x < at96.width(); ++x) differing += at96.pixel(x, y) != at120.pixel(x, y);
  }
  EXPECT_LT(differing, 794 * 1123 / 100) << "frames and texts in the same places";
}

TEST_F(PrintReportsTest, APrinterThatCannotPrintIsReported) {
  std::string error;
  EXPECT_FALSE(PrintService(Printer("no/such/folder/x.pdf"), SampleService(), xml->GarageData, "", &error));
  EXPECT_TRUE(Contains(error, "The printer cannot print the report.")) << error;
  EXPECT_TRUE(Contains(error, "x.pdf")) << error;
  error.clear();
  EXPECT_FALSE(PrintBalance(printer_, sXmlStatistics{}, NumberedRows(50), xml->GarageData, "", &error));
  EXPECT_FALSE(error.empty());

  // Neither a printer nor a file, as where the system has no printer: the
  // reason, in the program language, and no line left empty for a name.
  QPrinter none;
  none.setOutputFormat(QPrinter::PdfFormat);
  none.setPrinterName({});
  none.setOutputFileName({});
  EXPECT_FALSE(PrintService(none, SampleService(), xml->GarageData, "", &error));
  EXPECT_EQ(error, "No printer is set up, so the report cannot be printed.");
  Language->SelectLanguage("DE");
  EXPECT_FALSE(PrintBalance(none, sXmlStatistics{}, NumberedRows(50), xml->GarageData, "", &error));
  EXPECT_EQ(error, "Es ist kein Drucker eingerichtet, daher kann der Bericht nicht gedruckt werden.");
}

}  // namespace
}  // namespace norvia
