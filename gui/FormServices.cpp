#include "gui/FormServices.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableView>
#include <QTimeEdit>
#include <algorithm>
#include <charconv>
#include <utility>

#include "core/Globals.h"
#include "core/Localedate.h"
#include "core/QMLanguage.h"
#include "gui/FormEditResidueLoadUnload.h"
#include "gui/FormEditService.h"
#include "gui/FormMainMenu.h"
#include "gui/FormSelectGasType.h"
#include "gui/FormSelectTipoDati.h"
#include "gui/FormSelectYear.h"
#include "gui/FormShowMessage.h"
#include "gui/GasRegisterModel.h"
#include "gui/LayoutRows.h"
#include "gui/ModifyFonts.h"
#include "gui/PrintReports.h"
#include "gui/RecordFields.h"
#include "gui/ScaleForm.h"
#include "gui/TranslateComponent.h"
#include "gui/WaitCursor.h"
#include "gui/ShownText.h"
#include "gui/WrapLabel.h"
#include "platform/ProgramPath.h"
#include "records/RecordDates.h"
#include "records/TextUtil.h"
#include "records/Xml.h"

namespace norvia {

TfrmServices* frmServices = nullptr;

namespace {

constexpr int kClientWidth = 1018;
constexpr int kClientHeight = 736;
constexpr int kHeaderHeight = 130;

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

// Told in the list's place, and with a change that finds the data base not open.
constexpr const char* kNotOpenNotice =
    N_("The data base is not open, so no record is shown and no change can be made. It is read again when a "
       "record is added or this window is opened.");

bool DataBaseOpen() { return xml != nullptr && xml->IsOpen(); }

sDateTime FirstOrLastDay(int year, bool last) {
  sDateTime day = InitialDateTime();
  day.Year = static_cast<std::uint16_t>(year);
  day.Month = last ? 12 : 1;
  day.Day = last ? 31 : 1;
  return day;
}

// What the detail page shows of a residue, a purchase or a return.
struct TKindCaptions {
  const char* title;
  const char* gas;
  const char* dialog;  // the residue, purchase or return dialog's caption word
};

const TKindCaptions* CaptionsOf(std::int32_t kind) {
  static const TKindCaptions kResidue{N_("RESIDUE REPORT"), N_("Residue gas"), N_("Residue")};
  static const TKindCaptions kPurchase{N_("PURCHASE REPORT"), N_("Gas purchased"), N_("Purchase")};
  static const TKindCaptions kReturn{N_("RETURN/SALE REPORT"), N_("Gas returned"), N_("Return/Sale")};
  switch (kind) {
    case kSectionResidues: return &kResidue;
    case kSectionLoads: return &kPurchase;
    case kSectionUnloads: return &kReturn;
    default: return nullptr;
  }
}

// Reads a residue, purchase or return of the data base.
bool GetResidueLoadUnload(std::int32_t kind, std::int32_t id, sXmlResidue& record) {
  if (xml == nullptr) return false;
  switch (kind) {
    case kSectionResidues: return xml->GetResidue(id, record);
    case kSectionLoads: return xml->GetLoad(id, record);
    case kSectionUnloads: return xml->GetUnload(id, record);
    default: return false;
  }
}

// The index of the choice that is the same gas type as `gasType`, or -1.
int ChoiceOf(const std::vector<std::string>& choices, const std::string& gasType) {
  const auto found = std::find_if(choices.begin(), choices.end(),
                                  [&](const std::string& choice) { return SameGasType(choice, gasType); });
  return found == choices.end() ? -1 : static_cast<int>(found - choices.begin());
}

QLabel* AddCaption(QGridLayout* grid, int row, int column, const char* caption) {
  auto* label = new QLabel(Caption(caption));
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  grid->addWidget(label, row, column);
  return label;
}

// "Caption : value" in a grid of detail lines, at column group `pair` (three columns each).
QLabel* AddDetail(QWidget* page, QGridLayout* grid, int row, int pair, const char* caption, const char* name,
                  int span = 1) {
  AddCaption(grid, row, 3 * pair, caption);
  auto* colon = new QLabel(":");
  colon->setAlignment(Qt::AlignTop);
  grid->addWidget(colon, row, 3 * pair + 1);
  // A long value wraps onto further lines within its column rather than pushing its caption aside,
  // within a word where the word is longer than the column; its tooltip repeats it (ShowValue).
  auto* value = new TWrapLabel(page);
  value->setObjectName(name);
  value->setProperty("norviaNoTranslate", true);
  value->setProperty("norviaValue", true);
  value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
  grid->addWidget(value, row, 3 * pair + 2, 1, 3 * span - 2);
  return value;
}

// Far above any value the dialogs take (84 characters at most), yet a value
// that a data base holds may be megabytes long: the page shows its start, and
// the tooltip, a single line that no screen holds much more of, a shorter one.
constexpr qsizetype kShownValueLength = 4000;
constexpr qsizetype kValueTipLength = 200;

// A value of the detail page, on the page and in its tooltip.
void ShowValue(QLabel* label, const std::string& text) {
  const QString value = ToQt(text);
  label->setText(ShownText(value, kShownValueLength));
  label->setToolTip(ShownText(value, kValueTipLength));
}

// A title bar across the grid's columns.
QLabel* AddSectionTitle(QGridLayout* grid, int row, const char* title) {
  auto* label = new QLabel(Caption(title));
  label->setObjectName("SectionTitle");
  grid->addWidget(label, row, 0, 1, grid->columnCount());
  return label;
}

QLabel* NewTitle(QWidget* parent, const char* name, const char* text) {
  auto* label = new QLabel(Caption(text), parent);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

TfrmServices::TfrmServices(QWidget* owner, TClosedEvent onClosed, QWidget* parent)
    : QWidget(parent, kProgramWindowFlags),
      OnClosed(std::move(onClosed)) {
  setObjectName("frmServices");
  setAttribute(Qt::WA_DeleteOnClose);
  // The owner frees its windows: nothing here outlives the main window.
  if (owner != nullptr) connect(owner, &QObject::destroyed, this, [this] { delete this; });
  BuildLayout();
  FormCreate();
}

TfrmServices::~TfrmServices() {
  if (frmServices == this) frmServices = nullptr;
}

void TfrmServices::BuildLayout() {
  setFixedSize(kClientWidth, kClientHeight);
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(16);
  font.setBold(true);
  setFont(font);
  BuildHeader();

  ListView = new QTableView(this);
  ListView->setObjectName("ListView");
  QFont list_font = font;
  list_font.setPixelSize(14);
  ListView->setFont(list_font);
  ListModel = new TGasRegisterModel(ListView);
  ListView->setModel(ListModel);
  ListView->setShowGrid(true);
  ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView->setWordWrap(false);
  ListView->verticalHeader()->hide();
  // Rows of one height: a long register lays itself out at once.
  ListView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  ListView->horizontalHeader()->setSectionsClickable(true);
  ListView->horizontalHeader()->setSortIndicatorShown(true);
  ListView->horizontalHeader()->setHighlightSections(false);
  // The selection stays as visible when the list does not have the focus.
  QPalette palette = ListView->palette();
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
    palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
  }
  ListView->setPalette(palette);
  connect(ListView->horizontalHeader(), &QHeaderView::sectionClicked, this, &TfrmServices::ListViewColumnClick);
  connect(ListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected, const QItemSelection& deselected) {
            if (!selected.isEmpty()) ListViewSelectItem(selected.indexes().first().row(), true);
            else if (!deselected.isEmpty()) ListViewSelectItem(deselected.indexes().first().row(), false);
          });
  // The notice holds the system's reason and paths of any length: it wraps,
  // within a path too, and scrolls when the list's room cannot hold it.
  NotOpenArea = new QScrollArea(this);
  NotOpenArea->setObjectName("NotOpenArea");
  NotOpenArea->setWidgetResizable(true);
  NotOpenArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  NotOpenLabel = new TWrapLabel;
  NotOpenLabel->setObjectName("NotOpenLabel");
  NotOpenLabel->setProperty("norviaNoTranslate", true);
  NotOpenLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  NotOpenLabel->setMargin(6);
  // A label keeps telling its height for a width only while it wraps, and by
  // that the area gives it the height of all its lines.
  NotOpenLabel->setWordWrap(true);
  NotOpenArea->setWidget(NotOpenLabel);
  NotOpenLabel->setAutoFillBackground(false);  // the area's white shows through
  NotOpenArea->hide();

