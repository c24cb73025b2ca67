#pragma once
// Logical paths: the relative paths that update lists and packages write with
// "\" as separator ("RVK MMC\User\Devices\QD4417-20-PACK.cli").
//
// Such paths come from outside (an update server, a report), so every one
// passes MapLogicalPath before it names a file: a path that could leave its
// base folder is refused instead of mapped.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace norvia {

// True when `logical` is a relative path that stays inside any base folder:
// not empty, no leading separator, no drive or other ":", no "/", no control
// character, and no empty, "." or ".." component. A trailing "\" (a folder)
// is accepted.
bool IsSafeLogicalPath(std::string_view logical);

// The native path of `logical` under `base`, or nothing when the logical path
// is not safe. "" maps to `base` itself.
std::optional<std::filesystem::path> MapLogicalPath(const std::filesystem::path& base,
                                                    std::string_view logical);

// The first symbolic link on the way from `base` (itself not looked at) to
// `native` below it: an existing folder between them, or `native` itself when
// `including_target`. Empty when there is none. Writing through such a link
// could reach outside `base`, whatever the logical path said.
std::filesystem::path FirstLinkBelow(const std::filesystem::path& base,
                                     const std::filesystem::path& native, bool including_target);

// The logical path with its letters in upper case (ASCII), for comparisons
// that ignore letter case as the list's paths do.
std::string LogicalPathKey(std::string_view logical);

}  // namespace norvia
