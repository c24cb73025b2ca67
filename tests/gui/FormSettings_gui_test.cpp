#include "gui/FormSettings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontMetrics>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>
#include <cstring>
#include <map>
#include <tuple>

#include "gui/EditKeyFilters.h"
#include "gui/FormEditClima.h"
#include "gui/FormEditGasType.h"
#include "gui/FormEditTechnician.h"
#include "gui/FormMainMenu.h"
#include "gui/FormShowMessage.h"
#include "gui/FormUpdates.h"
#include "gui/GarageLogo.h"
#include "gui/ImageBox.h"
#include "gui/WrapLabel.h"
#include "gui/TrayDisplay.h"
#include "platform/HttpClient.h"
#include "platform/ProgramPath.h"
#include "platform/QtGuiDispatcher.h"
#include "records/RecordDates.h"
#include "tests/gui/WindowTestSupport.h"
#include "tests/gui/ProgramFixture.h"
#include "tests/records/RecordsTestSupport.h"
#include "tests/support/RunCommand.h"

namespace norvia {
namespace {

namespace fs = std::filesystem;
using test::NoTray;
using test::ReadFile;
using test::WaitFor;

// Answers the modal dialogs that open, in order. Each step is given the
// modal widget on top and returns true once it has dealt with it; a step
// that does not recognise the widget returns false and is asked again. A
// dialog that nobody answers is closed after a while, so a test never hangs.
// A step whose answer opens another modal box must answer with Later: the
// steps run from a timer, which does not fire again until a step returns.
class ModalAnswers {
 public:
  using Step = std::function<bool(QWidget* modal)>;

  explicit ModalAnswers(std::vector<Step> steps) : steps_(std::move(steps)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start(5);
    waited_.start();
  }
  ~ModalAnswers() { EXPECT_TRUE(Done()) << "step " << next_ << " of " << steps_.size() << " never came"; }

  bool Done() const { return next_ == steps_.size(); }

 private:
  void Tick() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    if (!Done() && steps_[next_](modal)) {
      ++next_;
      waited_.restart();
    } else if (waited_.elapsed() > 10000) {
      ADD_FAILURE() << "unanswered dialog " << modal->objectName().toStdString();
      modal->close();
      waited_.restart();
    }
  }

  std::vector<Step> steps_;
  std::size_t next_ = 0;
  QTimer timer_;
  QElapsedTimer waited_;
};

// A step for a dialog of type T.
template <typename T>
ModalAnswers::Step On(std::function<void(T&)> answer) {
  return [answer](QWidget* modal) {
    auto* dialog = dynamic_cast<T*>(modal);
    if (dialog == nullptr) return false;
    answer(*dialog);
    return true;
  };
}

// Runs `action` once the current step has returned.
void Later(QObject* context, std::function<void()> action) { QTimer::singleShot(0, context, std::move(action)); }

// The program's message box: its text is kept and it is closed.
ModalAnswers::Step Message(std::string* text) {
  return On<TfrmShowMessage>([text](TfrmShowMessage& box) {
    *text = box.MessageText;
    box.close();  // the close box: No
  });
}

// DataBase.xml as Python's XML parser reads it.
class DataBaseFile {
 public:
  explicit DataBaseFile(const std::string& file) {
    for (const std::string& line : test::DumpWithPython(file)) {
      if (line.rfind("A ", 0) != 0) continue;
      const std::size_t name_at = line.find(' ', 2);
      const std::size_t value_at = line.find(' ', name_at + 1);
      std::string value;
      for (std::size_t i = value_at + 1; i + 1 < line.size(); i += 2) {
        value += char(std::stoi(line.substr(i, 2), nullptr, 16));
      }
      elements_[line.substr(2, name_at - 2)][line.substr(name_at + 1, value_at - name_at - 1)] = value;
    }
  }

  // One attribute of a section's records, in document order.
  std::vector<std::string> Column(const std::string& section, const std::string& name) const {
    std::vector<std::string> values;
    for (const auto& [path, attributes] : elements_) {
      if (path.find("/" + section + ".") == std::string::npos || path.find("/R.") == std::string::npos) continue;
      values.push_back(attributes.count(name) ? attributes.at(name) : "");
    }
    return values;
  }

  std::string Garage(const std::string& name) const {
    for (const auto& [path, attributes] : elements_) {
      if (path.find("/GARAGE.") != std::string::npos) return attributes.count(name) ? attributes.at(name) : "";
    }
    return "";
  }

 private:
  // Element path as dump_database.py writes it, to attribute name, to value.
  std::map<std::string, std::map<std::string, std::string>> elements_;
};

std::vector<std::string> Items(const QComboBox* box) {
  std::vector<std::string> items;
  for (int i = 0; i < box->count(); ++i) items.push_back(box->itemText(i).toStdString());
  return items;
}

using Strings = std::vector<std::string>;

class SettingsWindowTest : public test::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    xml->GasTypeList = {"R134a", "R1234yf"};
    xml->ClimaMakerList = {"Quillmar"};
    xml->ClimaModelList = {"NV-30"};
    xml->ClimaSerNumList = {"1001"};
    xml->ClimaVerList = {"1.0.2"};
    ASSERT_TRUE(xml->Save(DataBasePath()));
  }

  // Opens the window as the main window does; `closed` counts its OnClosed calls.
  TfrmSettings* Open() {
    auto* window = new TfrmSettings(
        [this](QObject* sender) {
          ++closed_;
          updates_changed_ = static_cast<TfrmSettings*>(sender)->UpdatesChanged;
        },
        nullptr, Folder());
    window->show();
    return window;
  }

  // Presses "Ok"; true when the window closed (and freed itself).
  bool Ok(TfrmSettings* window) {
    QPointer<TfrmSettings> alive(window);
    window->cmdOk->click();
    return WaitFor([&] { return alive.isNull(); }, 500);
  }

  void Close(TfrmSettings* window) {
    QPointer<TfrmSettings> alive(window);
    window->close();
    ASSERT_TRUE(WaitFor([&] { return alive.isNull(); }));
  }

  int closed_ = 0;
  bool updates_changed_ = false;
};

