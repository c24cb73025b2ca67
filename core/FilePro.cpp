#include "core/FilePro.h"

#include <string_view>

#include "platform/AsciiText.h"
#include "platform/ByteOrder.h"

namespace norvia {

namespace {

constexpr std::int64_t kHeaderSize = 32;
constexpr std::int64_t kTrailerSize = 2;  // the two bytes after each entry's data

struct FieldRule {
  std::size_t offset;
  std::size_t max_length;
};

struct PackageFieldRules {
  FieldRule name;
  FieldRule version;
  bool trim;
};

const PackageFieldRules& FieldRulesOf(TPackageRules rules) {
  static constexpr PackageFieldRules kMainProgram = {{2, 14}, {16, 7}, true};
  static constexpr PackageFieldRules kUpdater = {{2, 14}, {16, 7}, false};
  return rules == TPackageRules::MainProgram ? kMainProgram : kUpdater;
}

std::string ReadField(const std::uint8_t* header, const FieldRule& field, bool trim) {
  std::string_view text(reinterpret_cast<const char*>(header + field.offset), field.max_length);
  text = text.substr(0, text.find('\0'));
  return std::string(trim ? Trim(text) : text);
}

}  // namespace

TFilePro::TFilePro(TPackageRules rules) : rules_(rules) {}

TFilePro::~TFilePro() { Close(); }

bool TFilePro::Open(const std::string& path) {
  Close();
  file_ = std::make_unique<RegularFile>(path);
  if (!file_->IsOpen()) {
    file_.reset();
    return false;
  }
  FileName = path;
  return Parse();
}

void TFilePro::Close() {
  file_.reset();
  FileName.clear();
  ClearEntries();
}

void TFilePro::ClearEntries() {
  FileSize = 0;
  Count = 0;
  Name = {};
  Version = {};
  Size = {};
  DataOffset = {};
  Type = {};
}

void TFilePro::ReadEntryHeader(const std::uint8_t* header, std::int64_t position) {
  const PackageFieldRules& fields = FieldRulesOf(rules_);
  Name[Count] = ReadField(header, fields.name, fields.trim);
  Version[Count] = ReadField(header, fields.version, fields.trim);
  Size[Count] = static_cast<std::uint32_t>(ReadBigEndian({header + 23, 4}));
  Type[Count] = header[28];
  DataOffset[Count] = position + kHeaderSize;
}

bool TFilePro::Parse() {
  if (!file_) {
    Close();
    return false;
  }
  ClearEntries();
  const std::optional<std::uint64_t> size = file_->Size();
  FileSize = static_cast<std::int64_t>(size.value_or(0));
  bool well_formed = size.has_value();
  std::int64_t position = 0;
  while (well_formed && Count < MaxEntries) {
    std::uint8_t header[kHeaderSize];
    if (file_->ReadAt(static_cast<std::uint64_t>(position), header, kHeaderSize) != kHeaderSize ||
        header[0] != 'B' || header[1] != 'A') {
      well_formed = false;
      break;
    }
    ReadEntryHeader(header, position);
    std::int64_t next = position + kHeaderSize + Size[Count] + kTrailerSize;
    ++Count;
    if (next == FileSize) break;
    // Data running past the end of the file: the entry is cut short.
    if (next > FileSize) well_formed = false;
    position = next;
  }
  if (!well_formed) {
    Close();
    return false;
  }
  return true;
}

}  // namespace norvia
