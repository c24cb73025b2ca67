#pragma once
// What the kernel tells of this process's threads, for tests that must know,
// not guess, where another thread is: that it has come to a wait (blocked on
// a lock the test's thread holds), or that no thread was started at all.
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

namespace norvia::test {

// The calling thread's id in the kernel.
inline pid_t KernelThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// True while thread `tid` of this process sleeps in a futex wait, as it does
// blocked on a mutex or a condition variable; false while it runs.
inline bool WaitsOnFutex(pid_t tid) {
  std::ifstream call("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  return call >> number && number == SYS_futex;
}

// The number of threads this process has now.
inline std::size_t ThreadCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

}  // namespace norvia::test