TEST_F(SettingsWindowTest, LayoutAndTheValuesItStartsWith) {
  sConfig.WeightUnit = 7;  // any value but 1 means grams
  sConfig.DateFormat = 1;
  sConfig.PrintLanguage = "it";
  xml->GarageData.Garage = "Officina";
  xml->GarageData.licenseDateTime = ParseStoredDate("05/06/202300:00:00");
  TfrmSettings* window = Open();
  EXPECT_EQ(window->size(), QSize(634, 636));
  EXPECT_EQ(window->windowTitle().toStdString(), QApplication::applicationDisplayName().toStdString() + " - Settings");
  const char* pages[] = {"LanguageTS", "GarageDataTS", "GasTypesTS", "ClimasTS", "TechniciansTS", "UpdatesTS"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(window->PageControl->widget(i)->objectName(), pages[i]);
  EXPECT_EQ(window->PageControl->currentIndex(), 0);
  EXPECT_TRUE(window->cmdTechniciansConfiguration->isHidden());
  EXPECT_FALSE(window->UpdatesChanged);

  EXPECT_EQ(window->ProgramLanguageComboBox->count(), 23);
  EXPECT_EQ(window->ProgramLanguageComboBox->currentText(), "ENGLISH");
  EXPECT_EQ(window->PrintLanguageComboBox->currentText(), "ITALIANO") << "codes are found in any case";
  EXPECT_EQ(Items(window->jvcbxWeight), (Strings{"gram(g) - kilogram(Kg)", "ounce(oz) - pound(lb)"}));
  EXPECT_EQ(window->jvcbxWeight->currentIndex(), 0);
  EXPECT_EQ(Items(window->jvcbxDateFormat), (Strings{"dd/mm/yyyy", "m/d/yyyy"}));
  EXPECT_EQ(window->jvcbxDateFormat->currentIndex(), 1);

  EXPECT_EQ(window->GarageGarageEdit->text(), "Officina");
  EXPECT_EQ(MaxInputLength(window->GarageCountyEdit), 4);
  EXPECT_EQ(MaxInputLength(window->GarageLicenseEdit), 24);
  EXPECT_EQ(window->GarageLicenseDatePicker->displayFormat(), "M/d/yyyy");
  EXPECT_EQ(window->GarageLicenseDatePicker->date(), QDate(2023, 6, 5));

  // The lists, with their first entries chosen.
  EXPECT_EQ(Items(window->GasTypesComboBox), (Strings{"R134a", "R1234yf"}));
  EXPECT_EQ(window->GasTypesComboBox->currentIndex(), 0);
  EXPECT_TRUE(window->cmdGasTypesDelete->isEnabled());
  EXPECT_EQ(Items(window->ClimasComboBox), (Strings{"NV-30 1001"}));
  EXPECT_EQ(window->ClimasMakerEdit->text(), "Quillmar");
  EXPECT_EQ(window->ClimasVerEdit->text(), "1.0.2");
  EXPECT_FALSE(window->ClimasMakerEdit->isEnabled()) << "display only";
  EXPECT_EQ(window->TechniciansNameComboBox->count(), 0);
  EXPECT_FALSE(window->cmdTechniciansDelete->isEnabled());
  EXPECT_FALSE(window->cmdTechniciansModify->isEnabled());

  // Every family of this edition goes on a stick, none on the memory card.
  ASSERT_EQ(window->UpdatesCheckListBox->count(), 9);
  for (int i = 0; i < 9; ++i) {
    const QString row = window->UpdatesCheckListBox->item(i)->text();
    const std::string& name = CriticalData->AvailClima.Clima[std::size_t(i)].Name;
    EXPECT_EQ(row.toStdString(), name + std::string(27 - name.size(), ' ') + "   Pen Drive   ");
    EXPECT_EQ(window->UpdatesCheckListBox->item(i)->checkState(), Qt::Checked);
  }
  const QFontMetrics metrics(window->UpdatesCheckListBox->font());
  EXPECT_EQ(metrics.horizontalAdvance("i"), metrics.horizontalAdvance("W")) << "the rows line up";
  Close(window);
  EXPECT_EQ(closed_, 1);
}

// Everything that "Ok" applies is saved, read back by the next opening, and
// found by independent readers: the settings store and Python's XML parser.
TEST_F(SettingsWindowTest, OkSavesEveryPageAndTheNextOpeningShowsIt) {
  TfrmSettings* window = Open();
  window->ProgramLanguageComboBox->setCurrentIndex(2);  // DEUTSCH
  window->PrintLanguageComboBox->setCurrentIndex(0);    // ITALIANO
  window->jvcbxWeight->setCurrentIndex(1);
  window->jvcbxDateFormat->setCurrentIndex(1);
  const std::pair<QLineEdit*, const char*> edits[] = {
      {window->GarageGarageEdit, "  Officina Rossi "}, {window->GarageOwnerEdit, "Mario"},
      {window->GarageStreetEdit, "Via Roma 1"},       {window->GarageTownEdit, "Verona"},
      {window->GarageCountyEdit, "VR"},                {window->GarageZipCodeEdit, "37100"},
      {window->GarageCountryEdit, "Italia"},           {window->GaragePhoneEdit, "045 1"},
      {window->GarageFaxEdit, "045 2"},                {window->GarageEMailEdit, "a@b.example"},
      {window->GarageWebSiteEdit, "www.b.example"},    {window->GarageLicenseEdit, "LIC-9"}};
  for (const auto& [edit, text] : edits) edit->setText(QString::fromUtf8(text));
  window->GarageLicenseDatePicker->setDate(QDate(2024, 2, 29));
  window->UpdatesCheckListBox->item(3)->setCheckState(Qt::Unchecked);
  ASSERT_TRUE(Ok(window));
  EXPECT_EQ(closed_, 1);
  EXPECT_TRUE(updates_changed_);

  EXPECT_EQ(store_.ReadString("", "ProgramLanguage"), "DE");
  EXPECT_EQ(store_.ReadString("", "PrintLanguage"), "IT");
  EXPECT_EQ(store_.ReadInt("", "WeightUnit"), 1);
  EXPECT_EQ(store_.ReadInt("", "DateFormat"), 1);
  const std::string family = "Update" + CriticalData->AvailClima.Clima[3].Name;
  EXPECT_EQ(store_.ReadBool("", family), false);
  EXPECT_EQ(store_.ReadBool("", "Update" + CriticalData->AvailClima.Clima[4].Name), true);
  EXPECT_EQ(Language->CatalogCode, "de") << "the program speaks the new language at once";
  EXPECT_EQ(Language->PrintCatalogCode, "it");
  EXPECT_EQ(DateFormatPattern.substr(0, 1), "m") << "the month-first patterns are in use";

  const DataBaseFile file(DataBasePath());
  EXPECT_EQ(file.Garage("Garage"), "Officina Rossi") << "trimmed";
  EXPECT_EQ(file.Garage("WebSite"), "www.b.example");
  EXPECT_EQ(file.Garage("License"), "LIC-9");
  EXPECT_EQ(file.Garage("licenseDateTime"), "29/02/202400:00:00");

  window = Open();
  EXPECT_EQ(window->ProgramLanguageComboBox->currentText(), "DEUTSCH");
  EXPECT_EQ(window->PrintLanguageComboBox->currentText(), "ITALIANO");
  EXPECT_EQ(window->jvcbxWeight->currentIndex(), 1);
  EXPECT_EQ(window->jvcbxDateFormat->currentIndex(), 1);
  EXPECT_EQ(window->GarageGarageEdit->text(), "Officina Rossi");
  EXPECT_EQ(window->GarageLicenseDatePicker->date(), QDate(2024, 2, 29));
  EXPECT_EQ(window->UpdatesCheckListBox->item(3)->checkState(), Qt::Unchecked);
  Close(window);
}

TEST_F(SettingsWindowTest, UpdatesChangedOnlyWhenAFlagEndsDifferent) {
  struct Case {
    const char* name;
    std::vector<int> toggles;  // rows clicked, in order
    bool changed;
  } cases[] = {{"nothing", {}, false}, {"one row off", {5}, true}, {"off and on again", {5, 5}, false},
               {"two rows", {0, 8}, true}};
  for (const Case& test : cases) {
    TfrmSettings* window = Open();
    for (int row : test.toggles) {
      QListWidgetItem* item = window->UpdatesCheckListBox->item(row);
      item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
    ASSERT_TRUE(Ok(window)) << test.name;
    EXPECT_EQ(updates_changed_, test.changed) << test.name;
    sConfig.Update.fill(true);
  }
}

// Enter and the arrows move through the garage fields and the boxes, in the
// window and in the station and operator dialogs.
void Press(QWidget* field, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Return ? "\r" : "");
  QApplication::sendEvent(field, &press);
}

TEST_F(SettingsWindowTest, EnterAndArrowsMoveBetweenFields) {
  TfrmSettings* window = Open();
  window->PageControl->setCurrentWidget(window->GarageDataTS);
  window->GarageGarageEdit->setFocus();
  Press(window->GarageGarageEdit, Qt::Key_Return);
  EXPECT_EQ(window->focusWidget(), window->GarageOwnerEdit);
  Press(window->GarageOwnerEdit, Qt::Key_Down);
  EXPECT_EQ(window->focusWidget(), window->GarageStreetEdit);
  Press(window->GarageStreetEdit, Qt::Key_Up);
  EXPECT_EQ(window->focusWidget(), window->GarageOwnerEdit);
  EXPECT_EQ(window->GarageGarageEdit->text(), "") << "the keys type nothing";

  window->PageControl->setCurrentWidget(window->LanguageTS);
  window->ProgramLanguageComboBox->setFocus();
  Press(window->ProgramLanguageComboBox, Qt::Key_Down);
  EXPECT_EQ(window->focusWidget(), window->PrintLanguageComboBox);
  EXPECT_EQ(window->ProgramLanguageComboBox->currentText(), "ENGLISH") << "the arrow moved on, not the choice";

  window->PageControl->setCurrentWidget(window->ClimasTS);
  {
    ModalAnswers answers({On<TfrmEditClima>([](TfrmEditClima& dialog) {
      dialog.ClimaMakerEdit->setFocus();
      Press(dialog.ClimaMakerEdit, Qt::Key_Return);
      EXPECT_EQ(dialog.focusWidget(), dialog.ClimaModelEdit);
      EXPECT_TRUE(dialog.isVisible()) << "Enter never presses Ok";
      Press(dialog.ClimaModelEdit, Qt::Key_Down);
      EXPECT_EQ(dialog.focusWidget(), dialog.ClimaSerNumEdit);
      dialog.cmdCancel->click();
    })});
    window->cmdClimasAdd->click();
  }
  Close(window);
}

// Closing without "Ok" keeps the old settings; a list entry added meanwhile
// is in the data base already.
TEST_F(SettingsWindowTest, CloseWithoutOkChangesOnlyTheLists) {
  TfrmSettings* window = Open();
  window->jvcbxWeight->setCurrentIndex(1);
  window->GarageGarageEdit->setText("Not saved");
  {
    ModalAnswers answers({On<TfrmEditGasType>([](TfrmEditGasType& dialog) {
      dialog.GasTypeEdit->setText("R404A");
      dialog.cmdOk->click();
    })});
    window->cmdGasTypesAdd->click();
  }
  Close(window);
  EXPECT_EQ(sConfig.WeightUnit, 0);
  EXPECT_EQ(store_.ReadInt("", "WeightUnit"), 0);
  EXPECT_EQ(xml->GarageData.Garage, "");
  const DataBaseFile file(DataBasePath());
  EXPECT_EQ(file.Column("GASTYPES", "Type"), (Strings{"R134a", "R1234yf", "R404A"}));
  EXPECT_EQ(file.Garage("Garage"), "");
}

TEST_F(SettingsWindowTest, GasTypesAddModifyDeleteAndCancel) {
  TfrmSettings* window = Open();
  // Add: the new type is chosen; a type already listed (any case, any blanks)
  // and an empty one add nothing, the empty one keeps the dialog open and is
  // told.
  {
    ModalAnswers answers({On<TfrmEditGasType>([](TfrmEditGasType& dialog) {
      EXPECT_EQ(MaxInputLength(dialog.GasTypeEdit), 24);
      EXPECT_EQ(dialog.windowTitle().toStdString(),
                QApplication::applicationDisplayName().toStdString() + " - Gas type");
      dialog.GasTypeEdit->setText("  R404A ");
      dialog.cmdOk->click();
    })});
    window->cmdGasTypesAdd->click();
  }
  EXPECT_EQ(Items(window->GasTypesComboBox), (Strings{"R134a", "R1234yf", "R404A"}));
  EXPECT_EQ(window->GasTypesComboBox->currentIndex(), 2);
  std::string told;
  {
    ModalAnswers answers({On<TfrmEditGasType>([](TfrmEditGasType& dialog) {
                            dialog.GasTypeEdit->setText("   ");
                            Later(&dialog, [&dialog] { dialog.cmdOk->click(); });
                          }),
                          Message(&told), On<TfrmEditGasType>([](TfrmEditGasType& dialog) {
                            EXPECT_TRUE(dialog.isVisible()) << "an empty type keeps the dialog open";
                            dialog.GasTypeEdit->setText(" r134A");
                            dialog.cmdOk->click();
                          })});
    window->cmdGasTypesAdd->click();
  }
  EXPECT_EQ(told, "The gas type cannot be empty.");
  EXPECT_EQ(xml->GasTypeList, (Strings{"R134a", "R1234yf", "R404A"}));
  // Cancel changes nothing.
  {
    ModalAnswers answers({On<TfrmEditGasType>([](TfrmEditGasType& dialog) {
      dialog.GasTypeEdit->setText("R22");
      dialog.cmdCancel->click();
    })});
    window->cmdGasTypesAdd->click();
  }
  EXPECT_EQ(xml->GasTypeList.size(), 3u);

  // Modify: the dialog shows the chosen type; another entry may become a
  // type that is listed already.
  window->GasTypesComboBox->setCurrentIndex(1);
  {
    ModalAnswers answers({On<TfrmEditGasType>([](TfrmEditGasType& dialog) {
      EXPECT_EQ(dialog.GasTypeEdit->text(), "R1234yf");
      dialog.GasTypeEdit->setText("R134A");
      dialog.cmdOk->click();
    })});
    window->cmdGasTypesModify->click();
  }
  EXPECT_EQ(Items(window->GasTypesComboBox), (Strings{"R134a", "R134A", "R404A"}));
  EXPECT_EQ(window->GasTypesComboBox->currentIndex(), 1);
  EXPECT_EQ(DataBaseFile(DataBasePath()).Column("GASTYPES", "Type"), (Strings{"R134a", "R134A", "R404A"}));

  // Delete: no question; the last one empties the box and disables the buttons.
  window->cmdGasTypesDelete->click();
  EXPECT_EQ(Items(window->GasTypesComboBox), (Strings{"R134a", "R404A"}));
  EXPECT_EQ(window->GasTypesComboBox->currentIndex(), -1);
  EXPECT_FALSE(window->cmdGasTypesDelete->isEnabled());
  for (int i = 0; i < 2; ++i) {
    window->GasTypesComboBox->setCurrentIndex(0);
    window->cmdGasTypesDelete->click();
  }
  EXPECT_EQ(window->GasTypesComboBox->count(), 0);
  EXPECT_FALSE(window->cmdGasTypesDelete->isEnabled());
  EXPECT_FALSE(window->cmdGasTypesModify->isEnabled());
  EXPECT_TRUE(DataBaseFile(DataBasePath()).Column("GASTYPES", "Type").empty());
  Close(window);
}

TEST_F(SettingsWindowTest, StationsAddModifyDeleteAndCancel) {
  TfrmSettings* window = Open();
  auto fill = [](TfrmEditClima& dialog, const char* maker, const char* model, const char* serial, const char* ver) {
    dialog.ClimaMakerEdit->setText(maker);
    dialog.ClimaModelEdit->setText(model);
    dialog.ClimaSerNumEdit->setText(serial);
    dialog.ClimaVerEdit->setText(ver);
  };
  std::string told;
  {
    ModalAnswers answers({On<TfrmEditClima>([&](TfrmEditClima& dialog) {
                            EXPECT_EQ(MaxInputLength(dialog.ClimaSerNumEdit), 12);
                            fill(dialog, " Dorsk ", "NV-32", "", "2.0");
                            Later(&dialog, [&dialog] { dialog.cmdOk->click(); });
                          }),
                          Message(&told), On<TfrmEditClima>([&](TfrmEditClima& dialog) {
                            EXPECT_TRUE(dialog.isVisible()) << "a station needs its serial number";
                            EXPECT_EQ(dialog.ClimaMakerEdit->text(), "Dorsk") << "all four fields are trimmed";
                            dialog.ClimaSerNumEdit->setText(" 2002 ");
                            dialog.cmdOk->click();
                          })});
    window->cmdClimasAdd->click();
  }
  EXPECT_EQ(told, "The model and the serial number of the A/C station cannot be empty.");
  EXPECT_EQ(Items(window->ClimasComboBox), (Strings{"NV-30 1001", "NV-32 2002"}));
  EXPECT_EQ(window->ClimasMakerEdit->text(), "Dorsk");
  EXPECT_EQ(window->ClimasSerNumEdit->text(), "2002");
  // The same model and serial number from another maker add nothing.
  {
    ModalAnswers answers({On<TfrmEditClima>([&](TfrmEditClima& dialog) {
      fill(dialog, "Other", "nv-30", "1001", "9");
      dialog.cmdOk->click();
    })});
    window->cmdClimasAdd->click();
  }
  EXPECT_EQ(xml->ClimaMakerList, (Strings{"Quillmar", "Dorsk"}));
  {
    ModalAnswers answers({On<TfrmEditClima>([&](TfrmEditClima& dialog) {
      fill(dialog, "X", "Y", "3", "4");
      dialog.cmdCancel->click();
    })});
    window->cmdClimasAdd->click();
  }
  EXPECT_EQ(xml->ClimaMakerList.size(), 2u);

  window->ClimasComboBox->setCurrentIndex(0);
  {
    ModalAnswers answers({On<TfrmEditClima>([&](TfrmEditClima& dialog) {
      EXPECT_EQ(dialog.ClimaModelEdit->text(), "NV-30");
      EXPECT_EQ(dialog.ClimaVerEdit->text(), "1.0.2");
      dialog.ClimaVerEdit->setText("1.0.3");
      dialog.cmdOk->click();
    })});
    window->cmdClimasModify->click();
  }
  EXPECT_EQ(window->ClimasVerEdit->text(), "1.0.3");
  {
    const DataBaseFile file(DataBasePath());
    EXPECT_EQ(file.Column("CLIMAS", "Ver"), (Strings{"1.0.3", "2.0"}));
    EXPECT_EQ(file.Column("CLIMAS", "Maker"), (Strings{"Quillmar", "Dorsk"}));
  }

  window->cmdClimasDelete->click();
  EXPECT_EQ(Items(window->ClimasComboBox), (Strings{"NV-32 2002"}));
  EXPECT_EQ(window->ClimasMakerEdit->text(), "") << "no station chosen: the fields are empty";
  EXPECT_FALSE(window->cmdClimasModify->isEnabled());
  const DataBaseFile file(DataBasePath());
  EXPECT_EQ(file.Column("CLIMAS", "SerNum"), (Strings{"2002"}));
  EXPECT_EQ(file.Column("CLIMAS", "id"), (Strings{"1"}));
  Close(window);
}

TEST_F(SettingsWindowTest, OperatorsAddModifyDeleteAndCancel) {
  TfrmSettings* window = Open();
  auto add = [&](const char* name, const char* license, const char* category, bool ok) {
    ModalAnswers answers({On<TfrmEditTechnician>([&](TfrmEditTechnician& dialog) {
      EXPECT_EQ(MaxInputLength(dialog.TechnicianCatEdit), 4);
      dialog.TechnicianNameEdit->setText(name);
      dialog.TechnicianLicenseEdit->setText(license);
      dialog.TechnicianCatEdit->setText(category);
      (ok ? dialog.cmdOk : dialog.cmdCancel)->click();
    })});
    window->cmdTechniciansAdd->click();
  };
  add(" Marco ", "F-1", "I", true);
  add("Anna", "F-2", "II", true);
  add("MARCO", "F-3", "III", true);  // listed already
  add("Luca", "F-4", "IV", false);
  EXPECT_EQ(Items(window->TechniciansNameComboBox), (Strings{"Marco", "Anna"}));
  EXPECT_EQ(window->TechniciansLicenseEdit->text(), "F-2");
  EXPECT_EQ(window->TechniciansCatEdit->text(), "II");

  window->TechniciansNameComboBox->setCurrentIndex(0);
  EXPECT_EQ(window->TechniciansLicenseEdit->text(), "F-1");
  {
    ModalAnswers answers({On<TfrmEditTechnician>([](TfrmEditTechnician& dialog) {
      EXPECT_EQ(dialog.TechnicianNameEdit->text(), "Marco");
      dialog.TechnicianNameEdit->setText("Marco Verdi");
      dialog.TechnicianCatEdit->setText("II");
      dialog.cmdOk->click();
    })});
    window->cmdTechniciansModify->click();
  }
  {
    const DataBaseFile file(DataBasePath());
    EXPECT_EQ(file.Column("TECHNICIANS", "Name"), (Strings{"Marco Verdi", "Anna"}));
    EXPECT_EQ(file.Column("TECHNICIANS", "Cat"), (Strings{"II", "II"}));
  }

  window->TechniciansNameComboBox->setCurrentIndex(1);
  window->cmdTechniciansDelete->click();
  EXPECT_EQ(DataBaseFile(DataBasePath()).Column("TECHNICIANS", "License"), (Strings{"F-1"}));
  EXPECT_EQ(window->TechniciansLicenseEdit->text(), "");
  Close(window);
}

// A stored text of 40 characters, more than any field of the window lets the
// user type, with non-ASCII characters and the attribute's name in it so
// that a text cut or moved to another field shows.
std::string Overlong(const std::string& attribute) {
  QString text = QString::fromStdString(attribute + " Größe €");
  while (text.size() < 40) text += u'x';
  return text.toStdString();
}

// Texts stored longer than the fields allow (by an older version, or edited
// by hand) pass through the window and its dialogs whole when another field
// is changed and confirmed: the limits apply to what the user types only.
TEST_F(SettingsWindowTest, StoredTextsLongerThanTheFieldsAreKeptWhole) {
  const std::pair<const char*, std::string sXmlGarage::*> garage_texts[] = {
      {"Garage", &sXmlGarage::Garage},   {"Owner", &sXmlGarage::Owner},     {"Street", &sXmlGarage::Street},
      {"Town", &sXmlGarage::Town},       {"County", &sXmlGarage::County},   {"ZipCode", &sXmlGarage::ZipCode},
      {"Country", &sXmlGarage::Country}, {"Phone", &sXmlGarage::Phone},     {"Fax", &sXmlGarage::Fax},
      {"EMail", &sXmlGarage::EMail},     {"WebSite", &sXmlGarage::WebSite}, {"License", &sXmlGarage::License}};
  for (const auto& [attribute, text] : garage_texts) xml->GarageData.*text = Overlong(attribute);
  xml->GasTypeList = {Overlong("Type")};
  xml->ClimaMakerList = {Overlong("Maker")};
  xml->ClimaModelList = {Overlong("Model")};
  xml->ClimaSerNumList = {Overlong("SerNum")};
  xml->ClimaVerList = {Overlong("Ver")};
  xml->TechnicianNameList = {Overlong("Name")};
  xml->TechnicianLicenseList = {Overlong("License")};
  xml->TechnicianCatList = {Overlong("Cat")};
  ASSERT_TRUE(xml->Save(DataBasePath()));

  TfrmSettings* window = Open();
  EXPECT_EQ(window->GarageCountyEdit->text().toStdString(), Overlong("County"));
  EXPECT_EQ(window->ClimasSerNumEdit->text().toStdString(), Overlong("SerNum"));
  EXPECT_EQ(window->TechniciansCatEdit->text().toStdString(), Overlong("Cat"));
  // Each dialog shows every stored text whole and confirms with one other
  // field changed (the gas type dialog has no other field: it confirms as is).
  {
    ModalAnswers answers({On<TfrmEditGasType>([](TfrmEditGasType& dialog) {
      EXPECT_EQ(dialog.GasTypeEdit->text().toStdString(), Overlong("Type"));
      dialog.cmdOk->click();
    })});
    window->cmdGasTypesModify->click();
  }
  {
    ModalAnswers answers({On<TfrmEditClima>([](TfrmEditClima& dialog) {
      EXPECT_EQ(dialog.ClimaSerNumEdit->text().toStdString(), Overlong("SerNum"));
      dialog.ClimaVerEdit->setText("2.0");
      dialog.cmdOk->click();
    })});
    window->cmdClimasModify->click();
  }
  {
    ModalAnswers answers({On<TfrmEditTechnician>([](TfrmEditTechnician& dialog) {
      EXPECT_EQ(dialog.TechnicianNameEdit->text().toStdString(), Overlong("Name"));
      dialog.TechnicianCatEdit->setText("II");
      dialog.cmdOk->click();
    })});
    window->cmdTechniciansModify->click();
  }
  window->GaragePhoneEdit->setText("045 1");
  ASSERT_TRUE(Ok(window));

  const DataBaseFile file(DataBasePath());
  for (const auto& [attribute, text] : garage_texts) {
    EXPECT_EQ(file.Garage(attribute), std::string(attribute) == "Phone" ? "045 1" : Overlong(attribute)) << attribute;
  }
  EXPECT_EQ(file.Column("GASTYPES", "Type"), (Strings{Overlong("Type")}));
  for (const char* attribute : {"Maker", "Model", "SerNum"}) {
    EXPECT_EQ(file.Column("CLIMAS", attribute), (Strings{Overlong(attribute)})) << attribute;
  }
  EXPECT_EQ(file.Column("CLIMAS", "Ver"), (Strings{"2.0"}));
  for (const char* attribute : {"Name", "License"}) {
    EXPECT_EQ(file.Column("TECHNICIANS", attribute), (Strings{Overlong(attribute)})) << attribute;
  }
  EXPECT_EQ(file.Column("TECHNICIANS", "Cat"), (Strings{"II"}));
}

// A picture 3:1 in three colours, so that a reader that swapped rows or
// channels would show it.
QImage SampleLogo() {
  QImage image(90, 30, QImage::Format_RGB32);
  image.fill(Qt::white);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 90; ++x) image.setPixelColor(x, y, Qt::red);
  }
  for (int y = 20; y < 30; ++y) {
    for (int x = 0; x < 90; ++x) image.setPixelColor(x, y, Qt::blue);
  }
  return image;
}

