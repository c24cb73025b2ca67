// Update manager benchmark: the CPU the manager takes while the computer is
// online and there is nothing to do (its steady state for the whole program
// run). Target: under 1% of one core, both right after the check and after
// the user has agreed to update the stick, the packages were copied and the
// user acknowledged the ready note. The manager runs with its real pacing;
// the process's CPU time over a quiet span is scaled to a share of one core.
// Run in a Release build: build/bench/update_manager_bench
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/CriticalData.h"
#include "core/Globals.h"
#include "platform/ProgramPath.h"
#include "tests/support/QueueDispatcher.h"
#include "tests/support/TempDir.h"
#include "tests/updates/UpdateServers.h"
#include "updates/UpdaterThread.h"

namespace norvia {
namespace {

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A manager on its own program folder, checking a local nginx that serves a
// station package of the first family, with a stick (a folder) that lacks it.
class ManagerRig {
 public:
  ManagerRig() {
    tree_.Add(std::string("RVK MMC/User/Devices/") + kPackage, test::StationPackage("2.0", 200000));
    tree_.Publish();
    nginx_ = std::make_unique<test::NginxServer>(tree_.root());
    OverrideProgramFolder(app_.path().string() + "/");
    sConfig.Update.fill(false);
    for (int i = 0; i < 3; ++i) sConfig.Update[i] = true;
    sConfig.Url = nginx_->Url(test::UpdateTree::kListPath);
    CriticalData = new TCriticalData;
    CriticalData->InitAvailClima();
    CriticalData->SetBasePath("");
    manager_ = std::make_unique<TUpdaterThread>(&gui_);
    manager_->OnStatusChanged = [this](const sUpdaterStatus* status, bool) { last_ = *status; };
    manager_->Resume();
    manager_->Start();
  }
  ~ManagerRig() {
    manager_->Stop(1);
    manager_.reset();
    delete CriticalData;
    CriticalData = nullptr;
    OverrideProgramFolder("");
  }

  bool WaitFor(const std::function<bool(const sUpdaterStatus&)>& done) {
    return gui_.DrainUntil([&] { return done(last_); }, 60000);
  }
  void InsertStick() {
    std::filesystem::create_directories(stick_ / "RVK/User/Devices");
    CriticalData->SetPenDrive(stick_.path().string() + "/RVK/");
  }
  TUpdaterThread& manager() { return *manager_; }

  // The share of one core that the process used over `span`, with the GUI
  // thread as a desktop runs it: asleep, answering a publication within a
  // tenth of a second.
  double CpuPercent(std::chrono::seconds span) {
    const double before = ProcessCpuSeconds();
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      gui_.ProcessEvents();
    }
    return 100.0 * (ProcessCpuSeconds() - before) / static_cast<double>(span.count());
  }

 private:
  static constexpr const char* kPackage = "QD4417-64-PACK.cli";
  test::UpdateTree tree_;
  std::unique_ptr<test::NginxServer> nginx_;
  test::TempDir app_;
  test::TempDir stick_;
  test::QueueDispatcher gui_;
  std::unique_ptr<TUpdaterThread> manager_;
  sUpdaterStatus last_;
};

void BM_IdleManagerOnline(benchmark::State& state) {
  ManagerRig rig;
  if (!rig.WaitFor([](const sUpdaterStatus& s) { return s.CheckPhase == 2 && s.ProgramState == 0; })) {
    state.SkipWithError("the manager never finished its check");
    return;
  }
  for (auto _ : state) {
    state.counters["cpu_percent_of_one_core"] = rig.CpuPercent(std::chrono::seconds(state.range(0)));
  }
}
BENCHMARK(BM_IdleManagerOnline)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);

// The user said Yes to the stick question, the package was copied and the
// ready note acknowledged: the manager is back to watching.
void BM_IdleManagerAfterStickCopy(benchmark::State& state) {
  ManagerRig rig;
  rig.InsertStick();
  const bool asked = rig.WaitFor([](const sUpdaterStatus& s) { return s.DeviceState == 6; });
  rig.manager().ConfirmDeviceUpdate();
  const bool copied = asked && rig.WaitFor([](const sUpdaterStatus& s) { return s.DeviceState == 10; });
  rig.manager().ConfirmDeviceReady();
  if (!copied || !rig.WaitFor([](const sUpdaterStatus& s) { return s.DeviceState == 0; })) {
    state.SkipWithError("the manager never copied the package and came back to rest");
    return;
  }
  for (auto _ : state) {
    state.counters["cpu_percent_of_one_core"] = rig.CpuPercent(std::chrono::seconds(state.range(0)));
  }
}
BENCHMARK(BM_IdleManagerAfterStickCopy)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace norvia

BENCHMARK_MAIN();
