#pragma once
// TfrmSettings: the settings window behind the main window's "Settings"
// button.
//
// Six pages: the program and print languages with the weight unit and the
// date format; the garage's own data with its logo; the data base's gas
// types, A/C stations and operators; the station families that take part in
// updates. A change to one of the three lists is saved to the data base at
// once. Everything else is applied by "Ok" alone, which checks the input,
// saves the logo and the settings, then the garage data to the data base, and
// closes the window. The settings never wait on the data base, which lives
// elsewhere and may be away: when the garage data cannot be stored, the user
// is told why and the window stays open with them for another "Ok". Any other
// save that fails is shown likewise, with nothing lost. Closing the window
// otherwise changes nothing more.
//
// A data base that a failed reading left not open (its folder was away) is
// read again when the window is shown, before a list changes and at "Ok";
// what it holds then replaces what the window showed, except where the user
// has typed. Until then the pages of the garage data and of the three lists
// say so above their empty fields.
//
// The window translates itself again whenever the program language changes.
#include <QDate>
#include <QImage>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/ProgramPath.h"
#include "records/XmlRecords.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace norvia {

class TImageBox;

class TfrmSettings : public QWidget {
 public:
  // Called with the window when it closes; the window then frees itself.
  using TClosedEvent = std::function<void(QObject* sender)>;

  // The data base and the logo are those of `programFolder` (ending with "/").
  explicit TfrmSettings(TClosedEvent onClosed = {}, QWidget* parent = nullptr,
                        std::string programFolder = ProgramFolder());
  ~TfrmSettings() override;

  TClosedEvent OnClosed;
  // The logo choice being edited, the picture chosen in this opening of the
  // window (NewLogoPath empty when none), and whether "Ok" changed any
  // family's update flag.
  bool LogoEnabled = false;
  std::string NewLogoPath;
  bool UpdatesChanged = false;

  // How the logo's file dialog asks for a file; empty means no file was
  // chosen. Tests answer without the dialog.
  std::function<QString()> ChooseLogoFile;

  void cmdOkClick();
  void cmdGarageLogoSelClick();
  void cmdGarageLogoRemClick();
  void GasTypesComboBoxChange();
  void cmdGasTypesAddClick();
  void cmdGasTypesDeleteClick();
  void cmdGasTypesModifyClick();
  void ClimasComboBoxChange();
  void cmdClimasAddClick();
  void cmdClimasDeleteClick();
  void cmdClimasModifyClick();
  void TechniciansNameComboBoxChange();
  void cmdTechniciansAddClick();
  void cmdTechniciansDeleteClick();
  void cmdTechniciansModifyClick();

  QTabWidget* PageControl;
  QWidget* LanguageTS;
  QWidget* GarageDataTS;
  QWidget* GasTypesTS;
  QWidget* ClimasTS;
  QWidget* TechniciansTS;
  QWidget* UpdatesTS;
  QPushButton* cmdOk;

  QComboBox* ProgramLanguageComboBox;
  QComboBox* PrintLanguageComboBox;
  QComboBox* jvcbxWeight;
  QComboBox* jvcbxDateFormat;

  // Shown while the data base is not open: why the garage fields are empty.
  QLabel* GarageNotOpenLabel;
  QLineEdit* GarageGarageEdit;
  QLineEdit* GarageOwnerEdit;
  QLineEdit* GarageStreetEdit;
  QLineEdit* GarageTownEdit;
  QLineEdit* GarageCountyEdit;
  QLineEdit* GarageZipCodeEdit;
  QLineEdit* GarageCountryEdit;
  QLineEdit* GaragePhoneEdit;
  QLineEdit* GarageFaxEdit;
  QLineEdit* GarageEMailEdit;
  QLineEdit* GarageWebSiteEdit;
  QLineEdit* GarageLicenseEdit;
  QDateEdit* GarageLicenseDatePicker;
  TImageBox* GarageLogoImage;
  QPushButton* cmdGarageLogoSel;
  QPushButton* cmdGarageLogoRem;

