#include "updater/SetupHeader.h"

#include <algorithm>
#include <stdexcept>

#include "platform/ByteOrder.h"

namespace norvia {
namespace {

class RecordWriter {
 public:
  explicit RecordWriter(std::array<std::uint8_t, SetupHeader::kSize>* bytes) : bytes_(*bytes) {}

  void U16(std::size_t at, std::uint16_t value) { WriteLittleEndian(std::span(bytes_).subspan(at, 2), value); }
  void U32(std::size_t at, std::uint32_t value) { WriteLittleEndian(std::span(bytes_).subspan(at, 4), value); }
  // `text` in a field of `size` bytes, cut to leave room for its zero. A cut
  // never splits a UTF-8 sequence.
  void Text(std::size_t at, std::size_t size, const std::string& text) {
    std::size_t length = std::min(text.size(), size - 1);
    if (length < text.size()) {
      while (length > 0 && (static_cast<std::uint8_t>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::copy_n(text.begin(), length, bytes_.begin() + static_cast<std::ptrdiff_t>(at));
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

}  // namespace norvia