  BuildBalance();
  BuildRecordPages();
  setStyleSheet(QStringLiteral(
      "#TavroTS { background: white; }"
      "#TavroProgramLabel { color: #0b3559; font-size: 30px; }"
      "#TavroTitleLabel { color: #17507f; font-size: 24px; }"
      "#TavroRegulationLabel { color: #56697a; font-size: 13px; font-weight: normal; }"
      "#BalancePanel1, #ResidueLoadUnloadTS, #ServiceTS { background: white; border: 1px solid #8a9aa8; }"
      "#BalanceTitleLabel, #RLUTitleLabel, #ServiceTitleLabel { color: #0b3559; font-size: 17px; }"
      "#SectionTitle { color: white; background: #17507f; padding: 1px 4px; font-size: 13px; }"
      "#BalancePanel1 QLabel, #ResidueLoadUnloadTS QLabel { font-size: 13px; }"
      "#ServiceTS QLabel { font-size: 12px; }"
      "QLabel[norviaValue=\"true\"] { font-weight: normal; }"
      "#NotOpenArea { background: white; border: 1px solid #8a9aa8; }"
      "#NotOpenLabel { color: #a40000; font-size: 14px; }"));
}

void TfrmServices::BuildHeader() {
  HeaderPageControl = new QStackedWidget(this);
  HeaderPageControl->setObjectName("HeaderPageControl");
  HeaderPageControl->setGeometry(0, 0, kClientWidth, kHeaderHeight);
  TavroTS = new QWidget(HeaderPageControl);
  TavroTS->setObjectName("TavroTS");
  TavroTS->setAttribute(Qt::WA_StyledBackground);
  HeaderPageControl->addWidget(TavroTS);
  auto* program = new QLabel(QStringLiteral("NorviaManager"), TavroTS);
  program->setObjectName("TavroProgramLabel");
  program->setProperty("norviaNoTranslate", true);
  program->setGeometry(20, 12, 600, 44);
  TavroTitleLabel = new QLabel(TavroTS);
  TavroTitleLabel->setObjectName("TavroTitleLabel");
  TavroTitleLabel->setProperty("norviaNoTranslate", true);
  TavroTitleLabel->setGeometry(20, 58, 600, 34);
  auto* regulation = new QLabel(Caption(N_("According to Regulation (EC) no. 842/2006")), TavroTS);
  regulation->setObjectName("TavroRegulationLabel");
  regulation->setGeometry(20, 96, 900, 24);
}

void TfrmServices::BuildBalance() {
  BalanceGroupBox = new QGroupBox(Caption(N_("Balance")), this);
  BalanceGroupBox->setObjectName("BalanceGroupBox");
  BalanceGroupBox->setGeometry(5, 295, 500, 435);
  auto* layout = new QVBoxLayout(BalanceGroupBox);
  auto* buttons = new QHBoxLayout;
  cmdYearBalance = NewButton(this, "cmdYearBalance", "");
  cmdYearBalance->setProperty("norviaNoTranslate", true);
  cmdGasTypeBalance = NewButton(this, "cmdGasTypeBalance", "");
  cmdGasTypeBalance->setProperty("norviaNoTranslate", true);
  cmdPrintBalance = NewButton(this, "cmdPrintBalance", N_("Print"));
  for (QPushButton* button : {cmdYearBalance, cmdGasTypeBalance, cmdPrintBalance}) buttons->addWidget(button);
  layout->addLayout(buttons);

  BalancePanel1 = new QFrame(this);
  BalancePanel1->setObjectName("BalancePanel1");
  auto* grid = new QGridLayout(BalancePanel1);
  grid->setColumnStretch(2, 1);
  auto* title = NewTitle(BalancePanel1, "BalanceTitleLabel", N_("A/C BALANCE REPORT"));
  grid->addWidget(title, 0, 0, 1, 3);
  AddSectionTitle(grid, 1, N_("Balance data"));
  BalanceYearLabel = AddDetail(BalancePanel1, grid, 2, 0, N_("Year"), "BalanceYearLabel");
  BalanceGasTypeLabel = AddDetail(BalancePanel1, grid, 3, 0, N_("Gas type"), "BalanceGasTypeLabel");
  BalanceStartGasLabel = AddDetail(BalancePanel1, grid, 4, 0, N_("Start residue"), "BalanceStartGasLabel");
  BalanceTotGasInLabel = AddDetail(BalancePanel1, grid, 5, 0, N_("Total gas IN"), "BalanceTotGasInLabel");
  BalanceTotGasOutLabel = AddDetail(BalancePanel1, grid, 6, 0, N_("Total gas OUT"), "BalanceTotGasOutLabel");
  BalanceEndGasLabel = AddDetail(BalancePanel1, grid, 7, 0, N_("End residue"), "BalanceEndGasLabel");
  grid->setRowStretch(8, 1);
  layout->addWidget(BalancePanel1, 1);
  // Takes the room of a hidden panel, so that the buttons stay at the top.
  layout->addStretch(0);

  connect(cmdYearBalance, &QPushButton::clicked, this, &TfrmServices::cmdYearBalanceClick);
  connect(cmdGasTypeBalance, &QPushButton::clicked, this, &TfrmServices::cmdGasTypeBalanceClick);
  connect(cmdPrintBalance, &QPushButton::clicked, this, &TfrmServices::cmdPrintBalanceClick);
}

void TfrmServices::BuildRecordPages() {
  DatiGroupBox = new QGroupBox(Caption(N_("Record")), this);
  DatiGroupBox->setObjectName("DatiGroupBox");
  DatiGroupBox->setGeometry(515, 295, 500, 435);
  auto* layout = new QVBoxLayout(DatiGroupBox);
  auto* buttons = new QHBoxLayout;
  cmdAddDati = NewButton(this, "cmdAddDati", N_("Add"));
  cmdDeleteDati = NewButton(this, "cmdDeleteDati", N_("Delete"));
  cmdModifyDati = NewButton(this, "cmdModifyDati", N_("Modify"));
  cmdPrintDati = NewButton(this, "cmdPrintDati", N_("Print"));
  for (QPushButton* button : {cmdAddDati, cmdDeleteDati, cmdModifyDati, cmdPrintDati}) buttons->addWidget(button);
  layout->addLayout(buttons);
  DatiPageControl = new QStackedWidget(this);
  DatiPageControl->setObjectName("DatiPageControl");
  layout->addWidget(DatiPageControl, 1);
  layout->addStretch(0);  // as in the balance: the buttons stay at the top

  ResidueLoadUnloadTS = new QWidget(DatiPageControl);
  ResidueLoadUnloadTS->setObjectName("ResidueLoadUnloadTS");
  ResidueLoadUnloadTS->setAttribute(Qt::WA_StyledBackground);
  DatiPageControl->addWidget(ResidueLoadUnloadTS);
  auto* grid = new QGridLayout(ResidueLoadUnloadTS);
  grid->setColumnStretch(2, 1);
  RLUTitleLabel = NewTitle(ResidueLoadUnloadTS, "RLUTitleLabel", "");
  RLUTitleLabel->setProperty("norviaNoTranslate", true);
  grid->addWidget(RLUTitleLabel, 0, 0, 1, 3);
  AddSectionTitle(grid, 1, N_("Data"));
  RLUGasTypeLabel = AddDetail(ResidueLoadUnloadTS, grid, 2, 0, N_("Gas type"), "RLUGasTypeLabel");
  RLUGasLabel = AddDetail(ResidueLoadUnloadTS, grid, 3, 0, "", "RLUGasLabel");
  RLUGasLabel1 = qobject_cast<QLabel*>(grid->itemAtPosition(3, 0)->widget());
  RLUGasLabel1->setObjectName("RLUGasLabel1");
  RLUGasLabel1->setProperty("norviaNoTranslate", true);
  RLUDescLabel = AddDetail(ResidueLoadUnloadTS, grid, 4, 0, N_("Description"), "RLUDescLabel");
  RLUDescLabel->setMinimumHeight(2 * RLUDescLabel->fontMetrics().lineSpacing());
  RLUDateTimeLabel = AddDetail(ResidueLoadUnloadTS, grid, 5, 0, N_("Date and time"), "RLUDateTimeLabel");
  grid->setRowStretch(6, 1);

  ServiceTS = new QWidget(DatiPageControl);
  ServiceTS->setObjectName("ServiceTS");
  ServiceTS->setAttribute(Qt::WA_StyledBackground);
  DatiPageControl->addWidget(ServiceTS);
  // Long values take more lines; when the page cannot hold them all, it scrolls.
  auto* scroll = new QScrollArea(ServiceTS);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  content->setObjectName("ServiceContent");
  scroll->setWidget(content);
  scroll->viewport()->setAutoFillBackground(false);  // the page's white shows through
  content->setAutoFillBackground(false);
  auto* page = new QVBoxLayout(ServiceTS);
  page->setContentsMargins(1, 1, 1, 1);  // inside the page's border
  page->addWidget(scroll);
  grid = new QGridLayout(content);
  grid->setContentsMargins(6, 4, 6, 4);
  grid->setVerticalSpacing(1);
  grid->setColumnStretch(2, 1);
  grid->setColumnStretch(5, 1);
  grid->addWidget(NewTitle(content, "ServiceTitleLabel", N_("A/C SERVICE REPORT")), 0, 0, 1, 6);
  int row = 1;
  AddSectionTitle(grid, row++, N_("Vehicle data"));
  // A line each for the texts that run long (a chassis number has 17 characters).
  CarMakerLabel = AddDetail(content, grid, row++, 0, N_("Maker"), "CarMakerLabel", 2);
  CarModelLabel = AddDetail(content, grid, row++, 0, N_("Model"), "CarModelLabel", 2);
  CarRegNoLabel = AddDetail(content, grid, row++, 0, N_("Reg. no."), "CarRegNoLabel", 2);
  CarChassisNoLabel = AddDetail(content, grid, row++, 0, N_("Chassis no."), "CarChassisNoLabel", 2);
  CarGasTypeLabel = AddDetail(content, grid, row, 0, N_("Gas type"), "CarGasTypeLabel");
  CarOilTypeLabel = AddDetail(content, grid, row++, 1, N_("Oil type"), "CarOilTypeLabel");
  CarDescLabel = AddDetail(content, grid, row++, 0, N_("Description"), "CarDescLabel", 2);
  AddSectionTitle(grid, row++, N_("Service data"));
  CycleGasRecLabel = AddDetail(content, grid, row++, 0, N_("Gas recovered"), "CycleGasRecLabel", 2);
  CycleGasInjLabel = AddDetail(content, grid, row++, 0, N_("Gas injected"), "CycleGasInjLabel", 2);
  CycleOilRecLabel = AddDetail(content, grid, row, 0, N_("Exhausted oil recovered"), "CycleOilRecLabel", 2);
  CycleOilRecLabel1 = qobject_cast<QLabel*>(grid->itemAtPosition(row, 0)->widget());
  CycleOilRecLabel1->setObjectName("CycleOilRecLabel1");
  CycleOilRecLabel2 = qobject_cast<QLabel*>(grid->itemAtPosition(row++, 1)->widget());
  CycleOilRecLabel2->setObjectName("CycleOilRecLabel2");
  CycleOilInjLabel = AddDetail(content, grid, row++, 0, N_("New oil injected"), "CycleOilInjLabel", 2);
  CycleTracInjLabel = AddDetail(content, grid, row++, 0, N_("Tracer injected"), "CycleTracInjLabel", 2);
  CycleVacTimeLabel = AddDetail(content, grid, row++, 0, N_("Vacuum time"), "CycleVacTimeLabel", 2);
  CycleVacTestTimeLabel = AddDetail(content, grid, row++, 0, N_("Vacuum test time"), "CycleVacTestTimeLabel", 2);
  CycleNotesLabel = AddDetail(content, grid, row++, 0, N_("Notes"), "CycleNotesLabel", 2);
  StartDateTimeLabel = AddDetail(content, grid, row++, 0, N_("Start date and time"), "StartDateTimeLabel", 2);
  DurationLabel = AddDetail(content, grid, row++, 0, N_("Duration"), "DurationLabel", 2);
  AddSectionTitle(grid, row++, N_("Operator"));
  TechnicianNameLabel = AddDetail(content, grid, row++, 0, N_("Name"), "TechnicianNameLabel", 2);
  TechnicianLicenseLabel = AddDetail(content, grid, row++, 0, N_("License"), "TechnicianLicenseLabel", 2);
  TechnicianCatLabel = AddDetail(content, grid, row++, 0, N_("Cat."), "TechnicianCatLabel", 2);
  grid->setRowStretch(row, 1);

  connect(cmdAddDati, &QPushButton::clicked, this, [this] { cmdAddModifyDatiClick(cmdAddDati); });
  connect(cmdModifyDati, &QPushButton::clicked, this, [this] { cmdAddModifyDatiClick(cmdModifyDati); });
  connect(cmdDeleteDati, &QPushButton::clicked, this, &TfrmServices::cmdDeleteDatiClick);
  connect(cmdPrintDati, &QPushButton::clicked, this, &TfrmServices::cmdPrintDatiClick);
}

void TfrmServices::FormCreate() {
  ScaleFormToScreen(this, true, false);
  if (Language) TranslateComponent(*Language, this);
  ModifyFontsFor(this, QStringLiteral("HelveticaNeueLT W1G 55 Roman"));
  // The rows in the list's face, a pixel smaller and not bold, so that dates fit their column.
  QFont rows = ListView->font();
  rows.setPixelSize(std::max(1, rows.pixelSize() - 1));
  rows.setBold(false);
  ListModel->SetRowFont(rows);
  ListView->verticalHeader()->setDefaultSectionSize(QFontMetrics(rows).height() + 6);
  for (int column = 0; column < kColumnCount; ++column) ListView->setColumnWidth(column, sConfig.ColWidth[column]);

  CurrentKind = sConfig.SelectedTipoDati;
  CurrentId = sConfig.SelectedId;
  GasTypeChoices.clear();
  BalanceGasType = sConfig.SelectedGasType;
  ListReady = false;
  ListModel->SetRows(nullptr);
  cmdYearBalance->setText(sConfig.SelectedYear.empty() ? ToQt(_("All")) : ToQt(sConfig.SelectedYear));
  setWindowTitle(QApplication::applicationDisplayName() + " - " + ToQt(_(TitleServices)));
  HeaderPageControl->setCurrentWidget(TavroTS);
  TavroTitleLabel->setText("  " + ToQt(_(TitleServices)));
  ListView->setGeometry(5, kHeaderHeight, kClientWidth - 10, 160);
  NotOpenArea->setGeometry(ListView->geometry());
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

void TfrmServices::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  FormShow();
}

void TfrmServices::FormShow() {
  // A data base closed by a failed reading (its folder was away) may be back.
  if (xml != nullptr && !xml->IsOpen()) xml->Reopen();
  RefreshList();
  FillGasTypes();
  ShowBalance();
  ShowRecord();
}

void TfrmServices::closeEvent(QCloseEvent* event) {
  for (int column = 0; column < kColumnCount; ++column) sConfig.ColWidth[column] = ListView->columnWidth(column);
  SaveSettings();
  if (OnClosed) OnClosed(this);
  event->accept();
}

void TfrmServices::ChosenPeriod(sDateTime& start, sDateTime& end) const {
  int first = kFirstBalanceYear, last = kLastBalanceYear;
  if (!sConfig.SelectedYear.empty()) {
    // The leading number as an unsigned 16-bit value, as the setting may hold anything.
    const auto year = static_cast<std::uint16_t>(ReadLeadingInt(sConfig.SelectedYear.c_str()));
    first = last = year;
    if (year < kFirstBalanceYear || year > kLastBalanceYear) {
      sDateTime now{};
      DateTimeNow(&now);
      first = last = now.Year;
    }
  }
  start = FirstOrLastDay(first, false);
  end = FirstOrLastDay(last, true);
}

bool TfrmServices::DateLimit(bool& limited, int& year) const {
  limited = !sConfig.SelectedYear.empty();
  if (!limited) return true;
  const std::string& text = sConfig.SelectedYear;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), year);
  if (failure == std::errc() && end == text.data() + text.size() && year > 0 && year <= DateTimeMaxYear) return true;
  ShowNoMessage(_("The chosen year is not a year:") + " " + text);
  return false;
}

