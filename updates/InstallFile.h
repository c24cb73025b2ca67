#pragma once
// Installing downloaded program files over the installed ones, as one batch.
//
// Every file is replaced whole: the download (in "Tmp\" of the same program
// folder) takes the installed file's mode (a new file gets 0755 when it is an
// ELF file or a script, else 0644), is flushed to disk and renamed over the
// target, so that a crash at any moment leaves the old or the new file whole.
// What makes this durable is paid once per batch rather than once per file:
// all files are prepared first and written out together, then they are
// renamed, and each folder they went into is flushed once so that the new
// names last.
//
// When "Tmp\" lies on another file system the content is copied beside the
// target through an AtomicFile instead. Such copies of a batch that was
// killed are left behind; the next batch that copies into the same place
// removes them first.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace norvia {

class AtomicFile;

class InstallBatch {
 public:
  InstallBatch();
  // Whatever was added and not committed is dropped: its targets stay as they were.
  ~InstallBatch();
  InstallBatch(const InstallBatch&) = delete;
  InstallBatch& operator=(const InstallBatch&) = delete;

  // Prepares the verified download `source` to replace `target`, whose folder
  // exists. Until Commit the target is untouched, except that a batch of many
  // copies from another file system puts them in place a group at a time, so
  // that it never holds more than a bounded number of files open. False with
  // `error` set when the file cannot be prepared.
  bool Add(const std::filesystem::path& source, const std::filesystem::path& target, std::string* error);
  // Flushes what was added, puts each file in its target's place and flushes
  // again. False with `error` set when the first flush fails (every target
  // old) or at the first file that could not be put in place: the files
  // before it are new, it and those after it old.
  bool Commit(std::string* error);

 private:
  struct Staged {
    std::filesystem::path source, target;
    mode_t mode = 0;
    // The download as it was added.
    dev_t device = 0;
    ino_t inode = 0;
    // Its copy beside the target (another file system); none: the download
    // itself is renamed over the target.
    std::unique_ptr<AtomicFile> copy{};
  };

  bool CommitStaged(std::string* error);
  bool PutInPlace(Staged& staged, std::string* error);
  // Flushes the downloads of `staged` that are renamed into place.
  bool FlushDownloads(const std::vector<Staged>& staged, std::string* error);
  // Flushes the folders that downloads were renamed into, so that their new
  // names last.
  bool FlushFolders(std::string* error);

  std::vector<Staged> staged_;
  std::size_t open_copies_ = 0;
  // The folders that downloads are renamed into.
  std::set<std::filesystem::path> folders_;
};

}  // namespace norvia
