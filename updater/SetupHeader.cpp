#include "updater/SetupHeader.h"

#include <algorithm>
#include <stdexcept>

#include "platform/ByteOrder.h"
#include "records/Cp1252.h"

namespace norvia {
namespace {

class RecordWriter {
 public:
  explicit RecordWriter(std::array<std::uint8_t, SetupHeader::kSize>* bytes) : bytes_(*bytes) {}

  void U16(std::size_t at, std::uint16_t value) { WriteLittleEndian(std::span(bytes_).subspan(at, 2), value); }
  void U32(std::size_t at, std::uint32_t value) { WriteLittleEndian(std::span(bytes_).subspan(at, 4), value); }
  // `text` in code page 1252 in a field of `size` bytes, cut to leave room
  // for its zero: one byte a character, so the cut is by characters.
  void Text(std::size_t at, std::size_t size, const std::string& text) {
    const std::string bytes = Utf8ToCp1252(text);
    std::copy_n(bytes.begin(), std::min(bytes.size(), size - 1), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
  }

 private:
  std::array<std::uint8_t, SetupHeader::kSize>& bytes_;
};

}  // namespace

std::array<std::uint8_t, SetupHeader::kSize> SetupHeader::Bytes() const {
  if (SetupParts.size() > kMaxParts) throw std::length_error("more setup parts than the header holds");
  std::array<std::uint8_t, kSize> bytes{};
  RecordWriter out(&bytes);
  out.U16(0, SetupNumber);
  out.Text(2, 64, SetupText1);
  out.Text(66, 64, SetupText2);
  out.Text(130, 16, SetupText3);
  const std::size_t entries = std::min(SetupEntries.size(), kMaxEntries);
  out.U16(146, static_cast<std::uint16_t>(entries));
  for (std::size_t i = 0; i < entries; ++i) out.Text(148 + 256 * i, 256, SetupEntries[i]);
  out.Text(2708, 256, SetupAppExe);
  out.U32(2964, SetupTotalSize);
  out.U16(2968, static_cast<std::uint16_t>(SetupParts.size()));
  for (std::size_t i = 0; i < SetupParts.size(); ++i) {
    out.U32(2972 + 8 * i, SetupParts[i].offset);
    out.U32(2972 + 8 * i + 4, SetupParts[i].size);
  }
  return bytes;
}

std::vector<std::string> SetupHeader::FieldsLosingCharacters() const {
  std::vector<std::string> fields;
  const auto check = [&](const std::string& name, const std::string& text) {
    std::size_t replaced = 0;
    Utf8ToCp1252(text, &replaced);
    if (replaced > 0) fields.push_back(name);
  };
  check("SetupText1", SetupText1);
  check("SetupText2", SetupText2);
  check("SetupText3", SetupText3);
  for (std::size_t i = 0; i < std::min(SetupEntries.size(), kMaxEntries); ++i) {
    check("SetupEntries[" + std::to_string(i + 1) + "]", SetupEntries[i]);
  }
  check("SetupAppExe", SetupAppExe);
  return fields;
}

}  // namespace norvia
