#include "records/Xml.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string_view>

#include "platform/AtomicFile.h"
#include "records/RecordDates.h"
#include "records/XmlTextScan.h"
#include "core/Globals.h"
#include "core/QMLanguage.h"
#include "tests/records/RecordsTestSupport.h"
#include "tests/support/ObeyFilePermissions.h"

namespace norvia {
namespace {

using test::DumpWithPython;
using test::Hex;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using test::XmllintAccepts;

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class XmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto& list : sConfig.Lists) list.clear();
    sConfig.Lists[ListGasTypes] = {"R134a", "R1234yf"};
    sConfig.Lists[ListClimaMakers] = {"Quillmar"};
    sConfig.Lists[ListClimaModels] = {"Station 4"};
    sConfig.Lists[ListClimaSerials] = {"0912AB"};
    sConfig.Lists[ListClimaVersions] = {"1.2"};
    sConfig.Lists[ListTechnicianNames] = {"Renée", "Ole"};
    sConfig.Lists[ListTechnicianLicenses] = {"L1", "L2"};
    sConfig.Lists[ListTechnicianCategories] = {"I", "II"};
  }

  std::string DataBase() const { return (dir_ / "User/DataBase/DataBase.xml").string(); }

  TempDir dir_;
};

TEST_F(XmlTest, FirstRunCreatesTheDataBaseFromTheSettings) {
  TXml xml;
  std::string error;
  ASSERT_TRUE(xml.Open(DataBase(), &error)) << error;
  EXPECT_EQ(xml.PatchRev, 1);
  EXPECT_EQ(xml.GasTypeList, (std::vector<std::string>{"R134a", "R1234yf"}));
  EXPECT_EQ(xml.TechnicianCatList, (std::vector<std::string>{"I", "II"}));

  auto dump = DumpWithPython(DataBase());
  const char* sections[] = {"GLOBAL", "GARAGE", "GASTYPES", "CLIMAS", "TECHNICIANS",
                            "RESIDUES", "SERVICES", "LOADS", "UNLOADS"};
  for (int i = 0; i < 9; ++i) {
    EXPECT_TRUE(Contains(dump, "E ROOT/" + std::string(sections[i]) + "." + std::to_string(i)))
        << sections[i];
  }
  EXPECT_TRUE(Contains(dump, "A ROOT/GLOBAL.0 PatchRev " + Hex("1")));
  EXPECT_TRUE(Contains(dump, "A ROOT/GASTYPES.2/R.1 id " + Hex("2")));
  EXPECT_TRUE(Contains(dump, "A ROOT/TECHNICIANS.4/R.0 Name " + Hex("Renée")));
  // An unset licence date is a valid date and is written in full.
  EXPECT_TRUE(Contains(dump, "A ROOT/GARAGE.1 licenseDateTime " + Hex("01/01/000000:00:00")));

  // A later opening keeps what the file holds, not the settings.
  sConfig.Lists[ListGasTypes] = {"other"};
  TXml again;
  ASSERT_TRUE(again.Open(DataBase(), &error)) << error;
  EXPECT_EQ(again.GasTypeList, (std::vector<std::string>{"R134a", "R1234yf"}));
}

TEST_F(XmlTest, RecordsAreFoundByIdAndNewOnesTakeTheHighestIdPlusOne) {
  WriteFile(DataBase(),
            "<ROOT><GLOBAL PatchRev=\"1\"/><SERVICES>"
            "<R id=\"7\" CarRegNo=\"seven\"/><R id=\"3\" CarRegNo=\"first three\"/>"
            "<R CarRegNo=\"no id\"/><R id=\"\" CarRegNo=\"empty id\"/><X id=\"50\"/>"
            "<R id=\" 3x\" CarRegNo=\"second three\"/><R id=\"-5\" CarRegNo=\"negative\"/>"
            "</SERVICES><RESIDUES><R id=\"-2\"/></RESIDUES></ROOT>");
  TXml xml;
  ASSERT_TRUE(xml.Open(DataBase()));
  EXPECT_EQ(xml.MaxId(kSectionServices), 7);
  EXPECT_EQ(xml.MaxId(kSectionResidues), 0);  // negative ids never count
  EXPECT_EQ(xml.MaxId(kSectionLoads), 0);

  sXmlService service;
  ASSERT_TRUE(xml.GetService(3, service));
  EXPECT_EQ(service.CarRegNo, "first three");
  EXPECT_EQ(service.id, 3);
  ASSERT_TRUE(xml.GetService(-5, service));
  EXPECT_FALSE(xml.GetService(0, service));  // no id and empty id are never found
  EXPECT_FALSE(xml.GetService(50, service));  // only R elements hold records

  service = sXmlService{};
  service.CarRegNo = "new";
  ASSERT_TRUE(xml.AddService(service));
  EXPECT_EQ(service.id, 8);
  ASSERT_TRUE(xml.DeleteById(kSectionServices, 3));
  ASSERT_TRUE(xml.GetService(3, service));
  EXPECT_EQ(service.CarRegNo, "second three");
  ASSERT_TRUE(xml.DeleteById(kSectionServices, 8));
  EXPECT_EQ(xml.MaxId(kSectionServices), 7);
  EXPECT_FALSE(xml.DeleteById(kSectionServices, 8));

  // Set overwrites in place; a changed id moves the record.
  service.CarRegNo = "renumbered";
  service.id = 70;
  ASSERT_TRUE(xml.SetService(7, service));
  EXPECT_FALSE(xml.GetService(7, service));
  ASSERT_TRUE(xml.GetService(70, service));
  EXPECT_EQ(service.CarRegNo, "renumbered");
  service.id = 3;
  ASSERT_TRUE(xml.SetService(70, service));  // joins the other id 3 and stands before it
  ASSERT_TRUE(xml.GetService(3, service));
  EXPECT_EQ(service.CarRegNo, "renumbered");
  ASSERT_TRUE(xml.DeleteById(kSectionServices, 3));
  ASSERT_TRUE(xml.GetService(3, service));
  EXPECT_EQ(service.CarRegNo, "second three");
  EXPECT_FALSE(xml.SetService(70, service));

  sXmlResidue residue;
  residue.dateTime = ParseStoredDate("10/05/200908:30:00");
  residue.Gas = "1500";
  ASSERT_TRUE(xml.AddResidue(residue));
  EXPECT_EQ(residue.id, 1);
  sXmlResidue back;
  ASSERT_TRUE(xml.GetResidue(1, back));
  EXPECT_EQ(back.DateText, "10/05/2009");
  EXPECT_EQ(back.TimeText, "08:30");
  EXPECT_EQ(back.Gas, "1500");
}

TEST_F(XmlTest, ListSectionsAreRewrittenWholeWithoutLosingAGap) {
  WriteFile(DataBase(),
            "<ROOT><GLOBAL PatchRev=\"1\"/><GASTYPES>"
            "<R id=\"1\" Type=\"R134a\"/><R id=\"4\" Type=\"R22\" Keep=\"yes\"/>"
            "<R id=\"2\" Type=\"R1234yf\"/></GASTYPES></ROOT>");
  TXml xml;
  ASSERT_TRUE(xml.Open(DataBase()));
  EXPECT_EQ(xml.GasTypeList, (std::vector<std::string>{"R134a", "R1234yf", "R22"}));
  ASSERT_TRUE(xml.Save(DataBase()));
  auto dump = DumpWithPython(DataBase());
  EXPECT_TRUE(Contains(dump, "A ROOT/GASTYPES.1/R.1 id " + Hex("3")));
  EXPECT_TRUE(Contains(dump, "A ROOT/GASTYPES.1/R.1 Keep " + Hex("yes")));
  EXPECT_TRUE(Contains(dump, "A ROOT/GASTYPES.1/R.1 Type " + Hex("R22")));

  xml.GasTypeList.clear();
  for (int i = 0; i < 101; ++i) xml.GasTypeList.push_back("G" + std::to_string(i));
  ASSERT_TRUE(xml.Save(DataBase()));
  EXPECT_EQ(xml.MaxId(kSectionGasTypes), 100);
  xml.GasTypeList = {"only"};
  ASSERT_TRUE(xml.Save(DataBase()));
  EXPECT_EQ(xml.MaxId(kSectionGasTypes), 1);
  TXml again;
  ASSERT_TRUE(again.Open(DataBase()));
  EXPECT_EQ(again.GasTypeList, (std::vector<std::string>{"only"}));

  // Records beyond the hundredth are neither loaded nor lost.
  std::string many = "<ROOT><GLOBAL PatchRev=\"1\"/><GASTYPES>";
  for (int id = 1; id <= 102; ++id) many += "<R id=\"" + std::to_string(id) + "\" Type=\"G\"/>";
  WriteFile(DataBase(), many + "</GASTYPES></ROOT>");
  TXml full;
  ASSERT_TRUE(full.Open(DataBase()));
  EXPECT_EQ(full.GasTypeList.size(), 100u);
  full.GasTypeList.resize(2);
  ASSERT_TRUE(full.Save(DataBase()));
  EXPECT_EQ(full.MaxId(kSectionGasTypes), 102);
  sXmlGasType kept;
  EXPECT_TRUE(full.GetGasType(101, kept));
  EXPECT_FALSE(full.GetGasType(3, kept));
}

