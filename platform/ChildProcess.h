#pragma once
// Starting another program and waiting for a process to end, in place of
// CreateProcess, ShellExecute and polling a window's owning process.
//
// Programs are started from an argument array (never through a shell), with
// this process's environment and folder unless a folder is given.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norvia {

// Starts `program` with `arguments` (argv[1] on). The new process's id, or
// nothing with `error` set when it cannot be started (not found, not
// executable). `folder`, when not empty, is its working folder.
std::optional<pid_t> StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                                  std::string* error, const std::string& folder = {});

// True once process `pid` has ended. A child of this process is reaped, and
// its exit code (or 128 + signal) goes to `exit_code` when given; another
// process counts as ended once it is a zombie.
bool ProcessHasEnded(pid_t pid, int* exit_code = nullptr);

// Waits until process `pid` has ended, calling `pump` (when set) every
// `step_ms` so that the caller's window stays alive, until `timeout_ms` have
// passed or `give_up` (when set) answers true. True when the process ended.
bool WaitForProcessEnd(pid_t pid, int timeout_ms, const std::function<void()>& pump = {},
                       const std::function<bool()>& give_up = {}, int step_ms = 50, int* exit_code = nullptr);

}  // namespace norvia
