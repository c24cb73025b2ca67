/*
 * Lays out an A4 report sheet as widgets that never appear on screen, then prints it. AddBlock
 * stacks framed blocks down the block area, moving next_block_top_ on by each block's height.
 * AddField places caption, colon and value labels on a grid of columns and 20-pixel rows inside a
 * block. The title and garage blocks come before AddServicesPanel, which takes the height that is
 * left. The Fill methods then set the logo, the garage data, one page's rows and the page label,
 * and PrintReport records the sheet into a picture and plays it onto the printer.
 */
#include "gui/ReportForm.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPicture>
#include <QPrinter>
#include <QStandardItemModel>
#include <QTableView>
#include <algorithm>

#include "core/DateTime.h"
#include "core/Globals.h"
#include "core/Localedate.h"
#include "core/QMLanguage.h"
#include "gui/GarageLogo.h"
#include "gui/ImageBox.h"
#include "gui/ModifyFonts.h"
#include "gui/TranslateComponent.h"
#include "records/GasRegister.h"
#include "records/XmlRecords.h"

namespace norvia {

namespace {

// The sheet at 96 pixels per inch and the area the blocks fill.
constexpr int kSheetWidth = 794;
// A4 at 96 pixels per inch: 210 mm is about 8.27 in, and times 96 that gives 794; 297 mm is about
// 11.69 in, which gives 1123.
constexpr int kSheetHeight = 1123;
// Margins of 40 on the left and 44 at the top; the area ends at x 753 and y 1079, leaving 41
// pixels on the right and 44 at the bottom.
constexpr QRect kBlockArea(40, 44, 713, 1035);
constexpr double kLayoutDpi = 96.0;

constexpr int kTitleBarHeight = 20;
// The first row of a block with a title bar, and of one without.
constexpr int kFirstRowTop = 26;
constexpr int kFirstRowTopUntitled = 7;
// Each block keeps the y of its first row under this property, and AddField reads it.
constexpr char kRowTopProperty[] = "norviaFirstRowTop";
constexpr int kRowPitch = 20;
constexpr int kLineHeight = 16;
constexpr int kHeaderRowHeight = 18;
constexpr int kRegisterRowHeight = 14;

// Columns of a block: caption, " : " and value, with room for values of 32
// characters (the licence with its date in the second column).
struct TColumn {
  int left, caption_width, value_width;
};
// Checked against the block width of 713: the first column ends at 8+120+12+216 = 356, the second
// at 358+100+12+238 = 708, and the wide one at 8+190+12+500 = 710.
constexpr TColumn kColumns[] = {{8, 120, 216}, {358, 100, 238}};
constexpr TColumn kWideColumn = {8, 190, 500};
constexpr int kColonWidth = 12;

constexpr int kTextPixels = 11;
constexpr int kTitleBarPixels = 13;
constexpr int kTitlePixels = 24;
constexpr int kRegisterPixels = 11;

constexpr const char* kRomanFace = "HelveticaNeueLT W1G 55 Roman";

// The caption of a signature followed by the line to sign on.
constexpr const char* kSignatureLine = "______________________________";

// Sizes are set in pixels rather than points, so text keeps its size in the 96-to-the-inch layout
// whatever the screen's resolution.
void SetPixelFont(QWidget* widget, int pixels, bool bold) {
  QFont font = widget->font();
  font.setPixelSize(pixels);
  font.setBold(bold);
  widget->setFont(font);
}

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TReportForm::TReportForm(const char* name, const char* jobTitle) : job_title_(jobTitle) {
  setObjectName(name);
  // Never on screen: shown only so that its views lay themselves out.
  setAttribute(Qt::WA_DontShowOnScreen);
  setAttribute(Qt::WA_QuitOnClose, false);
  setFixedSize(kSheetWidth, kSheetHeight);
  SetPixelFont(this, kTextPixels, false);

  ReportPanel1 = new QWidget(this);
  ReportPanel1->setObjectName("ReportPanel1");
  ReportPanel1->setGeometry(0, 0, kSheetWidth, kSheetHeight);
  // The sheet is white paper with black text whatever the desktop's colour scheme, so the printed
  // page does not take on the theme's palette.
  ReportPanel1->setAutoFillBackground(true);
  QPalette palette = ReportPanel1->palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::WindowText, Qt::black);
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, Qt::black);
  ReportPanel1->setPalette(palette);

