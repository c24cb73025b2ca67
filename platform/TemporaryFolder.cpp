#include "platform/TemporaryFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace norvia {
namespace {

int OpenFolder(const std::filesystem::path& folder) {
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// True when `fd` is still the folder named `folder`, not one removed or
// replaced since it was opened.
bool StillNamed(int fd, const std::filesystem::path& folder) {
  struct stat opened {}, named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(folder.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

}  // namespace

TemporaryFolder::~TemporaryFolder() { Remove(); }

bool TemporaryFolder::Create(const std::filesystem::path& base, const std::string& prefix, std::string* error) {
  Remove();
  // A cleaner may take a new folder between its creation and the lock: then
  // another one is made.
  constexpr int kAttempts = 8;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string pattern = (base / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      *error = "Unable to create a folder in " + base.string() + ": " + std::strerror(errno);
      return false;
    }
    const int fd = OpenFolder(pattern);
    if (fd < 0) continue;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // A file system without locks (some network shares): used unlocked.
    if ((!locked && errno != EWOULDBLOCK) || (locked && StillNamed(fd, pattern))) {
      path_ = pattern;
      fd_ = fd;
      return true;
    }
    ::close(fd);
  }
  *error = "Unable to create a folder in " + base.string() + " that stays in place";
  return false;
}

void TemporaryFolder::Remove() {
  if (!path_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void RemoveAbandonedFolders(const std::filesystem::path& base, const std::string& prefix) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path folder = it->path();
    if (folder.filename().string().rfind(prefix, 0) != 0) continue;
    const int fd = OpenFolder(folder);  // neither a symbolic link nor a file
    if (fd < 0) continue;
    // Held while its lock is taken, so no writer can start using it meanwhile.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, folder)) {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
    ::close(fd);
  }
}

}  // namespace norvia
