#pragma once
// TfrmServices: the records window behind the main window's "A/C Service"
// button.
//
// It lists the gas register of one year and one gas type (the residue at the
// start of the year, the services, the purchases and the returns or sales),
// shows the year's gas balance and the selected record, lets the user add,
// modify and delete records through the record dialogs, and prints a service
// report or the balance. Every change is saved to the data base file at once;
// a change that cannot be saved is shown to the user and dropped from memory,
// so the window never shows a record as saved that the file does not hold.
// While the data base is not open (its file could not be read again), the
// window shows why in place of the list and takes no change; it reads the
// file again when it opens and at the user's next change.
//
// The chosen year, gas type and record and the column widths are kept in the
// settings between openings. The window frees itself when it closes, and with
// its owner.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "records/GasRegister.h"

class QFrame;
class QGroupBox;
class QLabel;
class QPrinter;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTableView;

namespace norvia {

class TGasRegisterModel;
struct sXmlService;

class TfrmServices : public QWidget {
 public:
  using TClosedEvent = std::function<void(QObject* sender)>;

  // `owner` frees the window when it goes; `parent` is the window's parent (none: a top-level window).
  TfrmServices(QWidget* owner, TClosedEvent onClosed, QWidget* parent);
  ~TfrmServices() override;

  // The register of the chosen year and gas type, anew from the data base.
  void RefreshList();
  // The gas types the balance picker offers: the data base's and those met in
  // the records, one choice each, none blank. The chosen gas type is named as
  // its choice is spelt; a setting spelt otherwise takes that spelling, and
  // the register is read again with it.
  void FillGasTypes();
  void ShowBalance();
  // The selected record on the detail page, and the buttons that apply to it.
  void ShowRecord();
  // Selects the row of that record; false (and no row selected) when none shows it.
  bool SelectRecord(std::int32_t kind, std::int32_t id);

  // The user's requests; each does nothing while the list is being filled.
  void ListViewColumnClick(int column);
  void ListViewSelectItem(int row, bool selected);
  void cmdYearBalanceClick();
  void cmdGasTypeBalanceClick();
  void cmdPrintBalanceClick();
  void cmdAddModifyDatiClick(QObject* sender);
  void cmdDeleteDatiClick();
  void cmdPrintDatiClick();

  TClosedEvent OnClosed;
  bool ListReady = false;
  std::int32_t CurrentKind = 0;  // XmlSection of the record on the detail page; 0 none
  std::int32_t CurrentId = 0;
  std::vector<std::string> GasTypeChoices;
  std::string BalanceGasType;
  sXmlData GasRegister;
  // Where the reports are printed; null prints on the program's current printer.
  QPrinter* Printer = nullptr;

  QStackedWidget* HeaderPageControl;
  QWidget* TavroTS;
  QLabel* TavroTitleLabel;
  QTableView* ListView;
  TGasRegisterModel* ListModel;
  // In the list's place while the data base is not open: why, in an area
  // that scrolls when the reason is long.
  QScrollArea* NotOpenArea;
  QLabel* NotOpenLabel;
  QGroupBox* BalanceGroupBox;
  QPushButton* cmdYearBalance;
  QPushButton* cmdGasTypeBalance;
  QPushButton* cmdPrintBalance;
  QFrame* BalancePanel1;
  QLabel* BalanceYearLabel;
  QLabel* BalanceGasTypeLabel;
  QLabel* BalanceStartGasLabel;
  QLabel* BalanceTotGasInLabel;
  QLabel* BalanceTotGasOutLabel;
  QLabel* BalanceEndGasLabel;
  QGroupBox* DatiGroupBox;
  QPushButton* cmdAddDati;
  QPushButton* cmdDeleteDati;
  QPushButton* cmdModifyDati;
  QPushButton* cmdPrintDati;
  QStackedWidget* DatiPageControl;
  QWidget* ResidueLoadUnloadTS;
  QLabel* RLUTitleLabel;
  QLabel* RLUGasTypeLabel;
  QLabel* RLUGasLabel1;
  QLabel* RLUGasLabel;
  QLabel* RLUDescLabel;
  QLabel* RLUDateTimeLabel;
  QWidget* ServiceTS;
  QLabel* CarMakerLabel;
  QLabel* CarModelLabel;
  QLabel* CarRegNoLabel;
  QLabel* CarChassisNoLabel;
  QLabel* CarGasTypeLabel;
  QLabel* CarOilTypeLabel;
  QLabel* CarDescLabel;
  QLabel* CycleGasRecLabel;
  QLabel* CycleGasInjLabel;
  QLabel* CycleOilRecLabel1;
  QLabel* CycleOilRecLabel2;
  QLabel* CycleOilRecLabel;
  QLabel* CycleOilInjLabel;
  QLabel* CycleTracInjLabel;
  QLabel* CycleVacTimeLabel;
  QLabel* CycleVacTestTimeLabel;
  QLabel* CycleNotesLabel;
  QLabel* StartDateTimeLabel;
  QLabel* DurationLabel;
  QLabel* TechnicianNameLabel;
  QLabel* TechnicianLicenseLabel;
  QLabel* TechnicianCatLabel;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildLayout();
  void BuildHeader();
  void BuildBalance();
  void BuildRecordPages();
  void FormCreate();
  void FormShow();
  // The selected row (-1 when none).
  int SelectedRow() const;
  // The period of the chosen year: "All" is 2000 to 2099; a year outside
  // those is the current year.
  void ChosenPeriod(sDateTime& start, sDateTime& end) const;
  // The year a new or changed record's date is limited to: false without a
  // limit ("All"); the year the setting names otherwise, or an error shown to
  // the user when it names none.
  bool DateLimit(bool& limited, int& year) const;
  void RefreshAll();

  // Adding and modifying a record of a kind through its dialog.
  void EditResidueLoadUnload(std::int32_t kind, bool add);
  void EditService(bool add);
  // Saves the change just made in memory (`stored`: whether the data base took
  // it). On failure tells the user why and reloads the data base from its
  // file, which drops the change. True when saved.
  bool SaveChange(bool stored);
  // Before a change: reads the data base again when it is not open (its
  // folder may be back). False, with the reason told, when it still is not.
  bool OpenForChange();

  bool shown_ = false;
};

// The open records window; null while none is open.
extern TfrmServices* frmServices;

}  // namespace norvia
