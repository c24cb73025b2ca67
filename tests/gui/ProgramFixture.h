#pragma once
// The shared objects that the main window makes, made for a window test: an
// in-memory settings store, the device state, the settings, the languages
// (program English) and a data base in a temporary program folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <string>

#include "core/CriticalData.h"
#include "core/Globals.h"
#include "core/Localedate.h"
#include "core/QMLanguage.h"
#include "gui/FormMainMenu.h"
#include "platform/MemoryKeyStore.h"
#include "records/Xml.h"
#include "tests/gui/WindowTestSupport.h"
#include "tests/support/TempDir.h"

namespace norvia::test {

class ProgramFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultKeyStore(&store_);
    CriticalData = new TCriticalData;
    CriticalData->InitAvailClima();
    CreateConfigLists();
    LoadSettings();
    SaveSettings();  // as at start-up: the store holds every saved value
    Language = new QMLanguage;
    Language->SelectLanguage(sConfig.ProgramLanguage);
    ApplyDateFormats(0, TFormatSettings{});
    xml = new TXml;
    ASSERT_TRUE(xml->Open(DataBasePath()));
  }

  void TearDown() override {
    delete xml;
    xml = nullptr;
    delete Language;
    Language = nullptr;
    FreeConfigLists();
    sConfig = TConfig{};
    delete CriticalData;
    CriticalData = nullptr;
    SetDefaultKeyStore(nullptr);
  }

  // The program folder, ending with "/".
  std::string Folder() const { return dir_.path().string() + "/"; }
  std::string DataBasePath() const { return Folder() + "User/DataBase/DataBase.xml"; }

  TempDir dir_;
  MemoryKeyStore store_;
};

}  // namespace norvia::test
