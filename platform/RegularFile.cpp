#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace norvia {

RegularFile::RegularFile(const std::filesystem::path& path) {
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  struct stat info;
  fd_ = ::open(path.c_str(), kFlags | O_NOFOLLOW);
  if (fd_ < 0 && errno == ELOOP) {
    // A link may lead anywhere, to a device as well: only a regular file at
    // its end is opened.
    if (::stat(path.c_str(), &info) != 0) {
      open_error_ = errno;
      return;
    }
    if (!S_ISREG(info.st_mode)) return;
    fd_ = ::open(path.c_str(), kFlags);
  }
  if (fd_ < 0) {
    open_error_ = errno;
    return;
  }
  const bool lookedAt = ::fstat(fd_, &info) == 0;
  if (!lookedAt || !S_ISREG(info.st_mode) || info.st_size < 0) {
    if (!lookedAt) open_error_ = errno;
    ::close(fd_);
    fd_ = -1;
    return;
  }
  size_when_opened_ = static_cast<std::uint64_t>(info.st_size);
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::uint64_t> RegularFile::Size() const {
  struct stat info;
  if (fd_ < 0 || ::fstat(fd_, &info) != 0 || info.st_size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

ssize_t RegularFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const {
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t total = 0;
  while (total < size) {
    const ssize_t got = ::pread(fd_, bytes + total, size - total, static_cast<off_t>(offset + total));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(total);
}

}  // namespace norvia