  ReportPanel2 = new QWidget(ReportPanel1);
  ReportPanel2->setObjectName("ReportPanel2");
  ReportPanel2->setGeometry(kBlockArea);
}

TReportForm::~TReportForm() = default;

// The print language is selected before translating, so the sheet's captions come out in the print
// language; with no Language set, the texts stay as written.
void TReportForm::FormCreate() {
  if (Language) {
    Language->SelectPrintLanguage(sConfig.PrintLanguage);
    TranslatePrintComponent(*Language, this);
  }
  ModifyFontsFor(this, QString::fromLatin1(kRomanFace));
}

QFrame* TReportForm::AddBlock(const char* name, const char* title, int height) {
  auto* block = new QFrame(ReportPanel2);
  block->setObjectName(name);
  block->setFrameStyle(QFrame::Box | QFrame::Plain);
  // Each block starts where the last one ended: the title block (132) and the garage block (170)
  // put the next block at 302.
  block->setGeometry(0, next_block_top_, kBlockArea.width(), height);
  next_block_top_ += height;
  // Rows start at 26 below a 20-pixel title bar, and at 7 in a block without one.
  block->setProperty(kRowTopProperty, title ? kFirstRowTop : kFirstRowTopUntitled);
  if (title) {
    auto* bar = new QLabel(QString::fromUtf8(title), block);
    bar->setGeometry(1, 1, kBlockArea.width() - 2, kTitleBarHeight - 1);
    bar->setIndent(8);
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, QColor(215, 215, 215));
    bar->setPalette(palette);
    SetPixelFont(bar, kTitleBarPixels, true);
  }
  return block;
}

QLabel* TReportForm::AddValue(QWidget* parent, const char* name, const QRect& geometry) {
  auto* value = new QLabel(parent);
  value->setObjectName(name);
  value->setProperty("norviaNoTranslate", true);
  value->setTextFormat(Qt::PlainText);  // data from the data base, never markup
  value->setGeometry(geometry);
  return value;
}

QLabel* TReportForm::AddField(QFrame* block, int column, int row, const char* caption, const char* valueName,
                              int lines) {
  // A negative column takes the full-width layout; any other value indexes kColumns, so it must be
  // 0 or 1.
  const TColumn& place = column < 0 ? kWideColumn : kColumns[column];
  // For example, row 3 of a titled block sits at 26 + 3 × 20 = 86.
  const int top = block->property(kRowTopProperty).toInt() + row * kRowPitch;
  auto* label = new QLabel(QString::fromUtf8(caption), block);
  label->setObjectName(QString::fromLatin1(valueName) + "1");
  label->setGeometry(place.left, top, place.caption_width, kLineHeight);
  auto* colon = new QLabel(" : ", block);
  colon->setObjectName(QString::fromLatin1(valueName) + "2");
  colon->setProperty("norviaNoTranslate", true);
  colon->setGeometry(place.left + place.caption_width, top, kColonWidth, kLineHeight);
  // The value is lines × 16 pixels tall; with more than one line it wraps and starts at the top.
  QLabel* value = AddValue(block, valueName,
                           QRect(place.left + place.caption_width + kColonWidth, top, place.value_width,
                                 kLineHeight * lines));
  if (lines > 1) {
    value->setWordWrap(true);
    value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }
  return value;
}

void TReportForm::AddSignature(QFrame* block, int column, int row, const char* name) {
  AddField(block, column, row, N_("Signature"), name)->setText(kSignatureLine);
}

