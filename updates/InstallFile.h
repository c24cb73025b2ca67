#pragma once
// Installing a downloaded program file over the installed one.
#include <filesystem>
#include <string>

namespace norvia {

// Replaces `target` by the verified download `source` (in "Tmp\" of the same
// program folder) in one step: the download takes the installed file's mode
// (a new file gets 0755 when it is an ELF file or a script, else 0644), is
// flushed and renamed over the target, so that a crash at any moment leaves
// the old or the new file whole. When "Tmp\" lies on another file system the
// content is copied through an AtomicFile instead. On failure the installed
// file stays as it was and `error` says why.
bool InstallDownloadedFile(const std::filesystem::path& source,
                           const std::filesystem::path& target, std::string* error);

}  // namespace norvia
