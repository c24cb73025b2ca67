/*
 * Edits the program's settings in a fixed-size tabbed window: program and print language, weight
 * unit and date format, the garage data and logo, the data base's gas type, A/C station and
 * operator lists, and which station families get updates. The constructor builds every page, and
 * FormCreate then fills the pages from sConfig, the global xml data base and CriticalData. The
 * first showing reads the data base again if it is not open and picks the two languages. A list
 * change is saved to the data base file at once and undone in memory if the save fails. Ok checks
 * the input, then saves the logo, the settings and the garage data in that order, and closes the
 * window only when all of them succeed.
 */
#include "gui/FormSettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <algorithm>
#include <array>
#include <filesystem>

#include "core/CriticalData.h"
#include "core/Globals.h"
#include "core/Localedate.h"
#include "core/QMLanguage.h"
#include "gui/EditKeyFilters.h"
#include "gui/FormEditClima.h"
#include "gui/FormEditGasType.h"
#include "gui/FormEditTechnician.h"
#include "gui/FormMainMenu.h"
#include "gui/FormShowMessage.h"
#include "gui/GarageLogo.h"
#include "gui/ImageBox.h"
#include "gui/LayoutRows.h"
#include "gui/ModifyFonts.h"
#include "gui/RecordFields.h"
#include "gui/ScaleForm.h"
#include "gui/TranslateComponent.h"
#include "gui/WrapLabel.h"
#include "records/Xml.h"

