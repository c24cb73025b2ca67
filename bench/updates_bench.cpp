// Update engine benchmarks, each against the cost it cannot avoid:
//   - a check of a 5,000-file list with nothing to download, against reading
//     and summing those files alone, each read whole by read() and summed by
//     the same byte sum (target: at most 1.3 times as long);
//   - an installation of 500 downloaded files of 64 KiB, against copying the
//     same files with `cp -r` and flushing them with `sync -f` (target: at
//     most 1.5 times as long);
//   - a 256 MiB download from nginx on loopback, against the curl command
//     line fetching the same file in the same run (target: at most 1.2 times);
//   - the peak memory of a check that refuses a 60 MiB list, announced by
//     nginx or streamed without a length by the fault server, against a check
//     of a one-file list (target: at most 16 MiB more); and, for the record,
//     that of the longest list parsed, 4 MiB of empty elements.
// Run in a Release build: build/bench/updates_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <thread>

#include "bench/BenchTiming.h"
#include "core/Crctools.h"
#include "tests/support/TempDir.h"
#include "tests/updates/UpdateServers.h"
#include "updates/Clsthread.h"
#include "updates/UpdateList.h"

namespace norvia {

namespace {

namespace fs = std::filesystem;
using norvia::bench::Pair;
using norvia::bench::Time;
using norvia::test::NginxServer;
using norvia::test::TempDir;
using norvia::test::UpdateTree;

constexpr int kFiles = 5000;
constexpr int kInstallFiles = 500;
constexpr std::size_t kFileSize = 64 * 1024;
constexpr std::size_t kBigFile = 256u << 20;

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    std::uint64_t value = random();
    std::memcpy(&bytes[i], &value, 8);
  }
  return bytes;
}

// A served tree and a program folder that already holds all of it.
struct CheckFixture {
  UpdateTree tree;
  TempDir app;
  std::unique_ptr<NginxServer> nginx;
  std::vector<fs::path> installed;
  CheckFixture() {
    for (int i = 0; i < kFiles; ++i) {
      std::string name = "folder" + std::to_string(i % 50) + "/file" + std::to_string(i) + ".bin";
      std::string content = RandomBytes(kFileSize, static_cast<unsigned>(i));
      tree.Add(name, content);
      norvia::test::WriteFile(app / name, content);
      installed.push_back(app / name);
    }
    tree.Publish();
    nginx = std::make_unique<NginxServer>(tree.root());
  }
};

CheckFixture& Check() {
  static CheckFixture fixture;
  return fixture;
}

std::unique_ptr<clsThread> MakeEngine(const fs::path& app, const std::string& url) {
  auto engine = std::make_unique<clsThread>(MainProgramPolicy());
  engine->AppFolder = app;
  engine->ListUrl = url;
  engine->OnlineTest = [](std::string*) { return true; };
  engine->Resume();
  return engine;
}

int RunToEnd(clsThread& engine, bool (clsThread::*request)()) {
  if (!(engine.*request)()) return -1;
  while (!engine.IsIdle()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  return engine.StatusCode;
}

// Each iteration times both sides back to back, so that both see the same
// machine load; the ratios compare the fastest and the median runs of each.
void ReportRatio(benchmark::State& state, const Pair& pair, const char* what, double target) {
  pair.Report(state);
  std::printf("%s: %.2fx fastest (%.1f ms against %.1f ms), %.2fx median; target <= %.1fx\n", what,
              pair.ours / pair.reference, pair.ours * 1000, pair.reference * 1000, pair.MedianRatio(), target);
}

// The least a check must do: read every file whole and sum its bytes.
std::int64_t ReadAndSum(const std::vector<fs::path>& files, std::vector<unsigned char>& buffer) {
  std::int64_t total = 0;
  for (const fs::path& file : files) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;)
      total += SumSignedBytes(buffer.data(), static_cast<std::size_t>(got));
    ::close(fd);
  }
  return total;
}

void BM_CheckAgainstReadingTheFiles(benchmark::State& state) {
  CheckFixture& fixture = Check();
  auto engine = MakeEngine(fixture.app.path(), fixture.nginx->Url(UpdateTree::kListPath));
  std::vector<unsigned char> buffer(256 * 1024);
  Pair pair;
  for (auto _ : state) {
    double check = Time([&] {
      if (RunToEnd(*engine, &clsThread::Check) != 7) state.SkipWithError("the check found work");
    });
    double sum = Time([&] { benchmark::DoNotOptimize(ReadAndSum(fixture.installed, buffer)); });
    pair.Add(check, sum);
  }
  ReportRatio(state, pair, "check of 5,000 files / reading and summing them", 1.3);
}

