#pragma once
// A regular file opened for reading by position.
//
// Anything else that a path can name (a FIFO, a device, a socket, a folder)
// is refused without being read: opening a FIFO waits for a writer, and a
// device may never end, so a version or a checksum asked of such a path would
// hang whoever asked (the update engine among them). The file is opened
// without waiting and without following a symbolic link, and looked at once
// open. A device is never opened through a link: a link's target is looked at
// first, and opened only when it is a regular file. (Only the administrator
// can make a device node itself; a FIFO opened without waiting is closed
// unread. Reads of a regular file never wait on O_NONBLOCK, so it stays set.)
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace norvia {

class RegularFile {
 public:
  explicit RegularFile(const std::filesystem::path& path);
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  // False when the path names no regular file or it cannot be opened.
  bool IsOpen() const { return fd_ >= 0; }
  // Why it could not be opened: the system's error number, or 0 when the
  // path names something other than a regular file (or it is open).
  int OpenError() const { return open_error_; }
  // The file's length now; nothing when it cannot be taken.
  std::optional<std::uint64_t> Size() const;
  // Its length when it was opened (0 when it is not open), which costs no
  // further look at the file.
  std::uint64_t SizeWhenOpened() const { return size_when_opened_; }
  // Fills `size` bytes from `offset` unless the file ends first; the count
  // read, -1 on an error. Several threads may read one file at once.
  ssize_t ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const;

 private:
  int fd_ = -1;
  int open_error_ = 0;
  std::uint64_t size_when_opened_ = 0;
};

}  // namespace norvia
