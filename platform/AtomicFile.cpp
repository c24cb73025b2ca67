#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace norvia {
namespace {

// The system's text for the error of the call that just failed.
std::string SystemReason() { return std::strerror(errno); }

bool SyncFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Where the backup is put together before it takes its name.
std::filesystem::path StagedBackup(const std::filesystem::path& backup) {
  std::filesystem::path staged = backup;
  staged += ".new";
  return staged;
}

// The temporary files of `target` start with this name.
std::string TemporaryPrefix(const std::filesystem::path& target) { return target.filename().string() + ".tmp-"; }

// Removes the temporary file unless a writer holds its lock. False when it
// is kept: held by a live writer, or its state cannot be told.
bool RemoveUnlessHeld(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  bool removed = false;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    struct stat opened {}, named {};
    // Only the file that was looked at, not one that took its name since.
    if (::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino) {
      removed = ::unlink(path.c_str()) == 0;
    }
  }
  ::close(fd);
  return removed;
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target, AtomicWriteOptions options)
    : target_(std::move(target)), options_(std::move(options)) {}

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Fail(std::string* error, const char* what, std::filesystem::path file, std::string reason) {
  failure_ = {std::move(file), std::move(reason)};
  if (error != nullptr) {
    *error = std::string(what) + " " + failure_.file.string();
    if (!failure_.reason.empty()) *error += ": " + failure_.reason;
  }
  return false;
}

bool AtomicFile::KeepBackup(std::string* error) {
  const std::filesystem::path& backup = options_.backup;
  const std::filesystem::path staged = StagedBackup(backup);
  ::unlink(staged.c_str());
  if (::link(target_.c_str(), staged.c_str()) != 0) {
    // No hard links on this file system: copy instead.
    std::error_code ec;
    std::filesystem::copy_file(target_, staged, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return Fail(error, "cannot keep a backup of", target_, ec.message());
  }
  if (::rename(staged.c_str(), backup.c_str()) != 0) {
    Fail(error, "cannot keep backup", backup, SystemReason());
    ::unlink(staged.c_str());
    return false;
  }
  return true;
}

void AtomicFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool AtomicFile::Open(std::string* error) {
  Discard();
  write_error_.clear();
  failure_ = {};
  // The file is locked for as long as it is written, so that a cleaner
  // (RemoveAbandonedFiles) tells it from one a killed writer left. A cleaner
  // may take a new file between its creation and the lock: then another
  // file is made.
  constexpr int kAttempts = 8;
  for (int attempt = 0; attempt < kAttempts && fd_ < 0; ++attempt) {
    std::string pattern = (target_.parent_path() / TemporaryPrefix(target_)).string() + "XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) return Fail(error, "cannot create a temporary file for", target_, SystemReason());
    temp_ = pattern;
    struct stat created {};
    const bool locked = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    // A file system without locks (some network shares): written unlocked.
    if (!locked && errno != EWOULDBLOCK) break;
    if (locked && ::fstat(fd_, &created) == 0 && created.st_nlink > 0) break;
    Discard();
  }
  // No reason of the system: a cleaner kept taking the files.
  if (fd_ < 0) return Fail(error, "cannot create a temporary file that stays in place for", target_, "");
  // Only a regular file hands its permissions on: a device or a FIFO in the
  // target's place has modes no file of ours should get.
  struct stat existing {};
  const bool replacesFile =
      !options_.force_mode && ::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  const mode_t mode = replacesFile ? (existing.st_mode & 0777) : options_.new_file_mode;
  if (::fchmod(fd_, mode) != 0) {
    Fail(error, "cannot set the mode of", temp_, SystemReason());
    Discard();
    return false;
  }
  return true;
}

bool AtomicFile::Write(const void* data, std::size_t size) {
  if (fd_ < 0) {
    if (write_error_.empty()) Fail(&write_error_, "write to a file that is not open:", target_, std::strerror(EBADF));
    return false;
  }
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = ::write(fd_, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (write_error_.empty()) Fail(&write_error_, "cannot write", temp_, SystemReason());
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool AtomicFile::Commit(std::string* error) {
  if (fd_ < 0) return Fail(error, "no temporary file open for", target_, std::strerror(EBADF));
  if (!write_error_.empty()) {
    // The failure of that write is still the one kept.
    if (error != nullptr) *error = write_error_;
    Discard();
    return false;
  }
  if (::fsync(fd_) != 0) {
    Fail(error, "cannot flush", temp_, SystemReason());
    Discard();
    return false;
  }
  // The file stays open, and so locked, until it has its name: the backup
  // staged meanwhile is only removed by a cleaner when no writer is at work.
  if (!options_.backup.empty() && std::filesystem::exists(target_) && !KeepBackup(error)) {
    Discard();
    return false;
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    Fail(error, "cannot replace", target_, SystemReason());
    Discard();
    return false;
  }
  temp_.clear();
  // The content is on disk already (fsync above): a close error changes nothing.
  ::close(std::exchange(fd_, -1));
  SyncFolder(target_.parent_path());
  return true;
}

void RemoveAbandonedFiles(const std::filesystem::path& target, const AtomicWriteOptions& options) {
  const std::string prefix = TemporaryPrefix(target);
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  bool writerAtWork = false;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entryError;
    if (it->path().filename().string().rfind(prefix, 0) == 0 && it->is_regular_file(entryError) &&
        !it->is_symlink(entryError) && !RemoveUnlessHeld(it->path())) {
      writerAtWork = true;
    }
  }
  if (options.backup.empty() || writerAtWork) return;
  const std::filesystem::path staged = StagedBackup(options.backup);
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(staged, ec))) {
    std::filesystem::remove(staged, ec);
  }
}

namespace {

// Open, write and commit; a failure stays with `file` as well.
bool WriteThrough(AtomicFile& file, std::string_view content, std::string* error) {
  if (!file.Open(error)) return false;
  file.Write(content);  // a write error is reported by Commit
  return file.Commit(error);
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& target, std::string_view content,
                         std::string* error, const AtomicWriteOptions& options) {
  AtomicFile file(target, options);
  return WriteThrough(file, content, error);
}

bool WriteFileAtomically(const std::filesystem::path& target, std::string_view content,
                         AtomicFileFailure* failure, const AtomicWriteOptions& options) {
  AtomicFile file(target, options);
  std::string error;
  if (WriteThrough(file, content, &error)) return true;
  *failure = file.failure();
  return false;
}

}  // namespace norvia
