#pragma once
// What the benchmarks share: timing one run, keeping the fastest run of ours
// and of the reference (which other work on the machine disturbs least) with
// their ratio, and the peak memory of a child process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

// The peak memory in KiB of this program run again as `name flag path`; -1
// when that run fails.
inline long ChildMaxRssKiB(const char* name, const char* flag, const std::string& path) {
  pid_t child = ::fork();
  if (child == 0) {
    ::execl("/proc/self/exe", name, flag, path.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  struct rusage usage {};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

}  // namespace norvia::bench