QFrame* TReportForm::AddTitleAndGarage(const char* title) {
  // The title block has no title bar: the logo takes 300 × 126 at the left, and the title takes
  // the remaining 713 − 316 = 397 pixels from x 310.
  constexpr int titleHeight = 132;
  QFrame* panel = AddBlock("TitlePanel", nullptr, titleHeight);
  TitleImage = new TImageBox(panel);
  TitleImage->setObjectName("TitleImage");
  TitleImage->setGeometry(3, 3, 300, 126);
  TitleLabel = new QLabel(QString::fromUtf8(title), panel);
  TitleLabel->setObjectName("TitleLabel");
  TitleLabel->setGeometry(310, 3, kBlockArea.width() - 316, titleHeight - 6);
  TitleLabel->setAlignment(Qt::AlignCenter);
  TitleLabel->setWordWrap(true);
  SetPixelFont(TitleLabel, kTitlePixels, true);

  QFrame* garage = AddBlock("GaragePanel", N_("Garage data"), 170);
  struct Field {
    const char* caption;
    const char* name;
  };
  static constexpr Field kFields[] = {
      {N_("Garage"), "GarageGarageLabel"},   {N_("Owner"), "GarageOwnerLabel"},
      {N_("Street"), "GarageStreetLabel"},   {N_("Town"), "GarageTownLabel"},
      {N_("County"), "GarageCountyLabel"},   {N_("Zip code"), "GarageZipCodeLabel"},
      {N_("Country"), "GarageCountryLabel"}, {N_("Phone"), "GaragePhoneLabel"},
      {N_("Fax"), "GarageFaxLabel"},         {N_("e-mail"), "GarageEMailLabel"},
      {N_("Web site"), "GarageWebSiteLabel"}, {N_("License"), "GarageLicenseLabel"},
  };
  // Twelve fields fill two columns of six: i / 6 picks the column and i % 6 the row, so Phone (i =
  // 7) lands in column 1, row 1, at y 46.
  for (int i = 0; i < int(std::size(kFields)); ++i) {
    garage_values_.push_back(AddField(garage, i / 6, i % 6, kFields[i].caption, kFields[i].name));
  }
  return panel;
}

