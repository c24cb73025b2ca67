#pragma once
// One message between the program's processes, in place of a posted window
// message: what it is (an updater progress code, a request to close, a
// request to show the window), a code and a 32-bit value.
//
// On the wire a frame is 16 bytes: the magic "NVLK", then kind, code and
// value as 32-bit little-endian numbers.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace norvia {

enum class LinkKind : std::uint32_t {
  UpdaterCode = 1,  // progress of the updater; code = the updater's message code
  Close = 2,        // close the receiving program's window
  Show = 3,         // bring the receiving program's window back
};

struct LinkFrame {
  LinkKind kind = LinkKind::Show;
  std::int32_t code = 0;
  std::uint32_t value = 0;

  bool operator==(const LinkFrame&) const = default;
};

inline constexpr std::size_t kLinkFrameSize = 16;

std::array<std::uint8_t, kLinkFrameSize> EncodeLinkFrame(const LinkFrame& frame);
// The frame in the first kLinkFrameSize bytes; nothing when they are not a
// frame (wrong magic, unknown kind, or a close or show frame carrying a code
// or value).
std::optional<LinkFrame> DecodeLinkFrame(std::span<const std::uint8_t, kLinkFrameSize> bytes);

}  // namespace norvia