// The ids of a section's records as a plain parse of the file finds them, sorted.
std::vector<std::string> IdsInFile(const std::string& file, const char* section) {
  pugi::xml_document document;
  std::vector<std::string> ids;
  if (!document.load_file(file.c_str())) return ids;
  for (pugi::xml_node record : document.child("ROOT").child(section).children("R")) {
    ids.push_back(record.attribute("id").value());
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Records beyond the hundredth are kept, but never under an id that a listed
// entry takes: ids stay unique whatever ids the file had.
TEST_F(XmlTest, ListSectionIdsAreUniqueAfterEverySave) {
  auto ids = [](std::vector<int> first, int from, int to) {
    for (int id = from; id <= to; ++id) first.push_back(id);
    return first;
  };
  const std::vector<int> cases[] = {
      ids({0}, 1, 101), ids({-3}, 1, 101), ids({1}, 1, 101), ids({}, 1, 100),
      [&] { auto v = ids({}, 1, 100); v.insert(v.end(), {150, 150, 7}); return v; }()};
  for (const std::vector<int>& file : cases) {
    std::string content = "<ROOT><GLOBAL PatchRev=\"1\"/><TECHNICIANS>";
    for (int id : file) content += "<R id=\"" + std::to_string(id) + "\" Name=\"N\"/>";
    WriteFile(DataBase(), content + "</TECHNICIANS></ROOT>");
    const std::string label = std::to_string(file.front()) + " ... " + std::to_string(file.back());
    TXml xml;
    ASSERT_TRUE(xml.Open(DataBase())) << label;
    // Saved as loaded, then shrunk, then grown again.
    for (std::size_t entries : {std::size_t{100}, std::size_t{3}, std::size_t{100}}) {
      xml.TechnicianNameList.resize(entries, "M");
      ASSERT_TRUE(xml.Save(DataBase())) << label;
      const std::vector<std::string> written = IdsInFile(DataBase(), "TECHNICIANS");
      EXPECT_EQ(std::adjacent_find(written.begin(), written.end()), written.end())
          << label << ", " << entries << " entries";
      EXPECT_GE(written.size(), entries) << label;
    }
    TXml again;
    ASSERT_TRUE(again.Open(DataBase())) << label;
    EXPECT_EQ(again.TechnicianNameList.size(), 100u) << label;
  }
}

// The values of one attribute of a section's records in the lines of
// DumpWithPython, sorted.
std::vector<std::string> RecordValues(const std::vector<std::string>& dump, const std::string& element,
                                      const std::string& attribute) {
  std::vector<std::string> values;
  for (const std::string& line : dump) {
    std::istringstream fields(line);
    std::string kind, path, name, hex;
    fields >> kind >> path >> name >> hex;
    if (kind != "A" || name != attribute || !path.starts_with("ROOT/" + element + ".") ||
        std::count(path.begin(), path.end(), '/') != 2 || path.find("/R.") == std::string::npos) {
      continue;
    }
    std::string value;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
      value += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
    }
    values.push_back(value);
  }
  std::sort(values.begin(), values.end());
  return values;
}

// A list as the settings window changes it: every column at once.
struct EditedList {
  const char* element;
  const char* key;  // the attribute written from the first column
  std::vector<std::vector<std::string>*> columns;

  void Add(const std::string& text) {
    for (auto* column : columns) column->push_back(text);
  }
  void Modify(std::size_t at, const std::string& text) {
    for (auto* column : columns) (*column)[at] = text;
  }
  void Delete(std::size_t at) {
    for (auto* column : columns) column->erase(column->begin() + static_cast<std::ptrdiff_t>(at));
  }
};

// A list shows the first hundred records of its section; a file may hold
// more (another program, a hand edit). Those beyond were never shown, and
// no change of the list and no save drops them, also once the list is
// shorter than a hundred, and also after a first opening, whose lists come
// from the settings.
TEST_F(XmlTest, RecordsBeyondTheHundredthOfAListAreKeptThroughEveryChangeAndSave) {
  constexpr int kRecords = 105;
  for (const bool revised : {true, false}) {
    SCOPED_TRACE(revised ? "with PatchRev" : "without PatchRev");
    std::string content = revised ? "<ROOT><GLOBAL PatchRev=\"1\"/>" : "<ROOT>";
    for (const auto& [element, key] : {std::pair{"GASTYPES", "Type"}, {"CLIMAS", "Maker"}, {"TECHNICIANS", "Name"}}) {
      content += std::string("<") + element + ">";
      for (int id = 1; id <= kRecords; ++id) {
        content += "<R id=\"" + std::to_string(id) + "\" " + key + "=\"" + element[0] + std::to_string(id) + "\"/>";
      }
      content += std::string("</") + element + ">";
    }
    WriteFile(DataBase(), content + "</ROOT>");
    TXml xml;
    std::string error;
    ASSERT_TRUE(xml.Open(DataBase(), &error)) << error;
    EditedList lists[] = {
        {"GASTYPES", "Type", {&xml.GasTypeList}},
        {"CLIMAS", "Maker", {&xml.ClimaMakerList, &xml.ClimaModelList, &xml.ClimaSerNumList, &xml.ClimaVerList}},
        {"TECHNICIANS", "Name", {&xml.TechnicianNameList, &xml.TechnicianLicenseList, &xml.TechnicianCatList}}};
    // The entries a list writes (its first hundred), then the records never shown.
    const auto expected = [](const EditedList& list) {
      const std::vector<std::string>& keys = *list.columns[0];
      std::vector<std::string> records(keys.begin(), keys.begin() + std::min(keys.size(), TXml::kMaxListEntries));
      for (int id = 101; id <= kRecords; ++id) records.push_back(list.element[0] + std::to_string(id));
      return records;
    };
    const auto expectEveryRecordKept = [&](const std::string& step) {
      const std::vector<std::string> dump = DumpWithPython(DataBase());
      for (const EditedList& list : lists) {
        std::vector<std::string> records = expected(list);
        std::sort(records.begin(), records.end());
        EXPECT_EQ(RecordValues(dump, list.element, list.key), records) << step << ": " << list.element;
      }
    };
    // Each list's change is saved on its own in the window; the lists are
    // saved apart from each other, so one save serves all three here.
    const auto change = [&](const std::string& step, const std::function<void(EditedList&)>& edit) {
      for (EditedList& list : lists) edit(list);
      ASSERT_TRUE(xml.Save(DataBase(), &error)) << step << ": " << error;
      expectEveryRecordKept(step);
    };
    expectEveryRecordKept("opened");
    change("modified", [](EditedList& list) { list.Modify(0, "modified"); });
    change("added", [](EditedList& list) { list.Add("added"); });
    change("first deleted", [](EditedList& list) { list.Delete(0); });
    change("last deleted", [](EditedList& list) { list.Delete(list.columns[0]->size() - 1); });
    for (const char* step : {"saved again", "saved a third time"}) change(step, [](EditedList&) {});

    // Opened again, the list shows the records it wrote, then those beyond.
    TXml again;
    ASSERT_TRUE(again.Open(DataBase(), &error)) << error;
    for (const auto& [list, reread] : {std::pair{lists[0], &again.GasTypeList}, {lists[1], &again.ClimaMakerList},
                                       {lists[2], &again.TechnicianNameList}}) {
      std::vector<std::string> shown = expected(list);
      shown.resize(std::min(shown.size(), TXml::kMaxListEntries));
      EXPECT_EQ(*reread, shown) << list.element;
    }
  }
}

// A tag holds at most kMaxXmlTagAttributes attributes; a save writes the
// revision and the garage fields where they are missing, the gas type to a
// list's record, and an unchanged Modify every field of its record. A file
// at the bound with what they add opens, is saved, modified and saved, and
// opens again; one attribute more is refused at the open with where.
TEST_F(XmlTest, ATagIsHeldToTheBoundOnAttributesWithTheFieldsASaveOrAModifyAdds) {
  const auto unknown = [](std::size_t count) {
    std::string attributes;
    for (std::size_t i = 0; i < count; ++i) attributes += " u" + std::to_string(i) + "=\"\"";
    return attributes;
  };
  const std::string garageFieldsButTheLicenceDate =
      " Garage=\"\" Owner=\"\" Street=\"\" Town=\"\" County=\"\" ZipCode=\"\" Country=\"\" Phone=\"\" Fax=\"\""
      " EMail=\"\" WebSite=\"\" License=\"\"";
  const std::function<void(TXml&)> saveOnly = [](TXml&) {};
  const std::function<void(TXml&)> modifyService = [](TXml& xml) {
    sXmlService service;
    ASSERT_TRUE(xml.GetService(1, service));
    ASSERT_TRUE(xml.SetService(1, service));
  };
  const std::function<void(TXml&)> modifyPurchase = [](TXml& xml) {
    sXmlLoad load;
    ASSERT_TRUE(xml.GetLoad(1, load));
    ASSERT_TRUE(xml.SetLoad(1, load));
  };
  const struct {
    const char* what;
    std::string element;  // the crowded one, as the file holds it
    std::string path;     // where Python finds it
    bool opens;
    std::function<void(TXml&)> change;
  } cases[] = {
      {"a garage at the bound", "<GARAGE" + unknown(1011) + "/>", "ROOT/GARAGE.1", true, saveOnly},
      {"a garage beyond it", "<GARAGE" + unknown(1012) + "/>", "", false, saveOnly},
      {"a garage lacking one field, at the bound", "<GARAGE" + garageFieldsButTheLicenceDate + unknown(1011) + "/>",
       "ROOT/GARAGE.1", true, saveOnly},
      {"a garage lacking one field, beyond it", "<GARAGE" + garageFieldsButTheLicenceDate + unknown(1012) + "/>", "",
       false, saveOnly},
      {"a gas type at the bound", "<GASTYPES><R id=\"1\"" + unknown(1022) + "/></GASTYPES>", "ROOT/GASTYPES.1/R.0",
       true, saveOnly},
      {"a gas type beyond it", "<GASTYPES><R id=\"1\"" + unknown(1023) + "/></GASTYPES>", "", false, saveOnly},
      {"a service at the bound", "<SERVICES><R id=\"1\"" + unknown(992) + "/></SERVICES>", "ROOT/SERVICES.1/R.0",
       true, modifyService},
      {"a service beyond it", "<SERVICES><R id=\"1\"" + unknown(993) + "/></SERVICES>", "", false, modifyService},
      {"a purchase at the bound", "<LOADS><R id=\"1\"" + unknown(1019) + "/></LOADS>", "ROOT/LOADS.1/R.0", true,
       modifyPurchase},
      {"a purchase beyond it", "<LOADS><R id=\"1\"" + unknown(1020) + "/></LOADS>", "", false, modifyPurchase},
  };
  const std::string head = "<ROOT><GLOBAL PatchRev=\"1\"/>";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string content = head + c.element + "</ROOT>";
    WriteFile(DataBase(), content);
    TXml xml;
    std::string error;
    const bool opened = xml.Open(DataBase(), &error);
    EXPECT_EQ(opened, c.opens) << error;
    if (!opened) {
      const std::size_t tag = content.find("<R ") != std::string::npos ? content.find("<R ") : head.size();
      EXPECT_NE(error.find("would hold more attributes than any data base"), std::string::npos) << error;
      EXPECT_NE(error.find("The fault is at byte: " + std::to_string(tag)), std::string::npos) << error;
      EXPECT_FALSE(xml.IsOpen());
      EXPECT_TRUE(ReadFile(DataBase()) == content);
      continue;
    }
    ASSERT_TRUE(xml.Save(DataBase(), &error)) << error;
    c.change(xml);
    ASSERT_TRUE(xml.Save(DataBase(), &error)) << error;
    const auto dump = DumpWithPython(DataBase());
    EXPECT_EQ(std::count_if(dump.begin(), dump.end(),
                            [&](const std::string& line) { return line.starts_with("A " + c.path + " "); }),
              static_cast<std::ptrdiff_t>(kMaxXmlTagAttributes));
    TXml again;
    EXPECT_TRUE(again.Open(DataBase(), &error)) << error;
  }
}