namespace norvia {

TfrmSettings* frmSettings = nullptr;

namespace {

// Fixed client size. The tab control gets 8 pixels of margin at each side and 64 at the bottom,
// where the Ok button sits.
constexpr int kClientWidth = 634;
constexpr int kClientHeight = 636;
// Font face that ModifyFontsFor gives the window's controls in FormCreate.
constexpr const char* kRomanFace = "HelveticaNeueLT W1G 55 Roman";

// The items of the weight unit box (message ids), in WeightUnit order.
constexpr const char* kWeightUnits[] = {N_("gram(g) - kilogram(Kg)"), N_("ounce(oz) - pound(lb)")};
// Only the text shown in the date format box. Index 0 and 1 match sConfig.DateFormat 0 and 1,
// which FormCreate turns into the Qt picker formats "dd/MM/yyyy" and "M/d/yyyy".
constexpr const char* kDateFormats[] = {"dd/mm/yyyy", "m/d/yyyy"};

// A row of the updates page: the family's name padded to 27 characters and
// where its packages go, centred in 15 characters, the stick named in the
// program language.
QString UpdateRow(const sClima& family) {
  // Worked padding: "RVK" (3 characters) leaves 12 blanks, 6 before and 6 after. An odd count puts
  // the extra blank after: 7 gives 3 before and 4 after. leftJustified does not cut a name longer
  // than 27 characters, so such a row is longer.
  constexpr qsizetype kNameWidth = 27;
  constexpr qsizetype kDestinationWidth = 15;
  const QString stick = QString::fromStdString(_("Pen Drive"));
  // There are three cases: not on the card gives the stick alone, on the card and on the stick
  // gives both, and on the card only gives "RVK".
  const QString destination = !family.OnCard ? stick : family.OnPenDrive ? "RVK / " + stick : QString("RVK");
  // Clamped at zero, so a translated stick name longer than 15 characters adds no blanks instead
  // of giving a negative count.
  const qsizetype padding = std::max<qsizetype>(kDestinationWidth - destination.size(), 0);
  const QChar blank(u' ');
  return QString::fromStdString(family.Name).leftJustified(kNameWidth, blank) + QString(padding / 2, blank) +
         destination + QString(padding - padding / 2, blank);
}

QString Text(const std::string& text) { return QString::fromStdString(text); }

// The garage page's edits: the window's field, its name and caption, its
// length and the garage text it edits.
struct TGarageField {
  // Pointers to members let this one table drive how the garage edits are built, filled from the
  // data base and stored back.
  QLineEdit* TfrmSettings::*edit;
  const char* name;
  const char* caption;
  // Maximum input length handed to NewEdit.
  int length;
  std::string sXmlGarage::*text;
};
// Table order is row order on the page. The last row, License, also gets the date picker beside it
// (BuildGaragePage places it at row - 1).
const TGarageField kGarageFields[] = {
    {&TfrmSettings::GarageGarageEdit, "GarageGarageEdit", N_("Garage"), 32, &sXmlGarage::Garage},
    {&TfrmSettings::GarageOwnerEdit, "GarageOwnerEdit", N_("Owner"), 32, &sXmlGarage::Owner},
    {&TfrmSettings::GarageStreetEdit, "GarageStreetEdit", N_("Street"), 32, &sXmlGarage::Street},
    {&TfrmSettings::GarageTownEdit, "GarageTownEdit", N_("Town"), 32, &sXmlGarage::Town},
    {&TfrmSettings::GarageCountyEdit, "GarageCountyEdit", N_("County"), 4, &sXmlGarage::County},
    {&TfrmSettings::GarageZipCodeEdit, "GarageZipCodeEdit", N_("Zip code"), 12, &sXmlGarage::ZipCode},
    {&TfrmSettings::GarageCountryEdit, "GarageCountryEdit", N_("Country"), 32, &sXmlGarage::Country},
    {&TfrmSettings::GaragePhoneEdit, "GaragePhoneEdit", N_("Phone"), 32, &sXmlGarage::Phone},
    {&TfrmSettings::GarageFaxEdit, "GarageFaxEdit", N_("Fax"), 32, &sXmlGarage::Fax},
    {&TfrmSettings::GarageEMailEdit, "GarageEMailEdit", N_("e-mail"), 32, &sXmlGarage::EMail},
    {&TfrmSettings::GarageWebSiteEdit, "GarageWebSiteEdit", N_("Web site"), 32, &sXmlGarage::WebSite},
    {&TfrmSettings::GarageLicenseEdit, "GarageLicenseEdit", N_("License"), 24, &sXmlGarage::License},
};

// A control named `name` (its component name).
template <typename Control>
Control* Named(Control* control, const char* name) {
  // Returns the control, so a control can be created and named in one expression.
  control->setObjectName(name);
  return control;
}

QWidget* NewPage(const char* name) { return Named(new QWidget, name); }
QComboBox* NewList(QWidget* parent, const char* name) { return Named(new QComboBox(parent), name); }

// What the pages of the data base's garage data and lists say while it is
// not open, above their empty fields.
constexpr const char* kGarageNotOpen = N_("The data base is not open, so the garage data cannot be shown. They are "
                                          "read again once the data base is back: when this window opens, a list "
                                          "changes or Ok is pressed. What you type here is kept.");
constexpr const char* kListNotOpen = N_("The data base is not open, so this list cannot be shown. It is read again "
                                        "once the data base is back: when this window opens, a list changes or Ok "
                                        "is pressed.");

// The notice of a page whose fields the data base fills, at the top of its
// layout: why they are empty, in lines within the page. Hidden until the
// data base is found not open.
QLabel* AddNotOpenNotice(QWidget* page, QBoxLayout* layout, const char* name, const char* text) {
  auto* notice = Named(new TWrapLabel(page), name);
  notice->setText(Caption(text));
  notice->setWordWrap(true);
  // Red text, to set the notice apart from the captions.
  notice->setStyleSheet(QStringLiteral("color: #a40000;"));
  // Stays hidden until ShowDataBase finds the data base not open; ShowDataBase sets its visibility
  // on each call.
  notice->hide();
  layout->addWidget(notice);
  return notice;
}

QLineEdit* NewDisplayEdit(QWidget* parent, const char* name) {
  // Disabled, so the list pages' entry fields only display the selected entry; changes go through
  // the record dialogs.
  QLineEdit* edit = NewEdit(parent, name, kNoInputLimit);
  edit->setEnabled(false);
  return edit;
}

}  // namespace

// The order matters: BuildLayout creates every control that FormCreate then fills.
// WA_DeleteOnClose makes Qt delete the window once it has closed.
TfrmSettings::TfrmSettings(TClosedEvent onClosed, QWidget* parent, std::string programFolder)
    : QWidget(parent, kProgramWindowFlags | Qt::MSWindowsFixedSizeDialogHint),
      OnClosed(std::move(onClosed)),
      program_folder_(std::move(programFolder)) {
  setObjectName("frmSettings");
  setAttribute(Qt::WA_DeleteOnClose);
  // A member function, so the way the file is chosen can be replaced. Cancelling returns an empty
  // name, and cmdGarageLogoSelClick takes that as no choice.
  ChooseLogoFile = [this] { return QFileDialog::getOpenFileName(this, Text(_("Logo")), QString(), "*.bmp"); };
  BuildLayout();
  PageControl->setCurrentIndex(0);
  // BuildListPages creates this button, but it is never put in a layout and stays hidden.
  cmdTechniciansConfiguration->hide();
  // Reset for each opening. ApplySettings only ORs into it, so a change made by an earlier Ok of
  // the same opening is kept.
  UpdatesChanged = false;
  FormCreate();
}

TfrmSettings::~TfrmSettings() = default;

void TfrmSettings::BuildLayout() {
  setFixedSize(kClientWidth, kClientHeight);
  PageControl = new QTabWidget(this);
  PageControl->setObjectName("PageControl");
  // With the constants this gives 618 by 572 pixels.
  PageControl->setGeometry(8, 8, kClientWidth - 16, kClientHeight - 64);
  cmdOk = NewButton(this, "cmdOk", N_("Ok"));
  // Centred: (634 - 120) / 2 = 257. The top is at 590, which leaves 12 pixels below the 34-pixel
  // button.
  cmdOk->setGeometry((kClientWidth - 120) / 2, kClientHeight - 46, 120, 34);
  connect(cmdOk, &QPushButton::clicked, this, &TfrmSettings::cmdOkClick);

  // The call order is the tab order: Language, Garage data, Gas types, A/C stations, Operators,
  // Updates.
  BuildLanguagePage();
  BuildGaragePage();
  BuildListPages();
  BuildUpdatesPage();

  // Enter moves on and the arrows move up and down the fields, as in the
  // record dialogs.
  std::vector<QWidget*> fields = {GarageLicenseDatePicker};
  // Collected after every page exists, because findChildren only finds combo boxes already
  // created. The list pages' display edits are not in this set.
  for (const TGarageField& field : kGarageFields) fields.push_back(this->*field.edit);
  // Takes in the language, unit and list boxes alike.
  for (QComboBox* box : findChildren<QComboBox*>()) fields.push_back(box);
  for (QWidget* field : fields) {
    SetOnKeyPress(field, edtAlfaNumKeyPress);
    SetOnKeyDown(field, edtKeyDown);
  }
}

void TfrmSettings::BuildLanguagePage() {
  LanguageTS = NewPage("LanguageTS");
  auto* layout = new QVBoxLayout(LanguageTS);

  auto* languages = new QGroupBox(Caption(N_("Language")), LanguageTS);
  auto* grid = new QGridLayout(languages);
  ProgramLanguageComboBox = NewList(languages, "ProgramLanguageComboBox");
  PrintLanguageComboBox = NewList(languages, "PrintLanguageComboBox");
  AddField(grid, 0, 0, N_("Program"), ProgramLanguageComboBox);
  AddField(grid, 1, 0, N_("Print"), PrintLanguageComboBox);
  // Only column 1 stretches with the group's width.
  grid->setColumnStretch(1, 1);
  layout->addWidget(languages);

  auto* units = new QGroupBox(Caption(N_("Measurement Unit")), LanguageTS);
  units->setObjectName("jvgrpMeasureUnit");
  grid = new QGridLayout(units);
  jvcbxWeight = NewList(units, "jvcbxWeight");
  jvcbxDateFormat = NewList(units, "jvcbxDateFormat");
  AddField(grid, 0, 0, N_("Weight"), jvcbxWeight);
  AddField(grid, 1, 0, N_("Date Format"), jvcbxDateFormat);
  grid->setColumnStretch(1, 1);
  layout->addWidget(units);
  // The stretch keeps both groups at the top of the page.
  layout->addStretch(1);
  PageControl->addTab(LanguageTS, Caption(N_("Language")));
}

void TfrmSettings::BuildGaragePage() {
  GarageDataTS = NewPage("GarageDataTS");
  auto* layout = new QVBoxLayout(GarageDataTS);
  // Added first, so the notice sits above the fields.
  GarageNotOpenLabel = AddNotOpenNotice(GarageDataTS, layout, "GarageNotOpenLabel", kGarageNotOpen);
  auto* grid = new QGridLayout;
  grid->setVerticalSpacing(4);
  int row = 0;
  for (const TGarageField& field : kGarageFields) {
    QLineEdit*& edit = this->*field.edit;
    // A reference, so the window field named by the table receives the new edit.
    edit = NewEdit(GarageDataTS, field.name, field.length);
    AddField(grid, row++, 0, field.caption, edit);
  }
  GarageLicenseDatePicker = NewDatePicker(GarageDataTS, "GarageLicenseDatePicker");
  // row - 1 is the last garage row, License, so the picker sits in column 2 beside the licence
  // edit.
  grid->addWidget(GarageLicenseDatePicker, row - 1, 2);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);