TEST_F(SettingsWindowTest, LogoIsReadAndWrittenAsBmp) {
  const std::string chosen = (dir_ / "chosen.bmp").string();
  ASSERT_TRUE(SampleLogo().save(QString::fromStdString(chosen), "BMP"));
  const std::string logo = GarageLogoFile(Folder());

  TfrmSettings* window = Open();
  EXPECT_FALSE(window->cmdGarageLogoRem->isEnabled());
  window->ChooseLogoFile = [&] { return QString::fromStdString(chosen); };
  window->cmdGarageLogoSelClick();
  EXPECT_TRUE(window->LogoEnabled);
  EXPECT_EQ(window->NewLogoPath, chosen);
  EXPECT_EQ(window->GarageLogoImage->Image().size(), QSize(90, 30));
  EXPECT_EQ(window->GarageLogoImage->PictureRect(), QRectF(55, 27, 90, 30)) << "a small picture keeps its size, centred";
  EXPECT_TRUE(window->cmdGarageLogoRem->isEnabled());
  EXPECT_FALSE(fs::exists(logo)) << "nothing is written before Ok";
  ASSERT_TRUE(Ok(window));
  EXPECT_TRUE(sConfig.enableGarageLogo);

  // A reader written from the file format finds a Windows BMP of the same picture.
  std::string read;
  ASSERT_EQ(test::RunCommand(test::Quoted(NORVIA_PYTHON3) + " " NORVIA_SOURCE_DIR "/tests/peers/read_bmp.py " +
                                 test::Quoted(logo) + " 5,5 5,25",
                             &read),
            0);
  EXPECT_EQ(read, "BITMAPINFOHEADER 24 90 30\n255 0 0\n0 0 255\n");

  // The next opening shows it; a file that is not a BMP picture is refused
  // with a message and the logo stays.
  window = Open();
  EXPECT_EQ(window->GarageLogoImage->Image().pixelColor(5, 25), QColor(Qt::blue));
  EXPECT_TRUE(window->cmdGarageLogoRem->isEnabled());
  const std::string png = (dir_ / "picture.bmp").string();
  ASSERT_TRUE(SampleLogo().save(QString::fromStdString(png), "PNG"));
  window->ChooseLogoFile = [&] { return QString::fromStdString(png); };
  std::string message;
  {
    ModalAnswers answers({Message(&message)});
    window->cmdGarageLogoSelClick();
  }
  EXPECT_NE(message.find("The file is not a BMP picture."), std::string::npos) << message;
  EXPECT_TRUE(window->NewLogoPath.empty());
  EXPECT_FALSE(window->GarageLogoImage->Image().isNull());

  // Removed and confirmed: the file goes and the setting is off.
  window->cmdGarageLogoRemClick();
  EXPECT_TRUE(window->GarageLogoImage->Image().isNull());
  EXPECT_FALSE(window->cmdGarageLogoRem->isEnabled());
  EXPECT_TRUE(fs::exists(logo)) << "removed only by Ok";
  ASSERT_TRUE(Ok(window));
  EXPECT_FALSE(fs::exists(logo));
  EXPECT_FALSE(sConfig.enableGarageLogo);
  EXPECT_EQ(store_.ReadBool("", "enableGarageLogo"), false);
}

