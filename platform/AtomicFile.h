#pragma once
// Crash-safe replacement of a file.
//
// The new content goes to a temporary file in the target's folder, is flushed
// to disk and then renamed over the target, so that a crash at any moment
// leaves either the old or the new file whole. Until Commit succeeds the
// target is untouched; an AtomicFile destroyed without Commit removes its
// temporary file, and RemoveAbandonedFiles the files of a writer that was
// killed.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace norvia {

struct AtomicWriteOptions {
  // Mode of a file that does not exist yet; a regular file in the target's
  // place hands on its permission bits unless `force_mode` is set.
  mode_t new_file_mode = 0644;
  // The new file gets `new_file_mode` even when the target exists (a program
  // file written out must be executable whatever was there before).
  bool force_mode = false;
  // When set and the target exists, the previous content is kept under this
  // name (itself replaced atomically) before the new content takes its place.
  std::filesystem::path backup;
};

// What a write failed on, in parts: the file the system refused and the
// system's own reason (its error text), with no sentence of ours, so that a
// window may tell it after a sentence in the user's language. The reason is
// empty where the system gave none.
struct AtomicFileFailure {
  std::filesystem::path file;
  std::string reason;

  // "<file>: <reason>", or the file alone when there is no reason.
  std::string FileAndReason() const { return reason.empty() ? file.string() : file.string() + ": " + reason; }
};

class AtomicFile {
 public:
  explicit AtomicFile(std::filesystem::path target, AtomicWriteOptions options = {});
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file. False with `error` set when it cannot.
  // (`error` may be null here and in Commit for a caller that reads failure().)
  bool Open(std::string* error);
  // Appends to the temporary file. False on a write error (kept for Commit).
  bool Write(const void* data, std::size_t size);
  bool Write(std::string_view data) { return Write(data.data(), data.size()); }
  // Flushes, closes and renames over the target. False with `error` set when
  // any step failed; the target is then unchanged.
  bool Commit(std::string* error);

  const std::filesystem::path& target() const { return target_; }
  // The last failure of Open, Write or Commit, as the texts of `error` tell it.
  const AtomicFileFailure& failure() const { return failure_; }

 private:
  void Discard();
  // Keeps the failure and sets `error` (when given) to "<what> <file>: <reason>".
  bool Fail(std::string* error, const char* what, std::filesystem::path file, std::string reason);
  // Makes the backup hold the target's current content, replacing it whole.
  bool KeepBackup(std::string* error);

  std::filesystem::path target_;
  AtomicWriteOptions options_;
  std::filesystem::path temp_;
  int fd_ = -1;
  std::string write_error_;
  AtomicFileFailure failure_;
};

// Removes what writes of `target` cut off by a crash or a kill left beside
// it: temporary files that no live writer holds (an AtomicFile holds a lock
// on its own until it is committed or dropped), and, when no writer is at
// work, the backup staged under the backup's name with ".new".
void RemoveAbandonedFiles(const std::filesystem::path& target, const AtomicWriteOptions& options);

// Writes `content` to `target` through an AtomicFile; a failure is told as
// one English text in `error`, or in parts in `failure`.
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view content,
                         std::string* error, const AtomicWriteOptions& options = {});
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view content,
                         AtomicFileFailure* failure, const AtomicWriteOptions& options = {});

}  // namespace norvia
