// The translation catalogs checked by gettext's own tools: the complete ones
// translate every text that the sources mark (and Italian every text that
// German translates, which adds the Qt dialog texts that reach the catalog
// through tr()), and no catalog loses an accelerator or a format directive.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RunCommand.h"

namespace {

namespace fs = std::filesystem;
using norvia::test::Quoted;
using norvia::test::RunCommand;

const fs::path kCatalogFolder = fs::path(NORVIA_SOURCE_DIR) / "resources/po";

// The languages whose catalog is complete: every text of the program shows translated.
const char* const kCompleteCatalogs[] = {"de", "it"};

fs::path Catalog(const std::string& language) { return kCatalogFolder / (language + ".po"); }

// msgcmp passes when `catalog` translates every message of `reference`;
// untranslated and fuzzy entries count as missing. Its report names them,
// without its warnings about texts that only the catalog holds.
void ExpectTranslatesAll(const fs::path& catalog, const fs::path& reference) {
  std::string output;
  const int status = RunCommand("msgcmp " + Quoted(catalog) + " " + Quoted(reference) + " 2>&1", &output);
  std::istringstream lines(output);
  std::string report;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("warning: this message is not used") == std::string::npos) report += line + "\n";
  }
  EXPECT_EQ(status, 0) << catalog.filename() << " lacks texts of " << reference.filename() << ":\n" << report;
}

TEST(Catalogs, CompleteCatalogsTranslateEveryTextTheSourcesMark) {
  ASSERT_TRUE(fs::is_regular_file(NORVIA_POT)) << "the pot target writes " << NORVIA_POT;
  for (const char* language : kCompleteCatalogs) ExpectTranslatesAll(Catalog(language), NORVIA_POT);
}

TEST(Catalogs, ItalianTranslatesEveryTextGermanDoes) { ExpectTranslatesAll(Catalog("it"), Catalog("de")); }

TEST(Catalogs, EveryCatalogKeepsAcceleratorsAndFormatDirectives) {
  std::vector<fs::path> catalogs;
  for (const fs::directory_entry& entry : fs::directory_iterator(kCatalogFolder)) {
    if (entry.path().extension() == ".po") catalogs.push_back(entry.path());
  }
  ASSERT_FALSE(catalogs.empty());
  for (const fs::path& catalog : catalogs) {
    std::string report;
    EXPECT_EQ(RunCommand("msgfmt --check --check-accelerators='&' -o /dev/null " + Quoted(catalog) + " 2>&1",
                         &report),
              0)
        << catalog.filename() << ":\n" << report;
  }
}

}  // namespace