TEST_F(SettingsWindowTest, LogoEnabledWithoutItsFileKeepsTheSetting) {
  sConfig.enableGarageLogo = true;
  TfrmSettings* window = Open();
  EXPECT_TRUE(window->GarageLogoImage->Image().isNull());
  EXPECT_FALSE(window->cmdGarageLogoRem->isEnabled());
  ASSERT_TRUE(Ok(window));
  EXPECT_TRUE(sConfig.enableGarageLogo);
  EXPECT_FALSE(fs::exists(GarageLogoFile(Folder())));
}

TEST_F(SettingsWindowTest, ALanguageChangeTranslatesTheWindowAtOnce) {
  TfrmSettings* window = Open();
  window->jvcbxWeight->setCurrentIndex(1);
  Language->SelectLanguage("DE");
  // The change reaches every window with the next turn of the event loop.
  ASSERT_TRUE(WaitFor([&] { return window->PageControl->tabText(0) == "Sprache"; }));
  EXPECT_EQ(window->PageControl->tabText(1), "Werkstattdaten");
  EXPECT_EQ(window->cmdGasTypesAdd->text(), "Hinzufügen");
  EXPECT_EQ(window->findChild<QGroupBox*>("jvgrpMeasureUnit")->title(), "Maßeinheit");
  EXPECT_EQ(Items(window->jvcbxWeight), (Strings{"Gramm (g) - Kilogramm (kg)", "Unze (oz) - Pfund (lb)"}));
  EXPECT_EQ(window->jvcbxWeight->currentIndex(), 1) << "the choice stays";
  EXPECT_EQ(window->windowTitle().toStdString(),
            QApplication::applicationDisplayName().toStdString() + " - Einstellungen");
  EXPECT_EQ(window->GarageGarageEdit->text(), "") << "the user's data is never translated";
  // The updates page names the stick as every other window does, the rows still in line.
  const auto rows_end_with = [&](const char* destination) {
    for (int i = 0; i < window->UpdatesCheckListBox->count(); ++i) {
      const std::string row = window->UpdatesCheckListBox->item(i)->text().toStdString();
      if (row.size() != 27 + std::strlen(destination) || !row.ends_with(destination)) return false;
    }
    return true;
  };
  EXPECT_TRUE(rows_end_with("   USB-Stick   ")) << window->UpdatesCheckListBox->item(0)->text().toStdString();
  Language->SelectLanguage("IT");
  ASSERT_TRUE(WaitFor([&] { return window->PageControl->tabText(0) == "Lingua"; }));
  EXPECT_TRUE(rows_end_with(" chiavetta USB ")) << window->UpdatesCheckListBox->item(0)->text().toStdString();
  Language->SelectLanguage("GB");
  EXPECT_TRUE(WaitFor([&] { return window->PageControl->tabText(0) == "Language"; }));
  EXPECT_TRUE(rows_end_with("   Pen Drive   "));
  Close(window);
}

