#pragma once
// Multi-byte numbers in byte streams: station frames and replies, packages,
// report blocks, ".CRY" headers (all big-endian), catalogs and ELF files
// (either order, as their header says), ZIP records and setup headers
// (little-endian). Each reads exactly the bytes it is
// given, so a caller bounds the read by taking its span from the data it has.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace norvia {

// The unsigned number in `bytes` (at most eight), first byte most significant.
constexpr std::uint64_t ReadBigEndian(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  for (std::uint8_t byte : bytes) value = value << 8 | byte;
  return value;
}

// The same with the last byte most significant.
constexpr std::uint64_t ReadLittleEndian(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes.size(); i > 0; --i) value = value << 8 | bytes[i - 1];
  return value;
}

constexpr std::uint64_t ReadEndian(std::span<const std::uint8_t> bytes, bool big_endian) {
  return big_endian ? ReadBigEndian(bytes) : ReadLittleEndian(bytes);
}

// Appends the low `count` bytes of `value`, most significant first.
inline void AppendBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t count) {
  for (std::size_t i = count; i > 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * (i - 1))));
}

// Fills `out` with the low bytes of `value`, least significant first.
constexpr void WriteLittleEndian(std::span<std::uint8_t> out, std::uint64_t value) {
  for (std::uint8_t& byte : out) {
    byte = static_cast<std::uint8_t>(value);
    value >>= 8;
  }
}

}  // namespace norvia