// A processing instruction named like a section is not the section.
TEST_F(XmlTest, SectionsAreFoundAmongElementsOnly) {
  const std::string original =
      "<ROOT><?GLOBAL x?><GLOBAL PatchRev=\"3\"/>"
      "<GASTYPES><?R y?><R id=\"1\" Type=\"R22\"/></GASTYPES>"
      "<TECHNICIANS><R id=\"1\" Name=\"Ole\"/></TECHNICIANS>"
      "<?SERVICES n?><SERVICES><R id=\"1\" CarRegNo=\"AB 123\"/></SERVICES>"
      "<?GARAGE g?><GARAGE Garage=\"Old\"/><?FUTURE f?><FUTURE Kept=\"yes\"/></ROOT>";
  WriteFile(DataBase(), original);
  TXml xml;
  std::string error;
  ASSERT_TRUE(xml.Open(DataBase(), &error)) << error;
  EXPECT_EQ(ReadFile(DataBase()), original);  // nothing to take over, so nothing saved
  EXPECT_EQ(xml.PatchRev, 3);
  EXPECT_EQ(xml.GasTypeList, (std::vector<std::string>{"R22"}));
  EXPECT_EQ(xml.TechnicianNameList, (std::vector<std::string>{"Ole"}));
  EXPECT_EQ(xml.GarageData.Garage, "Old");
  sXmlService service;
  ASSERT_TRUE(xml.GetService(1, service));
  EXPECT_EQ(service.CarRegNo, "AB 123");
  pugi::xml_node future = xml.FindNode("FUTURE");
  EXPECT_EQ(future.type(), pugi::node_element);
  EXPECT_STREQ(future.attribute("Kept").value(), "yes");

  xml.GarageData.Garage = "New";
  ASSERT_TRUE(xml.AddService(service));
  EXPECT_EQ(service.id, 2);
  ASSERT_TRUE(xml.Save(DataBase(), &error)) << error;
  TXml again;
  ASSERT_TRUE(again.Open(DataBase(), &error)) << error;
  EXPECT_EQ(again.GarageData.Garage, "New");
  EXPECT_EQ(again.MaxId(kSectionServices), 2);
  EXPECT_EQ(again.GasTypeList, (std::vector<std::string>{"R22"}));
  const auto dump = DumpWithPython(DataBase());
  EXPECT_EQ(std::count_if(dump.begin(), dump.end(), [](const std::string& line) { return line[0] == 'P'; }),
            5);
}

// A file declared in another encoding is read in it and saved as UTF-8
// under a declaration that says so: accents never double.
TEST_F(XmlTest, AFileInAnotherEncodingKeepsItsAccents) {
  WriteFile(DataBase(),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
            "<ROOT><GLOBAL PatchRev=\"1\"/><GARAGE Garage=\"Caff\xE8\"/></ROOT>");
  for (int round = 0; round < 2; ++round) {
    TXml xml;
    ASSERT_TRUE(xml.Open(DataBase()));
    EXPECT_EQ(xml.GarageData.Garage, "Caff\xC3\xA8");
    ASSERT_TRUE(xml.Save(DataBase()));
  }
  EXPECT_TRUE(XmllintAccepts(DataBase()));
}

// A file in UTF-16 or UTF-32 (an editor's "Unicode"), with a byte order mark
// or without, is read in its encoding, whatever its declaration names, and
// saved as UTF-8. One with a unit that is no character is refused at it and
// left as it is. Python writes the files.
TEST_F(XmlTest, AFileInUtf16OrUtf32IsReadInItsEncoding) {
  const std::string garage = "Caff\xC3\xA8 \xE2\x82\xAC \xF0\x9F\x98\x80 &lt;";
  const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<ROOT><GLOBAL PatchRev=\"1\"/><GARAGE Garage=\"" +
                           garage + "\"/></ROOT>\n";
  const std::filesystem::path utf8 = dir_ / "utf8.xml";
  WriteFile(utf8, text);
  std::filesystem::create_directories(std::filesystem::path(DataBase()).parent_path());
  for (const char* encoding : {"utf-16", "utf-16-le", "utf-16-be", "utf-32", "utf-32-le", "utf-32-be"}) {
    SCOPED_TRACE(encoding);
    ASSERT_EQ(test::RunCommand(NORVIA_PYTHON3 " -c 'import sys; sys.stdout.buffer.write(open(sys.argv[1], \"rb\").read()"
                               ".decode(\"utf-8\").encode(sys.argv[2]))' " +
                               test::Quoted(utf8) + " " + encoding + " > " + test::Quoted(DataBase())),
              0);
    TXml xml;
    std::string error;
    ASSERT_TRUE(xml.Open(DataBase(), &error)) << error;
    EXPECT_EQ(xml.GarageData.Garage, "Caff\xC3\xA8 \xE2\x82\xAC \xF0\x9F\x98\x80 <");
    ASSERT_TRUE(xml.Save(DataBase(), &error)) << error;
    EXPECT_TRUE(ReadFile(DataBase()).starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_TRUE(XmllintAccepts(DataBase()));
    TXml again;
    ASSERT_TRUE(again.Open(DataBase(), &error)) << error;
    EXPECT_EQ(again.GarageData.Garage, xml.GarageData.Garage);
    std::filesystem::remove(DataBase() + ".bak");
  }

  std::string loneSurrogate;
  for (char c : std::string("<ROOT a=\"")) loneSurrogate += std::string{c, '\0'};
  loneSurrogate += std::string("\x00\xD8", 2);
  for (char c : std::string("\"/>")) loneSurrogate += std::string{c, '\0'};
  WriteFile(DataBase(), loneSurrogate);
  TXml xml;
  std::string error;
  EXPECT_FALSE(xml.Open(DataBase(), &error));
  EXPECT_TRUE(error.ends_with(": bytes that are no text in the encoding of the file\nThe fault is at byte: 18"))
      << error;
  EXPECT_EQ(ReadFile(DataBase()), loneSurrogate);
}

// Windows programs name code page 1252 in either of two ways, in any case.
// Names are read in it as values are, as the independent readers read them
// (a character reference is no byte of the code page); a save keeps them,
// and the saved file, now UTF-8, reads the same to those readers and to us.
TEST_F(XmlTest, ACodePage1252FileKeepsItsNamesThroughASave) {
  for (const char* encoding : {"windows-1252", "cp1252", "Windows-1252", "CP1252"}) {
    const std::string original = std::string("<?xml version=\"1.0\" encoding=\"") + encoding +
                                 "\"?>\n<ROOT><GLOBAL PatchRev=\"1\"/><GARAGE Garage=\"Caff\xE8 \x80 &#233;\"/>"
                                 "<Stra\xDF" "e Gr\xF6\xDF" "e=\"\x9C\" \x8Cuvre=\"x\"><Caf\xE9/></Stra\xDF" "e></ROOT>\n";
    WriteFile(DataBase(), original);
    ASSERT_TRUE(XmllintAccepts(DataBase())) << encoding;
    const auto before = DumpWithPython(DataBase());
    ASSERT_TRUE(Contains(before, "E ROOT/Stra\xC3\x9F" "e.2/Caf\xC3\xA9.0")) << encoding;

    TXml xml;
    std::string error;
    ASSERT_TRUE(xml.Open(DataBase(), &error)) << encoding << ": " << error;
    EXPECT_EQ(xml.GarageData.Garage, "Caff\xC3\xA8 \xE2\x82\xAC \xC3\xA9") << encoding;
    ASSERT_TRUE(xml.Save(DataBase(), &error)) << encoding << ": " << error;
    EXPECT_TRUE(XmllintAccepts(DataBase())) << encoding;
    const auto after = DumpWithPython(DataBase());
    for (const std::string& line : before) EXPECT_TRUE(Contains(after, line)) << encoding << ": " << line;

    TXml again;
    ASSERT_TRUE(again.Open(DataBase(), &error)) << encoding << ": " << error;
    pugi::xml_node street = again.FindNode("Stra\xC3\x9F" "e");
    EXPECT_STREQ(street.attribute("Gr\xC3\xB6\xC3\x9F" "e").value(), "\xC5\x93") << encoding;
    EXPECT_STREQ(street.attribute("\xC5\x92uvre").value(), "x") << encoding;
    EXPECT_TRUE(street.child("Caf\xC3\xA9")) << encoding;
  }
}

// The code page is taken from the declaration as XML readers take it: either
// quote, any spacing, a standalone part; an instruction that only begins like
// a declaration names no encoding.
TEST_F(XmlTest, TheCodePageIsTakenFromTheDeclarationAsXmlReadersTakeIt) {
  const std::string body = "<ROOT><GLOBAL PatchRev=\"1\"/><GARAGE Garage=\"Caff\xE8\"/></ROOT>";
  const std::string utf8Body = "<ROOT><GLOBAL PatchRev=\"1\"/><GARAGE Garage=\"Caff\xC3\xA8\"/></ROOT>";
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"single quotes", "<?xml version='1.0' encoding='windows-1252'?>" + body},
      {"odd spacing", "<?xml  version = \"1.0\"\n\tencoding =\t'Cp1252'  standalone=\"yes\" ?>\n" + body},
      {"a stylesheet, not a declaration", "<?xml-stylesheet href=\"a.xsl\" encoding=\"cp1252\"?>" + utf8Body},
  };
  for (const Case& c : cases) {
    WriteFile(DataBase(), c.content);
    EXPECT_TRUE(Contains(DumpWithPython(DataBase()), "A ROOT/GARAGE.1 Garage " + Hex("Caff\xC3\xA8"))) << c.name;
    TXml xml;
    std::string error;
    ASSERT_TRUE(xml.Open(DataBase(), &error)) << c.name << ": " << error;
    EXPECT_EQ(xml.GarageData.Garage, "Caff\xC3\xA8") << c.name;
  }
}