// "Ok" checks every field before it changes anything: a language box
// without a choice (a stored code that is not in the list) is shown.
TEST_F(SettingsWindowTest, OkRefusesALanguageBoxWithoutChoice) {
  sConfig.PrintLanguage = "XX";
  TfrmSettings* window = Open();
  window->PageControl->setCurrentIndex(1);
  window->GarageGarageEdit->setText("Changed");
  window->jvcbxWeight->setCurrentIndex(1);
  std::string message;
  {
    ModalAnswers answers({Message(&message)});
    EXPECT_FALSE(Ok(window));
  }
  EXPECT_EQ(message, "Choose the print language.");
  EXPECT_EQ(window->PageControl->currentWidget(), window->LanguageTS);
  EXPECT_EQ(xml->GarageData.Garage, "");
  EXPECT_EQ(sConfig.WeightUnit, 0);
  EXPECT_EQ(DataBaseFile(DataBasePath()).Garage("Garage"), "");

  window->PrintLanguageComboBox->setCurrentIndex(1);
  ASSERT_TRUE(Ok(window));
  EXPECT_EQ(sConfig.PrintLanguage, "GB");
  EXPECT_EQ(xml->GarageData.Garage, "Changed");
}

// Makes the data base folder refuse new files. A read-only folder does so for
// a user; root writes into it all the same, so for root the save is made to
// fail by a folder in the place of the backup file.
class Unwritable {
 public:
  explicit Unwritable(const fs::path& folder) : folder_(folder) {
    ::chmod(folder.c_str(), 0555);
    if (::access(folder.c_str(), W_OK) == 0) {
      blocker_ = folder / "DataBase.xml.bak";
      fs::remove(blocker_);
      fs::create_directories(blocker_ / "blocked");
    }
  }
  ~Unwritable() {
    ::chmod(folder_.c_str(), 0755);
    if (!blocker_.empty()) fs::remove_all(blocker_);
  }

