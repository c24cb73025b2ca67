// The import of report files into the workshop's data base (30,000 services,
// WorkshopDataBase.h), with files of a quarter of the bound and of the bound
// (16,384 and 65,536 blocks), and the refusal of a file past it. Targets:
//   an import refused at its save (the data base cannot keep its backup), its
//   records dropped again <= 1.5 x the accepted import of the same file into
//   the same data base, at both sizes (counter "median_ratio")
//   the refusal of a file past the bound (1 TiB, sparse) <= 2 x counting the
//   reports of its folder: its size alone refuses it, unread
// The report file of 300 MB that an import read whole, to refuse it at the
// save after 79 s of CPU and 1.3 GB, is now refused as the sparse file is.
// Measured (Release, a busy machine): refused/accepted 1.14 to 1.23 and 1.10
// to 1.19 (0.33 s against 0.24 s, 1.7 s against 1.3 s); with the records
// dropped oldest first, each moving those added after it, 1.58 and 1.79. The
// sparse file is refused in 26 us, as long as the count takes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "records/Climadata.h"
#include "records/Xml.h"
#include "bench/BenchTiming.h"
#include "bench/WorkshopDataBase.h"

namespace norvia {
namespace {

namespace fs = std::filesystem;
using bench::Pair;
using bench::Time;

// A folder of its own with the workshop's data base, a copy of it to import
// into and a stick's report folder; made once per run.
class Bench {
 public:
  static Bench& Get() {
    static Bench bench;
    return bench;
  }
  ~Bench() { fs::remove_all(folder_); }

  std::string Workshop() const { return (folder_ / "Workshop.xml").string(); }
  std::string DataBase() const { return (folder_ / "DataBase/DataBase.xml").string(); }
  std::string Reports() const { return (folder_ / "Reports/").string(); }
  std::string ReportFile() const { return Reports() + "a.ClimaRep"; }
  // One block as a station writes it, by the independent generator.
  const std::string& Block() const { return block_; }

 private:
  Bench() : folder_(fs::temp_directory_path() / ("report_import_bench_" + std::to_string(::getpid()))) {
    fs::create_directories(folder_ / "DataBase");
    fs::create_directories(Reports());
    bench::WriteWorkshopDataBase(Workshop());
    const fs::path description = folder_ / "block.json";
    const fs::path generated = folder_ / "block.ClimaRep";
    std::ofstream(description) << R"([{"path": ")" << generated.string() << R"(", "blocks": [
      {"ModelCode": 30, "Maker": "Quillmar", "Model": "Station 4", "SerNum": "0912AB", "Ver": "1.23",
       "PhaseStatus": [4, 4, 4, 4, 0], "CarDesc": "Annual service", "CarMaker": "Fiat",
       "CarModel": "Punto", "CarVariant": "1.2", "StartDate": [1, 6, 2019, 8, 0, 0],
       "EndDate": [1, 6, 2019, 8, 40, 0], "GasRec": 520, "VacTime": 1200, "VacTestTime": 300,
       "GasInj": 480, "Operator": "Renee Dupont", "RegNo": "AB-123", "TailVersion": 2}]}])";
    const std::string command = NORVIA_PYTHON3 " " NORVIA_SOURCE_DIR "/tests/peers/make_reports.py '" +
                                description.string() + "'";
    if (std::system(command.c_str()) != 0) std::abort();
    std::ifstream in(generated, std::ios::binary);
    block_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (block_.size() != kClimaRepBlockSize) std::abort();
  }

  fs::path folder_;
  std::string block_;
};

void WriteReportFile(const std::string& path, const std::string& block, std::int64_t blocks) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (std::int64_t i = 0; i < blocks; ++i) out << block;
  if (!out.flush()) std::abort();
}

// The seconds of importing a file of `blocks` blocks into a fresh copy of the
// workshop's data base, just opened, refused at the save or accepted.
double ImportSeconds(benchmark::State& state, std::int64_t blocks, bool refused) {
  Bench& bench = Bench::Get();
  const std::string backup = bench.DataBase() + ".bak";
  state.PauseTiming();
  fs::remove_all(backup);
  if (refused) fs::create_directories(backup + "/blocked");
  fs::copy_file(bench.Workshop(), bench.DataBase(), fs::copy_options::overwrite_existing);
  WriteReportFile(bench.ReportFile(), bench.Block(), blocks);
  double seconds = 0;
  {
    TXml xml;
    if (!xml.Open(bench.DataBase())) std::abort();
    state.ResumeTiming();
    seconds = Time([&] {
      if (xml.ImportReports(bench.Reports(), bench.DataBase()) == refused) std::abort();
    });
    state.PauseTiming();
    if (xml.MaxId(kSectionServices) != bench::kServices + (refused ? 0 : blocks)) std::abort();
    if (fs::exists(bench.ReportFile()) != refused) std::abort();
  }
  fs::remove(bench.ReportFile());
  state.ResumeTiming();
  return seconds;
}

void BM_RefusedAgainstAcceptedImport(benchmark::State& state) {
  Pair pair;
  for (auto _ : state) {
    const double refused = ImportSeconds(state, state.range(0), true);
    pair.Add(refused, ImportSeconds(state, state.range(0), false));
  }
  pair.Report(state);
}
BENCHMARK(BM_RefusedAgainstAcceptedImport)
    ->Arg(kMaxClimaRepBlocks / 4)
    ->Arg(kMaxClimaRepBlocks)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_HugeFileRefusalAgainstCount(benchmark::State& state) {
  Bench& bench = Bench::Get();
  TXml xml;
  if (!xml.Open(bench.Workshop())) std::abort();
  std::ofstream(bench.ReportFile(), std::ios::trunc).close();
  fs::resize_file(bench.ReportFile(), std::uint64_t{1} << 40);
  Pair pair;
  for (auto _ : state) {
    const double count = Time([&] {
      if (xml.CountReports(bench.Reports()) != "0") std::abort();
    });
    const double refused = Time([&] {
      if (xml.ImportReports(bench.Reports(), bench.DataBase())) std::abort();
    });
    pair.Add(refused, count);
  }
  fs::remove(bench.ReportFile());
  pair.Report(state);
}
BENCHMARK(BM_HugeFileRefusalAgainstCount)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
}  // namespace norvia

BENCHMARK_MAIN();
