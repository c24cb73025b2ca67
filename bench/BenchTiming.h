#pragma once
// What the benchmarks share: timing one run, keeping the fastest run of ours
// and of the reference (which other work on the machine disturbs least) with
// their ratio, and the memory of a child process or of this one.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace norvia::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

template <typename Operation>
double Time(Operation operation) {
  auto start = Clock::now();
  operation();
  return Seconds(Clock::now() - start);
}

// Reports the fastest run of ours and of the reference, and their ratio, and
// the ratio of their median runs, which shows what a run usually costs.
struct Pair {
  double ours = 1e30, reference = 1e30;
  std::vector<double> ours_runs, reference_runs;
  void Add(double oursSeconds, double referenceSeconds) {
    ours = std::min(ours, oursSeconds);
    reference = std::min(reference, referenceSeconds);
    ours_runs.push_back(oursSeconds);
    reference_runs.push_back(referenceSeconds);
  }
  static double Median(std::vector<double> runs) {
    if (runs.empty()) return 0;
    std::sort(runs.begin(), runs.end());
    const std::size_t middle = runs.size() / 2;
    return runs.size() % 2 ? runs[middle] : (runs[middle - 1] + runs[middle]) / 2;
  }
  double MedianRatio() const { return Median(ours_runs) / Median(reference_runs); }
  void Report(benchmark::State& state) const {
    state.counters["ours_ms"] = ours * 1000;
    state.counters["reference_ms"] = reference * 1000;
    state.counters["ratio"] = ours / reference;
    state.counters["median_ratio"] = MedianRatio();
  }
};

// Runs this program again as `name flag path` and waits for it. Its standard
// output is kept in `output` when given; the result is its peak memory in
// KiB, or -1 when that run fails. (The peak of this child alone: the one that
// getrusage gives for all children is the largest of any child so far.)
inline long ChildMaxRssKiB(const char* name, const char* flag, const std::string& path,
                           std::string* output = nullptr) {
  int pipeEnds[2] = {-1, -1};
  if (output != nullptr && ::pipe(pipeEnds) != 0) return -1;
  pid_t child = ::fork();
  if (child == 0) {
    if (output != nullptr) ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::execl("/proc/self/exe", name, flag, path.c_str(), nullptr);
    ::_exit(127);
  }
  if (output != nullptr) {
    ::close(pipeEnds[1]);
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
      if (got > 0) output->append(buffer, static_cast<std::size_t>(got));
      else if (errno != EINTR) break;
    }
    ::close(pipeEnds[0]);
  }
  int status = 0;
  struct rusage usage {};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

// What /proc/self/status tells of this process's memory, in KiB: "VmRSS"
// (resident now) or "VmHWM" (the peak since the start or since ResetPeakMemory).
inline long ProcessMemoryKiB(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  const std::size_t length = std::strlen(field);
  long kib = -1;
  char line[256];
  while (kib < 0 && std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') kib = std::atol(line + length + 1);
  }
  std::fclose(status);
  return kib;
}

// Makes the peak of this process (VmHWM) its present resident memory.
inline bool ResetPeakMemory() {
  std::FILE* refs = std::fopen("/proc/self/clear_refs", "w");
  if (refs == nullptr) return false;
  const bool written = std::fputs("5", refs) >= 0;
  return std::fclose(refs) == 0 && written;
}

}  // namespace norvia::bench
