// The data base on a workshop's ten years of records: 30,000 services and
// 3,000 residues, purchases and returns (saves also on a tenth and on ten
// times that). Each benchmark times our operation and a reference on the same
// data in the same iteration and prints the ratio of the fastest runs (counter
// "ratio"), which other work on the machine disturbs least. Targets:
//   Open                 <= 1.3 x pugixml's bare read and parse of the same
//                                 file with the same options, at 30,000 and
//                                 300,000 services (also printed before the
//                                 benchmarks: each side in a fresh process, as
//                                 at the program's start)
//   Save                 <= 2   x writing the same bytes with fsync, rename and
//                                 the folder's fsync, at 3,000, 30,000 and
//                                 300,000 services
//   one add + save       <= 1.1 x one save
//   import 10,000 blocks in 100 files <= 1.5 x 100 saves
//   FillGasRegister (one year) <= 0.5 x Open
//   Open of a code page 1252 or Latin-1 file <= 1.2 x the peak memory of
//                                 opening its UTF-8 twin (its time is printed
//                                 beside)
// and, printed before the benchmarks run (child processes measure them alone):
//   the peak memory of a process that opens the data base under 300 MiB;
//   hostile files of 240 MiB (tags of just under 24 Mi attributes without
//   values, on one line or on lines of their own, and such lines in a
//   comment), and files whose fault shows only after markup up to the bounds
//   (tags of 1024 attributes whose last name repeats one before it, 190 MiB;
//   2 Mi openings that end in a nest 66 deep, 7 MiB; 2 Mi tags of distinct
//   names followed by a comment holding "--", 21 MiB), refused or opened
//   within 2 x the CPU time of a plain refusal of the same size ("<a>"
//   repeated) and a peak memory within 1.3 x the file beyond what a process
//   that refuses a file of one byte holds;
//   the memory that saves add to a process with the open data base
//   (its peak over three saves less what it held before them) <= 64 MiB at
//   every size.
// Measured by hand (Release, /usr/bin/time around --open-only):
//   250 MiB of 0x80 bytes (euro signs) in attribute values under a
//   windows-1252 declaration: a conversion into a copy of the text opened it
//   with a peak of 1.29 GB in 7.4 s; its UTF-8 text would take 750 MiB, so it
//   is refused before anything grows, with a peak of 0.26 GB. The same bytes
//   without the declaration open with 0.31 GB in 1.3 s.
//   The workshop of 300,000 services with French descriptions, 233 MiB in
//   code page 1252: 0.67 GB in 3.9 s (converted into a copy: 0.69 GB in
//   6.8 s); its UTF-8 twin of 237 MiB: 0.67 GB in 3.8 s.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "platform/AtomicFile.h"
#include "records/Climadata.h"
#include "records/Cp1252.h"
#include "records/GasRegister.h"
#include "records/RecordDates.h"
#include "records/Xml.h"
#include "records/XmlTextScan.h"
#include "bench/BenchTiming.h"
#include "bench/WorkshopDataBase.h"

namespace norvia {

namespace {

namespace fs = std::filesystem;
using norvia::TXml;
using bench::DateOf;
using bench::kOtherRecords;
using bench::kServices;
using bench::WriteWorkshopDataBase;
using bench::Pair;
using bench::Time;

constexpr int kReportFiles = 100;
constexpr int kBlocksPerFile = 100;

// Runs `work` in a child process and waits for it. The data bases besides the
// workshop's are made so: what malloc keeps of the memory they take (and the
// thresholds it sets by it) would change the timing of the benchmarks.
void InChildProcess(const std::function<void()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    work();
    ::_exit(0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::abort();
  }
}

// A folder with a generated data base, made once per run and size.
class Workshop {
 public:
  // The data base of the workshop (WorkshopDataBase.h), or one with this many
  // services and a tenth of that of residues, purchases and returns each.
  static Workshop& Get(int services = kServices) {
    static std::map<int, std::unique_ptr<Workshop>> workshops;
    std::unique_ptr<Workshop>& workshop = workshops[services];
    if (!workshop) workshop.reset(new Workshop(services));
    return *workshop;
  }
  ~Workshop() { fs::remove_all(folder_); }