 private:
  fs::path folder_;
  fs::path blocker_;
};

// The data base keeps a list's first hundred entries: a full list refuses
// another with why, instead of showing an entry that is never stored.
TEST_F(SettingsWindowTest, AFullListRefusesAnotherEntryAndSaysWhy) {
  xml->GasTypeList.clear();
  for (int i = 1; i <= 100; ++i) xml->GasTypeList.push_back("G" + std::to_string(i));
  ASSERT_TRUE(xml->Save(DataBasePath()));
  TfrmSettings* window = Open();
  std::string told;
  {
    ModalAnswers answers({Message(&told)});
    window->cmdGasTypesAdd->click();
  }
  EXPECT_EQ(told, "The list holds 100 entries, as many as the data base keeps: delete one before adding another.");
  EXPECT_EQ(window->GasTypesComboBox->count(), 100);
  // With one deleted the next is added, shown and stored.
  window->GasTypesComboBox->setCurrentIndex(0);
  window->cmdGasTypesDelete->click();
  {
    ModalAnswers answers({On<TfrmEditGasType>([](TfrmEditGasType& dialog) {
      dialog.GasTypeEdit->setText("R22");
      dialog.cmdOk->click();
    })});
    window->cmdGasTypesAdd->click();
  }
  const Strings stored = DataBaseFile(DataBasePath()).Column("GASTYPES", "Type");
  ASSERT_EQ(stored.size(), 100u);
  EXPECT_EQ(stored.back(), "R22");
  EXPECT_EQ(Items(window->GasTypesComboBox).back(), "R22");
  Close(window);
}

TEST_F(SettingsWindowTest, AFailedSaveIsShownAndNothingIsLost) {
  const std::string before = ReadFile(DataBasePath());
  TfrmSettings* window = Open();
  {
    Unwritable unwritable(fs::path(DataBasePath()).parent_path());

    // A list entry that cannot be saved: the message with the data base's own
    // text, the dialog still open with the input, nothing added.
    std::string message;
    {
      ModalAnswers answers({On<TfrmEditGasType>([](TfrmEditGasType& dialog) {
                              dialog.GasTypeEdit->setText("R404A");
                              Later(&dialog, [&dialog] { dialog.cmdOk->click(); });
                            }),
                            Message(&message), On<TfrmEditGasType>([](TfrmEditGasType& dialog) {
                              EXPECT_EQ(dialog.GasTypeEdit->text(), "R404A");
                              dialog.cmdCancel->click();
                            })});
      window->cmdGasTypesAdd->click();
    }
    EXPECT_NE(message.find("The data base cannot be saved."), std::string::npos) << message;
    EXPECT_NE(message.find(xml->LastError()), std::string::npos) << message;
    EXPECT_EQ(xml->GasTypeList, (Strings{"R134a", "R1234yf"}));
    EXPECT_EQ(window->GasTypesComboBox->count(), 2);

    // A deletion that cannot be saved leaves the entry.
    message.clear();
    window->ClimasComboBox->setCurrentIndex(0);
    {
      ModalAnswers answers({Message(&message)});
      window->cmdClimasDelete->click();
    }
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(xml->ClimaModelList, (Strings{"NV-30"}));
    EXPECT_EQ(Items(window->ClimasComboBox), (Strings{"NV-30 1001"}));

    // "Ok": the settings, which live in the settings store, are saved and in
    // use; the garage data stay in the window, with the reason told, and the
    // data base keeps what it held.
    window->GarageGarageEdit->setText("Officina");
    window->jvcbxWeight->setCurrentIndex(1);
    message.clear();
    {
      ModalAnswers answers({Message(&message)});
      EXPECT_FALSE(Ok(window));
    }
    EXPECT_NE(message.find("the garage data could not be stored"), std::string::npos) << message;
    EXPECT_NE(message.find(xml->LastError()), std::string::npos) << message;
    EXPECT_EQ(store_.ReadInt("", "WeightUnit"), 1);
    EXPECT_EQ(window->GarageGarageEdit->text(), "Officina");
    EXPECT_EQ(xml->GarageData.Garage, "");
    EXPECT_EQ(ReadFile(DataBasePath()), before);
    EXPECT_EQ(closed_, 0);
  }
  // Once the folder takes files again, "Ok" stores them.
  ASSERT_TRUE(Ok(window));
  EXPECT_EQ(DataBaseFile(DataBasePath()).Garage("Garage"), "Officina");
}

