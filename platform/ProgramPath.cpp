#include "platform/ProgramPath.h"

#include <filesystem>
#include <system_error>

namespace norvia {

std::string ProgramFilePath() {
  std::error_code error;
  const std::filesystem::path file = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : file.string();
}

std::string ProgramFolder() {
  const std::filesystem::path file = ProgramFilePath();
  return file.empty() ? std::string("./") : file.parent_path().string() + "/";
}

}  // namespace norvia