void TfrmServices::RefreshList() {
  TWaitCursor cursor(Qt::WaitCursor);
  sDateTime start{}, end{};
  ChosenPeriod(start, end);
  ListReady = false;
  if (xml != nullptr) xml->FillGasRegister(sConfig.SelectedGasType, "", GasRegister, end, start);
  // A data base that is not open has no records: none may stay on show from before.
  const bool open = DataBaseOpen();
  if (!open) GasRegister.Rows.clear();
  ListModel->SetRows(&GasRegister.Rows);
  ListView->setVisible(open);
  NotOpenArea->setVisible(!open);
  if (!open) {
    NotOpenLabel->setText(ToQt(_(kNotOpenNotice) + (xml != nullptr ? "\n\n" + xml->NotOpenReason() : "")));
  }
  ListView->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
  if (SelectRecord(sConfig.SelectedTipoDati, sConfig.SelectedId)) {
    CurrentKind = sConfig.SelectedTipoDati;
    CurrentId = sConfig.SelectedId;
  } else {
    CurrentKind = 0;
    CurrentId = 0;
  }
  ListView->viewport()->update();
  ListReady = true;
}

bool TfrmServices::SelectRecord(std::int32_t kind, std::int32_t id) {
  const int row = ListModel->FindRecord(kind, id);
  QItemSelectionModel* selection = ListView->selectionModel();
  if (row < 0) {
    selection->clearSelection();
    return false;
  }
  const QModelIndex first = ListModel->index(row, 0);
  selection->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ListView->scrollTo(first);
  return true;
}