void TReportForm::AddPageLabel(QFrame* titlePanel) {
  constexpr int width = 200;
  // The label sits at the top right of the title block, at x = 713 − 200 − 8 = 505, with its text
  // right-aligned to end 8 pixels from the frame.
  TitlePageLabel = AddValue(titlePanel, "TitlePageLabel", QRect(kBlockArea.width() - width - 8, 4, width, kLineHeight));
  TitlePageLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void TReportForm::FillLogo(const std::string& logoFile) {
  TitleImage->SetImage(logoFile.empty() ? QImage() : ReadLogo(logoFile));
}

void TReportForm::FillGarage(const sXmlGarage& garage) {
  // A licence date that was never set (year 0) is left out.
  std::string license = garage.License;
  if (garage.licenseDateTime.Year != 0) {
    license += "  " + DateTimeFormat(&garage.licenseDateTime, DateFormatPattern);
  }
  // This order must match kFields in AddTitleAndGarage; the loop runs over garage_values_, so
  // before that block exists nothing is filled.
  const std::string* texts[] = {&garage.Garage,  &garage.Owner, &garage.Street, &garage.Town,
                                &garage.County,  &garage.ZipCode, &garage.Country, &garage.Phone,
                                &garage.Fax,     &garage.EMail, &garage.WebSite, &license};
  for (std::size_t i = 0; i < garage_values_.size(); ++i) garage_values_[i]->setText(Text(*texts[i]));
}

void TReportForm::AddServicesPanel(const std::vector<int>& cellWidths) {
  static constexpr const char* kCaptions[] = {N_("No."),    N_("Date"),    N_("Time"),     N_("Reason"),
                                              N_("Gas IN"), N_("Gas OUT"), N_("Reg. no."), N_("Description")};
  // The services block takes all the height that is left: after the 302 pixels of the title and
  // garage blocks, that is 1035 − 302 = 733.
  QFrame* panel = AddBlock("ServicesPanel", N_("Data"), kBlockArea.height() - next_block_top_);
  // The cells fill the block inside its frame; a last cell that would reach
  // beyond is cut at the frame.
  const int inner_width = panel->width() - 2;
  std::vector<int> widths;
  int left = 1;
  for (std::size_t i = 0; i < cellWidths.size(); ++i) {
    // inner_width is 711 and the cells start at x 1; a width is cut so that its last pixel is at
    // most 711, so a width of 50 at left 700 becomes 12.
    widths.push_back(std::min(cellWidths[i], 1 + inner_width - left));
    // kCaptions has eight entries, so cellWidths may hold at most eight widths; their order is the
    // column order that FillRows uses.
    auto* cell = new QLabel(QString::fromUtf8(kCaptions[i]), panel);
    cell->setObjectName(QString("ServicesCol%1Panel").arg(i));
    cell->setFrameStyle(QFrame::Box | QFrame::Plain);
    cell->setAlignment(Qt::AlignCenter);
    // The cell's frame lies on the grid lines of its column: the line left of
    // the column and its last pixel.
    cell->setGeometry(left - 1, kTitleBarHeight + 1, widths[i] + 1, kHeaderRowHeight);
    SetPixelFont(cell, kRegisterPixels, true);
    left += widths[i];
  }

  ServicesListView = new QTableView(panel);
  ServicesListView->setObjectName("ServicesListView");
  const int top = kTitleBarHeight + 1 + kHeaderRowHeight;
  ServicesListView->setGeometry(1, top, inner_width, panel->height() - top - 1);
  ServicesListView->setFrameShape(QFrame::NoFrame);
  // With no scroll bars or headers and fixed 14-pixel rows, the view shows only the rows that fit,
  // so FillRows chooses each page's share of rows; a list 693 pixels tall holds 49 whole rows.
  ServicesListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ServicesListView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ServicesListView->horizontalHeader()->hide();
  ServicesListView->verticalHeader()->hide();
  ServicesListView->verticalHeader()->setMinimumSectionSize(1);
  ServicesListView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  ServicesListView->verticalHeader()->setDefaultSectionSize(kRegisterRowHeight);
  ServicesListView->setTextElideMode(Qt::ElideRight);
  ServicesListView->setWordWrap(false);
  SetPixelFont(ServicesListView, kRegisterPixels, false);
  auto* model = new QStandardItemModel(0, int(cellWidths.size()), ServicesListView);
  ServicesListView->setModel(model);
  for (std::size_t i = 0; i < widths.size(); ++i) ServicesListView->setColumnWidth(int(i), widths[i]);
}

// Each call replaces the model's rows with rows[first, first + count), cut at the end of rows; a
// first at or past the end leaves the list empty.
void TReportForm::FillRows(const std::vector<sGasRegisterPrintRow>& rows, std::size_t first, std::size_t count) {
  auto* model = static_cast<QStandardItemModel*>(ServicesListView->model());
  model->removeRows(0, model->rowCount());
  const std::size_t end = std::min(rows.size(), first + count);
  for (std::size_t i = first; i < end; ++i) {
    const sGasRegisterPrintRow& row = rows[i];
    QList<QStandardItem*> cells;
    for (const std::string* text : {&row.Number, &row.DateText, &row.TimeText, &row.Reason, &row.GasIn, &row.GasOut,
                                    &row.RegNo, &row.Desc}) {
      cells.append(new QStandardItem(Text(*text)));
    }
    model->appendRow(cells);
  }
}

void TReportForm::FillPageLabel(int pages, int page) {
  // This shows text such as "Page 2 / 5": the page first, then the total.
  TitlePageLabel->setText(Text(_("Page") + " " + std::to_string(page) + " / " + std::to_string(pages)));
}

namespace {

// Refuse always returns false, so a failing step can return it directly; the message names the
// output file when printing to one, else the printer.
bool Refuse(const QPrinter& printer, std::string* error) {
  if (error) {
    const QString where = printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
    // Neither a printer nor a file: the system has no printer to give.
    *error = where.isEmpty() ? _("No printer is set up, so the report cannot be printed.")
                             : _("The printer cannot print the report.") + "\n" + where.toStdString();
  }
  return false;
}

}  // namespace

bool TReportForm::PrintReport(QPrinter& printer, std::string* error) {
  printer.setDocName(QString::fromLatin1(job_title_));
  // Full page, A4 portrait with zero margins, so the sheet's 794 × 1123 layout maps onto the whole
  // paper.
  printer.setFullPage(true);
  printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
  show();  // lays out the views; the form stays off screen
  QPainter painter;
  if (!painter.begin(&printer)) return Refuse(printer, error);
  // Widgets render onto a printer through a bitmap; recorded into a picture
  // they keep their texts and lines, which the printer then draws at its own
  // resolution.
  QPicture sheet;
  ReportPanel1->render(&sheet);
  // A picture is recorded at the screen's resolution and played back at the
  // printer's; the layout's pixels are 96 to the inch whatever the screen's.
  painter.scale(sheet.logicalDpiX() / kLayoutDpi, sheet.logicalDpiY() / kLayoutDpi);
  painter.drawPicture(0, 0, sheet);
  // A failing end() also yields false with a message; on success, error is left untouched.
  return painter.end() || Refuse(printer, error);
}

}  // namespace norvia
