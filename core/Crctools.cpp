#include "core/Crctools.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <thread>

#include "platform/AsciiText.h"
#include "platform/ByteOrder.h"
#include "platform/RegularFile.h"
#include "platform/VersionNote.h"

namespace norvia {

namespace {

// Chunk of the byte sum: large enough to keep read calls cheap, small enough
// to stay in the cache while it is summed.
constexpr std::size_t kSumChunkSize = 256 * 1024;
// Files from this size on are summed by two threads.
constexpr std::uint64_t kParallelSumSize = 16u << 20;

// Sum of the bytes taken as signed 8-bit values.
std::int64_t SumSignedBytesScalar(const unsigned char* bytes, std::size_t size) {
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum += static_cast<signed char>(bytes[i]);
  return sum;
}

#if defined(__x86_64__)
// The same sum, 64 bytes a step: each byte is flipped to (value + 128), which
// is unsigned, so that one "sum of absolute differences" against zero adds
// eight bytes at once into a 64-bit lane; the bias is taken off at the end.
// This keeps the sum of a file close to the speed of reading it.
__attribute__((target("avx2"))) std::int64_t SumSignedBytesAvx2(const unsigned char* bytes,
                                                                 std::size_t size) {
  const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i zero = _mm256_setzero_si256();
  __m256i lanes[2] = {zero, zero};
  std::size_t at = 0;
  for (; size - at >= 64; at += 64) {
    for (int k = 0; k < 2; ++k) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at + 32 * k));
      lanes[k] = _mm256_add_epi64(lanes[k], _mm256_sad_epu8(_mm256_xor_si256(v, bias), zero));
    }
  }
  alignas(32) std::uint64_t parts[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(parts), _mm256_add_epi64(lanes[0], lanes[1]));
  std::int64_t biased = static_cast<std::int64_t>(parts[0] + parts[1] + parts[2] + parts[3]);
  return biased - 128 * static_cast<std::int64_t>(at) + SumSignedBytesScalar(bytes + at, size - at);
}

#endif

// Adds the bytes from `begin` to `end` to `sum`, read through `buffer` of
// kSumChunkSize bytes; false on a read error. A file that got shorter
// meanwhile adds the bytes it still has.
bool AddRange(const RegularFile& file, std::uint64_t begin, std::uint64_t end, unsigned char* buffer,
              std::int64_t* sum) {
  while (begin < end) {
    std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kSumChunkSize, end - begin));
    ssize_t got = file.ReadAt(begin, buffer, wanted);
    if (got < 0) return false;
    if (got == 0) break;
    *sum += SumSignedBytes(buffer, static_cast<std::size_t>(got));
    begin += static_cast<std::uint64_t>(got);
  }
  return true;
}

// The read buffer of this thread, kept between files: a fresh one for each
// file costs the allocator's page faults for every file of a check.
unsigned char* ThreadSumBuffer() {
  thread_local const std::unique_ptr<unsigned char[]> buffer =
      std::make_unique_for_overwrite<unsigned char[]>(kSumChunkSize);
  return buffer.get();
}

// Sum of the bytes from `begin` to `end`; nothing on a read error.
std::optional<std::int64_t> SumRange(const RegularFile& file, std::uint64_t begin, std::uint64_t end) {
  unsigned char* const buffer = ThreadSumBuffer();
  std::int64_t sum = 0;
  if (!AddRange(file, begin, end, buffer, &sum)) return std::nullopt;
  return sum;
}

// Sum of the bytes of the file of `size` bytes, as long as it was when the sum
// began. Most of the time goes into the kernel's copy of the data into our
// buffer, which runs on one core; a large file is therefore summed in two
// halves at once, so that the sum takes no longer than reading the file
// plainly.
std::optional<std::int64_t> SumFile(const RegularFile& file, std::uint64_t size) {
  if (size < kParallelSumSize) return SumRange(file, 0, size);
  std::uint64_t half = size / 2 / kSumChunkSize * kSumChunkSize;
  std::optional<std::int64_t> second;
  std::jthread helper([&] { second = SumRange(file, half, size); });
  std::optional<std::int64_t> first = SumRange(file, 0, half);
  helper.join();
  if (!first || !second) return std::nullopt;
  return *first + *second;
}

// The text of a byte sum: that of a 32-bit sum that wraps around, as the
// update lists were computed; the wide sum only keeps the arithmetic defined.
std::string ByteSumText(std::int64_t sum) {
  return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(sum)));
}

// The byte sum text of the open file; "" when it cannot be read.
std::string ByteSumOf(const RegularFile& file) {
  std::optional<std::uint64_t> size = file.Size();
  std::optional<std::int64_t> sum;
  try {
    if (size) sum = SumFile(file, *size);
  } catch (const std::exception&) {
    // No memory for a buffer or no thread for the second half.
  }
  return sum ? ByteSumText(*sum) : "";
}