// Writes out what the file system of `folder` still holds in memory, so that
// a timed run pays for its own writes only.
void FlushFileSystem(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

struct InstallFixture {
  UpdateTree tree;
  std::unique_ptr<NginxServer> nginx;
  InstallFixture() {
    for (int i = 0; i < kInstallFiles; ++i) {
      tree.Add("folder" + std::to_string(i % 10) + "/file" + std::to_string(i) + ".bin",
               RandomBytes(kFileSize, static_cast<unsigned>(100000 + i)));
    }
    tree.Publish();
    nginx = std::make_unique<NginxServer>(tree.root());
  }
};

// Ours installs what a download has just written (still in memory, as after
// a real download) and makes it durable; the reference copies the same files
// and flushes them.
void BM_InstallAgainstCopyAndSync(benchmark::State& state) {
  static InstallFixture fixture;
  Pair pair;
  for (auto _ : state) {
    TempDir app;
    FlushFileSystem(app.path());
    auto engine = MakeEngine(app.path(), fixture.nginx->Url(UpdateTree::kListPath));
    if (RunToEnd(*engine, &clsThread::Check) != 5 || RunToEnd(*engine, &clsThread::Download) != 14) {
      state.SkipWithError("download failed");
      break;
    }
    double ours = Time([&] {
      if (RunToEnd(*engine, &clsThread::Update) != 18) state.SkipWithError("installation failed");
    });
    FlushFileSystem(app.path());
    TempDir copy;
    std::string output;
    double reference = Time([&] {
      if (norvia::test::RunProgram({"cp", "-r", fixture.tree.files().string(), (copy / "app").string()}, &output) != 0 ||
          norvia::test::RunProgram({"sync", "-f", (copy / "app").string()}, &output) != 0)
        state.SkipWithError("cp or sync failed");
    });
    pair.Add(ours, reference);
  }
  ReportRatio(state, pair, "installation of 500 files / cp -r and sync -f", 1.5);
}

struct DownloadFixture {
  UpdateTree tree;
  std::unique_ptr<NginxServer> nginx;
  DownloadFixture() {
    tree.Add("big.bin", RandomBytes(kBigFile, 42));
    tree.Publish();
    nginx = std::make_unique<NginxServer>(tree.root());
  }
};

DownloadFixture& Download() {
  static DownloadFixture fixture;
  return fixture;
}

void BM_DownloadAgainstCurl(benchmark::State& state) {
  DownloadFixture& fixture = Download();
  std::string file_url = fixture.nginx->Url("update/NorviaManager/big.bin");
  Pair pair;
  for (auto _ : state) {
    double curl;
    {
      TempDir folder;
      std::string output;
      curl = Time([&] {
        if (norvia::test::RunProgram({"curl", "-s", "-o", (folder / "big.bin").string(), file_url}, &output) != 0)
          state.SkipWithError("curl failed");
      });
    }
    TempDir app;
    auto engine = MakeEngine(app.path(), fixture.nginx->Url(UpdateTree::kListPath));
    if (RunToEnd(*engine, &clsThread::Check) != 5) state.SkipWithError("no download needed");
    double download = Time([&] {
      if (RunToEnd(*engine, &clsThread::Download) != 14) state.SkipWithError("download failed");
    });
    pair.Add(download, curl);
  }
  ReportRatio(state, pair, "256 MiB download, engine / curl command line", 1.2);
}

// A list of empty elements: all markup, so parsed it would take many times its length.
std::string EmptyElements(std::size_t length) {
  std::string list = R"(<U><APPLICATION id="NorviaManager"><F id=".">)";
  const std::string end = "</F></APPLICATION></U>";
  list.reserve(length);
  while (list.size() + 4 + end.size() <= length) list += "<a/>";
  return list + end;
}

struct HostileFixture {
  UpdateTree tree;
  std::unique_ptr<NginxServer> nginx;
  std::unique_ptr<norvia::test::FaultServer> faults;
  HostileFixture() {
    tree.Add("a.bin", RandomBytes(1000, 7));
    tree.Publish();
    norvia::test::WriteFile(tree.root() / "update/Hostile.xml", EmptyElements(60u << 20));
    norvia::test::WriteFile(tree.root() / "update/Longest.xml", EmptyElements(kMaxUpdateListBytes));
    nginx = std::make_unique<NginxServer>(tree.root());
    faults = std::make_unique<norvia::test::FaultServer>(tree.root());
  }
};

// Peak resident memory (MiB) of a process that runs one check of `url`, and
// the status that check ended with.
double PeakMiBOfCheck(const std::string& url, int* status) {
  std::fflush(stdout);
  pid_t child = ::fork();
  if (child == 0) {
    TempDir app;
    auto engine = MakeEngine(app.path(), url);
    ::_exit(RunToEnd(*engine, &clsThread::Check));
  }
  int wait_status = 0;
  rusage usage{};
  if (child < 0 || ::wait4(child, &wait_status, 0, &usage) != child) return -1;
  *status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_PeakMemoryRefusingAHostileList(benchmark::State& state) {
  static HostileFixture fixture;
  struct Case {
    const char* name;
    std::string url;
    int status;  // the check must end so
    double peak = 0;
  } cases[] = {
      {"one-file list", fixture.nginx->Url(UpdateTree::kListPath), 5},
      {"60 MiB announced", fixture.nginx->Url("update/Hostile.xml"), 10},
      {"60 MiB streamed", fixture.faults->Url("lstream", UpdateTree::kListPath), 10},
      {"longest parsed", fixture.nginx->Url("update/Longest.xml"), 11},
  };
  for (auto _ : state) {
    for (Case& c : cases) {
      int status = -1;
      c.peak = std::max(c.peak, PeakMiBOfCheck(c.url, &status));
      if (status != c.status) state.SkipWithError((std::string(c.name) + ": unexpected status").c_str());
    }
  }
  for (const Case& c : cases) {
    state.counters[c.name] = c.peak;
    std::printf("peak memory of a check, %s: %.1f MiB (%+.1f MiB)\n", c.name, c.peak, c.peak - cases[0].peak);
  }
  std::printf("refusing a 60 MiB list: at most %+.1f MiB (target <= +16 MiB)\n",
              std::max(cases[1].peak, cases[2].peak) - cases[0].peak);
}

BENCHMARK(BM_CheckAgainstReadingTheFiles)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_InstallAgainstCopyAndSync)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DownloadAgainstCurl)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_PeakMemoryRefusingAHostileList)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

}  // namespace norvia

using namespace norvia;

int main(int argc, char** argv) {
  // Loopback servers: no proxy, for the engine and the curl command alike.
  ::unsetenv("http_proxy");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

