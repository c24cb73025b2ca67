#include "tests/support/KillAtFlush.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "tests/support/WaitFor.h"

namespace {

std::atomic<bool> kill_at_flush{false};

bool NamesTemporaryFile(int fd) {
  std::error_code error;
  const std::string name = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).filename();
  return !error && name.find(".tmp-") != std::string::npos;
}

}  // namespace

// Takes the place of the C library's fsync in the test program.
extern "C" int fsync(int fd) {
  if (kill_at_flush.load() && NamesTemporaryFile(fd)) ::kill(::getpid(), SIGKILL);
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace norvia::test {

bool KillWriterAtFlush(const std::function<void()>& write) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    kill_at_flush.store(true);
    write();
    ::_exit(0);
  }
  int status = 0;
  const bool ended = WaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 60000, nullptr);
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return false;
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace norvia::test
