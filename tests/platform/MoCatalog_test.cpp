#include "platform/MoCatalog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/TempDir.h"

namespace {

using norvia::MoCatalog;
using norvia::test::ReadFile;
using norvia::test::TempDir;
using norvia::test::WriteFile;

constexpr char kPo[] = R"(msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"
"Plural-Forms: nplurals=2; plural=(n != 1);\n"

msgid "Settings"
msgstr "Einstellungen"

msgid "Remote Service"
msgstr "Fernwartung"

msgid "Größe"
msgstr "Größe – Ü"

msgid "one file"
msgid_plural "%d files"
msgstr[0] "eine Datei"
msgstr[1] "%d Dateien"

msgctxt "menu"
msgid "Open"
msgstr "Öffnen"

msgid "Untranslated"
msgstr ""
)";

// The catalog msgfmt builds from kPo in the given byte order.
std::string BuildCatalog(const TempDir& dir, const std::string& endianness) {
  WriteFile(dir / "de.po", kPo);
  std::string mo = (dir / ("de-" + endianness + ".mo")).string();
  std::string command = std::string(NORVIA_MSGFMT) + " --endianness=" + endianness + " -o \"" + mo +
                        "\" \"" + (dir / "de.po").string() + "\"";
  if (std::system(command.c_str()) != 0) return "";
  return ReadFile(mo);
}

TEST(MoCatalog, ReadsMsgfmtCatalogsOfBothByteOrders) {
  TempDir dir;
  std::string little = BuildCatalog(dir, "little");
  std::string big = BuildCatalog(dir, "big");
  ASSERT_FALSE(little.empty());
  ASSERT_NE(little, big);
  for (const std::string* image : {&little, &big}) {
    MoCatalog catalog;
    std::string error;
    ASSERT_TRUE(catalog.Load(*image, &error)) << error;
    const std::pair<const char*, const char*> expected[] = {
        {"Settings", "Einstellungen"},
        {"Remote Service", "Fernwartung"},
        {"Größe", "Größe – Ü"},
        {"one file", "eine Datei"},       // plural entries keep their first form
        {"menu\x04Open", "Öffnen"},       // a context is part of the key
    };
    for (const auto& [msgid, msgstr] : expected) {
      ASSERT_NE(catalog.Find(msgid), nullptr) << msgid;
      EXPECT_EQ(*catalog.Find(msgid), msgstr);
    }
    EXPECT_EQ(catalog.Find("Untranslated"), nullptr);
    EXPECT_EQ(catalog.Find("Open"), nullptr);
    EXPECT_EQ(catalog.Find(""), nullptr);  // the header is not an entry
    EXPECT_EQ(catalog.size(), 5u);
  }
}

TEST(MoCatalog, RefusesOtherCharsets) {
  TempDir dir;
  WriteFile(dir / "latin.po",
            "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\n"
            "msgid \"Yes\"\nmsgstr \"Ja\"\n");
  std::string mo = (dir / "latin.mo").string();
  ASSERT_EQ(std::system((std::string(NORVIA_MSGFMT) + " -o \"" + mo + "\" \"" + (dir / "latin.po").string() + "\"")
                            .c_str()),
            0);
  MoCatalog catalog;
  std::string error;
  EXPECT_FALSE(catalog.Load(ReadFile(mo), &error));
  EXPECT_EQ(error, "message catalog is not UTF-8");
}

// Every cut and every damaged byte: never a read outside the image (the
// sanitizers watch); a refused image leaves the catalog empty.
TEST(MoCatalog, DamagedImagesAreSafe) {
  TempDir dir;
  const std::string whole = BuildCatalog(dir, "big");
  ASSERT_FALSE(whole.empty());
  MoCatalog catalog;
  std::string error;
  for (std::size_t length = 0; length < whole.size(); ++length) {
    EXPECT_FALSE(catalog.Load(whole.substr(0, length), &error)) << "cut at " << length;
    EXPECT_TRUE(catalog.empty());
  }
  for (std::size_t at = 0; at < whole.size(); ++at) {
    for (char value : {'\x00', '\x7f', '\xff'}) {
      std::string image = whole;
      image[at] = value;
      if (!catalog.Load(image, &error)) {
        EXPECT_TRUE(catalog.empty());
      }
    }
  }
}

}  // namespace
