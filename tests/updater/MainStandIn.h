#pragma once
// What the updater's tests need around the stand-in main program
// (tools/main_standin): its program file, the lines it records, a private
// process-link folder, and a served update of the main program.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"
#include "tests/updates/UpdateServers.h"

namespace norvia::test {

// The captions the main program and its updater take on the process link.
inline constexpr const char* kMain = "NorviaManager";
inline constexpr const char* kUpdaterCaption = "UpDate NorviaManager";

// The stand-in's program file; with `version` appended it is another
// version of the same program (its crc, the byte sum, differs).
inline std::string StandInProgram(const std::string& version = "") {
  return ReadFile(MAIN_STANDIN) + version;
}

inline void InstallProgram(const std::filesystem::path& file, const std::string& content) {
  WriteFile(file, content);
  ::chmod(file.c_str(), 0755);
}

// The lines the stand-ins appended to their record.
inline std::vector<std::string> RecordLines(const std::filesystem::path& record) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(record));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline bool Recorded(const std::filesystem::path& record, const std::string& line) {
  for (const std::string& recorded : RecordLines(record)) {
    if (recorded == line) return true;
  }
  return false;
}

// The process link of this test and every program it starts lives in `folder`.
inline void UsePrivateLinkFolder(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

// One environment variable set while the object lives, then as it was.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* previous = std::getenv(name)) previous_ = previous;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// While it lives, the programs a test starts have a home folder of their own
// under `folder`, and their settings and Qt's own state (a file dialog's last
// folder, in QtProject.conf) go to a configuration folder of their own: they
// never touch the user's folders, and whatever else runs on the machine never
// touches theirs.
class PrivateUserFolders {
 public:
  explicit PrivateUserFolders(const std::filesystem::path& folder)
      : home_folder_(folder / "home"),
        home_("HOME", MadeFolder(home_folder_)),
        config_("XDG_CONFIG_HOME", MadeFolder(folder / "config")) {}
  const std::filesystem::path& home() const { return home_folder_; }

 private:
  static std::string MadeFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    return folder.string();
  }

  std::filesystem::path home_folder_;
  ScopedVariable home_;
  ScopedVariable config_;
};

// The list date the updater reads from the server: the list file's
// modification time as "ddmmyyhhnn" in local time.
inline std::string ListDateOf(const std::filesystem::path& list) {
  struct stat info {};
  ::stat(list.c_str(), &info);
  std::tm local{};
  ::localtime_r(&info.st_mtime, &local);
  char text[16];
  std::strftime(text, sizeof text, "%d%m%y%H%M", &local);
  return text;
}

}  // namespace norvia::test