// A declaration counts wherever pugixml takes it, at the start or after
// white space (which XML does not allow there, so the file opens as an
// editor that put a line before the declaration meant it): a file is read in
// the encoding it names, or refused with that name, and its save keeps every
// character, as iconv reads the original and Python the saved file. A file
// declaring no encoding holds UTF-8 and 8-bit bytes of the former program,
// read as code page 1252. A byte order mark of UTF-8 before a declaration of
// another encoding is refused: which of the two the file is in is not known.
// Any other text before the declaration is refused too, as xmllint refuses it.
TEST_F(XmlTest, AFileIsReadInTheEncodingItDeclaresWhereverTheDeclarationStands) {
  const std::string value = "\xE9 \x80\xA4";
  struct Case {
    std::string prologue, value;
    std::string kept;  // the value as saved; empty: the file is refused with `refusal`
    std::string refusal = {};
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>", value, "", "does not read: ISO-8859-15"},
      {"x<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>", value, "", "text before the document, where XML allows only blanks"},
      {"\xC2\xA0<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>", value, "",
       "text before the document, where XML allows only blanks"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", value, test::IconvToUtf8("ISO-8859-1", value).value()},
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>", value, test::IconvToUtf8("WINDOWS-1252", value).value()},
      {"<?xml version=\"1.0\"?>", value + " \xC3\xBC", test::IconvToUtf8("WINDOWS-1252", value).value() + " \xC3\xBC"},
      {"", value + " \xC3\xBC", test::IconvToUtf8("WINDOWS-1252", value).value() + " \xC3\xBC"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1252\"?>", "caf\xC3\xA9", "",
       "its byte order mark is that of UTF-8, and its declaration names another encoding: windows-1252"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    for (const std::string lead : {"", " ", "\n", " \r\n\t"}) {
      const std::string content = (c.prologue.starts_with("\xEF") ? c.prologue.substr(0, 3) + lead + c.prologue.substr(3)
                                                                  : lead + c.prologue) +
                                  "<ROOT><GLOBAL PatchRev=\"1\"/><GARAGE Garage=\"" + c.value + "\"/></ROOT>";
      SCOPED_TRACE(Hex(content.substr(0, 60)));
      WriteFile(DataBase(), content);
      std::filesystem::remove(DataBase() + ".bak");
      TXml xml;
      std::string error;
      if (c.kept.empty()) {
        EXPECT_FALSE(xml.Open(DataBase(), &error));
        EXPECT_FALSE(xml.IsOpen());
        EXPECT_TRUE(error.ends_with(c.refusal)) << error;
        EXPECT_EQ(ReadFile(DataBase()), content);
        continue;
      }
      ASSERT_TRUE(xml.Open(DataBase(), &error)) << error;
      ASSERT_TRUE(xml.Save(DataBase(), &error)) << error;
      EXPECT_TRUE(XmllintAccepts(DataBase()));
      EXPECT_TRUE(Contains(DumpWithPython(DataBase()), "A ROOT/GARAGE.1 Garage " + Hex(c.kept)));
      TXml again;
      ASSERT_TRUE(again.Open(DataBase(), &error)) << error;
      EXPECT_EQ(again.GarageData.Garage, c.kept);
    }
  }
}

// A file larger than any data base is refused before it is read, so that it
// takes no memory, and it is left as it is: no save may replace it.
TEST_F(XmlTest, AFileLargerThanAnyDataBaseIsRefusedUnread) {
  WriteFile(DataBase(), "<ROOT><GLOBAL PatchRev=\"1\"/></ROOT>");
  const std::uintmax_t size = (std::uintmax_t{256} << 20) + 1;
  std::filesystem::resize_file(DataBase(), size);  // sparse: costs no disk
  TXml xml;
  std::string error;
  EXPECT_FALSE(xml.Open(DataBase(), &error));
  EXPECT_NE(error.find("larger than any data base"), std::string::npos) << error;
  EXPECT_NE(error.find(DataBase()), std::string::npos) << error;
  EXPECT_FALSE(xml.IsOpen());
  EXPECT_FALSE(xml.Save(DataBase()));
  EXPECT_EQ(std::filesystem::file_size(DataBase()), size);
  EXPECT_FALSE(std::filesystem::exists(DataBase() + ".bak"));
}

// Text of white space is no content of the data base, but a file that holds
// some (written as references, which every reader keeps) gets it back from a
// save, in a form that xmllint reads and the next opening keeps.
TEST_F(XmlTest, TextOfWhiteSpaceSurvivesASave) {
  WriteFile(DataBase(),
            "<ROOT><GLOBAL PatchRev=\"1\"/><A>&#32;&#32;</A><B>&#9;&#10;&#13;<C/>&#32;</B></ROOT>");
  std::string saved;
  for (int round = 0; round < 2; ++round) {
    TXml xml;
    std::string error;
    ASSERT_TRUE(xml.Open(DataBase(), &error)) << error;
    ASSERT_TRUE(xml.Save(DataBase(), &error)) << error;
    EXPECT_TRUE(XmllintAccepts(DataBase())) << ReadFile(DataBase());
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(DataBase().c_str()));
    pugi::xml_node root = document.child("ROOT");
    EXPECT_STREQ(root.child("A").child_value(), "  ");
    EXPECT_STREQ(root.child("B").first_child().value(), "\t\n\r");
    EXPECT_STREQ(root.child("B").last_child().value(), " ");
    if (round == 1) {
      EXPECT_EQ(ReadFile(DataBase()), saved);
    }
    saved = ReadFile(DataBase());
  }
}

TEST_F(XmlTest, AHandWrittenDataBaseLosesNothingInASave) {
  const std::string original =
      "<?xml version=\"1.0\"?>\r\n"
      "<ROOT>\r\n"
      "  <!-- kept by hand -->\r\n"
      "  <GLOBAL PatchRev=\"3\"/>\r\n"
      "  <GARAGE Garage=\"Officina &amp; Figli\" Owner=\"M\" Street=\"S\" Town=\"T\" County=\"C\" "
      "ZipCode=\"Z\" Country=\"I\" Phone=\"P\" Fax=\"F\" EMail=\"e@x\" WebSite=\"w\" License=\"L\" "
      "licenseDateTime=\"31/12/201023:59:00\" Extra=\"kept\"/>\r\n"
      "  <GASTYPES>\r\n    <R id=\"1\" Type=\"R134a\"/>\r\n  </GASTYPES>\r\n"
      "  <CLIMAS/>\r\n  <TECHNICIANS/>\r\n"
      "  <RESIDUES>\r\n    <R id=\"1\" dateTime=\"01/01/200900:00:00\" GasType=\"R134a\" "
      "Gas=\"2000\" Desc=\"\"/>\r\n  </RESIDUES>\r\n"
      "  <SERVICES>\r\n    <R Unknown=\"u\" id=\"1\" CarRegNo=\"AB 123\" "
      "cycleStartDateTime=\"05/03/200914:07:00\" cycleDuration=\"01/01/000000:25:00\" "
      "CycleGasRec=\"500 g\"><Note text=\"inner\"/></R>\r\n  </SERVICES>\r\n"
      "  <LOADS/>\r\n  <UNLOADS/>\r\n"
      "  <FUTURE version=\"2\"><Item a=\"1\"/></FUTURE>\r\n"
      "  <?app hint?>\r\n"
      "</ROOT>\r\n";
  WriteFile(DataBase(), original);
  auto before = DumpWithPython(DataBase());
  ASSERT_FALSE(before.empty());

  TXml xml;
  std::string error;
  ASSERT_TRUE(xml.Open(DataBase(), &error)) << error;
  EXPECT_EQ(xml.PatchRev, 3);
  EXPECT_EQ(xml.GarageData.Garage, "Officina & Figli");
  EXPECT_EQ(xml.GarageData.licenseDateTime.Year, 2010);
  sXmlService service;
  ASSERT_TRUE(xml.GetService(1, service));
  EXPECT_EQ(service.StartDateText, "05/03/2009");
  EXPECT_EQ(service.DurationText, "0:25");
  ASSERT_TRUE(xml.Save(DataBase(), &error)) << error;

  EXPECT_TRUE(XmllintAccepts(DataBase()));
  auto after = DumpWithPython(DataBase());
  for (const std::string& line : before) EXPECT_TRUE(Contains(after, line)) << line;
  EXPECT_EQ(ReadFile(DataBase() + ".bak"), original);
}

TEST_F(XmlTest, TrickyTextsReadBackThroughIndependentReaders) {
  const std::string tricky[] = {
      "quote \" and 'apostrophe'", "ampersand & <tag> >", "two\nlines\r\nand\ttab",
      "accents: àéîõü ÀÉ ß € –", "  leading and trailing  ", ""};
  TXml xml;
  ASSERT_TRUE(xml.Open(DataBase()));
  std::vector<int32_t> ids;
  for (const std::string& text : tricky) {
    sXmlService service;
    service.CarDesc = text;
    service.CycleNotes = text + "!";
    ASSERT_TRUE(xml.AddService(service));
    ids.push_back(service.id);
  }
  xml.GarageData.Garage = tricky[0];
  std::string error;
  ASSERT_TRUE(xml.Save(DataBase(), &error)) << error;

  EXPECT_TRUE(XmllintAccepts(DataBase()));
  auto dump = DumpWithPython(DataBase());
  ASSERT_FALSE(dump.empty());
  for (std::size_t i = 0; i < std::size(tricky); ++i) {
    std::string path = "ROOT/SERVICES.6/R." + std::to_string(i);
    EXPECT_TRUE(Contains(dump, "A " + path + " CarDesc " + Hex(tricky[i]))) << tricky[i];
    EXPECT_TRUE(Contains(dump, "A " + path + " CycleNotes " + Hex(tricky[i] + "!"))) << tricky[i];
  }
  EXPECT_TRUE(Contains(dump, "A ROOT/GARAGE.1 Garage " + Hex(tricky[0])));

  TXml again;
  ASSERT_TRUE(again.Open(DataBase()));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    sXmlService service;
    ASSERT_TRUE(again.GetService(ids[i], service));
    EXPECT_EQ(service.CarDesc, tricky[i]);
  }
}

