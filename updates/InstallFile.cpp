#include "updates/InstallFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/AtomicFile.h"

namespace norvia {
namespace {

std::string ErrnoText() { return std::strerror(errno); }

bool LooksExecutable(int fd) {
  char head[4] = {};
  ssize_t got = ::pread(fd, head, sizeof head, 0);
  return (got == 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) ||
         (got >= 2 && head[0] == '#' && head[1] == '!');
}

void SyncFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Copies the open `fd` to `target` through a temporary file beside it.
bool CopyAtomically(int fd, const std::filesystem::path& target, mode_t mode, std::string* error) {
  AtomicWriteOptions options;
  options.new_file_mode = mode;
  AtomicFile file(target, options);
  if (!file.Open(error)) return false;
  std::vector<char> buffer(1 << 20);
  for (off_t position = 0;;) {
    ssize_t got = ::pread(fd, buffer.data(), buffer.size(), position);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = "cannot read the downloaded copy: " + ErrnoText();
      return false;
    }
    if (got == 0) break;
    file.Write(buffer.data(), static_cast<std::size_t>(got));  // an error is reported by Commit
    position += got;
  }
  return file.Commit(error);
}

}  // namespace

bool InstallDownloadedFile(const std::filesystem::path& source,
                           const std::filesystem::path& target, std::string* error) {
  // Never through a link: its mode is changed and it is renamed into place.
  int fd = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open the downloaded copy " + source.string() + ": " + ErrnoText();
    return false;
  }
  struct stat existing {};
  mode_t mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777)
                : LooksExecutable(fd)                  ? 0755
                                                       : 0644;
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
    *error = "cannot prepare " + source.string() + ": " + ErrnoText();
    ::close(fd);
    return false;
  }
  if (::rename(source.c_str(), target.c_str()) == 0) {
    ::close(fd);
    SyncFolder(target.parent_path());
    return true;
  }
  if (errno != EXDEV) {
    *error = "cannot replace " + target.string() + ": " + ErrnoText();
    ::close(fd);
    return false;
  }
  bool copied = CopyAtomically(fd, target, mode, error);
  ::close(fd);
  if (copied) ::unlink(source.c_str());
  return copied;
}

}  // namespace norvia