  const fs::path& folder() const { return folder_; }
  std::string DataBase() const { return (folder_ / "DataBase.xml").string(); }

 private:
  explicit Workshop(int services)
      : folder_(fs::temp_directory_path() /
                ("database_bench_" + std::to_string(::getpid()) + "_" + std::to_string(services))) {
    fs::create_directories(folder_);
    if (services == kServices) {
      WriteWorkshopDataBase(DataBase());
    } else {
      InChildProcess([&] { WriteWorkshopDataBase(DataBase(), services, services / 10); });
    }
  }

  fs::path folder_;
};

// The sizes that saves are measured at.
constexpr int kSaveSizes[] = {kServices / 10, kServices, kServices * 10};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) std::abort();
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::string result;
  std::size_t start = 0;
  for (std::size_t found; (found = text.find(from, start)) != std::string::npos; start = found + from.size()) {
    result.append(text, start, found - start);
    result.append(to);
  }
  result.append(text, start);
  text.swap(result);
}

// A data base in UTF-8 and its twin in a code page of one byte a character
// under a declaration that names it: code page 1252, as the former Windows
// program wrote it, or Latin-1.
struct CodePageTwins {
  const char* what;
  const char* encoding;
  std::string utf8, codePage;
};

CodePageTwins TwinFiles(const char* what, const char* encoding, const std::string& name) {
  const fs::path folder = Workshop::Get().folder();
  return {what, encoding, (folder / (name + "Utf8.xml")).string(), (folder / (name + "CodePage.xml")).string()};
}

// `utf8Text` holds only characters that both code pages give the same byte.
void WriteTwins(const CodePageTwins& twins, const std::string& utf8Text) {
  constexpr std::string_view kDeclaration = "<?xml version=\"1.0\"?>";
  if (!utf8Text.starts_with(kDeclaration)) std::abort();
  std::size_t lost = 0;
  const std::string codePage = "<?xml version=\"1.0\" encoding=\"" + std::string(twins.encoding) + "\"?>" +
                               Utf8ToCp1252(std::string_view(utf8Text).substr(kDeclaration.size()), &lost);
  if (lost != 0) std::abort();
  WriteAll(twins.utf8, utf8Text);
  WriteAll(twins.codePage, codePage);
}

// The workshop's data base with its descriptions in French (accents, the
// euro sign, typographic quotes), a data base whose values are euro signs,
// each of which takes three bytes in UTF-8 and one in code page 1252, and one
// whose values are accents in Latin-1, two bytes in UTF-8.
const std::vector<CodePageTwins>& Twins() {
  static const std::vector<CodePageTwins> twins = [] {
    std::vector<CodePageTwins> files{TwinFiles("French descriptions", "windows-1252", "French"),
                                     TwinFiles("euro signs", "windows-1252", "Euros"),
                                     TwinFiles("accents in Latin-1", "ISO-8859-1", "Accents")};
    InChildProcess([&] {
      std::string french = ReadAll(Workshop::Get().DataBase());
      ReplaceAll(french, "Annual service of the A/C with leak test &amp; new filter",
                 "Révision annuelle de la climatisation – contrôle d’étanchéité, filtre neuf, 5 € de remise");
      ReplaceAll(french, "Renée Dupont", "Renée Dupont-Lefèvre");
      WriteTwins(files[0], french);
      const auto filled = [](const char* character) {
        std::string text = "<?xml version=\"1.0\"?>\n<ROOT>\n\t<GLOBAL PatchRev=\"1\"/>\n\t<SERVICES>\n";
        std::string notes;
        for (int i = 0; i < 1000; ++i) notes += character;
        for (int i = 1; i <= 8000; ++i) {
          text += "\t\t<R id=\"" + std::to_string(i) + "\" CycleNotes=\"" + notes + "\"/>\n";
        }
        return text + "\t</SERVICES>\n</ROOT>\n";
      };
      WriteTwins(files[1], filled("€"));
      WriteTwins(files[2], filled("é"));
    });
    return files;
  }();
  return twins;
}

constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi;

