#pragma once
// Switches the C library to Turkish (tr_TR.UTF-8) for the life of the object:
// there 'i' and 'I' are not each other's case, the trap for any code, name
// extension or identifier that is cased by the locale instead of in ASCII.
//
// A locale installed on the system is used as it is. Otherwise the one that
// the build makes from the Debian `locales` sources (tests/CMakeLists.txt) is
// found through LOCPATH: a test writes nothing to get it. When neither is
// there, Available() is false and Reason() says why: the caller skips with
// that message. The locale in force before, and LOCPATH (which hides the
// system's locale archive while set), are restored afterwards.
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace norvia::test {

class TurkishLocale {
 public:
  static constexpr const char* kName = "tr_TR.UTF-8";

  TurkishLocale() : previous_locale_(std::setlocale(LC_ALL, nullptr)) {
    if (!Switch() && UseBuiltLocale()) Switch();
  }
  ~TurkishLocale() {
    if (set_locale_path_) {
      if (previous_locale_path_) ::setenv("LOCPATH", previous_locale_path_->c_str(), 1);
      else ::unsetenv("LOCPATH");
    }
    if (active_) std::setlocale(LC_ALL, previous_locale_.c_str());
  }
  TurkishLocale(const TurkishLocale&) = delete;
  TurkishLocale& operator=(const TurkishLocale&) = delete;

  bool Available() const { return active_; }
  const std::string& Reason() const { return reason_; }

 private:
  bool Switch() {
    active_ = std::setlocale(LC_ALL, kName) != nullptr;
    return active_;
  }

  bool UseBuiltLocale() {
    const std::filesystem::path folder = NORVIA_TEST_LOCALES;
    std::error_code error;
    if (!std::filesystem::exists(folder / kName / "LC_CTYPE", error)) {
      reason_ = std::string(kName) + " is neither installed nor built into " + folder.string() +
                " (the build makes it with localedef when the Debian package `locales` is there)";
      return false;
    }
    if (const char* path = std::getenv("LOCPATH")) previous_locale_path_ = path;
    ::setenv("LOCPATH", folder.c_str(), 1);
    set_locale_path_ = true;
    return true;
  }

  // A copy: the C library may overwrite the text that setlocale returned.
  const std::string previous_locale_;
  std::optional<std::string> previous_locale_path_;
  bool set_locale_path_ = false;
  bool active_ = false;
  std::string reason_ = std::string(kName) + " is not available";
};

}  // namespace norvia::test
