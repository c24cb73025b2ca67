#pragma once
// Starting the outside programs that tests compare with or talk to: the peers,
// servers and tools of the Debian packages that scripts/deps.sh installs.
//
// They run under the C locale. A tool that speaks the test program's locale
// translates the messages a test reads, formats numbers its own way, or, under
// Turkish casing, misreads its own options and writes files nobody asked for;
// under LC_ALL=C it answers the same in every locale.
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace norvia::test {

// This process's environment with LC_ALL=C, for a program started directly
// (posix_spawn, execve).
class ToolEnvironment {
 public:
  ToolEnvironment() {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::strncmp(*entry, "LC_ALL=", 7) != 0) entries_.emplace_back(*entry);
    }
    entries_.emplace_back("LC_ALL=C");
    for (std::string& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
  }
  ToolEnvironment(const ToolEnvironment&) = delete;
  ToolEnvironment& operator=(const ToolEnvironment&) = delete;

  char** get() { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

// `text` as one word of a shell command line.
inline std::string ShellWord(const std::string& text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}
inline std::string Quoted(const std::filesystem::path& path) { return ShellWord(path.string()); }

// Runs a shell command line under the C locale and returns its exit status,
// and its standard output in `output`. A command still running after
// `limit_seconds` is killed with its children and gives status 124.
inline int RunCommand(const std::string& command, std::string* output = nullptr, int limit_seconds = 300) {
  const std::string line =
      "LC_ALL=C timeout -k 5 " + std::to_string(limit_seconds) + " /bin/sh -c " + ShellWord(command);
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  std::string text;
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  const int status = ::pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace norvia::test