// How the data base came to be not open: the program started while the data
// base's folder was away (a file in its place, as a drive that went away can
// look), or the folder went away while the program ran, so that a change's
// save failed and reading the file again failed too, as the records window
// reads it after a failed save.
enum class TGone { AtStartUp, WhileRunning };

std::string GoneName(const testing::TestParamInfo<TGone>& info) {
  return info.param == TGone::AtStartUp ? "AtStartUp" : "WhileRunning";
}

// The data base is not open, while its file holds a garage, two gas types, a
// station and an operator.
class SettingsWithoutDataBaseTest : public SettingsWindowTest, public testing::WithParamInterface<TGone> {
 protected:
  void SetUp() override {
    SettingsWindowTest::SetUp();
    if (HasFatalFailure()) return;
    xml->GarageData.Garage = "Officina";
    xml->GarageData.Owner = "Mario";
    xml->TechnicianNameList = {"Hans"};
    xml->TechnicianLicenseList = {"LIC-9"};
    xml->TechnicianCatList = {"I"};
    ASSERT_TRUE(xml->Save(DataBasePath()));
    fs::rename(folder_, away_);
    test::WriteFile(folder_, "a file where the folder belongs");
    if (GetParam() == TGone::AtStartUp) {
      delete xml;
      xml = new TXml;
      ASSERT_FALSE(xml->Open(DataBasePath()));
    } else {
      xml->GasTypeList.push_back("R404A");
      ASSERT_FALSE(xml->Save(DataBasePath()));
      ASSERT_FALSE(xml->Reopen());
    }
  }

  void BringTheFolderBack() {
    fs::remove(folder_);
    fs::rename(away_, folder_);
  }

  const fs::path folder_ = fs::path(DataBasePath()).parent_path();
  const fs::path away_ = dir_ / "away";
};

// "Ok" saves and applies the settings all the same and keeps the garage data
// in the window, telling why. Once the folder is back, the next "Ok" reads the
// data base again and stores what the user typed, while the fields the user
// left alone take what the file holds, not the empty texts shown meanwhile.
TEST_P(SettingsWithoutDataBaseTest, OkAppliesTheSettingsAndStoresTheGarageDataOnceTheFolderIsBack) {
  TfrmSettings* window = Open();
  EXPECT_EQ(window->GarageGarageEdit->text(), "");
  window->ProgramLanguageComboBox->setCurrentIndex(2);  // DEUTSCH
  window->jvcbxWeight->setCurrentIndex(1);
  window->UpdatesCheckListBox->item(3)->setCheckState(Qt::Unchecked);
  window->GarageTownEdit->setText("Verona");
  std::string told;
  {
    ModalAnswers answers({Message(&told)});
    EXPECT_FALSE(Ok(window));
  }
  EXPECT_EQ(store_.ReadString("", "ProgramLanguage"), "DE");
  EXPECT_EQ(store_.ReadInt("", "WeightUnit"), 1);
  EXPECT_EQ(Language->CatalogCode, "de");
  EXPECT_EQ(sConfig.WeightUnit, 1);
  EXPECT_NE(told.find("Werkstattdaten konnten nicht"), std::string::npos) << "in the new language: " << told;
  EXPECT_NE(told.find(xml->NotOpenReason()), std::string::npos) << told;
  EXPECT_NE(xml->NotOpenReason().find(DataBasePath()), std::string::npos) << xml->NotOpenReason();
  EXPECT_EQ(window->GarageTownEdit->text(), "Verona");
  EXPECT_EQ(ReadFile(folder_), "a file where the folder belongs");

  BringTheFolderBack();
  ASSERT_TRUE(Ok(window));
  EXPECT_TRUE(xml->IsOpen());
  EXPECT_TRUE(updates_changed_) << "the flag changed by the first Ok counts";
  const DataBaseFile file(DataBasePath());
  EXPECT_EQ(file.Garage("Town"), "Verona");
  EXPECT_EQ(file.Garage("Garage"), "Officina");
  EXPECT_EQ(file.Garage("Owner"), "Mario");
  EXPECT_EQ(file.Column("GASTYPES", "Type"), (Strings{"R134a", "R1234yf"}));
}

// A list cannot change while the data base cannot be read: the reason, and
// no dialog. Once the folder is back, a list change reads it again and the
// window shows what it holds, keeping what the user typed.
TEST_P(SettingsWithoutDataBaseTest, AListChangeTellsWhyUntilTheFolderIsBack) {
  TfrmSettings* window = Open();
  window->GarageTownEdit->setText("Verona");
  std::string told;
  {
    ModalAnswers answers({Message(&told)});
    window->cmdGasTypesAdd->click();
  }
  EXPECT_NE(told.find(xml->NotOpenReason()), std::string::npos) << told;
  EXPECT_EQ(window->GasTypesComboBox->count(), 0);

  BringTheFolderBack();
  {
    ModalAnswers answers({On<TfrmEditGasType>([](TfrmEditGasType& dialog) {
      dialog.GasTypeEdit->setText("R404A");
      dialog.cmdOk->click();
    })});
    window->cmdGasTypesAdd->click();
  }
  EXPECT_EQ(Items(window->GasTypesComboBox), (Strings{"R134a", "R1234yf", "R404A"}));
  EXPECT_EQ(window->GarageGarageEdit->text(), "Officina");
  EXPECT_EQ(window->GarageTownEdit->text(), "Verona");
  EXPECT_EQ(DataBaseFile(DataBasePath()).Column("GASTYPES", "Type"), (Strings{"R134a", "R1234yf", "R404A"}));
  Close(window);
}