TEST_F(XmlTest, ADataBaseThatCannotBeReadIsReportedAndNeverOverwritten) {
  std::string valid = "<ROOT><GLOBAL PatchRev=\"1\"/><SERVICES><R id=\"1\" CarRegNo=\"x\"/></SERVICES></ROOT>";
  std::string deepOpen, deepClosed;
  for (int i = 0; i < 100000; ++i) deepOpen += "<a>";
  for (int i = 0; i < 100000; ++i) deepClosed += "</a>";
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"empty", ""},
      {"truncated", valid.substr(0, valid.size() / 2)},
      {"not XML", std::string("\x00\x01PK\x03\x04 binary", 14)},
      {"text only", "just some words"},
      {"deeply nested and unterminated", "<ROOT>" + deepOpen},
      {"deeply nested", "<ROOT><GLOBAL PatchRev=\"1\"/>" + deepOpen + deepClosed + "</ROOT>"},
      {"mismatched tags", "<ROOT><SERVICES></ROOT></SERVICES>"},
      // Files that pugixml reads but XML does not allow: saved again, other
      // readers would refuse them.
      {"a name in code page 1252 with a character no name holds (\u00D7)",
       "<ROOT><GLOBAL PatchRev=\"1\"/><Caf\xD7 x=\"1\"/></ROOT>"},
      {"a declaration with a near-miss encoding",
       "<?xml version=\"1.0\" xencoding=\"ISO-8859-1\"?><ROOT><GLOBAL PatchRev=\"1\"/></ROOT>"},
  };
  for (const Case& c : cases) {
    WriteFile(DataBase(), c.content);
    TXml xml;
    std::string error;
    EXPECT_FALSE(xml.Open(DataBase(), &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_EQ(xml.LastError(), error) << c.name;
    EXPECT_FALSE(xml.IsOpen()) << c.name;
    sXmlService service;
    EXPECT_FALSE(xml.AddService(service)) << c.name;
    EXPECT_FALSE(xml.GetService(1, service)) << c.name;
    EXPECT_FALSE(xml.Save(DataBase(), &error)) << c.name;
    EXPECT_EQ(ReadFile(DataBase()), c.content) << c.name;
  }

  // A data base that cannot even be looked at is not taken for a missing one
  // and replaced by an empty data base.
  std::filesystem::remove(DataBase());
  std::filesystem::create_symlink("DataBase.xml", DataBase());
  TXml xml;
  EXPECT_FALSE(xml.Open(DataBase()));
  EXPECT_FALSE(xml.IsOpen());
  EXPECT_TRUE(std::filesystem::is_symlink(DataBase()));
}

// Only the first opening of a data base object, the program's start, makes
// an empty data base, and only for a file that is surely missing and that it
// can write.
TEST_F(XmlTest, OnlyTheStartUpOpeningOfASurelyMissingFileMakesAnEmptyDataBase) {
  namespace fs = std::filesystem;
  // A folder of the path that is a file (as a drive that went away can look)
  // hides the file; it does not make it missing.
  WriteFile(dir_ / "User", "a file where the folder belongs");
  TXml startUp;
  std::string error;
  EXPECT_FALSE(startUp.Open(DataBase(), &error));
  EXPECT_FALSE(startUp.IsOpen());
  EXPECT_NE(error.find(DataBase()), std::string::npos) << error;
  EXPECT_EQ(startUp.NotOpenReason(), error);
  EXPECT_FALSE(startUp.Save(DataBase()));
  EXPECT_EQ(ReadFile(dir_ / "User"), "a file where the folder belongs");

  // The file is missing for sure now, but this object was opened before.
  fs::remove(dir_ / "User");
  EXPECT_FALSE(startUp.Reopen(&error));
  EXPECT_FALSE(startUp.Open(DataBase(), &error));
  EXPECT_FALSE(startUp.IsOpen());
  EXPECT_FALSE(fs::exists(dir_ / "User"));

  // A first run that cannot write its file (no temporary name fits beside a
  // name of the system's longest) is not open either.
  const std::string unwritable = (dir_ / "User/DataBase" / std::string(250, 'd')).string();
  TXml cannotWrite;
  EXPECT_FALSE(cannotWrite.Open(unwritable, &error));
  EXPECT_FALSE(cannotWrite.IsOpen());
  EXPECT_FALSE(cannotWrite.NotOpenReason().empty());
  sXmlService service;
  EXPECT_FALSE(cannotWrite.AddService(service));
  EXPECT_FALSE(fs::exists(unwritable));

  TXml firstRun;
  ASSERT_TRUE(firstRun.Open(DataBase(), &error)) << error;
  EXPECT_TRUE(firstRun.NotOpenReason().empty());
  EXPECT_TRUE(fs::is_regular_file(DataBase()));
}

// A missing file whose previous version is there is no first run: the saves
// of an empty data base would push that version out, and every record with it.
TEST_F(XmlTest, AMissingFileWhosePreviousVersionIsKeptIsNoFirstRun) {
  namespace fs = std::filesystem;
  const std::string backup =
      "<ROOT><GLOBAL PatchRev=\"1\"/><SERVICES><R id=\"1\" CarRegNo=\"KEPT\"/></SERVICES></ROOT>";
  WriteFile(DataBase() + ".bak", backup);
  TXml startUp;
  std::string error;
  EXPECT_FALSE(startUp.Open(DataBase(), &error));
  EXPECT_FALSE(startUp.IsOpen());
  EXPECT_EQ(startUp.NotOpenReason(), error);
  EXPECT_NE(error.find("previous version is kept in:\n" + DataBase() + ".bak\n"), std::string::npos) << error;
  EXPECT_TRUE(error.ends_with("brings it back:\nDataBase.xml")) << error;
  EXPECT_FALSE(startUp.Save(DataBase()));
  EXPECT_FALSE(startUp.Reopen());
  EXPECT_FALSE(fs::exists(DataBase()));
  EXPECT_EQ(ReadFile(DataBase() + ".bak"), backup);

  // Renamed as told, it is the data base again.
  fs::rename(DataBase() + ".bak", DataBase());
  ASSERT_TRUE(startUp.Reopen(&error)) << error;
  sXmlService service;
  ASSERT_TRUE(startUp.GetService(1, service));
  EXPECT_EQ(service.CarRegNo, "KEPT");
}

// A data base named by a symbolic link (its file on a stick or a share) is
// read and saved through the link. A link that leads nowhere now is no
// missing file, and what is no regular file at its end is never replaced.
TEST_F(XmlTest, ADataBaseBehindASymbolicLinkIsReadAndSavedThroughIt) {
  namespace fs = std::filesystem;
  const fs::path stick = dir_ / "stick";
  const fs::path file = stick / "records.xml";
  fs::create_directories(dir_ / "User/DataBase");
  fs::create_symlink("../../stick/records.xml", DataBase());

  TXml xml;
  std::string error;
  EXPECT_FALSE(xml.Open(DataBase(), &error));  // the stick is away
  EXPECT_FALSE(xml.IsOpen());
  EXPECT_NE(error.find(DataBase() + " -> ../../stick/records.xml"), std::string::npos) << error;
  EXPECT_FALSE(xml.Save(DataBase()));
  EXPECT_TRUE(fs::is_symlink(DataBase()));
  EXPECT_FALSE(fs::exists(stick));

  WriteFile(file, "<ROOT><GLOBAL PatchRev=\"1\"/></ROOT>");
  fs::permissions(file, fs::perms(0640));
  ASSERT_TRUE(xml.Reopen(&error)) << error;
  for (int i = 0; i < 2; ++i) {
    sXmlService service;
    ASSERT_TRUE(xml.AddService(service));
    ASSERT_TRUE(xml.Save(DataBase(), &error)) << error;
  }
  EXPECT_TRUE(fs::is_symlink(DataBase()));
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
  EXPECT_EQ(IdsInFile(file.string(), "SERVICES"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(IdsInFile(file.string() + ".bak", "SERVICES"), (std::vector<std::string>{"1"}));
  for (const auto& entry : fs::directory_iterator(dir_ / "User/DataBase")) {
    EXPECT_EQ(entry.path(), fs::path(DataBase()));
  }

  const fs::path fifo = stick / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path targets[] = {fifo, stick / "folder"};
  fs::create_directories(targets[1]);
  for (const fs::path& target : targets) {
    const fs::path link = dir_ / "User/DataBase/other.xml";
    fs::create_symlink(target, link);
    EXPECT_FALSE(xml.Save(link.string(), &error)) << target;
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_symlink(link)) << target;
    fs::remove(link);
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_empty(targets[1]));
  EXPECT_EQ(std::distance(fs::directory_iterator(stick), fs::directory_iterator()), 4);  // no file of a save left
}

// A numeric reference to a character that XML does not allow makes the file
// no XML, as it is to Python's reader: pugixml would take "&#0;" and cut the
// value there (a date would lose its time). Inside a comment or a CDATA
// section such a reference is text as it stands.
TEST_F(XmlTest, AReferenceToACharacterXmlDoesNotAllowIsAFault) {
  struct Case {
    std::string records;
    bool allowed;
  } cases[] = {
      {"<R id=\"1\" cycleStartDateTime=\"05/03/2009&#0;14:07:00\"/>", false},
      {"<R id=\"1\" x=\"&#x0;\"/>", false},
      {"<R id=\"1\"><N>&#8;</N></R>", false},
      {"<R id=\"1\" x=\"&#11;&#12;\"/>", false},
      {"<R id=\"1\" x=\"&#x1f;\"/>", false},
      {"<R id=\"1\" x=\"&#xD800;\"/>", false},
      {"<R id=\"1\" x=\"&#57343;\"/>", false},
      {"<R id=\"1\" x=\"&#xFFFE;\"/>", false},
      {"<R id=\"1\" x=\"&#65535;\"/>", false},
      {"<R id=\"1\" x=\"&#x110000;\"/>", false},
      {"<R id=\"1\" x=\"&#4294967329;\"/>", false},  // 2^32 + 33: "!" if wrapped round in 32 bits
      // References of no form XML knows, which pugixml keeps as text.
      {"<R id=\"1\" x=\"&#X41;\"/>", false},
      {"<R id=\"1\" x=\"&#65\"/>", false},
      {"<R id=\"1\" x=\"&#;\"/>", false},
      {"<R id=\"1\" x=\"&#9;&#xA;&#13;&#32;&#xD7FF;&#xE000;&#xFFFD;&#x10000;&#1114111;\"/>", true},
      {"<!-- &#0; --><R id=\"1\"><![CDATA[&#0;]]><?pi &#0;?></R>", true},
      // No comment inside a value: XML allows no '<' there, pugixml takes it as text.
      {"<R id=\"1\" a=\"<!--\" x=\"&#0;\" b=\"-->\"/>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    const std::string content = "<ROOT><GLOBAL PatchRev=\"1\"/><SERVICES>" + c.records + "</SERVICES></ROOT>";
    WriteFile(DataBase(), content);
    ASSERT_EQ(DumpWithPython(DataBase()).empty(), !c.allowed);
    TXml xml;
    std::string error;
    EXPECT_EQ(xml.Open(DataBase(), &error), c.allowed) << error;
    if (c.allowed) continue;
    EXPECT_TRUE(error.ends_with(": a reference to a character that XML does not allow\nThe fault is at byte: " +
                                std::to_string(content.find("&#"))))
        << error;
    EXPECT_FALSE(xml.Save(DataBase()));
    EXPECT_EQ(ReadFile(DataBase()), content);
  }
}

// The characters themselves, which pugixml takes: a save could write them
// back only as other characters. The user is told which and in what line,
// as xmllint refuses the file, and the file is left as it is.
TEST_F(XmlTest, ACharacterXmlDoesNotAllowIsAFaultToldWithItsLine) {
  const struct {
    std::string content;
    const char* told;
  } cases[] = {
      {"<ROOT>\n<GLOBAL PatchRev=\"1\"/>\n<GARAGE Garage=\"a\x01" "b\"/>\n</ROOT>", "U+0001\nThe fault is in line: 3"},
      {"<ROOT><!-- \x1B --></ROOT>", "U+001B\nThe fault is in line: 1"},
      {"<ROOT>\r\n<N>\xEF\xBF\xBF</N></ROOT>", "U+FFFF\nThe fault is in line: 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.content));
    WriteFile(DataBase(), c.content);
    EXPECT_FALSE(XmllintAccepts(DataBase()));
    TXml xml;
    std::string error;
    EXPECT_FALSE(xml.Open(DataBase(), &error));
    EXPECT_TRUE(error.ends_with(std::string(": a character that XML does not allow: ") + c.told)) << error;
    EXPECT_FALSE(xml.IsOpen());
    EXPECT_FALSE(xml.Save(DataBase()));
    EXPECT_EQ(ReadFile(DataBase()), c.content);
  }
}

// The bytes of a file read as UTF-8 that are no UTF-8 (the former ANSI
// program wrote 8-bit text and declared no encoding) are code page 1252
// characters from the open on: values are shown, and names found, as a save
// writes them and Python reads them from the saved file.
TEST_F(XmlTest, BytesThatAreNoUtf8AreShownAsTheSavedFileHoldsThem) {
  WriteFile(DataBase(),
            "<ROOT><GLOBAL PatchRev=\"1\"/><GARAGE Garage=\"Caf\xE9 \x80 \xC3\xBC\"/>"
            "<SERVICES><R id=\"1\" CarDesc=\"\x93Gr\xF6\xDF" "e\x94 \xE2\x82\"/></SERVICES></ROOT>");
  TXml xml;
  std::string error;
  ASSERT_TRUE(xml.Open(DataBase(), &error)) << error;
  sXmlService service;
  ASSERT_TRUE(xml.GetService(1, service));
  EXPECT_EQ(xml.GarageData.Garage, test::IconvToUtf8("WINDOWS-1252", "Caf\xE9 \x80 ").value() + "\xC3\xBC");
  ASSERT_TRUE(xml.Save(DataBase(), &error)) << error;
  const auto dump = DumpWithPython(DataBase());
  EXPECT_TRUE(Contains(dump, "A ROOT/GARAGE.1 Garage " + Hex(xml.GarageData.Garage)));
  EXPECT_TRUE(Contains(dump, "A ROOT/SERVICES.2/R.0 CarDesc " + Hex(service.CarDesc)));

  WriteFile(DataBase(), "<ROOT><GLOBAL PatchRev=\"1\"/><Caf\xE9/></ROOT>");
  TXml named;
  ASSERT_TRUE(named.Open(DataBase(), &error)) << error;
  EXPECT_TRUE(named.FindNode("Caf\xC3\xA9"));
  ASSERT_TRUE(named.Save(DataBase(), &error)) << error;
  EXPECT_TRUE(Contains(DumpWithPython(DataBase()), "E ROOT/Caf\xC3\xA9.1"));
}

// pugixml passes over a document type declaration whole, so what its
// internal subset hides (here a quote in a comment) would take the markup
// after it out of the count that bounds the memory of the open.
TEST_F(XmlTest, ADocumentTypeDeclarationIsAFault) {
  const std::string content = "<?xml version=\"1.0\"?>\n<!DOCTYPE ROOT [<!-- ' -->]>\n<ROOT><GLOBAL PatchRev=\"1\"/></ROOT>";
  WriteFile(DataBase(), content);
  TXml xml;
  std::string error;
  EXPECT_FALSE(xml.Open(DataBase(), &error));
  EXPECT_TRUE(error.ends_with(": a document type declaration, which no data base has\nThe fault is at byte: " +
                              std::to_string(content.find("<!DOCTYPE"))))
      << error;
  EXPECT_FALSE(xml.Save(DataBase()));
  EXPECT_EQ(ReadFile(DataBase()), content);
}

// Whether libxml2 refuses the file: fatally (its exit status), or for a
// name that is no qualified name. A prefix without an xmlns binding it only
// warns about, as this program takes it too.
bool XmllintRefuses(const std::filesystem::path& file) {
  std::string messages;
  if (test::RunCommand("xmllint --noout " + test::Quoted(file) + " 2>&1", &messages) != 0) return true;
  for (std::size_t start = 0, end; (end = messages.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string_view line(messages.data() + start, end - start);
    const bool unboundPrefix = line.find("is not defined") != std::string_view::npos;
    if (line.find("namespace error") != std::string_view::npos && !unboundPrefix) return true;
  }
  return false;
}

// The readers of our files read them with namespaces: a name with two
// colons, an empty prefix or local part, or a part that does not start as a
// name can start is refused by them, so the open refuses it with the file
// left unchanged (with no PatchRev the open would save it at once). Names
// that are well-formed pass and stay readable after that save.
TEST_F(XmlTest, NamesThatNamespaceAwareReadersRefuseAreFaults) {
  constexpr const char* kElement = "an element name that XML does not allow";
  constexpr const char* kAttribute = "an attribute name that XML does not allow";
  constexpr const char* kInstruction = "a processing instruction that XML does not allow";
  const struct {
    std::string document;
    const char* fault;         // nullptr: accepted
    bool pythonAgrees = true;  // xml.etree refuses a prefix without a binding as well
  } cases[] = {
      {"<a:b:99/>", kElement},
      {"<\xEF\xBC\xBE:\xEF\xBC\xBE:99/>", kElement},
      {"<ROOT><x:y:9/></ROOT>", kElement},
      {"<a:b:c xmlns:a='u'/>", kElement},
      {"<ROOT><:a/></ROOT>", kElement},
      {"<ROOT xmlns:a='u'><a:/></ROOT>", kElement},
      {"<ROOT xmlns:a='u'><a:9b/></ROOT>", kElement},
      {"<ROOT xmlns:a='u'><a:.b/></ROOT>", kElement},
      {"<ROOT xmlns:a='u'><a:\xC2\xB7" "b/></ROOT>", kElement},
      {"<ROOT a:b:9=\"1\"/>", kAttribute},
      {"<ROOT xmlns:x='u' xmlns:y='v' x:y:z=\"1\"/>", kAttribute},
      {"<ROOT :a=\"1\"/>", kAttribute},
      {"<ROOT xmlns:a='u' a:=\"1\"/>", kAttribute},
      {"<ROOT xmlns:a='u' a:-b=\"1\"/>", kAttribute},
      {"<ROOT><R id=\"1\" x=\"\"/><R id=\"2\" x=\"\"/><R id=\"3\" x:y:z=\"\"/></ROOT>", kAttribute},
      {"<ROOT><?a:b x?></ROOT>", kInstruction},
      {"<ROOT xmlns:a='u'><a:b a:c-9=\"1\" d-e.f_9=\"2\"/></ROOT>", nullptr},
      {"<ROOT xmlns:\xC3\xA9='u'><\xC3\xA9:x\xC2\xB7y \xC3\xA9:z=\"1\"/><_:_9 xmlns:_='v'/></ROOT>", nullptr},
      {"<a:b/>", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    WriteFile(DataBase(), c.document);
    const bool refused = c.fault != nullptr;
    ASSERT_EQ(XmllintRefuses(DataBase()), refused);
    ASSERT_EQ(DumpWithPython(DataBase()).empty(), c.pythonAgrees ? refused : !refused);
    TXml xml;
    std::string error;
    EXPECT_EQ(xml.Open(DataBase(), &error), !refused) << error;
    if (refused) {
      EXPECT_TRUE(error.starts_with("The data base is not well-formed XML")) << error;
      EXPECT_TRUE(error.ends_with(std::string(": ") + c.fault)) << error;
      EXPECT_EQ(ReadFile(DataBase()), c.document);
    } else {
      EXPECT_NE(ReadFile(DataBase()), c.document);  // saved by the open
      EXPECT_FALSE(XmllintRefuses(DataBase())) << ReadFile(DataBase());
    }
  }
}

// A data base whose file cannot be read again (its folder away, or the file
// itself) is not open: every change is refused with the reason and nothing is
// written, also once the file is back, until a reopening has read it.
TEST_F(XmlTest, AReopeningThatCannotReadTheFileLeavesTheDataBaseNotOpen) {
  namespace fs = std::filesystem;
  constexpr int kRecords = 50;
  TXml xml;
  ASSERT_TRUE(xml.Open(DataBase()));
  for (int i = 1; i <= kRecords; ++i) {
    sXmlService service;
    service.CarRegNo = "REG" + std::to_string(i);
    ASSERT_TRUE(xml.AddService(service));
  }
  ASSERT_TRUE(xml.Save(DataBase()));
  // Every record that was saved, as Python reads the file.
  auto holdsEveryRecord = [](const std::string& file) {
    const std::vector<std::string> dump = DumpWithPython(file);
    for (int i = 1; i <= kRecords; ++i) {
      const std::string reg = " CarRegNo " + Hex("REG" + std::to_string(i));
      if (std::none_of(dump.begin(), dump.end(), [&](const std::string& line) {
            return line.ends_with(reg) && line.starts_with("A ROOT/SERVICES.");
          })) {
        return false;
      }
    }
    return true;
  };

  const fs::path away = dir_ / "away";
  const fs::path cases[] = {dir_ / "User/DataBase", dir_ / "User", DataBase()};
  for (const fs::path& replaced : cases) {
    SCOPED_TRACE(replaced.string());
    const std::string saved = ReadFile(DataBase());
    fs::rename(replaced, away);
    if (replaced != DataBase()) WriteFile(replaced, "a file where the folder belongs");

    std::string reason;
    EXPECT_FALSE(xml.Reopen(&reason));
    EXPECT_FALSE(xml.IsOpen());
    EXPECT_NE(reason.find(DataBase()), std::string::npos) << reason;
    EXPECT_EQ(xml.NotOpenReason(), reason);

    const std::function<bool()> changes[] = {
        [&] {
          sXmlService service;
          return xml.AddService(service);
        },
        [&] {
          sXmlLoad load;
          return xml.AddLoad(load);
        },
        [&] {
          sXmlService service;
          service.id = 1;
          return xml.SetService(1, service);
        },
        [&] { return xml.DeleteById(kSectionServices, 1); },
        [&] {
          xml.GasTypeList.push_back("R32");
          return xml.Save(DataBase());
        },
    };
    for (const auto& change : changes) {
      EXPECT_FALSE(change());
      EXPECT_NE(xml.LastError().find("not open"), std::string::npos) << xml.LastError();
      EXPECT_NE(xml.LastError().find(reason), std::string::npos) << xml.LastError();
    }

    // Back where it belongs: still nothing is saved until it is read.
    if (replaced != DataBase()) fs::remove(replaced);
    fs::rename(away, replaced);
    std::string error;
    EXPECT_FALSE(xml.Save(DataBase(), &error));
    EXPECT_NE(error.find(reason), std::string::npos) << error;
    EXPECT_EQ(ReadFile(DataBase()), saved);

    ASSERT_TRUE(xml.Reopen(&error)) << error;
    EXPECT_TRUE(xml.NotOpenReason().empty());
    EXPECT_EQ(xml.MaxId(kSectionServices), kRecords);
    ASSERT_TRUE(xml.Save(DataBase(), &error)) << error;
    EXPECT_TRUE(holdsEveryRecord(DataBase()));
    EXPECT_TRUE(holdsEveryRecord(DataBase() + ".bak"));
  }
}

// The data base's failures reach the user in the program language; what no
// catalog holds (the file, the reason a library gives) stays as it is.
TEST_F(XmlTest, FailuresAreToldInTheProgramLanguage) {
  QMLanguage german;
  german.SelectLanguage("DE");
  QMLanguage* const before = Language;
  Language = &german;
  struct Restore {
    QMLanguage* language;
    ~Restore() { Language = language; }
  } restore{before};

  // A file this user may not read is told with the system's reason.
  const std::string cannotRead = "Die Datenbank kann nicht gelesen werden. Die Datei bleibt unver\xC3\xA4ndert.\n";
  struct Case {
    const char* content;
    std::filesystem::perms mode;
    std::string told;
  } cases[] = {
      {"<ROOT><GLOBAL PatchRev=\"1\"/>", std::filesystem::perms(0644),
       cannotRead + DataBase() + ": ein Endtag, der nicht zu seinem Starttag passt, oder ein fehlender\n"
                                 "Der Fehler steht bei Byte: 27"},
      {"<ROOT><GLOBAL PatchRev=\"1&#0;\"/></ROOT>", std::filesystem::perms(0644),
       cannotRead + DataBase() + ": ein Verweis auf ein Zeichen, das XML nicht erlaubt\nDer Fehler steht bei Byte: 25"},
      {"<ROOT/>", std::filesystem::perms(0), cannotRead + DataBase() + ": " + std::strerror(EACCES)},
      {"<ROOT><GLOBAL PatchRev=\"1\" PatchRev=\"2\"/></ROOT>", std::filesystem::perms(0644),
       "Die Datenbank ist kein wohlgeformtes XML und damit keine Datenbank dieses Programms. Die Datei bleibt "
       "unver\xC3\xA4ndert.\nDer Fehler steht in Zeile: 1\n" +
           DataBase() + ": ein doppelt angegebenes Attribut"},
  };
  for (const Case& c : cases) {
    WriteFile(DataBase(), c.content);
    std::filesystem::permissions(DataBase(), c.mode);
    TXml xml;
    std::string error;
    {
      test::ObeyFilePermissions obey;
      EXPECT_FALSE(xml.Open(DataBase(), &error));
    }
    EXPECT_EQ(error, c.told);
    std::filesystem::permissions(DataBase(), std::filesystem::perms(0644));
  }

  WriteFile(DataBase(), "<ROOT><GLOBAL PatchRev=\"1\"/></ROOT>");
  TXml xml;
  ASSERT_TRUE(xml.Open(DataBase()));
  std::filesystem::permissions(DataBase(), std::filesystem::perms(0444));
  std::string error;
  EXPECT_FALSE(xml.Save(DataBase(), &error));
  EXPECT_EQ(error,
            "Die Datenbank ist schreibgesch\xC3\xBCtzt und wird daher nicht gespeichert. Erlauben Sie das Schreiben "
            "und speichern Sie erneut.\n" +
                DataBase());

  // The platform's failures: after our sentence only the files and the
  // system's reason, never a text of the platform layer.
  namespace fs = std::filesystem;
  fs::permissions(DataBase(), fs::perms(0644));
  const fs::path locked = dir_ / "locked";
  fs::create_directories(locked);
  const std::string no_temporary =
      "Neben der Datenbank kann keine tempor\xC3\xA4re Datei angelegt werden, daher wird sie nicht gespeichert.\n";
  struct SaveCase {
    const char* name;
    std::string path;
    std::function<bool()> block;  // false: this user cannot be kept from saving so
    std::string told;
  } saves[] = {
      {"no temporary name fits beside a name of the system's longest",
       (dir_ / std::string(250, 'd')).string(), [] { return true; },
       no_temporary + (dir_ / std::string(250, 'd')).string() + ": " + std::strerror(ENAMETOOLONG)},
      {"a read-only folder", (locked / "DataBase.xml").string(),
       [&] {
         fs::permissions(locked, fs::perms(0555));
         return ::access(locked.c_str(), W_OK) != 0;  // root writes there all the same
       },
       no_temporary + (locked / "DataBase.xml").string() + ": " + std::strerror(EACCES)},
      {"a folder in the place of the backup", DataBase(),
       [this] {
         fs::remove(DataBase() + ".bak");
         return fs::create_directories(DataBase() + ".bak/blocked");
       },
       "Die Datenbank konnte nicht vollst\xC3\xA4ndig geschrieben werden; ihre Datei beh\xC3\xA4lt den bisherigen "
       "Inhalt.\n" +
           DataBase() + "\n" + DataBase() + ".bak: " + std::strerror(EISDIR)},
  };
  for (const SaveCase& c : saves) {
    if (!c.block()) continue;
    error.clear();
    EXPECT_FALSE(xml.Save(c.path, &error)) << c.name;
    EXPECT_EQ(error, c.told) << c.name;
  }
  fs::permissions(locked, fs::perms(0755));
}

TEST_F(XmlTest, AFailedSaveIsReportedAndLeavesTheFileWhole) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void()> block, unblock;
    const char* says;
  } cases[] = {
      {"the backup cannot take its place: a folder holds its name",
       [this] {
         fs::remove(DataBase() + ".bak");
         fs::create_directories(DataBase() + ".bak/blocked");
       },
       [this] { fs::remove_all(DataBase() + ".bak"); }, "could not be written whole"},
      // The folder would allow the replacement, the user's wish does not.
      {"the file is read-only", [this] { fs::permissions(DataBase(), fs::perms(0444)); },
       [this] { fs::permissions(DataBase(), fs::perms(0644)); }, "read-only"},
  };
  TXml xml;
  ASSERT_TRUE(xml.Open(DataBase()));
  for (const Case& c : cases) {
    const std::string before = ReadFile(DataBase());
    c.block();
    const fs::perms mode = fs::status(DataBase()).permissions();
    sXmlService service;
    ASSERT_TRUE(xml.AddService(service));
    std::string error;
    EXPECT_FALSE(xml.Save(DataBase(), &error)) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(ReadFile(DataBase()), before) << c.name;
    EXPECT_EQ(fs::status(DataBase()).permissions(), mode) << c.name;
    c.unblock();
  }

  // An error of the file system is reported, not thrown at the caller.
  const std::string loop = (dir_ / "loop.xml").string();
  fs::create_symlink("loop.xml", loop);
  std::string error;
  EXPECT_FALSE(xml.Save(loop, &error));
  EXPECT_FALSE(error.empty());
}

// The first opening of a file without PatchRev takes the lists over and
// saves. When that save fails (the file is read-only) the data base is open
// for reading all the same, and Open says so: true, with the save's reason.
// Every change is refused by its save while the file stays as it is; once
// the file can be written, the next save stores the lists with the change.
TEST_F(XmlTest, AFirstOpeningWhoseSaveFailsLeavesTheDataBaseOpenForReading) {
  namespace fs = std::filesystem;
  const std::string content =
      "<ROOT><GARAGE Garage=\"Kept\"/><SERVICES><R id=\"4\" CarRegNo=\"AB 123\"/></SERVICES></ROOT>";
  WriteFile(DataBase(), content);
  fs::permissions(DataBase(), fs::perms(0444));
  TXml xml;
  std::string error;
  EXPECT_TRUE(xml.Open(DataBase(), &error));
  EXPECT_TRUE(xml.IsOpen());
  EXPECT_NE(error.find("read-only"), std::string::npos) << error;
  EXPECT_EQ(xml.LastError(), error);
  EXPECT_TRUE(xml.NotOpenReason().empty());
  sXmlService service;
  ASSERT_TRUE(xml.GetService(4, service));
  EXPECT_EQ(service.CarRegNo, "AB 123");
  EXPECT_EQ(xml.GarageData.Garage, "Kept");
  EXPECT_EQ(xml.GasTypeList, sConfig.Lists[ListGasTypes]);

  ASSERT_TRUE(xml.AddService(service));
  EXPECT_FALSE(xml.Save(DataBase(), &error));
  EXPECT_EQ(ReadFile(DataBase()), content);
  // Read again, it is the same: open, with the same reason.
  error.clear();
  EXPECT_TRUE(xml.Reopen(&error));
  EXPECT_TRUE(xml.IsOpen());
  EXPECT_NE(error.find("read-only"), std::string::npos) << error;

  fs::permissions(DataBase(), fs::perms(0644));
  ASSERT_TRUE(xml.AddService(service));
  ASSERT_TRUE(xml.Save(DataBase(), &error)) << error;
  TXml again;
  error.clear();
  ASSERT_TRUE(again.Open(DataBase(), &error));
  EXPECT_TRUE(error.empty()) << error;
  EXPECT_EQ(again.PatchRev, 1);
  EXPECT_EQ(again.GasTypeList, sConfig.Lists[ListGasTypes]);
  EXPECT_EQ(again.MaxId(kSectionServices), 5);
}

// An opening clears what saves cut off by a kill left behind, but not the
// temporary file of a save that another program is still writing.
TEST_F(XmlTest, OpeningClearsTheLeftoversOfKilledSavesOnly) {
  {
    TXml xml;
    ASSERT_TRUE(xml.Open(DataBase()));
  }
  const std::string saved = ReadFile(DataBase());
  const std::filesystem::path folder = dir_ / "User/DataBase";
  auto temporaries = [&folder] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      count += entry.path().filename().string().rfind("DataBase.xml.tmp-", 0) == 0;
    }
    return count;
  };
  auto leaveLeftovers = [&] {
    WriteFile(folder / "DataBase.xml.tmp-dead01", "cut off");
    std::filesystem::remove(folder / "DataBase.xml.bak.new");
    std::filesystem::create_hard_link(DataBase(), folder / "DataBase.xml.bak.new");
  };

  // A writer in another process, held between its first and its last bytes.
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const std::string replacement = "<ROOT><GLOBAL PatchRev=\"7\"/></ROOT>";
  pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    AtomicWriteOptions options;
    options.backup = DataBase() + ".bak";
    AtomicFile file(DataBase(), options);
    std::string error;
    bool ok = file.Open(&error) && file.Write(replacement.substr(0, 10));
    char byte = 0;
    ok = ::write(ready[1], "r", 1) == 1 && ::read(go[0], &byte, 1) == 1 && ok;
    ok = ok && file.Write(replacement.substr(10)) && file.Commit(&error);
    ::_exit(ok ? 0 : 1);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  leaveLeftovers();
  ASSERT_EQ(temporaries(), 2);
  TXml whileWriting;
  ASSERT_TRUE(whileWriting.Open(DataBase()));
  EXPECT_EQ(temporaries(), 1);  // the writer's own
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFile(DataBase()), replacement);
  EXPECT_EQ(ReadFile(DataBase() + ".bak"), saved);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);

  // With no writer left, an opening clears every leftover, the staged backup too.
  leaveLeftovers();
  TXml afterwards;
  ASSERT_TRUE(afterwards.Open(DataBase()));
  EXPECT_EQ(temporaries(), 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "DataBase.xml.bak.new"));
  EXPECT_EQ(ReadFile(DataBase() + ".bak"), saved);
}

