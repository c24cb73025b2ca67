#pragma once
// The update list and the files around it: the list's address, its XML
// format, the folder and language rules, the file addresses on the server and
// the include and exclude list files handed to the updater.
//
// The list comes from the network: every path it names is checked before the
// engine touches a file, and a list with one bad path is refused whole.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace norvia {

// Application id and base address of the update files, both taken from the
// list address: ".../update/NorviaManager.xml?..." gives "NorviaManager" and
// ".../update/NorviaManager/". False when the address has no "." or no "/"
// before its last ".".
bool SplitListUrl(std::string_view list_url, std::string* application_id,
                  std::string* base_address);

// The relative folder of a folder element's id: "." and "" are the program
// folder (""), one leading "\" is dropped and a trailing "\" is added.
std::string FolderText(std::string_view id);

// The language of a relative folder: its first two-character component in
// upper case, "" when it has none.
std::string FolderLanguage(std::string_view folder);

// The server address of a relative path: base address + path, with the bytes
// below 32 and above 127 and " #%*+<>" percent-encoded ("\" stays; the HTTP
// client sends it as "/").
std::string FileAddress(std::string_view base_address, std::string_view relative_path);

// True for paths that no list may name: the working folder "Tmp\", the
// data base folder "User\DataBase\", and the names of the working folder's
// own files in the program folder, whose downloads would overwrite them
// (compared without regard to case).
bool IsReservedPath(std::string_view relative_path);

// One file element of a list.
struct ListedFile {
  std::string path;  // relative path, "\" separated
  std::string crc;
  std::string size;  // decimal text as the list has it
};

// Paths compared without regard to letter case.
class PathSet {
 public:
  PathSet() = default;
  explicit PathSet(const std::vector<std::string>& paths);
  bool empty() const { return keys_.empty(); }
  bool Contains(std::string_view path) const;

 private:
  std::unordered_set<std::string> keys_;
};

struct ListFilters {
  std::string language;  // folders with another language are skipped
  PathSet include;       // empty: take all
  PathSet exclude;       // empty: leave out none
};

enum class ListParseResult { kOk, kNoApplication, kInvalid, kAborted };

// The longest update list taken. A list of 5,000 files is about 0.5 MB; a
// longer text is refused before anything is built from it, as parsing takes
// many times its length in memory.
constexpr std::size_t kMaxUpdateListBytes = 4u << 20;

// Reads the files of the first APPLICATION element (below the document
// element) whose id is `application_id`, in document order, keeping those the
// filters take. Every file of that element, filtered or not, must have a safe
// relative path (platform/LogicalPath.h) that is not reserved and that no
// other file uses as a folder, and every element its attributes; otherwise
// kInvalid with `message` set and no files; so is a text longer than
// kMaxUpdateListBytes. A path named again (letter case aside) is left out:
// the first entry counts.
// `aborted` is asked before each file.
ListParseResult ParseUpdateListText(std::string_view text, std::string_view application_id,
                                    const ListFilters& filters,
                                    const std::function<bool()>& aborted,
                                    std::vector<ListedFile>* files, std::string* message);

// The include and exclude list files ("Tmp\IncludeRelFilesList.txt",
// "Tmp\ExcludeRelFilesList.txt"): one relative path a line, CR LF after each.
// Saving an empty list deletes the file; saving creates the folder and
// replaces the file atomically. A failure names in `error` only the file and
// the system's reason, for a window to tell after its own sentence.
bool SaveRelFilesList(const std::filesystem::path& file, const std::vector<std::string>& paths,
                      std::string* error);
// The lines of a list file; a missing file gives no lines. A file longer
// than an update list (kMaxUpdateListBytes) names more paths than any list
// and is refused.
bool LoadRelFilesList(const std::filesystem::path& file, std::vector<std::string>* paths,
                      std::string* error);

}  // namespace norvia
