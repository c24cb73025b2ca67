#pragma once
// A folder of temporary files that its writer holds while it works.
//
// The folder is made fresh under a base folder, named by a prefix and six
// random characters, and locked (flock on the folder itself) for as long as
// its TemporaryFolder holds it; it is removed with everything in it when the
// object goes. A writer that was killed leaves its folder behind unlocked:
// RemoveAbandonedFolders, run by the next writer, removes such folders and
// never one that a live writer holds.
#include <filesystem>
#include <string>

namespace norvia {

class TemporaryFolder {
 public:
  TemporaryFolder() = default;
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  // Makes and locks a new folder "<base>/<prefix>XXXXXX", after removing the
  // one held before. False with `error` set when it cannot.
  bool Create(const std::filesystem::path& base, const std::string& prefix, std::string* error);
  // Removes the folder with everything in it; nothing when none is held.
  void Remove();

  // Empty when none is held.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// Removes the folders directly under `base` whose names start with `prefix`
// and that no live writer holds, with everything in them.
void RemoveAbandonedFolders(const std::filesystem::path& base, const std::string& prefix);

}  // namespace norvia
