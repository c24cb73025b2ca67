#pragma once
// Switches the C library to Turkish (tr_TR.UTF-8) for the life of the object:
// there 'i' and 'I' are not each other's case, the trap for any code, name
// extension or identifier that is cased by the locale instead of in ASCII.
//
// A locale installed on the system is used as it is. Otherwise it is built
// from the Debian `locales` sources with localedef, once per build tree,
// into tests/locales (a temporary folder first, then renamed, so that test
// programs running side by side never see half a locale), and found through
// LOCPATH. When it cannot be built, Available() is false and Reason() says
// why: the caller skips with that message.
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace norvia::test {

class TurkishLocale {
 public:
  static constexpr const char* kName = "tr_TR.UTF-8";

  TurkishLocale() {
    if (!Switch() && Build()) Switch();
  }
  ~TurkishLocale() { Restore(); }
  TurkishLocale(const TurkishLocale&) = delete;
  TurkishLocale& operator=(const TurkishLocale&) = delete;

  bool Available() const { return active_; }
  const std::string& Reason() const { return reason_; }

 private:
  bool Switch() {
    active_ = std::setlocale(LC_ALL, kName) != nullptr;
    return active_;
  }

  void Restore() {
    if (active_) std::setlocale(LC_ALL, "C");
    active_ = false;
  }

  bool Build() {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(NORVIA_BINARY_DIR) / "tests" / "locales";
    const fs::path built = folder / kName;
    std::error_code error;
    if (!fs::exists(built / "LC_CTYPE", error)) {
      fs::create_directories(folder, error);
      std::string scratch = (folder / "building.XXXXXX").string();
      if (::mkdtemp(scratch.data()) == nullptr) {
        reason_ = "cannot make a folder in " + folder.string();
        return false;
      }
      const fs::path output = fs::path(scratch) / kName;
      const std::string command = "localedef -i tr_TR -f UTF-8 '" + output.string() + "' >/dev/null 2>&1";
      const int status = std::system(command.c_str());
      if (fs::exists(output / "LC_CTYPE", error)) fs::rename(output, built, error);  // another program may have won
      fs::remove_all(scratch, error);
      if (!fs::exists(built / "LC_CTYPE")) {
        reason_ = std::string("cannot build ") + kName + " with localedef (exit status " + std::to_string(status) +
                  "); the Debian package `locales` provides its sources";
        return false;
      }
    }
    ::setenv("LOCPATH", folder.c_str(), 1);
    return true;
  }

  bool active_ = false;
  std::string reason_ = std::string(kName) + " is not available";
};

}  // namespace norvia::test