  auto* logo = new QGroupBox(Caption(N_("Logo")), GarageDataTS);
  auto* logo_row = new QHBoxLayout(logo);
  GarageLogoImage = new TImageBox(logo);
  GarageLogoImage->setObjectName("GarageLogoImage");
  GarageLogoImage->setFixedSize(200, 84);
  logo_row->addWidget(GarageLogoImage);
  auto* logo_buttons = new QVBoxLayout;
  cmdGarageLogoSel = NewButton(logo, "cmdGarageLogoSel", N_("Choose..."));
  // Remove is enabled only while a logo is shown (FormCreate and the two logo handlers set it).
  cmdGarageLogoRem = NewButton(logo, "cmdGarageLogoRem", N_("Remove"));
  logo_buttons->addWidget(cmdGarageLogoSel);
  logo_buttons->addWidget(cmdGarageLogoRem);
  logo_buttons->addStretch(1);
  logo_row->addLayout(logo_buttons);
  logo_row->addStretch(1);
  layout->addWidget(logo);
  layout->addStretch(1);
  connect(cmdGarageLogoSel, &QPushButton::clicked, this, &TfrmSettings::cmdGarageLogoSelClick);
  connect(cmdGarageLogoRem, &QPushButton::clicked, this, &TfrmSettings::cmdGarageLogoRemClick);
  PageControl->addTab(GarageDataTS, Caption(N_("Garage data")));
}