// Runs `work` in a child process; the child's status from waitpid, and the
// microseconds of processor time it used in *used when given.
int RunInChild(const std::function<void()>& work, long* used) {
  const pid_t child = ::fork();
  if (child == 0) {
    work();
    ::_exit(0);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return -1;
  if (used) *used = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
  return status;
}

// A save killed at any moment leaves the previous or the new data base whole.
// The moments are points of the save's own work, counted in its processor
// time (a child starts with none): a busy machine stretches the save's wall
// time, never moves them.
TEST_F(XmlTest, ASaveKilledAtRandomLeavesTheOldOrTheNewFile) {
  TXml xml;
  ASSERT_TRUE(xml.Open(DataBase()));
  auto addServices = [&xml](int count) {
    for (int i = 0; i < count; ++i) {
      sXmlService service;
      service.CarDesc = "service " + std::to_string(i) + " with a description of some length";
      service.CarRegNo = "AB" + std::to_string(i);
      service.CycleGasRec = "500 g";
      ASSERT_TRUE(xml.AddService(service));
    }
  };
  addServices(15000);
  ASSERT_TRUE(xml.Save(DataBase()));
  const int32_t oldCount = xml.MaxId(kSectionServices);
  addServices(1000);
  const int32_t newCount = xml.MaxId(kSectionServices);

  // A whole save as a child makes it, with the pages it copies from its parent.
  long saveMicros = 0;
  ASSERT_EQ(RunInChild([&] { ::_exit(xml.Save(DataBase() + ".timing") ? 0 : 1); }, &saveMicros), 0);

  std::mt19937 random(12345);
  for (int iteration = 0; iteration < 6; ++iteration) {
    std::uniform_int_distribution<long> moment(1, saveMicros + saveMicros / 4);
    const long killedAt = moment(random);
    const int status = RunInChild(
        [&] {
          itimerval timer{};
          timer.it_value.tv_sec = killedAt / 1000000;
          timer.it_value.tv_usec = killedAt % 1000000;
          ::signal(SIGPROF, SIG_DFL);  // ends the process
          ::setitimer(ITIMER_PROF, &timer, nullptr);
          ::alarm(60);  // a save that does not end ends the child all the same
          xml.Save(DataBase());
        },
        nullptr);
    EXPECT_TRUE(WIFEXITED(status) ? WEXITSTATUS(status) == 0 : WTERMSIG(status) == SIGPROF) << status;

    TXml check;
    std::string error;
    ASSERT_TRUE(check.Open(DataBase(), &error)) << "iteration " << iteration << ": " << error;
    int32_t count = check.MaxId(kSectionServices);
    EXPECT_TRUE(count == oldCount || count == newCount) << count;
  }
  // What the killed saves left behind is cleared at the next opening.
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "User/DataBase")) {
    EXPECT_EQ(entry.path().filename().string().find("DataBase.xml.tmp-"), std::string::npos)
        << entry.path();
  }
}

