#include "updates/UpdateList.h"

#include <pugixml.hpp>

#include <sstream>

#include "platform/AtomicFile.h"
#include "platform/LogicalPath.h"
#include "platform/RegularFile.h"

namespace norvia {

bool SplitListUrl(std::string_view list_url, std::string* application_id,
                  std::string* base_address) {
  std::size_t dot = list_url.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::size_t slash = list_url.rfind('/', dot);
  if (slash == std::string_view::npos) return false;
  *application_id = std::string(list_url.substr(slash + 1, dot - slash - 1));
  *base_address = std::string(list_url.substr(0, dot)) + "/";
  return true;
}

std::string FolderText(std::string_view id) {
  if (id == "." || id.empty()) return "";
  if (id.front() == '\\') id.remove_prefix(1);
  std::string folder(id);
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return folder;
}

std::string FolderLanguage(std::string_view folder) {
  if (!folder.empty() && folder.front() == '\\') return "";
  while (!folder.empty()) {
    std::size_t separator = folder.find('\\');
    std::string_view component = folder.substr(0, separator);
    if (component.size() == 2) return LogicalPathKey(component);
    if (separator == std::string_view::npos) break;
    folder.remove_prefix(separator + 1);
  }
  return "";
}

std::string FileAddress(std::string_view base_address, std::string_view relative_path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kEncoded = " #%*+<>";
  std::string address;
  auto append = [&](std::string_view text) {
    for (unsigned char c : text) {
      if (c < 32 || c > 127 || kEncoded.find(static_cast<char>(c)) != std::string_view::npos) {
        address += '%';
        address += kHex[c >> 4];
        address += kHex[c & 15];
      } else {
        address += static_cast<char>(c);
      }
    }
  };
  append(base_address);
  append(relative_path);
  return address;
}

bool IsReservedPath(std::string_view relative_path) {
  std::string key = LogicalPathKey(relative_path);
  // A file of the program folder is downloaded to the same name under "Tmp\":
  // these would be the working folder's own files.
  return key.rfind("TMP\\", 0) == 0 || key == "TMP" || key.rfind("USER\\DATABASE\\", 0) == 0 ||
         key == "USER\\DATABASE" || key == "TMP.XML" || key == "INCLUDERELFILESLIST.TXT" ||
         key == "EXCLUDERELFILESLIST.TXT";
}

PathSet::PathSet(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) keys_.insert(LogicalPathKey(path));
}

bool PathSet::Contains(std::string_view path) const {
  return keys_.count(LogicalPathKey(path)) > 0;
}

namespace {

// No file system takes a longer path; the folder checks below would spend
// time on one in proportion to the square of its length.
constexpr std::size_t kMaxPathLength = 4096;

// The first APPLICATION element below (never at) the document element whose
// id is `application_id`, depth first in document order.
pugi::xml_node FindApplication(const pugi::xml_document& document,
                               std::string_view application_id) {
  // find_node searches the subtree in document order, without its root.
  return document.document_element().find_node([&](pugi::xml_node node) {
    return node.type() == pugi::node_element && std::string_view(node.name()) == "APPLICATION" &&
           std::string_view(node.attribute("id").value()) == application_id;
  });
}

bool HasAttribute(const pugi::xml_node& node, const char* name) {
  return !node.attribute(name).empty();
}

}  // namespace