namespace {

// One of the pages of the three lists: a box of the entries, the entry's
// fields (display only) and the Add, Delete and Modify buttons, under the
// notice of a data base that is not open.
struct TListPage {
  // page, notice, box and button_fields point at the window's fields, and BuildListPage writes the
  // controls it creates into them, so one builder serves all three pages.
  const char* name;
  const char* tab;
  QWidget** page;
  QLabel** notice;
  const char* notice_name;
  QComboBox** box;
  const char* box_name;
  const char* box_caption;
  struct Field {
    QLineEdit** edit;
    const char* name;
    const char* caption;
  };
  std::vector<Field> fields;
  const char* buttons;  // the buttons' names: this followed by Add, Delete, Modify
  std::array<QPushButton**, 3> button_fields;
  // Connected to the box's currentIndexChanged.
  void (TfrmSettings::*change)();
  // In Add, Delete, Modify order, the same order as button_fields and the button names.
  std::array<void (TfrmSettings::*)(), 3> clicks;
};

void BuildListPage(TfrmSettings* window, const TListPage& list) {
  // Stores the page in the window's field and keeps a local copy.
  QWidget* page = *list.page = NewPage(list.name);
  auto* layout = new QVBoxLayout(page);
  *list.notice = AddNotOpenNotice(page, layout, list.notice_name, kListNotOpen);
  auto* grid = new QGridLayout;
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  layout->addStretch(1);
  QComboBox* box = *list.box = NewList(page, list.box_name);
  AddField(grid, 0, 0, list.box_caption, box);
  // Fires on every index change, including clear() and the setCurrentIndex(-1) of ModifyEntry and
  // DeleteEntry. ShowLists blocks it while it refills a box.
  QObject::connect(box, &QComboBox::currentIndexChanged, window, list.change);
  int row = 1;
  for (const TListPage::Field& field : list.fields) {
    *field.edit = NewDisplayEdit(page, field.name);
    AddField(grid, row++, 0, field.caption, *field.edit);
  }
  // The captions are message ids. The object names are built apart from them, in English, so they
  // do not depend on the language.
  static constexpr const char* kButtons[] = {N_("Add"), N_("Delete"), N_("Modify")};
  auto* buttons = new QHBoxLayout;
  for (int i = 0; i < 3; ++i) {
    // For example, "cmdClimas" with i == 1 gives "cmdClimasDelete".
    const std::string name = std::string(list.buttons) + (i == 0 ? "Add" : i == 1 ? "Delete" : "Modify");
    QPushButton* button = *list.button_fields[std::size_t(i)] = NewButton(page, name.c_str(), kButtons[i]);
    QObject::connect(button, &QPushButton::clicked, window, list.clicks[std::size_t(i)]);
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  // The button row goes under the last field, in column 1.
  grid->addLayout(buttons, row, 1);
  window->PageControl->addTab(page, Caption(list.tab));
}

}  // namespace

void TfrmSettings::BuildListPages() {
  // Gas types have no fields besides the box, so their entry list is empty and their change
  // handler fills no edit.
  BuildListPage(this, {"GasTypesTS", N_("Gas types"), &GasTypesTS, &GasTypesNotOpenLabel, "GasTypesNotOpenLabel",
                       &GasTypesComboBox, "GasTypesComboBox", N_("Type"),
                       {},
                       "cmdGasTypes", {&cmdGasTypesAdd, &cmdGasTypesDelete, &cmdGasTypesModify},
                       &TfrmSettings::GasTypesComboBoxChange,
                       {&TfrmSettings::cmdGasTypesAddClick, &TfrmSettings::cmdGasTypesDeleteClick,
                        &TfrmSettings::cmdGasTypesModifyClick}});
  BuildListPage(this, {"ClimasTS", N_("A/C stations"), &ClimasTS, &ClimasNotOpenLabel, "ClimasNotOpenLabel",
                       &ClimasComboBox, "ClimasComboBox", N_("Machine"),
                       {{&ClimasMakerEdit, "ClimasMakerEdit", N_("Maker")},
                        {&ClimasModelEdit, "ClimasModelEdit", N_("Model")},
                        {&ClimasSerNumEdit, "ClimasSerNumEdit", N_("Serial number")},
                        {&ClimasVerEdit, "ClimasVerEdit", N_("Version")}},
                       "cmdClimas", {&cmdClimasAdd, &cmdClimasDelete, &cmdClimasModify},
                       &TfrmSettings::ClimasComboBoxChange,
                       {&TfrmSettings::cmdClimasAddClick, &TfrmSettings::cmdClimasDeleteClick,
                        &TfrmSettings::cmdClimasModifyClick}});
  BuildListPage(this, {"TechniciansTS", N_("Operators"), &TechniciansTS, &TechniciansNotOpenLabel,
                       "TechniciansNotOpenLabel", &TechniciansNameComboBox,
                       "TechniciansNameComboBox", N_("Name"),
                       {{&TechniciansLicenseEdit, "TechniciansLicenseEdit", N_("License")},
                        {&TechniciansCatEdit, "TechniciansCatEdit", N_("Cat.")}},
                       "cmdTechnicians", {&cmdTechniciansAdd, &cmdTechniciansDelete, &cmdTechniciansModify},
                       &TfrmSettings::TechniciansNameComboBoxChange,
                       {&TfrmSettings::cmdTechniciansAddClick, &TfrmSettings::cmdTechniciansDeleteClick,
                        &TfrmSettings::cmdTechniciansModifyClick}});
  // Its parent is the operators page, but it is in no layout; the constructor hides it.
  cmdTechniciansConfiguration = NewButton(TechniciansTS, "cmdTechniciansConfiguration", "");
}

void TfrmSettings::BuildUpdatesPage() {
  UpdatesTS = NewPage("UpdatesTS");
  auto* layout = new QVBoxLayout(UpdatesTS);
  auto* group = new QGroupBox(Caption(N_("Updates")), UpdatesTS);
  auto* inner = new QVBoxLayout(group);
  // One checkable row for each station family; FormCreate adds the rows.
  UpdatesCheckListBox = new QListWidget(group);
  UpdatesCheckListBox->setObjectName("UpdatesCheckListBox");
  inner->addWidget(UpdatesCheckListBox);
  layout->addWidget(group);
  PageControl->addTab(UpdatesTS, Caption(N_("Updates")));
}

void TfrmSettings::FormCreate() {
  ScaleFormToScreen(this, true, false);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Centres the window on the primary screen's usable area. With no screen it stays where it is.
    move(screen->availableGeometry().center() - rect().center());
  }
  TranslateComponent(*Language, this);
  ModifyFontsFor(this, QString::fromLatin1(kRomanFace));
  // A fixed-pitch font, so the blank padding of UpdateRow lines the rows up in columns.
  QFont fixed("Courier New");
  fixed.setStyleHint(QFont::TypeWriter);
  UpdatesCheckListBox->setFont(fixed);
  Retranslate();