TEST_F(XmlTest, ADateASaveDidNotChangeKeepsItsStoredText) {
  WriteFile(DataBase(),
            "<?xml version=\"1.0\"?>\n<ROOT><GLOBAL PatchRev=\"1\"/>"
            "<GARAGE Garage=\"G\" licenseDateTime=\"31-12-201023.59.00\"/>"
            "<RESIDUES><R id=\"1\" dateTime=\"05.03.2009\" GasType=\"R134a\" Gas=\"2000\" Desc=\"\"/></RESIDUES>"
            "<LOADS><R id=\"1\" dateTime=\"\" GasType=\"R134a\" Gas=\"500\"/></LOADS>"
            "<SERVICES><R id=\"1\" CarOwnerName=\"A\" cycleStartDateTime=\"05.03.200914:07:00\" "
            "cycleDuration=\"01/01/000000:25\"/></SERVICES></ROOT>\n");
  TXml xml;
  std::string error;
  ASSERT_TRUE(xml.Open(DataBase(), &error)) << error;
  sXmlService service;
  ASSERT_TRUE(xml.GetService(1, service));
  EXPECT_EQ(service.StartDateText, "05/03/2009");
  service.CarOwnerName = "B";
  ASSERT_TRUE(xml.SetService(1, service));
  sXmlResidue residue;
  ASSERT_TRUE(xml.GetResidue(1, residue));
  residue.Desc = "counted";
  ASSERT_TRUE(xml.SetResidue(1, residue));
  sXmlLoad load;
  ASSERT_TRUE(xml.GetLoad(1, load));
  load.Desc = "undated";
  ASSERT_TRUE(xml.SetLoad(1, load));
  ASSERT_TRUE(xml.Save(DataBase(), &error)) << error;

  const auto kept = DumpWithPython(DataBase());
  EXPECT_TRUE(Contains(kept, "A ROOT/GARAGE.1 licenseDateTime " + Hex("31-12-201023.59.00")));
  EXPECT_TRUE(Contains(kept, "A ROOT/RESIDUES.2/R.0 dateTime " + Hex("05.03.2009")));
  EXPECT_TRUE(Contains(kept, "A ROOT/SERVICES.4/R.0 cycleStartDateTime " + Hex("05.03.200914:07:00")));
  EXPECT_TRUE(Contains(kept, "A ROOT/SERVICES.4/R.0 cycleDuration " + Hex("01/01/000000:25")));
  EXPECT_TRUE(Contains(kept, "A ROOT/SERVICES.4/R.0 CarOwnerName " + Hex("B")));
  EXPECT_TRUE(Contains(kept, "A ROOT/LOADS.3/R.0 dateTime "));

  // A date that was changed is written in the program's own form.
  service.cycleStartDateTime.Day = 6;
  ASSERT_TRUE(xml.SetService(1, service));
  ASSERT_TRUE(xml.Save(DataBase(), &error)) << error;
  EXPECT_TRUE(Contains(DumpWithPython(DataBase()),
                       "A ROOT/SERVICES.4/R.0 cycleStartDateTime " + Hex("06/03/200914:07:00")));
}

}  // namespace
}  // namespace norvia
