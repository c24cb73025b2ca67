#pragma once
// Station package, .CRY and plain files written by the independent generator
// tests/peers/make_packages.py, with its manifest of expected crc texts.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace norvia::test {

struct ExpectedCrc {
  std::string file;
  std::string main_program;
  std::string updater;
};

// Runs the generator into `folder`; the rows of its manifest (empty on failure).
inline std::vector<ExpectedCrc> MakePackageFixtures(const std::filesystem::path& folder) {
  if (RunCommand(Quoted(NORVIA_PYTHON3) + " " NORVIA_SOURCE_DIR "/tests/peers/make_packages.py " + Quoted(folder)) != 0)
    return {};
  std::vector<ExpectedCrc> rows;
  std::ifstream manifest(folder / "crc.tsv");
  std::string line;
  while (std::getline(manifest, line)) {
    std::size_t first = line.find('\t');
    std::size_t second = line.find('\t', first + 1);
    rows.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1),
                    line.substr(second + 1)});
  }
  return rows;
}

}  // namespace norvia::test