  // Shown on the list pages while the data base is not open: why their boxes are empty.
  QLabel* GasTypesNotOpenLabel;
  QLabel* ClimasNotOpenLabel;
  QLabel* TechniciansNotOpenLabel;
  QComboBox* GasTypesComboBox;
  QPushButton* cmdGasTypesAdd;
  QPushButton* cmdGasTypesDelete;
  QPushButton* cmdGasTypesModify;

  QComboBox* ClimasComboBox;
  QLineEdit* ClimasMakerEdit;
  QLineEdit* ClimasModelEdit;
  QLineEdit* ClimasSerNumEdit;
  QLineEdit* ClimasVerEdit;
  QPushButton* cmdClimasAdd;
  QPushButton* cmdClimasDelete;
  QPushButton* cmdClimasModify;

  QComboBox* TechniciansNameComboBox;
  QLineEdit* TechniciansLicenseEdit;
  QLineEdit* TechniciansCatEdit;
  QPushButton* cmdTechniciansAdd;
  QPushButton* cmdTechniciansDelete;
  QPushButton* cmdTechniciansModify;
  QPushButton* cmdTechniciansConfiguration;

  QListWidget* UpdatesCheckListBox;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // One of the data base's three lists as this window edits it: parallel
  // columns, the box that shows them and its buttons.
  struct TEditedList {
    std::vector<std::vector<std::string>*> Columns;
    QComboBox* Box;
    QPushButton* Delete;
    QPushButton* Modify;
    // The box item of entry i.
    std::function<QString(std::size_t i)> ItemText;
    // Whether the list already holds an entry with these values' key.
    std::function<bool(const std::vector<std::string>& values)> Holds;
    std::function<void()> Changed;
  };

  void BuildLayout();
  void BuildLanguagePage();
  void BuildGaragePage();
  void BuildListPages();
  void BuildUpdatesPage();
  void FormCreate();
  void FormShow();
  // The texts that the window sets itself, in the program language.
  void Retranslate();
  void ShowLogo(const QImage& image);
  // The data base's garage record in the garage fields: in every field, or
  // (keepUserChanges) only in those that still show what they were last given.
  void ShowGarageData(bool keepUserChanges);
  // The data base's lists in their boxes; a chosen entry stays chosen when
  // the list holds it at the same place, else the first entry is chosen.
  void ShowLists();
  // What the data base holds, in the garage fields (keepUserChanges: as
  // ShowGarageData) and the lists' boxes, and on each of those pages whether
  // it is open to give it.
  void ShowDataBase(bool keepUserChanges);
  // True when the data base is open, reading it again (and showing what it
  // holds) when it is not; else false with the reason in `error`.
  bool ReadDataBaseIfNotOpen(std::string* error);

  // Stores the change of a list in the data base; false, with the failure
  // shown and the list as it was, when the data base could not be saved.
  bool AddEntry(TEditedList& list, const std::vector<std::string>& values);
  bool ModifyEntry(TEditedList& list, int index, const std::vector<std::string>& values);
  void DeleteEntry(TEditedList& list);
  // The list's dialog (a TListEntryDialog), empty to add an entry, else
  // filled with the chosen entry to change it.
  template <typename Dialog>
  void EditEntry(TEditedList& list, bool add);
  void ShowListEntry(TEditedList& list, const std::vector<QLineEdit*>& fields);
  // Before a list changes: false, with the reason shown, when the data base
  // is not open even when read again.
  bool OpenForChange();
  std::string DataBaseFile() const;
  bool SaveDataBase();
  void ShowSaveFailure(const std::string& error);

  // "Ok": false, with the reason shown, when a field cannot be taken.
  bool CheckInput();
  bool SaveLogo();
  bool ApplySettings();
  // The garage fields into the data base; false, with the data base's garage
  // record as it was and the reason in `error`, when they cannot be stored.
  bool StoreGarageData(std::string* error);

  std::string program_folder_;
  QImage new_logo_;
  bool shown_ = false;
  // What the garage fields were last given, to tell the user's changes.
  sXmlGarage shown_garage_;
  QDate shown_license_date_;
  TEditedList gas_types_;
  TEditedList climas_;
  TEditedList technicians_;
};

// The settings window while it is open; null otherwise.
extern TfrmSettings* frmSettings;

}  // namespace norvia
