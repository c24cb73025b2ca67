#include "platform/LinkFrame.h"

#include <cstring>

namespace norvia {
namespace {

constexpr char kMagic[4] = {'N', 'V', 'L', 'K'};

void PutWord(std::uint8_t* out, std::uint32_t word) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

std::uint32_t GetWord(const std::uint8_t* in) {
  std::uint32_t word = 0;
  for (int i = 0; i < 4; ++i) word |= static_cast<std::uint32_t>(in[i]) << (8 * i);
  return word;
}

}  // namespace

std::array<std::uint8_t, kLinkFrameSize> EncodeLinkFrame(const LinkFrame& frame) {
  std::array<std::uint8_t, kLinkFrameSize> bytes{};
  std::memcpy(bytes.data(), kMagic, sizeof kMagic);
  PutWord(bytes.data() + 4, static_cast<std::uint32_t>(frame.kind));
  PutWord(bytes.data() + 8, static_cast<std::uint32_t>(frame.code));
  PutWord(bytes.data() + 12, frame.value);
  return bytes;
}

std::optional<LinkFrame> DecodeLinkFrame(std::span<const std::uint8_t, kLinkFrameSize> bytes) {
  if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
  LinkFrame frame;
  const std::uint32_t kind = GetWord(bytes.data() + 4);
  frame.code = static_cast<std::int32_t>(GetWord(bytes.data() + 8));
  frame.value = GetWord(bytes.data() + 12);
  switch (static_cast<LinkKind>(kind)) {
    case LinkKind::UpdaterCode:
      break;
    case LinkKind::Close:
    case LinkKind::Show:
      if (frame.code != 0 || frame.value != 0) return std::nullopt;
      break;
    default:
      return std::nullopt;
  }
  frame.kind = static_cast<LinkKind>(kind);
  return frame;
}

}  // namespace norvia