  // DateFormat 0 puts the day first and any other value the month, matching the box index set at
  // 544.
  GarageLicenseDatePicker->setDisplayFormat(sConfig.DateFormat == 0 ? "dd/MM/yyyy" : "M/d/yyyy");

  // No new logo is pending at opening. The logo is shown, and Remove enabled, only when the logo
  // is enabled and its file exists.
  LogoEnabled = sConfig.enableGarageLogo;
  NewLogoPath.clear();
  const std::string logo_file = GarageLogoFile(program_folder_);
  const bool logo_shown = LogoEnabled && std::filesystem::exists(logo_file);
  ShowLogo(logo_shown ? ReadLogo(logo_file) : QImage());
  cmdGarageLogoRem->setEnabled(logo_shown);

  // Both boxes list the names in Language->Names order. FormShow picks their items by position in
  // Language->Codes, so the two lists must match index for index.
  for (const std::string& name : Language->Names) {
    ProgramLanguageComboBox->addItem(Text(name));
    PrintLanguageComboBox->addItem(Text(name));
  }
  // Any WeightUnit other than 1 shows the first unit.
  jvcbxWeight->setCurrentIndex(sConfig.WeightUnit == 1 ? 1 : 0);
  for (const char* format : kDateFormats) jvcbxDateFormat->addItem(format);
  jvcbxDateFormat->setCurrentIndex(sConfig.DateFormat == 0 ? 0 : 1);

  // Each TEditedList holds the data base's parallel list columns, its box, its Delete and Modify
  // buttons, an item text, a test for an entry already listed, and its change handler. The lambdas
  // read the global xml each time they run.
  gas_types_ = {{&xml->GasTypeList},
                GasTypesComboBox,
                cmdGasTypesDelete,
                cmdGasTypesModify,
                [](std::size_t i) { return Text(xml->GasTypeList[i]); },
                [](const std::vector<std::string>& values) { return ListContainsText(xml->GasTypeList, values[0]); },
                [this] { GasTypesComboBoxChange(); }};
  // A station shows as model and serial number joined by a blank. It counts as listed when the
  // same model and serial pair is present; maker and version play no part in the test.
  climas_ = {{&xml->ClimaMakerList, &xml->ClimaModelList, &xml->ClimaSerNumList, &xml->ClimaVerList},
             ClimasComboBox,
             cmdClimasDelete,
             cmdClimasModify,
             [](std::size_t i) { return Text(xml->ClimaModelList[i] + " " + xml->ClimaSerNumList[i]); },
             [](const std::vector<std::string>& values) {
               return ListsContainPair(xml->ClimaModelList, values[1], xml->ClimaSerNumList, values[2]);
             },
             [this] { ClimasComboBoxChange(); }};
  // An operator counts as listed by name alone.
  technicians_ = {{&xml->TechnicianNameList, &xml->TechnicianLicenseList, &xml->TechnicianCatList},
                  TechniciansNameComboBox,
                  cmdTechniciansDelete,
                  cmdTechniciansModify,
                  [](std::size_t i) { return Text(xml->TechnicianNameList[i]); },
                  [](const std::vector<std::string>& values) {
                    return ListContainsText(xml->TechnicianNameList, values[0]);
                  },
                  [this] { TechniciansNameComboBoxChange(); }};
  // With false, every garage field takes the data base's value; the notices show if the data base
  // is not open.
  ShowDataBase(false);

  // Row i stands for family i of kStationFamilyCount and is checked as sConfig.Update[i] says.
  // ApplySettings reads the rows back by the same index.
  for (int i = 0; i < kStationFamilyCount; ++i) {
    auto* row = new QListWidgetItem(UpdateRow(CriticalData->AvailClima.Clima[std::size_t(i)]), UpdatesCheckListBox);
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    row->setCheckState(sConfig.Update[std::size_t(i)] ? Qt::Checked : Qt::Unchecked);
  }
}

// With keepUserChanges, an edit is overwritten only if it still holds what was last shown. For
// example, an edit shown "Main St" and retyped "High St" keeps "High St" when the data base now
// holds "Elm St", while an untouched edit becomes "Elm St".
void TfrmSettings::ShowGarageData(bool keepUserChanges) {
  const sXmlGarage& garage = xml->GarageData;
  for (const TGarageField& field : kGarageFields) {
    QLineEdit* edit = this->*field.edit;
    if (!keepUserChanges || edit->text() == Text(shown_garage_.*field.text)) edit->setText(Text(garage.*field.text));
  }
  // An unset licence shows today, as a date the user may take.
  const sDateTime& license = garage.licenseDateTime;
  const QDate license_date(license.Year, license.Month, license.Day);
  // Year 0 means unset, and an impossible date is invalid; both show today.
  const QDate shown_date = license.Year != 0 && license_date.isValid() ? license_date : QDate::currentDate();
  // The same rule as the edits: a date the user changed is kept.
  if (!keepUserChanges || GarageLicenseDatePicker->date() == shown_license_date_) {
    GarageLicenseDatePicker->setDate(shown_date);
  }
  // Recorded for the next comparison made with keepUserChanges.
  shown_garage_ = garage;
  shown_license_date_ = shown_date;
}