// pugixml's own read and parse of the file, with the options of the open.
void BareParse(const std::string& path) {
  pugi::xml_document document;
  if (!document.load_file(path.c_str(), kParseOptions)) std::abort();
}

void BM_OpenAgainstBareParse(benchmark::State& state) {
  const std::string path = Workshop::Get(static_cast<int>(state.range(0))).DataBase();
  Pair pair;
  for (auto _ : state) {
    double bare = Time([&] { BareParse(path); });
    double ours = Time([&] {
      TXml xml;
      if (!xml.Open(path)) std::abort();
    });
    pair.Add(ours, bare);
  }
  pair.Report(state);
}
BENCHMARK(BM_OpenAgainstBareParse)->Arg(kServices)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OpenAgainstBareParse)->Arg(kServices * 10)->Unit(benchmark::kMillisecond)->Iterations(5);

// The least that any save must do to replace a file safely: the bytes reach
// the disk before they take the file's name, and the folder is synced after,
// without which a crash could bring back the former file after the save was
// reported done. The backup that our save keeps is not counted here.
bool WriteWithFsyncAndRename(const fs::path& target, const std::string& bytes) {
  fs::path temp = target;
  temp += ".plain";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) return false;
  const int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  ok = ::fsync(folder) == 0;
  return ::close(folder) == 0 && ok;
}

void BM_SaveAgainstPlainWrite(benchmark::State& state) {
  const Workshop& workshop = Workshop::Get(static_cast<int>(state.range(0)));
  const std::string path = workshop.DataBase();
  TXml xml;
  if (!xml.Open(path)) std::abort();
  const std::string bytes = ReadAll(path);
  const fs::path plain = workshop.folder() / "Plain.xml";
  // The files written before (the other data bases, the twins: hundreds of
  // megabytes) would still be on their way to the disk, and every fsync of
  // both here would wait for a share of them.
  const int folder = ::open(workshop.folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0 || ::syncfs(folder) != 0 || ::close(folder) != 0) std::abort();
  Pair pair;
  for (auto _ : state) {
    double reference = Time([&] {
      if (!WriteWithFsyncAndRename(plain, bytes)) std::abort();
    });
    double ours = Time([&] {
      if (!xml.Save(path)) std::abort();
    });
    pair.Add(ours, reference);
  }
  if (ReadAll(path) != bytes) std::abort();  // the save wrote what it read
  state.counters["MiB"] = static_cast<double>(bytes.size()) / (1 << 20);
  pair.Report(state);
}
BENCHMARK(BM_SaveAgainstPlainWrite)->Arg(kSaveSizes[0])->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_SaveAgainstPlainWrite)->Arg(kSaveSizes[1])->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SaveAgainstPlainWrite)->Arg(kSaveSizes[2])->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AddAndSaveAgainstSave(benchmark::State& state) {
  // On a copy: the other benchmarks count on the generated records.
  const fs::path copy = Workshop::Get().folder() / "AddAndSave.xml";
  fs::copy_file(Workshop::Get().DataBase(), copy, fs::copy_options::overwrite_existing);
  const std::string path = copy.string();
  TXml xml;
  if (!xml.Open(path)) std::abort();
  Pair pair;
  for (auto _ : state) {
    double save = Time([&] {
      if (!xml.Save(path)) std::abort();
    });
    double ours = Time([&] {
      norvia::sXmlService service;
      service.CarRegNo = "NEW";
      service.cycleStartDateTime = DateOf(1, 6, 2019, 10, 0);
      if (!xml.AddService(service) || !xml.Save(path)) std::abort();
    });
    pair.Add(ours, save);
  }
  pair.Report(state);
}
BENCHMARK(BM_AddAndSaveAgainstSave)->Unit(benchmark::kMillisecond)->Iterations(10);