// The version in a ".CRY" header, from the file's first bytes; "" when none.
std::string CryVersionOf(std::span<const std::uint8_t> head) {
  if (head.size() < 8 || head[0] != 'C' || head[1] != 'R' || head[2] != 'Y' || head[3] != 2) return "";
  return std::to_string(static_cast<std::int32_t>(ReadBigEndian(head.subspan(4, 4))));
}

// Only an ELF file carries a version note, whatever its name (".EXE" and
// ".DLL" among them).
bool IsElfHead(std::span<const std::uint8_t> head) {
  return head.size() >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
}

// The extension of the file name (from its last "."), upper-cased.
std::string UpperExtension(std::string_view path) {
  const std::string_view name = path.substr(path.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  return AsciiUpperCase(name.substr(dot));
}

bool IsDottedVersion(const std::string& version) { return version.find('.') != std::string::npos; }

// A station package: the version of its first entry, read by the package
// reader, which opens the file itself.
FileCrc PackageCrc(const std::string& path, TPackageRules rules) {
  FileCrc result;
  TFilePro package(rules);
  if (package.Open(path)) {
    result.exists = true;
    result.size = package.FileSize;
    result.crc = package.Version[0];
    if (rules == TPackageRules::MainProgram || IsDottedVersion(result.crc)) return result;
    package.Close();
  }
  // Not a package, or the updater's rules fall back to the byte sum.
  RegularFile file(path);
  std::optional<std::uint64_t> size = file.IsOpen() ? file.Size() : std::nullopt;
  if (!size) return {};
  result.exists = true;
  result.size = static_cast<std::int64_t>(*size);
  result.crc = rules == TPackageRules::Updater ? ByteSumOf(file) : "";
  return result;
}

}  // namespace

std::int64_t SumSignedBytes(const unsigned char* bytes, std::size_t size) {
#if defined(__x86_64__)
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  if (has_avx2) return SumSignedBytesAvx2(bytes, size);
#endif
  return SumSignedBytesScalar(bytes, size);
}

std::string GetFileCrc(const std::string& path, TPackageRules rules) {
  return GetFileCrcAndSize(path, rules).crc;
}

FileCrc GetFileCrcAndSize(const std::string& path, TPackageRules rules) {
  const std::string extension = UpperExtension(path);
  if (extension == ".CLI") return PackageCrc(path, rules);
  RegularFile file(path);
  if (!file.IsOpen()) return {};
  const std::uint64_t size = file.SizeWhenOpened();
  FileCrc result;
  result.exists = true;
  result.size = static_cast<std::int64_t>(size);
  try {
    // The first chunk tells the kind of file and, for most files, is the
    // whole file, summed from the same buffer.
    unsigned char* const buffer = ThreadSumBuffer();
    const ssize_t got =
        file.ReadAt(0, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, kSumChunkSize)));
    if (got < 0) return result;
    const std::span<const std::uint8_t> head(buffer, static_cast<std::size_t>(got));
    if (extension == ".CRY") {
      result.crc = CryVersionOf(head);
      if (!result.crc.empty()) return result;
    } else if (IsElfHead(head)) {
      result.crc = GetFileVersionString(path);
      if (IsDottedVersion(result.crc)) return result;
      result.crc.clear();
    }
    if (size >= kParallelSumSize) {
      std::optional<std::int64_t> sum = SumFile(file, size);
      if (sum) result.crc = ByteSumText(*sum);
      return result;
    }
    std::int64_t sum = SumSignedBytes(head.data(), head.size());
    if (AddRange(file, head.size(), size, buffer, &sum)) result.crc = ByteSumText(sum);
  } catch (const std::exception&) {
    // No memory for a buffer or no thread for the second half: no crc.
  }
  return result;
}

std::string GetFileVersionString(const std::string& path) { return ReadVersionNote(path); }

std::string GetPackageVersion(const std::string& path, TPackageRules rules) {
  TFilePro package(rules);
  if (!package.Open(path)) return "";
  return package.Version[0];
}

std::string GetByteSum(const std::string& path) {
  RegularFile file(path);
  return file.IsOpen() ? ByteSumOf(file) : "";
}

std::string GetCryVersion(const std::string& path) {
  RegularFile file(path);
  if (!file.IsOpen()) return "";
  std::uint8_t header[8];
  if (file.ReadAt(0, header, sizeof header) != sizeof header) return "";
  return CryVersionOf(header);
}

bool ForceDirectoryPath(const std::filesystem::path& path) {
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return std::filesystem::is_directory(path, ec);
}

}  // namespace norvia
