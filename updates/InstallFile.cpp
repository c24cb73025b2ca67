#include "updates/InstallFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/AtomicFile.h"

namespace norvia {
namespace {

// Copies a batch holds open at most before it puts them in place.
constexpr std::size_t kMaxOpenCopies = 128;

std::string ErrnoText() { return std::strerror(errno); }

bool LooksExecutable(int fd) {
  char head[4] = {};
  ssize_t got = ::pread(fd, head, sizeof head, 0);
  return (got == 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) ||
         (got >= 2 && head[0] == '#' && head[1] == '!');
}

// Writes the content of the open `fd` to a temporary file beside `target`;
// the file, not yet committed, or null with `error` set. Copies that a killed
// writer left there go first.
std::unique_ptr<AtomicFile> CopyBeside(int fd, const std::filesystem::path& target, mode_t mode,
                                       std::string* error) {
  AtomicWriteOptions options;
  options.new_file_mode = mode;
  RemoveAbandonedFiles(target, options);
  auto file = std::make_unique<AtomicFile>(target, options);
  if (!file->Open(error)) return nullptr;
  std::vector<char> buffer(1 << 20);
  for (off_t position = 0;;) {
    ssize_t got = ::pread(fd, buffer.data(), buffer.size(), position);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = "cannot read the downloaded copy: " + ErrnoText();
      return nullptr;
    }
    if (got == 0) break;
    file->Write(buffer.data(), static_cast<std::size_t>(got));  // an error is reported by Commit
    position += got;
  }
  return file;
}

// Opens the download `source` without waiting (a FIFO put in its place has
// no writer); -1 with `error` set unless it is still the file that was
// verified and prepared, `device` and `inode`.
int OpenPreparedDownload(const std::filesystem::path& source, dev_t device, ino_t inode, std::string* error) {
  const int fd = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open the downloaded copy " + source.string() + ": " + ErrnoText();
    return -1;
  }
  struct stat now {};
  if (::fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != device || now.st_ino != inode) {
    *error = "the downloaded copy " + source.string() + " changed before it was installed";
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

InstallBatch::InstallBatch() = default;

InstallBatch::~InstallBatch() {
  // An uncommitted copy removes its temporary file.
  staged_.clear();
}

bool InstallBatch::Add(const std::filesystem::path& source, const std::filesystem::path& target,
                       std::string* error) {
  // Never through a link: its mode is changed and it is renamed into place.
  int fd = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open the downloaded copy " + source.string() + ": " + ErrnoText();
    return false;
  }
  struct stat existing {}, downloaded {}, folder {};
  const mode_t mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777)
                      : LooksExecutable(fd)                  ? 0755
                                                             : 0644;
  bool prepared = ::fstat(fd, &downloaded) == 0 && ::stat(target.parent_path().c_str(), &folder) == 0;
  Staged staged{source, target, mode, downloaded.st_dev, downloaded.st_ino};
  if (prepared && downloaded.st_dev == folder.st_dev) {
    prepared = ::fchmod(fd, mode) == 0;
    if (prepared) folders_.insert(target.parent_path());
    if (!prepared) *error = "cannot prepare " + source.string() + ": " + ErrnoText();
  } else if (prepared) {
    staged.copy = CopyBeside(fd, target, mode, error);
    prepared = staged.copy != nullptr;
    open_copies_ += prepared;
  } else {
    *error = "cannot prepare " + source.string() + ": " + ErrnoText();
  }
  ::close(fd);
  if (!prepared) return false;
  staged_.push_back(std::move(staged));
  return open_copies_ < kMaxOpenCopies || CommitStaged(error);
}

bool InstallBatch::Commit(std::string* error) {
  // The files put in place before a failure stay new after a crash as well.
  if (!CommitStaged(error)) {
    std::string ignored;
    FlushFolders(&ignored);
    return false;
  }
  return FlushFolders(error);
}

bool InstallBatch::FlushDownloads(const std::vector<Staged>& staged, std::string* error) {
  // Writing out is started for every file, then each is waited for and
  // flushed: the journal commits them all with the first flush, and the
  // flushes after it find their files on disk. One file is open at a time.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Staged& file : staged) {
      if (file.copy) continue;
      const int fd = OpenPreparedDownload(file.source, file.device, file.inode, error);
      if (fd < 0) return false;
      bool flushed = true;
      if (pass == 0) {
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
      } else {
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        flushed = ::fsync(fd) == 0;
        if (!flushed) *error = "cannot write the downloaded files to disk: " + ErrnoText();
      }
      ::close(fd);
      if (!flushed) return false;
    }
  }
  return true;
}

bool InstallBatch::FlushFolders(std::string* error) {
  for (const std::filesystem::path& path : folders_) {
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool flushed = folder >= 0 && ::fsync(folder) == 0;
    if (!flushed) *error = "cannot write the folder " + path.string() + " to disk: " + ErrnoText();
    if (folder >= 0) ::close(folder);
    if (!flushed) return false;
  }
  return true;
}

bool InstallBatch::CommitStaged(std::string* error) {
  std::vector<Staged> staged = std::move(staged_);
  staged_.clear();
  open_copies_ = 0;
  // Every download is on disk before the first one takes its place.
  if (!FlushDownloads(staged, error)) return false;
  for (Staged& file : staged) {
    if (!PutInPlace(file, error)) return false;
  }
  return true;
}

bool InstallBatch::PutInPlace(Staged& staged, std::string* error) {
  if (!staged.copy) {
    if (::rename(staged.source.c_str(), staged.target.c_str()) == 0) return true;
    if (errno != EXDEV) {
      *error = "cannot replace " + staged.target.string() + ": " + ErrnoText();
      return false;
    }
    // Another mount of the same file system: copied after all.
    int fd = ::open(staged.source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      *error = "cannot open the downloaded copy " + staged.source.string() + ": " + ErrnoText();
      return false;
    }
    staged.copy = CopyBeside(fd, staged.target, staged.mode, error);
    ::close(fd);
    if (!staged.copy) return false;
  }
  if (!std::exchange(staged.copy, nullptr)->Commit(error)) return false;
  ::unlink(staged.source.c_str());
  return true;
}

}  // namespace norvia
