#pragma once
// Helpers of the data base tests: running the independent peers (Python, xmllint).
#include <iconv.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace norvia::test {

// Writes report files with the independent generator from a JSON description.
inline void MakeReports(const TempDir& dir, const std::string& json) {
  auto description = dir / "reports.json";
  WriteFile(description, json);
  std::string command = NORVIA_PYTHON3 " " NORVIA_SOURCE_DIR "/tests/peers/make_reports.py " + Quoted(description);
  if (RunCommand(command) != 0) throw std::runtime_error("make_reports.py failed");
  std::filesystem::remove(description);
}

}  // namespace norvia::test

namespace norvia::test {

inline std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// The lines of tests/peers/dump_database.py for the file; empty when Python
// could not parse it.
inline std::vector<std::string> DumpWithPython(const std::filesystem::path& file) {
  std::string output;
  std::string command = NORVIA_PYTHON3 " " NORVIA_SOURCE_DIR "/tests/peers/dump_database.py " + Quoted(file);
  if (RunCommand(command, &output) != 0) return {};
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(output.substr(start, end - start));
  }
  return lines;
}

// `in`, in the encoding that iconv knows by the name `from`, as UTF-8;
// nothing when iconv does not know the name or refuses a byte.
inline std::optional<std::string> IconvToUtf8(const std::string& from, std::string in) {
  const iconv_t handle = ::iconv_open("UTF-8", from.c_str());
  if (handle == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(in.size() * 4, '\0');
  char* source = in.data();
  char* target = out.data();
  std::size_t left = in.size(), room = out.size();
  const bool converted = ::iconv(handle, &source, &left, &target, &room) != static_cast<std::size_t>(-1);
  ::iconv_close(handle);
  if (!converted) return std::nullopt;
  out.resize(out.size() - room);
  return out;
}

// True when xmllint reads the file as well-formed XML.
inline bool XmllintAccepts(const std::filesystem::path& file) {
  return RunCommand("xmllint --noout " + Quoted(file) + " 2>/dev/null") == 0;
}

}  // namespace norvia::test
