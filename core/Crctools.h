#pragma once
// File versions and checksums: the "crc" texts of the update list.
//
// The update list names every program file and station package with a "crc"
// text; a local file is replaced when the same text computed for it differs.
// By the file's extension (compared without regard to case):
//
//   ".CLI"            the version of the package's first entry ("" when the
//                     package cannot be read; the updater's rules fall back to
//                     the byte sum when that version is empty or has no ".")
//   ".CRY"            the version in the file's header, else the byte sum
//   ".EXE", ".DLL",   the file's version text (the ELF version note here),
//   any ELF file      unless it is empty or has no ".": then the byte sum
//   any other         the byte sum
//   (missing file)    ""
//
// The byte sum is the sum of all bytes, each taken as a signed 8-bit value,
// wrapped to a signed 32-bit int and written in decimal: the same text as the
// update server computes. A file that cannot be read has no crc (""), and
// neither has anything that is no regular file (a FIFO, a device): those are
// never read, as reading them could wait for ever.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/FilePro.h"

namespace norvia {

// The crc text of `path` (see above).
std::string GetFileCrc(const std::string& path, TPackageRules rules = TPackageRules::MainProgram);

// A file as an update list describes it, taken from one opening and one
// reading of the file (the update check examines thousands of them).
struct FileCrc {
  bool exists = false;  // a regular file that could be opened
  std::int64_t size = 0;  // its length in bytes; 0 when it does not exist
  std::string crc;      // GetFileCrc of it
};
FileCrc GetFileCrcAndSize(const std::string& path, TPackageRules rules = TPackageRules::MainProgram);

// The version text of a program file: its ELF version note; "" when none.
std::string GetFileVersionString(const std::string& path);

// Version of the package's first entry; "" when it cannot be read or is malformed.
std::string GetPackageVersion(const std::string& path,
                              TPackageRules rules = TPackageRules::MainProgram);

// The byte sum text; "" when the file cannot be opened or read.
std::string GetByteSum(const std::string& path);

// The sum of `size` bytes, each taken as a signed 8-bit value: the arithmetic
// of the byte sum, for bytes already at hand.
std::int64_t SumSignedBytes(const unsigned char* bytes, std::size_t size);

// The version in the header of a ".CRY" file: when its first 8 bytes are
// "CRY", the byte 2 and a big-endian signed 32-bit number, that number in
// decimal; else "".
std::string GetCryVersion(const std::string& path);

// Makes sure that the folder and every folder above it exist. False when one
// cannot be created (or a file stands in its place).
bool ForceDirectoryPath(const std::filesystem::path& path);

}  // namespace norvia
