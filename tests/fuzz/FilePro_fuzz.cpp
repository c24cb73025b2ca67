// Station packages (.cli) as a stick or the update server could hold them:
// the input is the package file. Both programs' reading rules must agree on
// the chain of entries, every entry must lie inside the file, and the crc
// text of the package must be its first version, or for the updater's rules
// without a dotted version the byte sum, computed here on its own. The same
// bytes as a ".CRY" file give its header version or the byte sum.
#include <cstdint>
#include <string>

#include "core/Crctools.h"
#include "core/FilePro.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using namespace norvia;
using fuzz::Require;

std::string ByteSum(const std::uint8_t* data, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum += static_cast<std::uint32_t>(static_cast<std::int8_t>(data[i]));
  return std::to_string(static_cast<std::int32_t>(sum));
}

void CheckEntries(const TFilePro& package, std::size_t size, std::size_t nameWidth, std::size_t versionWidth) {
  Require(package.Count >= 1 && package.Count <= TFilePro::MaxEntries, "a package has one to five entries");
  Require(package.FileSize == static_cast<std::int64_t>(size), "the package knows its size");
  std::int64_t expectedOffset = 32;
  for (int i = 0; i < package.Count; ++i) {
    Require(package.DataOffset[i] == expectedOffset, "the entries follow one another");
    Require(package.DataOffset[i] + package.Size[i] + 2 <= package.FileSize, "an entry lies inside the file");
    Require(package.Name[i].size() <= nameWidth && package.Version[i].size() <= versionWidth,
            "names and versions keep to their fields");
    expectedOffset += package.Size[i] + 2 + 32;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path cli = norvia::fuzz::ScratchPath("package.cli");
  norvia::fuzz::WriteScratchFile(cli, data, size);

  TFilePro main(TPackageRules::MainProgram);
  TFilePro updater(TPackageRules::Updater);
  const bool mainRead = main.Open(cli.string());
  const bool updaterRead = updater.Open(cli.string());
  Require(mainRead == updaterRead, "both programs take the same packages");
  if (mainRead) {
    CheckEntries(main, size, 14, 7);
    CheckEntries(updater, size, 14, 7);
    Require(main.Count == updater.Count, "both programs read the same entries");
  } else {
    Require(main.Count == 0 && main.FileName.empty(), "a refused package leaves the reader cleared");
  }
  const std::string mainVersion = main.Version[0];
  const std::string updaterVersion = updater.Version[0];
  main.Close();
  updater.Close();

  const std::string sum = ByteSum(data, size);
  Require(GetFileCrc(cli.string()) == mainVersion, "the crc of a package is its version");
  Require(GetFileCrc(cli.string(), TPackageRules::Updater) ==
              (updaterVersion.find('.') != std::string::npos ? updaterVersion : sum),
          "the updater's crc of a package is its dotted version or the byte sum");

  const std::filesystem::path cry = norvia::fuzz::ScratchPath("package.CRY");
  norvia::fuzz::WriteScratchFile(cry, data, size);
  const std::string crc = GetFileCrc(cry.string());
  const bool hasHeader = size >= 8 && data[0] == 'C' && data[1] == 'R' && data[2] == 'Y' && data[3] == 2;
  Require(hasHeader ? crc == GetCryVersion(cry.string()) : crc == sum, "the crc of a .CRY file");
  return 0;
}