// Each box is refilled from its columns. The choice is kept only when the same index still shows
// the same text: if index 2 held "R134a" and now holds another type, the first entry is chosen, or
// none when the list is empty.
void TfrmSettings::ShowLists() {
  for (TEditedList* list : {&gas_types_, &climas_, &technicians_}) {
    const int chosen = list->Box->currentIndex();
    const QString chosen_text = list->Box->currentText();
    // Signals are blocked during the refill, so the handler does not fire for each item; it runs
    // once at 606 to update the fields and buttons.
    const QSignalBlocker quiet(list->Box);
    list->Box->clear();
    for (std::size_t i = 0; i < list->Columns[0]->size(); ++i) list->Box->addItem(list->ItemText(i));
    const bool still_there = chosen >= 0 && chosen < list->Box->count() && list->Box->itemText(chosen) == chosen_text;
    list->Box->setCurrentIndex(still_there ? chosen : list->Box->count() > 0 ? 0 : -1);
    list->Changed();
  }
}

void TfrmSettings::ShowDataBase(bool keepUserChanges) {
  ShowGarageData(keepUserChanges);
  ShowLists();
  for (QLabel* notice : {GarageNotOpenLabel, GasTypesNotOpenLabel, ClimasNotOpenLabel, TechniciansNotOpenLabel}) {
    // Checked on every call, so the notices hide once the data base is back.
    notice->setVisible(!xml->IsOpen());
  }
}

// Returns true when the data base was open already or Reopen succeeds. Only after a reopen is the
// window refilled, keeping the user's typing. On failure the window is untouched and `error`, if
// given, holds the reason Reopen gave.
bool TfrmSettings::ReadDataBaseIfNotOpen(std::string* error) {
  if (xml->IsOpen()) return true;
  if (!xml->Reopen(error)) return false;
  ShowDataBase(true);
  return true;
}

void TfrmSettings::Retranslate() {
  // The title is the application's display name, " - " and the translated title.
  setWindowTitle(QApplication::applicationDisplayName() + " - " + Text(_(TitleSettings)));
  // The choice is kept across clearing and refilling, so the translated units keep the user's
  // choice. On the first call the box is empty and the index stays -1 until FormCreate sets it.
  const int weight = jvcbxWeight->currentIndex();
  jvcbxWeight->clear();
  for (const char* unit : kWeightUnits) jvcbxWeight->addItem(Text(_(unit)));
  jvcbxWeight->setCurrentIndex(weight);
  // The stick's name is translated, so every update row is built again.
  for (int i = 0; i < UpdatesCheckListBox->count(); ++i) {
    UpdatesCheckListBox->item(i)->setText(UpdateRow(CriticalData->AvailClima.Clima[std::size_t(i)]));
  }
}

void TfrmSettings::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first showing runs FormShow; later ones, such as after a minimise, do not read the
  // data base or reset the languages again.
  if (shown_) return;
  shown_ = true;
  FormShow();
}

void TfrmSettings::FormShow() {
  ReadDataBaseIfNotOpen(nullptr);  // the window shows what it can; a change tells why it cannot
  const auto position = [](const std::string& code) { return ListIndexOfText(Language->Codes, code); };
  // A box left with no choice is caught by CheckInput at Ok.
  ProgramLanguageComboBox->setCurrentIndex(position(sConfig.ProgramLanguage));
  PrintLanguageComboBox->setCurrentIndex(position(sConfig.PrintLanguage));
}

void TfrmSettings::closeEvent(QCloseEvent* event) {
  // Closing is never refused. OnClosed is told, and WA_DeleteOnClose then deletes the window.
  event->accept();
  if (OnClosed) OnClosed(this);
}

void TfrmSettings::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Only when Language is set. Retranslates the captions and rebuilds the texts that Retranslate
  // owns.
  if (event->type() == QEvent::LanguageChange && Language) {
    TranslateComponent(*Language, this);
    Retranslate();
  }
}

void TfrmSettings::ShowLogo(const QImage& image) { GarageLogoImage->SetImage(image); }

// The chosen image is only kept in memory. SaveLogo writes it to the logo file at Ok. An
// unreadable file shows the reason and leaves the earlier logo and state as they were.
void TfrmSettings::cmdGarageLogoSelClick() {
  const QString file = ChooseLogoFile();
  if (file.isEmpty()) return;
  std::string error;
  QImage image = ReadLogo(file.toStdString(), &error);
  if (image.isNull()) {
    ShowNoMessage(error);
    return;
  }
  LogoEnabled = true;
  NewLogoPath = file.toStdString();
  new_logo_ = image;
  ShowLogo(image);
  cmdGarageLogoRem->setEnabled(true);
}

void TfrmSettings::cmdGarageLogoRemClick() {
  // Only in memory: SaveLogo deletes the logo file at Ok, and closing without Ok keeps the file.
  LogoEnabled = false;
  NewLogoPath.clear();
  new_logo_ = QImage();
  ShowLogo(QImage());
  cmdGarageLogoRem->setEnabled(false);
}

// --- The three lists -------------------------------------------------------

std::string TfrmSettings::DataBaseFile() const { return program_folder_ + "User/DataBase/DataBase.xml"; }

// Writes the whole data base to its file. On failure it tells the user why; each caller then
// undoes its change in memory.
bool TfrmSettings::SaveDataBase() {
  std::string error;
  if (xml->Save(DataBaseFile(), &error)) return true;
  ShowSaveFailure(error);
  return false;
}

void TfrmSettings::ShowSaveFailure(const std::string& error) {
  ShowNoMessage(_("The data base cannot be saved.") + "\n\n" + error);
}

