#pragma once
// TFilePro: reader of station package files (".cli").
//
// A package is a chain of entries. Each entry is a 32-byte header, the entry's
// data and two further bytes; the next header follows at once:
//
//   offset  size  content
//     0       2   magic "BA"
//     2      14   entry name, 8-bit text, NUL-padded
//    16       7   version text, NUL-padded
//    23       4   data size S, big-endian unsigned
//    27       1   (unused)
//    28       1   entry type
//    29       3   (unused)
//    32       S   entry data (read by the station, not by us)
//  32+S       2   (unused)
//
// At most five entries are read; what follows the fifth is ignored. A chain
// that ends before five entries must end exactly at the end of the file: an
// entry whose data runs past the end, or bytes left over that cannot hold a
// header, make the package malformed.
//
// The main program and the updater read the name and version fields by
// slightly different rules (TPackageRules); everything else is shared.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/RegularFile.h"

namespace norvia {

enum class TPackageRules {
  // Name: offset 2, up to 14 characters; version: offset 16, up to 7; both
  // cut at their first NUL and trimmed of blanks and control characters.
  MainProgram,
  // The same fields, cut at their first NUL and kept as they are: a version
  // with blanks around it differs from the list's, and the updater's crc of
  // such a package falls back to the byte sum (core/Crctools.h).
  Updater,
};

class TFilePro {
 public:
  static constexpr int MaxEntries = 5;

  explicit TFilePro(TPackageRules rules = TPackageRules::MainProgram);
  ~TFilePro();
  TFilePro(const TFilePro&) = delete;
  TFilePro& operator=(const TFilePro&) = delete;

  // Opens the package and reads its entry headers. True when the file is a
  // regular file that can be read and is a well-formed package; the file then
  // stays open until Close. False leaves the reader closed and cleared.
  bool Open(const std::string& path);
  // Closes the file and clears every field.
  void Close();
  // Reads the entry headers of the open file (Open calls it). False, with the
  // reader closed and cleared, for a malformed package or no open file.
  bool Parse();

  // Path last opened.
  std::string FileName;
  // Length of the package file in bytes.
  std::int64_t FileSize = 0;
  // Entries read, 0 to MaxEntries; entries from Count on are empty.
  std::uint8_t Count = 0;
  // Entry names and version texts, 8-bit text as stored (ASCII in practice).
  std::array<std::string, MaxEntries> Name;
  std::array<std::string, MaxEntries> Version;
  // Entry data sizes in bytes and file positions of the entries' data.
  std::array<std::uint32_t, MaxEntries> Size{};
  std::array<std::int64_t, MaxEntries> DataOffset{};
  std::array<std::uint8_t, MaxEntries> Type{};

 private:
  void ClearEntries();
  void ReadEntryHeader(const std::uint8_t* header, std::int64_t position);

  TPackageRules rules_;
  std::unique_ptr<RegularFile> file_;
};

}  // namespace norvia
