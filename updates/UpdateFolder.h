#pragma once
// UpdateFolder: the file operations of an update engine on the program folder
// and its working folder "Tmp\", where downloads wait to be installed and
// "Tmp\Tmp.xml" names the list they belong to.
//
// Relative paths come from an update list: each passes the logical-path
// mapper, and nothing is written, removed or renamed through a symbolic link
// below the program folder (such a link could lead outside it). Every
// operation returns false with a message when it cannot be done.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/Crctools.h"
#include "core/FilePro.h"
#include "updates/InstallFile.h"

namespace norvia {

class UpdateFolder {
 public:
  UpdateFolder(std::filesystem::path app_folder, TPackageRules package_rules);

  // A file as an update list describes one: its length and its crc text.
  using FileState = FileCrc;

  // The installed copy of `relative`.
  bool Installed(const std::string& relative, FileState* state, std::string* message) const;
  // Its copy in "Tmp\" (complete or partial), which must not be a link.
  bool Partial(const std::string& relative, FileState* state, std::string* message) const;
  // Deletes the copy in "Tmp\", so that its download starts afresh.
  bool DeletePartial(const std::string& relative, std::string* message) const;
  // Opens the copy in "Tmp\" for appending, creating it and its folders: a
  // file descriptor for the caller to close, or -1.
  int OpenPartial(const std::string& relative, std::string* message) const;
  // True when the copy in "Tmp\" has `size` bytes and the crc `crc`; a copy
  // that has not is deleted, so that the next download starts afresh.
  bool Verify(const std::string& relative, std::int64_t size, const std::string& crc,
              std::string* message) const;

  // Whether `relative` can be installed from "Tmp\" without following a link;
  // asked for every file before the first is installed, as an installation
  // refused halfway would leave the program mixed.
  bool CanInstall(const std::string& relative, std::string* message) const;
  // Prepares the installed copy's replacement by the one in "Tmp\" in
  // `batch`; CommitInstall then puts the batch's files in place
  // (updates/InstallFile.h).
  bool StageInstall(const std::string& relative, InstallBatch* batch, std::string* message) const;
  bool CommitInstall(InstallBatch* batch, std::string* message) const;
  // Removes "Tmp\" with all it holds; what cannot be removed stays.
  void DeleteTmp() const;

  // Writes "Tmp\Tmp.xml" (atomically), creating "Tmp\".
  bool SaveList(const std::string& text, std::string* message) const;
  // The text of "Tmp\Tmp.xml"; false when there is none, or none that could
  // be a list: unreadable, or longer than `max_bytes`.
  bool ReadList(std::size_t max_bytes, std::string* text) const;

 private:
  std::filesystem::path Tmp() const { return app_folder_ / "Tmp"; }
  bool Map(const std::filesystem::path& base, const std::string& relative,
           std::filesystem::path* native, std::string* message) const;
  // False with `message` set when a folder between the program folder and
  // `file` (and `file` itself when `including_file`) is a symbolic link.
  bool FreeOfLinks(const std::filesystem::path& file, bool including_file, std::string* message) const;
  bool CreateFolderOf(const std::filesystem::path& file, std::string* message) const;
  FileState StateOf(const std::filesystem::path& file) const;

  std::filesystem::path app_folder_;
  TPackageRules package_rules_;
};

}  // namespace norvia