// Run before a list change, so a data base that is back gets read again. Refused with the reason
// shown while it still is not open.
bool TfrmSettings::OpenForChange() {
  std::string error;
  if (ReadDataBaseIfNotOpen(&error)) return true;
  ShowSaveFailure(error);
  return false;
}

bool TfrmSettings::AddEntry(TEditedList& list, const std::vector<std::string>& values) {
  // Returns true without adding, so the dialog's accept counts an entry already listed as done.
  if (list.Holds(values)) return true;  // already listed: nothing to add
  // One value goes to each column, so the parallel columns stay the same length; pop_back on
  // failure removes exactly these values again.
  for (std::size_t c = 0; c < list.Columns.size(); ++c) list.Columns[c]->push_back(values[c]);
  if (!SaveDataBase()) {
    for (std::vector<std::string>* column : list.Columns) column->pop_back();
    return false;
  }
  const std::size_t added = list.Columns[0]->size() - 1;
  // Selecting the new item fires the change handler, which shows its fields and enables Delete and
  // Modify.
  list.Box->addItem(list.ItemText(added));
  list.Box->setCurrentIndex(int(added));
  return true;
}

bool TfrmSettings::ModifyEntry(TEditedList& list, int index, const std::vector<std::string>& values) {
  const std::size_t at = std::size_t(index);
  std::vector<std::string> previous;
  for (std::size_t c = 0; c < list.Columns.size(); ++c) {
    // The old values are kept column by column, so a failed save puts each one back.
    previous.push_back((*list.Columns[c])[at]);
    (*list.Columns[c])[at] = values[c];
  }
  if (!SaveDataBase()) {
    for (std::size_t c = 0; c < list.Columns.size(); ++c) (*list.Columns[c])[at] = previous[c];
    return false;
  }
  list.Box->setItemText(index, list.ItemText(at));
  // Going through -1 forces currentIndexChanged even when the index is unchanged, so the fields
  // show the new values.
  list.Box->setCurrentIndex(-1);
  list.Box->setCurrentIndex(index);
  return true;
}

void TfrmSettings::DeleteEntry(TEditedList& list) {
  // Reopening may refill the box, so the selection is read after it. Nothing happens when no entry
  // is selected.
  if (!OpenForChange()) return;
  const int index = list.Box->currentIndex();
  if (index < 0) return;
  std::vector<std::string> removed;
  for (std::vector<std::string>* column : list.Columns) {
    removed.push_back((*column)[std::size_t(index)]);
    column->erase(column->begin() + index);
  }
  if (!SaveDataBase()) {
    for (std::size_t c = 0; c < list.Columns.size(); ++c) {
      list.Columns[c]->insert(list.Columns[c]->begin() + index, removed[c]);
    }
    return;
  }
  list.Box->removeItem(index);
  // With no selection, the change handler empties the fields and disables Delete and Modify.
  list.Box->setCurrentIndex(-1);
}

void TfrmSettings::ShowListEntry(TEditedList& list, const std::vector<QLineEdit*>& fields) {
  const int index = list.Box->currentIndex();
  for (std::size_t c = 0; c < fields.size(); ++c) {
    // fields[c] shows column c; a null entry skips a column. The fields are empty when nothing is
    // selected.
    if (fields[c]) fields[c]->setText(index < 0 ? QString() : Text((*list.Columns[c])[std::size_t(index)]));
  }
  list.Delete->setEnabled(index >= 0);
  list.Modify->setEnabled(index >= 0);
}

void TfrmSettings::GasTypesComboBoxChange() { ShowListEntry(gas_types_, {}); }

void TfrmSettings::ClimasComboBoxChange() {
  ShowListEntry(climas_, {ClimasMakerEdit, ClimasModelEdit, ClimasSerNumEdit, ClimasVerEdit});
}

void TfrmSettings::TechniciansNameComboBoxChange() {
  // Null for column 0, the name, which the box itself shows.
  ShowListEntry(technicians_, {nullptr, TechniciansLicenseEdit, TechniciansCatEdit});
}

template <typename Dialog>
void TfrmSettings::EditEntry(TEditedList& list, bool add) {
  if (!OpenForChange()) return;
  // The data base keeps a list's first hundred entries: another would be
  // shown as added and never stored.
  if (add && list.Columns[0]->size() >= TXml::kMaxListEntries) {
    ShowNoMessage(_("The list holds 100 entries, as many as the data base keeps: delete one before adding another."));
    return;
  }
  // Adding uses -1, so the loop below leaves the dialog's edits empty. Modifying needs a
  // selection.
  const int index = add ? -1 : list.Box->currentIndex();
  if (!add && index < 0) return;
  Dialog dialog(this);
  for (std::size_t c = 0; index >= 0 && c < list.Columns.size(); ++c) {
    // Edits[c] is filled from column c, so the dialog's edits must follow the columns' order.
    dialog.Edits[c]->setText(Text((*list.Columns[c])[std::size_t(index)]));
  }
  // The lambda captures by reference. This is valid because ShowModal returns only after the
  // dialog ends. Its result, whether the data base took the entry, goes back to the dialog.
  dialog.OnAccept = [&] { return add ? AddEntry(list, dialog.Values()) : ModifyEntry(list, index, dialog.Values()); };
  dialog.ShowModal();
}