// One report block written by the layout of the station's files.
std::vector<uint8_t> ReportBlock(int index) {
  std::vector<uint8_t> block;
  auto text = [&](const std::string& value) {
    block.insert(block.end(), value.begin(), value.end());
    block.push_back(0);
  };
  auto number = [&](uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) block.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  auto date = [&](int day, int month, int year, int hour, int minute) {
    number(day, 1), number(month, 1), number(year, 2), number(hour, 1), number(minute, 1), number(0, 1);
  };
  number(34, 1);
  text("Quillmar"), text("Station 4"), text("0912AB345"), text("1.23");
  number(0, 4), number(index % 2, 1), number(0, 1), number(0, 2);
  number(3, 1), number(0, 1), number(1, 1), number(900, 2);  // oil method, unit mode, type, scale
  number(0x0404040404ull, 5);
  text("AB12"), text("Annual service"), text("Fiat"), text("Punto"), text("1.2");
  date(1, 6, 2019, 8, 0), date(1, 6, 2019, 8, 40);
  number(500 + index % 100, 4), number(5, 2), number(1200, 2), number(300, 2);
  number(0, 2), number(0, 1), number(0, 2), number(0, 2);
  number(10, 2), number(12, 2), number(480, 4);
  text("Renee Dupont");
  text("AB-" + std::to_string(index)), text(""), text("");
  number(0, 4), number(0, 1), number(0, 1), number(0, 8), number(0, 2), number(2, 1);
  const std::size_t used = block.size();
  block.resize(norvia::kClimaRepBlockSize, 0);
  block[510] = static_cast<uint8_t>(used >> 8);
  block[511] = static_cast<uint8_t>(used);
  return block;
}

void BM_ImportAgainstSaves(benchmark::State& state) {
  Workshop& workshop = Workshop::Get();
  const fs::path copy = workshop.folder() / "Import" / "DataBase.xml";
  const fs::path reports = workshop.folder() / "Reports";
  Pair pair;
  for (auto _ : state) {
    state.PauseTiming();
    fs::create_directories(copy.parent_path());
    fs::copy_file(workshop.DataBase(), copy, fs::copy_options::overwrite_existing);
    fs::create_directories(reports);
    for (int file = 0; file < kReportFiles; ++file) {
      std::string name = std::to_string(file);
      name += ".ClimaRep";
      std::ofstream out(reports / name, std::ios::binary);
      for (int i = 0; i < kBlocksPerFile; ++i) {
        std::vector<uint8_t> block = ReportBlock(file * kBlocksPerFile + i);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
      }
    }
    TXml xml;
    if (!xml.Open(copy.string())) std::abort();
    state.ResumeTiming();
    double saves = Time([&] {
      for (int i = 0; i < kReportFiles; ++i) {
        if (!xml.Save(copy.string())) std::abort();
      }
    });
    double ours = Time([&] {
      std::string error;
      if (!xml.ImportReports(reports.string() + "/", copy.string(), &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
      }
    });
    if (xml.MaxId(norvia::kSectionServices) != kServices + kReportFiles * kBlocksPerFile) std::abort();
    pair.Add(ours, saves);
  }
  pair.Report(state);
}
BENCHMARK(BM_ImportAgainstSaves)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_GasRegisterAgainstOpen(benchmark::State& state) {
  const std::string path = Workshop::Get().DataBase();
  TXml xml;
  if (!xml.Open(path)) std::abort();
  Pair pair;
  for (auto _ : state) {
    double open = Time([&] {
      TXml other;
      if (!other.Open(path)) std::abort();
    });
    double ours = Time([&] {
      norvia::sXmlData data;
      if (!xml.FillGasRegister("R134a", "", data, DateOf(31, 12, 2015, 0, 0), DateOf(1, 1, 2015, 0, 0))) {
        std::abort();
      }
      benchmark::DoNotOptimize(data.Rows.data());
    });
    pair.Add(ours, open);
  }
  pair.Report(state);
}
BENCHMARK(BM_GasRegisterAgainstOpen)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_OpenCodePageAgainstUtf8Twin(benchmark::State& state) {
  const CodePageTwins& twins = Twins()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(twins.what);
  Pair pair;
  for (auto _ : state) {
    double utf8 = Time([&] {
      TXml xml;
      if (!xml.Open(twins.utf8)) std::abort();
    });
    double ours = Time([&] {
      TXml xml;
      if (!xml.Open(twins.codePage)) std::abort();
    });
    pair.Add(ours, utf8);
  }
  pair.Report(state);
}
BENCHMARK(BM_OpenCodePageAgainstUtf8Twin)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

}  // namespace norvia

