#pragma once
// SetupHeader: the 6,972-byte record at the end of a generated setup file,
// which tells the setup program where the archive parts are and carries the
// texts it shows.
//
// Layout, little-endian; texts are 8-bit code page 1252 and zero-terminated,
// zero after the terminator:
//      0     2  SetupNumber
//      2    64  SetupText1
//     66    64  SetupText2
//    130    16  SetupText3
//    146     2  SetupEntryCount (0..10)
//    148  2560  SetupEntries, 10 x 256 bytes; unused entries are zero
//   2708   256  SetupAppExe: the main program relative to the program folder
//   2964     4  SetupTotalSize: sum of the archive's uncompressed sizes, modulo 2^32
//   2968     2  SetupPartCount
//   2970     2  zero
//   2972  4000  SetupParts: 500 x (offset in the setup file, size), 4 bytes each;
//               entries after the last part are zero
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norvia {

struct SetupPart {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

struct SetupHeader {
  static constexpr std::size_t kSize = 6972;
  static constexpr std::size_t kMaxEntries = 10;
  static constexpr std::size_t kMaxParts = 500;

  // From the updater's command line, in UTF-8; written in code page 1252
  // (records/Cp1252.h), where a character the code page lacks becomes '?'.
  // A text longer than its field loses its last characters, so that the
  // terminating zero fits; entries after the tenth are left out.
  std::uint16_t SetupNumber = 0;
  std::string SetupText1;  // 63 bytes at most
  std::string SetupText2;  // 63
  std::string SetupText3;  // 15
  std::vector<std::string> SetupEntries;  // 255 each; SetupEntryCount is their number
  std::string SetupAppExe;                // 255

  // Filled in by setup generation.
  std::uint32_t SetupTotalSize = 0;
  std::vector<SetupPart> SetupParts;  // SetupPartCount is their number, at most kMaxParts

  // The record, byte for byte. Throws std::length_error with more than
  // kMaxParts parts.
  std::array<std::uint8_t, kSize> Bytes() const;
  // The names of the text fields ("SetupText1", "SetupEntries[3]",
  // "SetupAppExe"...) that hold characters code page 1252 lacks.
  std::vector<std::string> FieldsLosingCharacters() const;
};

}  // namespace norvia