void TfrmSettings::cmdGasTypesAddClick() { EditEntry<TfrmEditGasType>(gas_types_, true); }
void TfrmSettings::cmdGasTypesModifyClick() { EditEntry<TfrmEditGasType>(gas_types_, false); }
void TfrmSettings::cmdGasTypesDeleteClick() { DeleteEntry(gas_types_); }
void TfrmSettings::cmdClimasAddClick() { EditEntry<TfrmEditClima>(climas_, true); }
void TfrmSettings::cmdClimasModifyClick() { EditEntry<TfrmEditClima>(climas_, false); }
void TfrmSettings::cmdClimasDeleteClick() { DeleteEntry(climas_); }
void TfrmSettings::cmdTechniciansAddClick() { EditEntry<TfrmEditTechnician>(technicians_, true); }
void TfrmSettings::cmdTechniciansModifyClick() { EditEntry<TfrmEditTechnician>(technicians_, false); }
void TfrmSettings::cmdTechniciansDeleteClick() { DeleteEntry(technicians_); }

// --- Ok ------------------------------------------------------------------------

bool TfrmSettings::CheckInput() {
  // The first box without a choice switches to the Language page, takes the focus and tells the
  // user; later checks are skipped.
  const std::pair<QComboBox*, const char*> languages[] = {
      {ProgramLanguageComboBox, N_("Choose the program language.")},
      {PrintLanguageComboBox, N_("Choose the print language.")}};
  for (const auto& [box, message] : languages) {
    if (box->currentIndex() >= 0) continue;
    PageControl->setCurrentWidget(LanguageTS);
    box->setFocus();
    ShowNoMessage(_(message));
    return false;
  }
  return true;
}

bool TfrmSettings::SaveLogo() {
  const std::string file = GarageLogoFile(program_folder_);
  std::string error;
  if (LogoEnabled) {
    // Enabled with no new choice leaves the existing file as it is. Enabled with a new choice
    // writes the image read at selection time.
    if (NewLogoPath.empty() || WriteLogo(new_logo_, file, &error)) return true;
  } else {
    std::error_code failed;
    // Removing a file that is not there sets no error, so removing an absent logo counts as saved.
    std::filesystem::remove(file, failed);
    if (!failed) return true;
    error = failed.message();
  }
  ShowNoMessage(_("The garage logo cannot be saved.") + "\n\n" + file + "\n" + error);
  return false;
}

bool TfrmSettings::ApplySettings() {
  // A full copy, so a failed save restores every setting, not only the ones changed here.
  const TConfig previous = sConfig;
  sConfig.enableGarageLogo = LogoEnabled;
  sConfig.ProgramLanguage = Language->GetCode(ProgramLanguageComboBox->currentIndex());
  sConfig.PrintLanguage = Language->GetCode(PrintLanguageComboBox->currentIndex());
  sConfig.WeightUnit = jvcbxWeight->currentIndex();
  sConfig.DateFormat = jvcbxDateFormat->currentIndex();
  bool changed = false;
  for (int i = 0; i < kStationFamilyCount; ++i) {
    const bool checked = UpdatesCheckListBox->item(i)->checkState() == Qt::Checked;
    bool& flag = sConfig.Update[std::size_t(i)];
    // True when any family's check differs from its stored flag; it is compared before the flag is
    // overwritten.
    changed = changed || checked != flag;
    flag = checked;
  }
  if (!SaveSettings()) {
    sConfig = previous;
    ShowNoMessage(_("The settings cannot be saved."));
    return false;
  }
  // An earlier "Ok" of this opening may have applied a change already.
  UpdatesChanged = UpdatesChanged || changed;
  // Applied only after the settings are saved, so a failed save leaves the running program on the
  // old languages and date format.
  Language->SelectLanguage(sConfig.ProgramLanguage);
  Language->SelectPrintLanguage(sConfig.PrintLanguage);
  ApplyDateFormats();
  return true;
}

bool TfrmSettings::StoreGarageData(std::string* error) {
  // Fields the user left alone take what a data base that is back holds.
  ReadDataBaseIfNotOpen(nullptr);
  const sXmlGarage previous = xml->GarageData;
  sXmlGarage& garage = xml->GarageData;
  // Every edit is stored trimmed, including those the user left alone.
  for (const TGarageField& field : kGarageFields) garage.*field.text = Trimmed((this->*field.edit)->text());
  // The picker gives only day, month and year; whatever else the stored date holds comes from
  // DateTimeInit.
  DateTimeInit(&garage.licenseDateTime);
  const QDate license = GarageLicenseDatePicker->date();
  garage.licenseDateTime.Day = std::uint8_t(license.day());
  garage.licenseDateTime.Month = std::uint8_t(license.month());
  garage.licenseDateTime.Year = std::uint16_t(license.year());
  // A data base that is not open refuses the save, telling why.
  if (xml->Save(DataBaseFile(), error)) return true;
  // A failed save puts the earlier garage data back in memory, while the edits keep the user's
  // text for another Ok.
  garage = previous;
  return false;
}

void TfrmSettings::cmdOkClick() {
  // Each step runs only if the one before succeeded, and any failure leaves the window open. The
  // garage data comes last, after the settings are already saved and in use.
  if (!CheckInput() || !SaveLogo() || !ApplySettings()) return;
  std::string error;
  if (!StoreGarageData(&error)) {
    ShowNoMessage(_("The other settings are saved and in use, but the garage data could not be stored in the data "
                    "base. They stay in this window: press Ok again once the data base can be saved, or close the "
                    "window to drop them.") +
                  "\n\n" + error);
    return;
  }
  // Reached only when every step succeeded; closing deletes the window.
  close();
}

}  // namespace norvia
