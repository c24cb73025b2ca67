#include "platform/MoCatalog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

// Bytes requested from operator new by this program, to see what a catalog holds.
std::atomic<std::size_t> allocated_bytes{0};

void* operator new(std::size_t size) {
  allocated_bytes += size;
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

using norvia::MoCatalog;
using norvia::test::Quoted;
using norvia::test::ReadFile;
using norvia::test::RunCommand;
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
  std::string command = Quoted(NORVIA_MSGFMT) + " --endianness=" + endianness + " -o " + Quoted(mo) + " " +
                        Quoted(dir / "de.po");
  if (RunCommand(command) != 0) return "";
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
      ASSERT_TRUE(catalog.Find(msgid)) << msgid;
      EXPECT_EQ(*catalog.Find(msgid), msgstr);
    }
    EXPECT_FALSE(catalog.Find("Untranslated"));
    EXPECT_FALSE(catalog.Find("Open"));
    EXPECT_FALSE(catalog.Find(""));  // the header is not an entry
    EXPECT_EQ(catalog.size(), 5u);
  }
}

TEST(MoCatalog, RefusesOtherCharsets) {
  TempDir dir;
  WriteFile(dir / "latin.po",
            "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\n"
            "msgid \"Yes\"\nmsgstr \"Ja\"\n");
  std::string mo = (dir / "latin.mo").string();
  ASSERT_EQ(RunCommand(Quoted(NORVIA_MSGFMT) + " -o " + Quoted(mo) + " " + Quoted(dir / "latin.po")),
            0);
  MoCatalog catalog;
  std::string error;
  EXPECT_FALSE(catalog.Load(ReadFile(mo), &error));
  EXPECT_EQ(error, "message catalog is not UTF-8");
}

// A little-endian catalog of `count` entries whose texts all lie in one run of
// `length` letters: msgid i starts i letters into it, every msgstr is all of it.
std::string OverlappingCatalog(std::uint32_t count, std::uint32_t length) {
  std::string image;
  auto word = [&image](std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) image += static_cast<char>(value >> shift);
  };
  const std::uint32_t originals = 28;
  const std::uint32_t translations = originals + 8 * count;
  const std::uint32_t text = translations + 8 * count;
  for (std::uint32_t value : {0x950412DEu, 0u, count, originals, translations, 0u, 0u}) word(value);
  for (std::uint32_t i = 0; i < count; ++i) {
    word(length - i);
    word(text + i);
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    word(length);
    word(text);
  }
  image += std::string(length, 'a');
  image += '\0';
  return image;
}

// Entries that share their bytes cost no more memory than the image holds.
TEST(MoCatalog, SharedTextsAreNotCopiedPerEntry) {
  const std::string image = OverlappingCatalog(2000, 16000);
  MoCatalog catalog;
  std::string error;
  const std::size_t before = allocated_bytes;
  ASSERT_TRUE(catalog.Load(image, &error)) << error;
  const std::size_t held = allocated_bytes - before;
  EXPECT_EQ(catalog.size(), 2000u);
  ASSERT_TRUE(catalog.Find(std::string(15000, 'a')));
  EXPECT_EQ(catalog.Find(std::string(15000, 'a'))->size(), 16000u);
  EXPECT_LT(held, 4 * image.size());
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