using namespace norvia;

namespace {

double MiB(long kib) { return static_cast<double>(kib) / 1024; }

// Opens the data base, then saves it three times: prints the peak memory of
// the open, what the process held before the saves, and its peak over them
// (KiB).
int OpenAndSave(const std::string& path) {
  TXml xml;
  if (!xml.Open(path)) return 1;
  const long openPeak = bench::ProcessMemoryKiB("VmHWM");
  const long before = bench::ProcessMemoryKiB("VmRSS");
  if (!bench::ResetPeakMemory()) return 1;
  for (int i = 0; i < 3; ++i) {
    if (!xml.Save(path)) return 1;
  }
  std::printf("%ld %ld %ld\n", openPeak, before, bench::ProcessMemoryKiB("VmHWM"));
  return 0;
}

void PrintSaveMemory(int services) {
  const std::string path = Workshop::Get(services).DataBase();
  std::string output;
  long openPeak = -1, before = -1, savePeak = -1;
  if (bench::ChildMaxRssKiB("database_bench", "--open-and-save", path, &output) < 0 ||
      std::sscanf(output.c_str(), "%ld %ld %ld", &openPeak, &before, &savePeak) != 3) {
    std::printf("%d services: the saves failed\n", services);
    return;
  }
  std::printf("%d services, %.1f MiB: open peak %.1f MiB; three saves add %.1f MiB (%.1f to %.1f MiB) "
              "(target <= 64 MiB)\n",
              services, static_cast<double>(fs::file_size(path)) / (1 << 20), MiB(openPeak),
              MiB(savePeak - before), MiB(before), MiB(savePeak));
}

// Times the open of the data base, or pugixml's bare read and parse of it, in
// this process alone, and prints the seconds (the document is kept, as the
// program keeps it).
int TimeOpen(const char* how, const std::string& path) {
  TXml xml;
  pugi::xml_document document;
  const double seconds = std::strcmp(how, "--time-open") == 0
                             ? Time([&] {
                                 if (!xml.Open(path)) std::abort();
                               })
                             : Time([&] {
                                 if (!document.load_file(path.c_str(), kParseOptions)) std::abort();
                               });
  std::printf("%.9f\n", seconds);
  return 0;
}

// Each side in a fresh process, as at the program's start, one after the other.
void PrintOpenInFreshProcesses(int services) {
  constexpr int kPairs = 9;
  const std::string path = Workshop::Get(services).DataBase();
  Pair pair;
  for (int i = 0; i < kPairs; ++i) {
    std::string bare, ours;
    if (bench::ChildMaxRssKiB("database_bench", "--time-bare", path, &bare) < 0 ||
        bench::ChildMaxRssKiB("database_bench", "--time-open", path, &ours) < 0) {
      std::printf("%d services: a timed open failed\n", services);
      return;
    }
    pair.Add(std::atof(ours.c_str()), std::atof(bare.c_str()));
  }
  std::printf("open of %d services in fresh processes, %d pairs: ours %.1f ms, bare parse %.1f ms (fastest), "
              "ratio %.2f; median ratio %.2f (target <= 1.3)\n",
              services, kPairs, pair.ours * 1000, pair.reference * 1000, pair.ours / pair.reference,
              pair.MedianRatio());
}

}  // namespace

// Opens the file and prints the CPU seconds that the process took, its peak
// memory (KiB; that of the process that started it is not counted, as the
// rusage of a child counts it) and whether the file opened; a refusal is a
// result here, not a failure.
int RefuseOrOpen(const std::string& path) {
  TXml xml;
  const bool opened = xml.Open(path);
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  std::printf("%.3f %ld %s\n", seconds(usage.ru_utime) + seconds(usage.ru_stime), bench::ProcessMemoryKiB("VmHWM"),
              opened ? "opened" : "refused");
  return 0;
}

