#include "updates/UpdateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/AtomicFile.h"
#include "platform/LogicalPath.h"

namespace norvia {

namespace fs = std::filesystem;

UpdateFolder::UpdateFolder(fs::path app_folder, TPackageRules package_rules)
    : app_folder_(std::move(app_folder)), package_rules_(package_rules) {}

bool UpdateFolder::Map(const fs::path& base, const std::string& relative, fs::path* native,
                       std::string* message) const {
  auto mapped = MapLogicalPath(base, relative);
  if (!mapped) {
    *message = "unsafe path \"" + relative + "\"";
    return false;
  }
  *native = std::move(*mapped);
  return true;
}

bool UpdateFolder::FreeOfLinks(const fs::path& file, bool including_file, std::string* message) const {
  fs::path link = FirstLinkBelow(app_folder_, file, including_file);
  if (link.empty()) return true;
  *message = "Refused to write through the symbolic link " + link.string();
  return false;
}

bool UpdateFolder::CreateFolderOf(const fs::path& file, std::string* message) const {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (!ec) return true;
  *message = "Unable to create folder " + file.parent_path().string() + ": " + ec.message();
  return false;
}

UpdateFolder::FileState UpdateFolder::StateOf(const fs::path& file) const {
  return GetFileCrcAndSize(file.string(), package_rules_);
}

bool UpdateFolder::Installed(const std::string& relative, FileState* state, std::string* message) const {
  fs::path installed;
  if (!Map(app_folder_, relative, &installed, message)) return false;
  *state = StateOf(installed);
  return true;
}

bool UpdateFolder::Partial(const std::string& relative, FileState* state, std::string* message) const {
  fs::path partial;
  if (!Map(Tmp(), relative, &partial, message) || !FreeOfLinks(partial, true, message)) return false;
  *state = StateOf(partial);
  return true;
}

bool UpdateFolder::DeletePartial(const std::string& relative, std::string* message) const {
  fs::path partial;
  if (!Map(Tmp(), relative, &partial, message) || !FreeOfLinks(partial, true, message)) return false;
  std::error_code ec;
  if (fs::remove(partial, ec) && !ec) return true;
  *message = "Unable to delete file " + partial.string();
  return false;
}

int UpdateFolder::OpenPartial(const std::string& relative, std::string* message) const {
  fs::path partial;
  if (!Map(Tmp(), relative, &partial, message) || !FreeOfLinks(partial, true, message) ||
      !CreateFolderOf(partial, message))
    return -1;
  int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) *message = "Unable to write file " + partial.string() + ": " + std::strerror(errno);
  return fd;
}

bool UpdateFolder::Verify(const std::string& relative, std::int64_t size, const std::string& crc,
                          std::string* message) const {
  fs::path partial;
  if (!Map(Tmp(), relative, &partial, message)) return false;
  FileState state = StateOf(partial);
  if (state.exists && state.size == size && state.crc == crc) return true;
  std::error_code ec;
  fs::remove(partial, ec);
  *message = "The downloaded file " + relative + " does not match the update list";
  return false;
}

bool UpdateFolder::CanInstall(const std::string& relative, std::string* message) const {
  fs::path installed, source;
  return Map(app_folder_, relative, &installed, message) && Map(Tmp(), relative, &source, message) &&
         FreeOfLinks(source, true, message) && FreeOfLinks(installed, false, message);
}

bool UpdateFolder::StageInstall(const std::string& relative, InstallBatch* batch, std::string* message) const {
  if (!CanInstall(relative, message)) return false;
  fs::path installed = *MapLogicalPath(app_folder_, relative);
  if (!CreateFolderOf(installed, message)) return false;
  std::string error;
  if (batch->Add(*MapLogicalPath(Tmp(), relative), installed, &error)) return true;
  *message = "Unable to install file " + relative + ": " + error;
  return false;
}

bool UpdateFolder::CommitInstall(InstallBatch* batch, std::string* message) const {
  std::string error;
  if (batch->Commit(&error)) return true;
  *message = "Unable to install the files: " + error;
  return false;
}

void UpdateFolder::DeleteTmp() const {
  std::error_code ec;
  fs::remove_all(Tmp(), ec);
}

bool UpdateFolder::SaveList(const std::string& text, std::string* message) const {
  std::error_code ec;
  fs::create_directories(Tmp(), ec);
  if (ec) {
    *message = "Unable to create folder " + Tmp().string() + ": " + ec.message();
    return false;
  }
  return FreeOfLinks(Tmp() / "Tmp.xml", false, message) &&
         WriteFileAtomically(Tmp() / "Tmp.xml", text, message);
}

bool UpdateFolder::ReadList(std::size_t max_bytes, std::string* text) const {
  text->clear();
  // Not blocking: whatever sits there in place of the list must not hold the engine.
  int fd = ::open((Tmp() / "Tmp.xml").c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            static_cast<std::uint64_t>(info.st_size) <= max_bytes;
  if (ok) {
    text->resize(static_cast<std::size_t>(info.st_size));
    std::size_t have = 0;
    while (ok && have < text->size()) {
      ssize_t got = ::read(fd, text->data() + have, text->size() - have);
      if (got < 0 && errno == EINTR) continue;
      ok = got > 0;
      if (ok) have += static_cast<std::size_t>(got);
    }
  }
  ::close(fd);
  if (!ok) text->clear();
  return ok;
}

}  // namespace norvia