// While the data base is not open, however it came to be, the garage page and
// the pages of the three lists say why their fields are empty and that they
// are read again, in the program language, in lines within the page, above
// the fields, and nothing of the data base shows under them. Once the data
// base is back, the first change of a list reads it: the fields show the
// garage, each list's box its first entry with its buttons, as when the
// window opens, and the notices go; what the user typed meanwhile stays.
TEST_P(SettingsWithoutDataBaseTest, ThePagesOfTheDataBaseSayWhyTheyAreEmptyUntilItIsBack) {
  const struct Words {
    const char* code;
    const char* garage;
    const char* list;
  } languages[] = {{"GB", "They are read again once the data base is back",
                    "It is read again once the data base is back"},
                   {"DE", "Sie werden erneut gelesen, sobald die Datenbank wieder da ist",
                    "Sie wird erneut gelesen, sobald die Datenbank wieder da ist"}};
  const auto pages = [](TfrmSettings* window) {
    return std::vector<std::tuple<QWidget*, QLabel*, QWidget*>>{
        {window->GarageDataTS, window->GarageNotOpenLabel, window->GarageGarageEdit},
        {window->GasTypesTS, window->GasTypesNotOpenLabel, window->GasTypesComboBox},
        {window->ClimasTS, window->ClimasNotOpenLabel, window->ClimasComboBox},
        {window->TechniciansTS, window->TechniciansNotOpenLabel, window->TechniciansNameComboBox}};
  };
  for (const Words& language : languages) {
    SCOPED_TRACE(language.code);
    Language->SelectLanguage(language.code);
    TfrmSettings* window = Open();
    for (const auto& [page, label, first_field] : pages(window)) {
      SCOPED_TRACE(page->objectName().toStdString());
      window->PageControl->setCurrentWidget(page);
      QApplication::processEvents();
      auto* notice = dynamic_cast<TWrapLabel*>(label);
      ASSERT_NE(notice, nullptr);
      EXPECT_TRUE(notice->isVisible());
      const char* said = page == window->GarageDataTS ? language.garage : language.list;
      EXPECT_NE(notice->text().indexOf(QString::fromUtf8(said)), -1) << notice->text().toStdString();
      const QRect on_page(notice->mapTo(page, QPoint(0, 0)), notice->size());
      EXPECT_TRUE(page->rect().contains(on_page)) << "within the page";
      EXPECT_GE(notice->height(), notice->heightForWidth(notice->width())) << "every line laid out";
      EXPECT_LT(on_page.bottom(), first_field->mapTo(page, QPoint(0, 0)).y()) << "above the fields";
    }
    const QList<QLineEdit*> garage_fields =
        window->GarageDataTS->findChildren<QLineEdit*>(QRegularExpression("^Garage.+Edit$"));
    ASSERT_EQ(garage_fields.size(), 12);
    for (const QLineEdit* field : garage_fields) {
      EXPECT_EQ(field->text(), "") << field->objectName().toStdString();
    }
    const std::tuple<QComboBox*, QPushButton*, QPushButton*, std::vector<QLineEdit*>> lists[] = {
        {window->GasTypesComboBox, window->cmdGasTypesDelete, window->cmdGasTypesModify, {}},
        {window->ClimasComboBox,
         window->cmdClimasDelete,
         window->cmdClimasModify,
         {window->ClimasMakerEdit, window->ClimasModelEdit, window->ClimasSerNumEdit, window->ClimasVerEdit}},
        {window->TechniciansNameComboBox,
         window->cmdTechniciansDelete,
         window->cmdTechniciansModify,
         {window->TechniciansLicenseEdit, window->TechniciansCatEdit}}};
    for (const auto& [box, delete_button, modify_button, fields] : lists) {
      SCOPED_TRACE(box->objectName().toStdString());
      EXPECT_EQ(box->count(), 0);
      EXPECT_EQ(box->currentText(), "");
      EXPECT_FALSE(delete_button->isEnabled());
      EXPECT_FALSE(modify_button->isEnabled());
      for (const QLineEdit* field : fields) EXPECT_EQ(field->text(), "") << field->objectName().toStdString();
    }
    Close(window);
  }
  Language->SelectLanguage("GB");

  TfrmSettings* window = Open();
  window->PageControl->setCurrentWidget(window->GarageDataTS);
  window->GarageTownEdit->setText("Verona");
  BringTheFolderBack();
  {
    ModalAnswers answers({On<TfrmEditGasType>([](TfrmEditGasType& dialog) { dialog.cmdCancel->click(); })});
    window->cmdGasTypesAdd->click();
  }
  EXPECT_TRUE(xml->IsOpen());
  for (const auto& [page, label, first_field] : pages(window)) {
    window->PageControl->setCurrentWidget(page);
    EXPECT_FALSE(label->isVisible()) << page->objectName().toStdString();
  }
  EXPECT_EQ(window->GarageGarageEdit->text(), "Officina");
  EXPECT_EQ(window->GarageTownEdit->text(), "Verona");
  EXPECT_EQ(window->GasTypesComboBox->currentText(), "R134a");
  EXPECT_TRUE(window->cmdGasTypesDelete->isEnabled());
  EXPECT_TRUE(window->cmdGasTypesModify->isEnabled());
  EXPECT_EQ(window->ClimasComboBox->currentText(), "NV-30 1001");
  EXPECT_EQ(window->ClimasMakerEdit->text(), "Quillmar");
  EXPECT_TRUE(window->cmdClimasModify->isEnabled());
  EXPECT_EQ(window->TechniciansNameComboBox->currentText(), "Hans");
  EXPECT_EQ(window->TechniciansLicenseEdit->text(), "LIC-9");
  EXPECT_TRUE(window->cmdTechniciansDelete->isEnabled());
  EXPECT_EQ(Items(window->GasTypesComboBox), (Strings{"R134a", "R1234yf"})) << "what the file holds";
  Close(window);

  // A window opened while the data base is open shows no notice.
  window = Open();
  for (const auto& [page, label, first_field] : pages(window)) {
    window->PageControl->setCurrentWidget(page);
    EXPECT_FALSE(label->isVisible()) << page->objectName().toStdString();
  }
  Close(window);
}

INSTANTIATE_TEST_SUITE_P(DataBaseGone, SettingsWithoutDataBaseTest, testing::Values(TGone::AtStartUp, TGone::WhileRunning),
                         GoneName);

// The main window's "Settings" request, with its own shared objects.
class SettingsRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultGuiDispatcher(&dispatcher_);
    SetDefaultKeyStore(&store_);
    // The main window's update manager stays offline in its own program folder.
    OverrideProgramFolder(dir_.path().string() + "/");
    OverrideHostOnline(false);
  }
  void TearDown() override {
    OverrideHostOnline(std::nullopt);
    OverrideProgramFolder("");
    SetDefaultKeyStore(nullptr);
    SetDefaultGuiDispatcher(nullptr);
  }

  QtGuiDispatcher dispatcher_;
  MemoryKeyStore store_;
  test::TempDir dir_;
};

TEST_F(SettingsRequestTest, TheButtonOpensTheWindowAndItsCloseBringsTheMenuBack) {
  TfrmMainMenu window(std::make_unique<NoTray>());
  window.OpenDataBase((dir_ / "DataBase.xml").string());
  window.show();
  auto* button = window.findChild<QPushButton*>("cmdSettings");
  button->click();
  ASSERT_NE(frmSettings, nullptr);
  QPointer<TfrmSettings> settings(frmSettings);
  EXPECT_EQ(window.OpenButton, button);
  EXPECT_FALSE(window.isVisible()) << "the main window makes way";
  EXPECT_TRUE(settings->isVisible());
  button->click();
  EXPECT_EQ(frmSettings, settings.data()) << "a second request while a window is open does nothing";

  // The window changed the language and a family's update flag, as "Ok" does,
  // and closes: the captions follow the language and the families are split
  // again by their flags.
  EXPECT_EQ(CriticalData->AvailClima.UpdateCount, 9);
  Language->SelectLanguage("DE");
  sConfig.Update[2] = false;
  settings->UpdatesChanged = true;
  settings->close();
  ASSERT_TRUE(WaitFor([&] { return settings.isNull(); }));
  EXPECT_EQ(frmSettings, nullptr);
  EXPECT_EQ(window.OpenButton, nullptr);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(button->text(), "Einstellungen");
  EXPECT_EQ(window.findChild<QPushButton*>("cmdServices")->text(), "Klimaservice");
  EXPECT_EQ(CriticalData->AvailClima.UpdateCount, 8);
  ASSERT_NE(frmUpdates, nullptr);
  EXPECT_EQ(frmUpdates->RowCount, 8) << "a new updates window for the new selection";
}

}  // namespace
}  // namespace norvia
