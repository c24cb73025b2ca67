#include "platform/ChildProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace norvia {

std::optional<pid_t> StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                                  std::string* error, const std::string& folder) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  const int result = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) {
    if (error) *error = "cannot start " + program + ": " + std::strerror(result);
    return std::nullopt;
  }
  return pid;
}

namespace {

// The state letter of /proc/<pid>/stat comes after the command's closing ")".
bool IsZombie(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const std::size_t end_of_name = text.rfind(')');
  if (end_of_name == std::string::npos || end_of_name + 2 >= text.size()) return false;
  const char state = text[end_of_name + 2];
  return state == 'Z' || state == 'X';
}

}  // namespace

bool ProcessHasEnded(pid_t pid, int* exit_code) {
  if (pid <= 0) return true;
  int status = 0;
  const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
  if (reaped == pid) {
    if (exit_code) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }
  if (reaped == 0) return false;  // a child of ours, still running
  // Not our child: it exists as long as it can be signalled (EPERM: it exists
  // but belongs to someone else), unless it has ended and only waits for its
  // parent to collect its exit status.
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  return IsZombie(pid);
}

bool WaitForProcessEnd(pid_t pid, int timeout_ms, const std::function<void()>& pump,
                       const std::function<bool()>& give_up, int step_ms, int* exit_code) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    if (ProcessHasEnded(pid, exit_code)) return true;
    if (std::chrono::steady_clock::now() >= deadline || (give_up && give_up())) return false;
    if (pump) pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
  }
}

}  // namespace norvia
