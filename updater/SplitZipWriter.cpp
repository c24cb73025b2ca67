#include "updater/SplitZipWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/ByteOrder.h"

namespace norvia {
namespace {

constexpr std::size_t kChunk = 256 * 1024;
constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
// Made on Unix by a writer of ZIP 2.0, so that readers take the file mode
// from the high half of the external attributes.
constexpr std::uint16_t kMadeByUnix = 3 << 8 | 20;

std::string ErrnoText() { return std::strerror(errno); }

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

}  // namespace

SplitZipWriter::SplitZipWriter(std::function<std::filesystem::path(int part)> part_path, Options options)
    : part_path_(std::move(part_path)), options_(options), input_(kChunk), output_(kChunk) {
  if (options_.part_size < kMinPartSize) throw std::invalid_argument("split ZIP part size below 64 KiB");
  options_.max_parts = std::clamp(options_.max_parts, 1, 0xFFFF);
}

SplitZipWriter::~SplitZipWriter() {
  ClosePart();
  if (zip_ready_) deflateEnd(&zip_);
}

SplitZipWriter::Failure SplitZipWriter::Fail(Failure failure, std::string error) {
  error_ = std::move(error);
  failure_ = failure;
  return failure;
}

SplitZipWriter::Failure SplitZipWriter::Add(const std::filesystem::path& source, const std::string& name,
                                            bool stored, const std::function<bool(std::uint64_t)>& progress) {
  if (failure_ != Failure::kNone) return failure_;
  if (entries_.size() >= 0xFFFF) return Fail(Failure::kTooLarge, "more than 65,535 files for one archive");
  int fd = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(Failure::kUnreadable, "cannot open " + source.string() + ": " + ErrnoText());
  FdCloser closer(fd);
  // Opened without blocking, so that a pipe of that name cannot hold the writer.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    return Fail(Failure::kUnreadable, source.string() + " is no regular file");
  if (static_cast<std::uint64_t>(info.st_size) > kMax32)
    return Fail(Failure::kTooLarge, source.string() + " is 4 GiB or larger");
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  ZipEntry entry;
  entry.version_made_by = kMadeByUnix;
  entry.method = stored || info.st_size == 0 ? kZipStored : kZipDeflated;
  entry.version_needed = entry.method == kZipStored ? 10 : 20;
  entry.flags = IsAscii(name) ? 0 : kZipFlagUtf8;
  DosDateTime(info.st_mtime, &entry.dos_date, &entry.dos_time);
  entry.external_attributes = static_cast<std::uint32_t>(info.st_mode & 0xFFFF) << 16;
  entry.name = name;
  if (name.size() > 0xFFFF) return Fail(Failure::kTooLarge, "the name " + name + " is too long");
  Position at;
  if (Failure failure = WriteWhole(EncodeLocalHeader(entry), &at); failure != Failure::kNone) return failure;
  entry.disk = static_cast<std::uint16_t>(at.disk);
  entry.offset = at.offset;

  if (entry.method == kZipDeflated) {
    int result = zip_ready_ ? deflateReset(&zip_)
                            : deflateInit2(&zip_, options_.level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (result != Z_OK) return Fail(Failure::kWrite, "zlib cannot start compressing");
    zip_ready_ = true;
  }
  std::uint64_t read_total = 0;
  uLong crc = crc32(0, nullptr, 0);
  for (;;) {
    ssize_t got = ::read(fd, input_.data(), input_.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Fail(Failure::kUnreadable, "cannot read " + source.string() + ": " + ErrnoText());
    if (got == 0) break;
    read_total += static_cast<std::uint64_t>(got);
    if (read_total > kMax32) return Fail(Failure::kTooLarge, source.string() + " is 4 GiB or larger");
    crc = crc32_z(crc, input_.data(), static_cast<std::size_t>(got));
    Failure failure = Failure::kNone;
    if (entry.method == kZipStored) {
      failure = CountCompressed(static_cast<std::size_t>(got), &entry);
      if (failure == Failure::kNone) failure = WriteSpread(input_.data(), static_cast<std::size_t>(got));
    } else {
      failure = Deflate(input_.data(), static_cast<std::size_t>(got), Z_NO_FLUSH, &entry);
    }
    if (failure != Failure::kNone) return failure;
    if (progress && !progress(read_total)) return Fail(Failure::kAborted, "aborted");
  }
  if (entry.method == kZipDeflated) {
    if (Failure failure = Deflate(nullptr, 0, Z_FINISH, &entry); failure != Failure::kNone) return failure;
  }
  entry.crc = static_cast<std::uint32_t>(crc);
  entry.uncompressed = static_cast<std::uint32_t>(read_total);
  if (Failure failure = PatchLocalHeader(entry); failure != Failure::kNone) return failure;
  total_uncompressed_ += read_total;
  entries_.push_back(std::move(entry));
  return Failure::kNone;
}

SplitZipWriter::Failure SplitZipWriter::Deflate(const void* data, std::size_t size, int flush, ZipEntry* entry) {
  zip_.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  zip_.avail_in = static_cast<uInt>(size);
  do {
    zip_.next_out = output_.data();
    zip_.avail_out = static_cast<uInt>(output_.size());
    if (deflate(&zip_, flush) == Z_STREAM_ERROR) return Fail(Failure::kWrite, "zlib failed to compress");
    std::size_t produced = output_.size() - zip_.avail_out;
    if (Failure failure = CountCompressed(produced, entry); failure != Failure::kNone) return failure;
    if (Failure failure = WriteSpread(output_.data(), produced); failure != Failure::kNone) return failure;
  } while (zip_.avail_out == 0);
  return Failure::kNone;
}

SplitZipWriter::Failure SplitZipWriter::CountCompressed(std::size_t size, ZipEntry* entry) {
  if (entry->compressed + static_cast<std::uint64_t>(size) > kMax32)
    return Fail(Failure::kTooLarge, "the compressed " + entry->name + " is 4 GiB or larger");
  entry->compressed += static_cast<std::uint32_t>(size);
  return Failure::kNone;
}

SplitZipWriter::Failure SplitZipWriter::PatchLocalHeader(const ZipEntry& entry) {
  std::string sizes = EncodeLocalSizes(entry);
  const bool current = entry.disk == disk_;
  int fd = current ? fd_ : ::open(paths_[entry.disk].c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return Fail(Failure::kWrite, "cannot reopen " + paths_[entry.disk].string() + ": " + ErrnoText());
  ssize_t written = ::pwrite(fd, sizes.data(), sizes.size(), entry.offset + kZipLocalSizesOffset);
  int saved = errno;
  if (!current) ::close(fd);
  if (written != static_cast<ssize_t>(sizes.size())) {
    errno = written < 0 ? saved : ENOSPC;
    return Fail(Failure::kWrite, "cannot write " + paths_[entry.disk].string() + ": " + ErrnoText());
  }
  return Failure::kNone;
}

SplitZipWriter::Failure SplitZipWriter::Finish() {
  if (failure_ != Failure::kNone) return failure_;
  Position start;
  int directory_disk = -1, last_disk = -1, on_last_disk = 0;
  std::uint64_t directory_size = 0;
  for (const ZipEntry& entry : entries_) {
    std::string record = EncodeCentralHeader(entry);
    Position at;
    if (Failure failure = WriteWhole(record, &at); failure != Failure::kNone) return failure;
    if (directory_disk < 0) {
      start = at;
      directory_disk = at.disk;
    }
    on_last_disk = at.disk == last_disk ? on_last_disk + 1 : 1;
    last_disk = at.disk;
    directory_size += record.size();
  }
  if (directory_size > kMax32) return Fail(Failure::kTooLarge, "the archive's directory is 4 GiB or larger");
  if (disk_ < 0 || options_.part_size - used_ < kZipEndSize) {
    if (Failure failure = NextPart(); failure != Failure::kNone) return failure;
  }
  if (directory_disk < 0) start = {disk_, used_};  // no entries: an empty directory here
  ZipEnd end;
  end.disk = static_cast<std::uint16_t>(disk_);
  end.directory_disk = static_cast<std::uint16_t>(start.disk);
  end.entries_here = static_cast<std::uint16_t>(last_disk == disk_ ? on_last_disk : 0);
  end.entries = static_cast<std::uint16_t>(entries_.size());
  end.directory_size = static_cast<std::uint32_t>(directory_size);
  end.directory_offset = start.offset;
  std::string record = EncodeEnd(end);
  if (Failure failure = WriteRaw(record.data(), record.size()); failure != Failure::kNone) return failure;
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return Fail(Failure::kWrite, "cannot write " + paths_.back().string() + ": " + ErrnoText());
  return Failure::kNone;
}

SplitZipWriter::Failure SplitZipWriter::WriteWhole(const std::string& record, Position* at) {
  if (record.size() + sizeof kZipSplitMarker > options_.part_size)
    return Fail(Failure::kTooLarge, "a header of " + std::to_string(record.size()) + " bytes does not fit a part");
  if (disk_ < 0 || options_.part_size - used_ < record.size()) {
    if (Failure failure = NextPart(); failure != Failure::kNone) return failure;
  }
  *at = {disk_, used_};
  return WriteRaw(record.data(), record.size());
}

SplitZipWriter::Failure SplitZipWriter::WriteSpread(const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    if (disk_ < 0 || used_ == options_.part_size) {
      if (Failure failure = NextPart(); failure != Failure::kNone) return failure;
    }
    std::size_t room = std::min<std::size_t>(size, options_.part_size - used_);
    if (Failure failure = WriteRaw(bytes, room); failure != Failure::kNone) return failure;
    bytes += room;
    size -= room;
  }
  return Failure::kNone;
}

SplitZipWriter::Failure SplitZipWriter::WriteRaw(const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = ::write(fd_, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = ENOSPC;
      return Fail(Failure::kWrite, "cannot write " + paths_.back().string() + ": " + ErrnoText());
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
    used_ += static_cast<std::uint32_t>(written);
  }
  return Failure::kNone;
}

SplitZipWriter::Failure SplitZipWriter::NextPart() {
  if (disk_ + 1 >= options_.max_parts)
    return Fail(Failure::kTooManyParts,
                "the archive needs more than " + std::to_string(options_.max_parts) + " parts");
  if (fd_ >= 0 && ::close(std::exchange(fd_, -1)) != 0)
    return Fail(Failure::kWrite, "cannot write " + paths_.back().string() + ": " + ErrnoText());
  std::filesystem::path path = part_path_(disk_ + 2);
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd_ < 0) return Fail(Failure::kWrite, "cannot create " + path.string() + ": " + ErrnoText());
  paths_.push_back(std::move(path));
  ++disk_;
  used_ = 0;
  if (disk_ > 0) return Failure::kNone;
  std::uint8_t marker[4];
  WriteLittleEndian(marker, kZipSplitMarker);
  return WriteRaw(marker, sizeof marker);
}

void SplitZipWriter::ClosePart() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace norvia
