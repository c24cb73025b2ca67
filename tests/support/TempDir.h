#pragma once
// A fresh folder under the system's temporary folder, removed with its contents
// when the object goes.
#include <filesystem>
#include <string>

namespace norvia::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Path of `relative` inside the folder.
  std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

// Whole content of a file (empty when it cannot be read).
std::string ReadFile(const std::filesystem::path& file);
// Writes `content` to `file`, creating its folders.
void WriteFile(const std::filesystem::path& file, const std::string& content);

}  // namespace norvia::test