// The least CPU time of three runs of the open of `path` in fresh processes,
// the peak memory of them, and whether it opened.
struct RefusalCost {
  double seconds = 1e30;
  long kib = 0;
  std::string verdict;
};
RefusalCost MeasureOpen(const std::string& path) {
  RefusalCost cost;
  for (int run = 0; run < 3; ++run) {
    std::string output;
    char told[16] = "";
    double took = 0;
    long peak = 0;
    if (bench::ChildMaxRssKiB("database_bench", "--refuse-or-open", path, &output) < 0 ||
        std::sscanf(output.c_str(), "%lf %ld %15s", &took, &peak, told) != 3) {
      std::abort();
    }
    cost.kib = std::max(cost.kib, peak);
    cost.seconds = std::min(cost.seconds, took);
    cost.verdict = told;
  }
  return cost;
}

void WritePieces(const std::string& path, const std::vector<std::string_view>& pieces) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (std::string_view piece : pieces) out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  if (!out.flush()) std::abort();
}

// Hostile files, each refused or opened in fresh processes beside a plain
// refusal of the same size ("<a>" repeated, refused where its openings pass
// the bound): files of the largest size whose markup costs most to look at,
// and files whose fault a parse would find only once it had built the
// document before it (tags at the bound on attributes whose last name
// repeats one before it; openings that end in a nest deeper than a data base;
// elements of distinct names followed by a comment holding "--").
void PrintHostileFiles() {
  const fs::path folder = fs::temp_directory_path() / ("database_bench_hostile_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string path = (folder / "DataBase.xml").string();
  constexpr std::size_t kSigns = (std::size_t{24} << 20) - 1;  // a tag just under the bound on attributes
  constexpr std::size_t kSize = 5 * (2 * kSigns + 4);
  std::string tag = "<a ";
  for (std::size_t i = 0; i < kSigns; ++i) tag += "a=";
  tag += ">";
  std::string eighthTag = "<a ";
  for (std::size_t i = 0; i < kSize / 16 - 3; ++i) eighthTag += "a=";
  const auto times = [](const std::string& piece, std::size_t count) {
    return std::vector<std::string_view>(count, piece);
  };
  const auto within = [](std::vector<std::string_view> pieces, const std::string& start, const std::string& end) {
    pieces.insert(pieces.begin(), start);
    pieces.push_back(end);
    return pieces;
  };
  const std::string tagLine = tag + "\n", eighthLine = eighthTag + ">\n", eighthBlank = eighthTag + "> \n";
  const std::string commentStart = "<ROOT><!--\n", commentEnd = "-->\n</ROOT>\n";
  const std::string root = "<ROOT>\n", rootEnd = "</ROOT>\n";
  // A tag at the bound on attributes, its last name one given before.
  std::string repeating = "<R";
  for (std::size_t i = 0; i + 1 < kMaxXmlTagAttributes; ++i) repeating += " a" + std::to_string(i) + "=''";
  repeating += " a7=''/>\n";
  const std::size_t repeatingTags = kMaxXmlEqualSigns / kMaxXmlTagAttributes;
  // Openings up to the bound, the last of them one nest 66 deep.
  constexpr int kNest = 66;
  const std::string pair = "<a></a>";
  std::string nest;
  for (int i = 0; i < kNest; ++i) nest += "<a>";
  // Elements of distinct names up to the bound on openings.
  std::string distinct;
  for (std::size_t i = 0; i + 3 < kMaxXmlOpenings; ++i) distinct += "<a" + std::to_string(i) + "/>";
  const struct {
    const char* what;
    std::vector<std::string_view> pieces;
  } files[] = {
      {"five tags of 24 Mi attributes on one line", times(tag, 5)},
      {"five tags of 24 Mi attributes, a line each", times(tagLine, 5)},
      {"eight lines of one tag each", times(eighthLine, 8)},
      {"a comment of eight lines of one tag each", within(times(eighthLine, 8), commentStart, commentEnd)},
      {"the same with a blank after each '>'", within(times(eighthBlank, 8), commentStart, commentEnd)},
      {"tags of 1024 attributes whose last name repeats one before it",
       within(times(repeating, repeatingTags), root, rootEnd)},
      {"2 Mi openings that end in one nest 66 deep",
       within(times(pair, (kMaxXmlOpenings - kNest - 1) / 2), root, nest)},
      {"2 Mi tags of distinct names, then a comment holding \"--\"", {root, distinct, "<!-- -- -->\n", rootEnd}},
  };
  // What any process of the program holds, the file apart.
  WritePieces(path, {"x"});
  const long baseKiB = MeasureOpen(path).kib;
  std::map<std::uint64_t, RefusalCost> plain;  // by the size in MiB
  for (const auto& file : files) {
    WritePieces(path, file.pieces);
    const std::uint64_t size = fs::file_size(path);
    const std::uint64_t mib = (size + (1 << 19)) >> 20;
    const RefusalCost hostile = MeasureOpen(path);
    if (plain.count(mib) == 0) {
      std::string openings;
      for (int i = 0; i < (1 << 20); ++i) openings += "<a>";
      std::vector<std::string_view> pieces = times(openings, size / openings.size());
      const std::string rest = openings.substr(0, size % openings.size() / 3 * 3);
      pieces.push_back(rest);
      WritePieces(path, pieces);
      plain[mib] = MeasureOpen(path);
      std::printf("plain refusal (\"<a>\" repeated), %.1f MiB: %s after %.2f s of CPU, peak %.1f MiB\n",
                  static_cast<double>(fs::file_size(path)) / (1 << 20), plain[mib].verdict.c_str(), plain[mib].seconds,
                  MiB(plain[mib].kib));
    }
    const double fileMiB = static_cast<double>(size) / (1 << 20);
    std::printf("%s, %.1f MiB: %s after %.2f s of CPU (%.2f x the plain refusal, target <= 2), peak %.1f MiB "
                "(%.2f x the plain refusal's; %.2f x the file beyond the %.1f MiB of a process that refuses a file "
                "of one byte, target <= 1.3)\n",
                file.what, fileMiB, hostile.verdict.c_str(), hostile.seconds, hostile.seconds / plain[mib].seconds,
                MiB(hostile.kib), static_cast<double>(hostile.kib) / static_cast<double>(plain[mib].kib),
                MiB(hostile.kib - baseKiB) / fileMiB, MiB(baseKiB));
  }
  fs::remove_all(folder);
}

int main(int argc, char** argv) {
  if (argc == 3 && (std::strcmp(argv[1], "--time-open") == 0 || std::strcmp(argv[1], "--time-bare") == 0)) {
    return TimeOpen(argv[1], argv[2]);
  }
  if (argc == 3 && std::strcmp(argv[1], "--open-only") == 0) {
    TXml xml;
    return xml.Open(argv[2]) ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "--open-and-save") == 0) return OpenAndSave(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--refuse-or-open") == 0) return RefuseOrOpen(argv[2]);
  const std::string path = Workshop::Get().DataBase();
  long kib = bench::ChildMaxRssKiB("database_bench", "--open-only", path);
  std::printf("data base: %d services, %d residues, purchases and returns each, %.1f MiB\n",
              kServices, kOtherRecords, static_cast<double>(fs::file_size(path)) / (1 << 20));
  std::printf("peak memory of a process with the open data base: %.1f MiB (target < 300 MiB)\n", MiB(kib));
  for (int services : {kServices, kServices * 10}) PrintOpenInFreshProcesses(services);
  for (int services : kSaveSizes) PrintSaveMemory(services);
  PrintHostileFiles();
  for (const CodePageTwins& twins : Twins()) {
    const long utf8 = bench::ChildMaxRssKiB("database_bench", "--open-only", twins.utf8);
    const long codePage = bench::ChildMaxRssKiB("database_bench", "--open-only", twins.codePage);
    std::printf("peak memory opening a data base of %s in %s (%.1f MiB): %.1f MiB; in UTF-8 "
                "(%.1f MiB): %.1f MiB; ratio %.2f (target <= 1.2)\n",
                twins.what, twins.encoding, static_cast<double>(fs::file_size(twins.codePage)) / (1 << 20),
                MiB(codePage), static_cast<double>(fs::file_size(twins.utf8)) / (1 << 20), MiB(utf8),
                static_cast<double>(codePage) / static_cast<double>(utf8));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
