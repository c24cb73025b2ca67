#pragma once
// Whether a process handles a signal itself: the kernel lists the signals a
// process has a handler for in /proc/<pid>/status ("SigCgt", a mask in hex).
// A test that must know when a program has taken a signal over waits for this
// state instead of guessing it from the program's files or from time.
#include <sys/types.h>

#include <fstream>
#include <string>

namespace norvia::test {

inline bool CatchesSignal(pid_t pid, int number) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
    return ((caught >> (number - 1)) & 1U) != 0;
  }
  return false;
}

}  // namespace norvia::test