int TfrmServices::SelectedRow() const {
  const QModelIndexList rows = ListView->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void TfrmServices::FillGasTypes() {
  // The choices and the register compare gas types alike (GasTypeKey): one
  // choice for each gas type, however its spellings are stored in the list
  // and the records, reaches every record of it.
  std::vector<std::string> types;
  if (xml != nullptr) types = xml->GasTypeList;
  types.insert(types.end(), GasRegister.GasTypesFound.begin(), GasRegister.GasTypesFound.end());
  std::vector<std::pair<std::string, std::string>> keyed;  // key, choice
  for (std::string& choice : OneSpellingPerGasType(types)) {
    std::string key = GasTypeKey(choice);
    keyed.emplace_back(std::move(key), std::move(choice));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  GasTypeChoices.clear();
  GasTypeChoices.reserve(keyed.size());
  for (auto& [key, choice] : keyed) GasTypeChoices.push_back(std::move(choice));
  const int chosen = ChoiceOf(GasTypeChoices, sConfig.SelectedGasType);
  BalanceGasType = chosen >= 0 ? GasTypeChoices[std::size_t(chosen)] : "";
  cmdGasTypeBalance->setText(ToQt(BalanceGasType));
  // The setting may spell its gas type otherwise than the choice (kept from
  // before the list changed, or written by hand). The window names the gas
  // type as the picker offers it, in the register too (its balance and the
  // residue row of a year without one), so the setting takes the choice's
  // spelling and the register is read again with it: the same records.
  if (chosen >= 0 && sConfig.SelectedGasType != BalanceGasType) {
    sConfig.SelectedGasType = BalanceGasType;
    RefreshList();
  }
}

void TfrmServices::ShowBalance() {
  const sXmlStatistics& stats = GasRegister.Stats;
  const bool one_year = stats.PeriodStart.Year == stats.PeriodEnd.Year && DataBaseOpen();
  BalancePanel1->setVisible(one_year);
  cmdPrintBalance->setEnabled(one_year);
  if (!one_year) return;
  auto weight = [](std::int64_t grams) { return ToQt(FormatLargeWeight(std::to_string(grams), true)); };
  BalanceYearLabel->setText(QString::number(stats.PeriodStart.Year));
  BalanceGasTypeLabel->setText(ToQt(stats.GasType));
  BalanceStartGasLabel->setText(weight(stats.StartGas));
  BalanceTotGasInLabel->setText(weight(stats.TotGasIn));
  BalanceTotGasOutLabel->setText(weight(stats.TotGasOut));
  BalanceEndGasLabel->setText(weight(stats.EndGas));
}

void TfrmServices::ShowRecord() {
  const bool selected = SelectedRow() >= 0;
  bool found = false;
  if (selected && CurrentKind == kSectionServices) {
    sXmlService s;
    found = xml != nullptr && xml->GetService(CurrentId, s);
    if (found) {
      DatiPageControl->setCurrentWidget(ServiceTS);
      ShowValue(CarMakerLabel, s.CarMaker);
      ShowValue(CarModelLabel, s.CarModel);
      ShowValue(CarRegNoLabel, s.CarRegNo);
      ShowValue(CarChassisNoLabel, s.CarChassisNo);
      ShowValue(CarGasTypeLabel, s.CarGasType);
      ShowValue(CarOilTypeLabel, s.CarOilType);
      ShowValue(CarDescLabel, s.CarDesc);
      ShowValue(CycleGasRecLabel, FormatSmallWeight(s.CycleGasRec, true));
      ShowValue(CycleGasInjLabel, FormatSmallWeight(s.CycleGasInj, true));
      for (QLabel* oil : {CycleOilRecLabel1, CycleOilRecLabel2, CycleOilRecLabel}) oil->setVisible(!s.CycleOilRec.empty());
      ShowValue(CycleOilRecLabel, s.CycleOilRec);
      ShowValue(CycleOilInjLabel, s.CycleOilInj);
      ShowValue(CycleTracInjLabel, s.CycleTracInj);
      ShowValue(CycleVacTimeLabel, s.CycleVacTime);
      ShowValue(CycleVacTestTimeLabel, s.CycleVacTestTime);
      ShowValue(CycleNotesLabel, s.CycleNotes);
      ShowValue(StartDateTimeLabel, s.StartDateText + "  " + s.StartTimeText);
      ShowValue(DurationLabel, s.DurationText);
      ShowValue(TechnicianNameLabel, s.TechnicianName);
      ShowValue(TechnicianLicenseLabel, s.TechnicianLicense);
      ShowValue(TechnicianCatLabel, s.TechnicianCat);
      cmdDeleteDati->setEnabled(true);
      cmdPrintDati->setEnabled(true);
    }
  } else if (const TKindCaptions* captions = selected ? CaptionsOf(CurrentKind) : nullptr) {
    sXmlResidue r;
    found = GetResidueLoadUnload(CurrentKind, CurrentId, r);
    if (found) {
      DatiPageControl->setCurrentWidget(ResidueLoadUnloadTS);
      RLUTitleLabel->setText(ToQt(_(captions->title)));
      RLUGasLabel1->setText(ToQt(_(captions->gas)));
      ShowValue(RLUGasTypeLabel, r.GasType);
      ShowValue(RLUGasLabel, FormatSmallWeight(r.Gas, true));
      ShowValue(RLUDescLabel, r.Desc);
      ShowValue(RLUDateTimeLabel, r.DateText + " " + r.TimeText);
      cmdDeleteDati->setEnabled(CurrentKind != kSectionResidues);
      cmdPrintDati->setEnabled(false);
    }
  }
  DatiPageControl->setVisible(found);
  cmdModifyDati->setEnabled(found);
  if (!found) {
    cmdPrintDati->setEnabled(false);
    cmdDeleteDati->setEnabled(selected);
  }
}

void TfrmServices::ListViewSelectItem(int row, bool selected) {
  if (!ListReady || !selected) return;
  const sGasRegisterRow* entry = ListModel->RowAt(row);
  if (entry == nullptr) return;
  sConfig.SelectedTipoDati = CurrentKind = entry->Kind;
  sConfig.SelectedId = CurrentId = entry->Id;
  ShowRecord();
}

void TfrmServices::ListViewColumnClick(int column) {
  if (!ListReady) return;
  // The first click on a column sorts it ascending, every further click turns the order round. The
  // model's order decides: a click of the mouse has turned the header's indicator already.
  Qt::SortOrder order = Qt::AscendingOrder;
  if (ListModel->SortColumn() == column && ListModel->SortOrder() == Qt::AscendingOrder) {
    order = Qt::DescendingOrder;
  }
  ListView->horizontalHeader()->setSortIndicator(column, order);
  ListModel->sort(column, order);
  if (const int row = SelectedRow(); row >= 0) ListView->scrollTo(ListModel->index(row, 0));
}

void TfrmServices::cmdYearBalanceClick() {
  if (!ListReady) return;
  {
    TfrmSelectYear dialog(this);
    QComboBox* years = dialog.YearComboBox;
    int index = 0;
    if (!sConfig.SelectedYear.empty()) {
      index = years->findText(ToQt(sConfig.SelectedYear), Qt::MatchExactly | Qt::MatchCaseSensitive);
      if (index < 0) {
        sDateTime now{};
        DateTimeNow(&now);
        index = years->findText(QString::number(now.Year));
      }
    }
    years->setCurrentIndex(index);
    if (dialog.ShowModal() && years->currentIndex() >= 0) {
      const std::string chosen = years->currentText().toStdString();
      sConfig.SelectedYear = chosen == _("All") ? "" : chosen;
      cmdYearBalance->setText(years->currentText());
    }
  }
  RefreshList();
  ShowBalance();
  ShowRecord();
}

void TfrmServices::cmdGasTypeBalanceClick() {
  if (!ListReady) return;
  {
    TfrmSelectGasType dialog(this, &GasTypeChoices);
    QComboBox* types = dialog.GasTypeComboBox;
    types->setCurrentIndex(ChoiceOf(GasTypeChoices, BalanceGasType));
    if (dialog.ShowModal() && types->currentIndex() >= 0) {
      sConfig.SelectedGasType = BalanceGasType = types->currentText().toStdString();
      cmdGasTypeBalance->setText(types->currentText());
    }
  }
  RefreshList();
  ShowBalance();
  ShowRecord();
}

void TfrmServices::cmdPrintBalanceClick() {
  if (!ListReady || xml == nullptr) return;
  std::string error;
  bool printed = false;
  {
    TWaitCursor cursor(Qt::WaitCursor);
    sDateTime start{}, end{};
    ChosenPeriod(start, end);
    std::vector<sGasRegisterPrintRow> rows;
    xml->FillGasRegisterPrint(sConfig.SelectedGasType, "", rows, end, start);
    printed = PrintBalance(Printer ? *Printer : CurrentPrinter(), GasRegister.Stats, rows, xml->GarageData,
                           ReportLogoFile(ProgramFolder()), &error);
  }
  if (!printed) ShowNoMessage(error);
}

void TfrmServices::cmdPrintDatiClick() {
  if (!ListReady || CurrentKind != kSectionServices || xml == nullptr) return;
  std::string error;
  bool printed = true;
  {
    TWaitCursor cursor(Qt::WaitCursor);
    sXmlService service;
    if (xml->GetService(CurrentId, service)) {
      printed = PrintService(Printer ? *Printer : CurrentPrinter(), service, xml->GarageData,
                             ReportLogoFile(ProgramFolder()), &error);
    }
  }
  if (!printed) ShowNoMessage(error);
}

void TfrmServices::RefreshAll() {
  RefreshList();
  FillGasTypes();
  ShowBalance();
  ShowRecord();
}

bool TfrmServices::SaveChange(bool stored) {
  std::string error;
  if (stored && xml->Save(xml->FilePath(), &error)) return true;
  if (!stored) error = xml->IsOpen() ? _("The record is no longer in the data base.") : xml->LastError();
  std::string text = _("The change could not be saved; the data base keeps what it held before.") + "\n\n" + error;
  // Memory goes back to what the file holds, so that nothing unsaved is shown
  // or saved later. A file that cannot be read now leaves the data base not
  // open, and the list goes with it.
  if (stored && !xml->Reopen()) {
    text += "\n\n" + _(kNotOpenNotice);
    RefreshAll();
  }
  ShowNoMessage(text);
  return false;
}

bool TfrmServices::OpenForChange() {
  if (xml->IsOpen()) return true;
  std::string error;
  const bool opened = xml->Reopen(&error);
  RefreshAll();
  if (!opened) ShowNoMessage(_(kNotOpenNotice) + "\n\n" + error);
  return opened;
}

void TfrmServices::cmdAddModifyDatiClick(QObject* sender) {
  if (!ListReady || xml == nullptr || !OpenForChange()) return;
  const bool add = sender == cmdAddDati;
  std::int32_t kind = CurrentKind;
  if (add) {
    TfrmSelectTipoDati choice(this);
    if (!choice.ShowModal()) return;
    kind = choice.LoadRadioButton->isChecked()     ? kSectionLoads
           : choice.UnloadRadioButton->isChecked() ? kSectionUnloads
                                                   : kSectionServices;
  }
  if (kind == kSectionServices) EditService(add);
  else if (CaptionsOf(kind) != nullptr) EditResidueLoadUnload(kind, add);
}

void TfrmServices::EditResidueLoadUnload(std::int32_t kind, bool add) {
  // The record of the dialog, whatever the list shows by the time it is confirmed.
  const std::int32_t id = CurrentId;
  sXmlResidue record;
  if (!add && !GetResidueLoadUnload(kind, id, record)) return;
  const bool residue = kind == kSectionResidues;
  bool limited = false;
  int year = 0;
  if (!residue && !DateLimit(limited, year)) return;

  TfrmEditResidueLoadUnload dialog(this);
  const TKindCaptions* captions = CaptionsOf(kind);
  dialog.setWindowTitle(QApplication::applicationDisplayName() + " - " + ToQt(_(captions->dialog)));
  dialog.GasLabel1->setText(ToQt(_(captions->gas)));
  dialog.GasTypeComboBox->setEnabled(false);
  dialog.DatePicker->setEnabled(!residue);
  dialog.TimePicker->setEnabled(!residue);
  if (limited) LimitToYear(dialog.DatePicker, year);
  if (add) SelectItemOrText(dialog.GasTypeComboBox, BalanceGasType);
  else dialog.ShowResidue(record);

  dialog.OnAccept = [&] {
    if (!OpenForChange()) return false;
    sXmlResidue changed = record;
    dialog.TakeResidue(changed);
    bool stored = false;
    switch (kind) {
      case kSectionResidues:
        stored = record.id == -1 ? xml->AddResidue(changed) : xml->SetResidue(id, changed);
        break;
      case kSectionLoads: stored = add ? xml->AddLoad(changed) : xml->SetLoad(id, changed); break;
      default: stored = add ? xml->AddUnload(changed) : xml->SetUnload(id, changed); break;
    }
    return SaveChange(stored);
  };
  if (dialog.ShowModal()) RefreshAll();
}

void TfrmServices::EditService(bool add) {
  const std::int32_t id = CurrentId;  // as for the other kinds
  sXmlService record;
  if (!add && !xml->GetService(id, record)) return;
  bool limited = false;
  int year = 0;
  if (!DateLimit(limited, year)) return;

  TfrmEditService dialog(this);
  dialog.CarGasTypeComboBox->setEnabled(false);
  if (limited) LimitToYear(dialog.StartDatePicker, year);
  if (add) SelectItemOrText(dialog.CarGasTypeComboBox, BalanceGasType);
  else dialog.ShowService(record);

  dialog.OnAccept = [&] {
    if (!OpenForChange()) return false;
    sXmlService changed = record;
    dialog.TakeService(changed);
    const bool stored = add ? xml->AddService(changed) : xml->SetService(id, changed);
    return SaveChange(stored);
  };
  if (dialog.ShowModal()) RefreshAll();
}

void TfrmServices::cmdDeleteDatiClick() {
  if (!ListReady || xml == nullptr || !OpenForChange()) return;
  const sGasRegisterRow* entry = ListModel->RowAt(SelectedRow());
  if (entry == nullptr) return;
  if (ShowYesNoMessage(_("Delete selected records ?")) != ResultYes) return;
  SaveChange(xml->DeleteById(entry->Kind, entry->Id));
  RefreshAll();
}

}  // namespace norvia
