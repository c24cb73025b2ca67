#pragma once
// Runs one of the Python tools of tools/ as a child process for tests and
// benchmarks: a line protocol on its standard input and output, under the C
// locale. The child is terminated and reaped when the object goes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/RunCommand.h"

namespace norvia::test {

class ToolProcess {
 public:
  // Starts Python (NORVIA_PYTHON3) with `script` (a path below tools/) and its arguments.
  ToolProcess(const std::string& script, const std::vector<std::string>& arguments) {
    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    std::vector<std::string> args = {NORVIA_PYTHON3, NORVIA_SOURCE_DIR "/tools/" + script};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ToolEnvironment environment;
    const int spawned = posix_spawn(&pid_, NORVIA_PYTHON3, &actions, nullptr, argv.data(), environment.get());
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    stdin_ = to_child[1];
    stdout_ = from_child[0];
    if (spawned != 0) {
      pid_ = -1;
      Close();
      throw std::runtime_error("cannot start " + script);
    }
  }

  ~ToolProcess() {
    Close();
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }

  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  void WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(stdin_, text.data() + done, text.size() - done);
      if (n <= 0) throw std::runtime_error("the tool takes no more input");
      done += static_cast<std::size_t>(n);
    }
  }

  // The next line of its output; throws when none comes within timeout_ms.
  std::string ReadLine(int timeout_ms) {
    std::string line;
    char c;
    pollfd waiter{stdout_, POLLIN, 0};
    for (;;) {
      if (::poll(&waiter, 1, timeout_ms) != 1 || ::read(stdout_, &c, 1) != 1)
        throw std::runtime_error("the tool did not answer");
      if (c == '\n') return line;
      line += c;
    }
  }

 private:
  void Close() {
    ::close(stdin_);
    ::close(stdout_);
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

}  // namespace norvia::test