ListParseResult ParseUpdateListText(std::string_view text, std::string_view application_id,
                                    const ListFilters& filters,
                                    const std::function<bool()>& aborted,
                                    std::vector<ListedFile>* files, std::string* message) {
  files->clear();
  message->clear();
  if (text.size() > kMaxUpdateListBytes) {
    *message = "invalid update list: longer than " + std::to_string(kMaxUpdateListBytes) + " bytes";
    return ListParseResult::kInvalid;
  }
  pugi::xml_document document;
  pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size());
  if (!parsed) {
    *message = std::string("invalid update list: ") + parsed.description() + " at byte " +
               std::to_string(parsed.offset);
    return ListParseResult::kInvalid;
  }
  pugi::xml_node application = FindApplication(document, application_id);
  if (!application) return ListParseResult::kNoApplication;

  auto refuse = [&](const std::string& why) {
    files->clear();
    *message = "invalid update list: " + why;
    return ListParseResult::kInvalid;
  };
  // Paths as the program folder sees them: letter case does not tell them apart.
  std::unordered_set<std::string> file_keys;    // every file named so far
  std::unordered_set<std::string> folder_keys;  // every folder above them, without its "\"
  for (pugi::xml_node folder : application.children()) {
    if (folder.type() != pugi::node_element) continue;
    if (!HasAttribute(folder, "id")) return refuse("a folder without id");
    std::string folder_text = FolderText(folder.attribute("id").value());
    if (!folder_text.empty() && !IsSafeLogicalPath(folder_text))
      return refuse("unsafe folder \"" + folder_text + "\"");
    std::string language = FolderLanguage(folder_text);
    bool taken = language.empty() || language == filters.language;
    for (pugi::xml_node file : folder.children()) {
      if (file.type() != pugi::node_element) continue;
      if (aborted && aborted()) {
        files->clear();
        return ListParseResult::kAborted;
      }
      if (!HasAttribute(file, "id") || !HasAttribute(file, "crc") || !HasAttribute(file, "sz"))
        return refuse("a file without id, crc or sz in folder \"" + folder_text + "\"");
      std::string path = folder_text + file.attribute("id").value();
      if (!IsSafeLogicalPath(path) || path.back() == '\\')
        return refuse("unsafe path \"" + path + "\"");
      if (IsReservedPath(path)) return refuse("reserved path \"" + path + "\"");
      if (path.size() > kMaxPathLength) return refuse("a path longer than " + std::to_string(kMaxPathLength) + " bytes");
      std::string key = LogicalPathKey(path);
      // A path named again is the same file: the first entry counts, as a
      // second download of a complete copy could never succeed.
      if (!file_keys.insert(key).second) continue;
      if (folder_keys.count(key) > 0) return refuse("\"" + path + "\" is a file and a folder");
      for (std::size_t separator = key.find('\\'); separator != std::string::npos;
           separator = key.find('\\', separator + 1)) {
        std::string folder_key = key.substr(0, separator);
        if (file_keys.count(folder_key) > 0)
          return refuse("\"" + path.substr(0, separator) + "\" is a file and a folder");
        folder_keys.insert(std::move(folder_key));
      }
      if (!taken) continue;
      if (!filters.include.empty() && !filters.include.Contains(path)) continue;
      if (!filters.exclude.empty() && filters.exclude.Contains(path)) continue;
      files->push_back({std::move(path), file.attribute("crc").value(), file.attribute("sz").value()});
    }
  }
  return ListParseResult::kOk;
}

bool SaveRelFilesList(const std::filesystem::path& file, const std::vector<std::string>& paths,
                      std::string* error) {
  std::error_code ec;
  if (paths.empty()) {
    std::filesystem::remove(file, ec);
    if (ec) *error = file.string() + ": " + ec.message();
    return !ec;
  }
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) {
    *error = file.parent_path().string() + ": " + ec.message();
    return false;
  }
  std::string content;
  for (const std::string& path : paths) content += path + "\r\n";
  AtomicFileFailure failure;
  if (WriteFileAtomically(file, content, &failure)) return true;
  *error = failure.FileAndReason();
  return false;
}

bool LoadRelFilesList(const std::filesystem::path& file, std::vector<std::string>* paths,
                      std::string* error) {
  paths->clear();
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return true;
  // Whatever sits there in place of a list (a FIFO waits for a writer) is
  // refused unread.
  RegularFile in(file);
  const std::optional<std::uint64_t> size = in.IsOpen() ? in.Size() : std::nullopt;
  if (!size) {
    *error = "cannot read " + file.string();
    return false;
  }
  if (*size > kMaxUpdateListBytes) {
    *error = file.string() + " is longer than any list of files";
    return false;
  }
  std::string text(static_cast<std::size_t>(*size), '\0');
  if (in.ReadAt(0, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    *error = "cannot read " + file.string();
    return false;
  }
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) paths->push_back(line);
  }
  return true;
}

}  // namespace norvia
