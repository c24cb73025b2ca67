// Setup generation, with every setup file read back by tests/peers/read_setup.py,
// a reader written from the file's layout alone.
#include "updater/SetupGenerator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/KillAtFlush.h"
#include "tests/support/TempDir.h"
#include "tests/updater/ArchiveContent.h"
#include "tests/updates/UpdateServers.h"

namespace norvia {
namespace {

namespace fs = std::filesystem;
using test::DeflatableText;
using test::DiffTrees;
using test::RandomBytes;
using test::ReadFile;
using test::RunProgram;
using test::TempDir;
using test::WriteFile;

// What the reader says of a setup file: each line is a key, a tab and a value.
class Facts {
 public:
  // Runs the Python reader on the setup file, which unpacks into `unpack_into`; its exit code is
  // kept for code() and its whole output for text(), so a failing assertion can print what the
  // reader said.
  Facts(const fs::path& setup, const fs::path& unpack_into) {
    std::string output;
    code_ = RunProgram({NORVIA_PYTHON3, NORVIA_SOURCE_DIR "/tests/peers/read_setup.py", setup.string(),
                        unpack_into.string()},
                       &output);
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      auto tab = line.find('\t');
      // Only the first tab splits a line, so a line "entry<TAB>1<TAB>entry 1" gives key "entry"
      // and value "1<TAB>entry 1". A line with no tab gets an empty value.
      facts_.emplace_back(line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1));
    }
    text_ = output;
  }
  int code() const { return code_; }
  const std::string& text() const { return text_; }
  // Returns the first value for a repeated key. Use All() for keys such as "part", "member" or
  // "entry", which the reader prints once per item.
  std::string Get(const std::string& key) const {
    for (const auto& [k, v] : facts_)
      if (k == key) return v;
    // A missing key gives "(none)". Number() on that key then throws std::invalid_argument from
    // std::stoll, which fails the test instead of reading as zero.
    return "(none)";
  }
  std::int64_t Number(const std::string& key) const { return std::stoll(Get(key)); }
  std::vector<std::string> All(const std::string& key) const {
    std::vector<std::string> all;
    for (const auto& [k, v] : facts_)
      if (k == key) all.push_back(v);
    return all;
  }

 private:
  int code_ = -1;
  std::string text_;
  std::vector<std::pair<std::string, std::string>> facts_;
};

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs before each test. The template is written afresh, and the temp folder is created
    // because ExpectTidy calls fs::is_empty on it, which throws if the folder does not exist.
    WriteFile(setup_template(), template_bytes);
    fs::create_directories(dir / "temp");
  }

  fs::path app() const { return dir / "app"; }
  fs::path setup_template() const { return dir / "template/SetupTemplate"; }
  // The setup goes into a folder whose name has a space. That folder exists only once the
  // generator or a test's WriteFile creates it.
  fs::path setup() const { return dir / "out/new folder/Setup.exe"; }

  SetupJob Job(std::vector<std::string> files) const {
    SetupJob job;
    job.AppFolder = app();
    job.FileNames = std::move(files);
    job.SetupTemplate = setup_template();
    job.SetupFileName = setup();
    job.TempPath = dir / "temp";
    return job;
  }

  // Each report callback appends to this fixture's vectors, so one test that calls Generate more
  // than once sees every run's reports unless it clears them. A null `abort` leaves abort_point
  // empty.
  int Generate(SetupJob job, std::function<bool()> abort = nullptr) {
    SetupReports reports;
    reports.status = [this](int code, const std::string& message) { statuses.emplace_back(code, message); };
    reports.file_name = [this](const std::string& text) { file_texts.push_back(text); };
    reports.overall_progress = [this](std::int64_t position, std::int64_t maximum) {
      overall.emplace_back(position, maximum);
    };
    reports.abort_point = std::move(abort);
    SetupGenerator generator(std::move(job), std::move(reports));
    return generator.Run();
  }

  // Nothing of the run is left but the setup file: no temporary folder, no
  // temporary setup file beside it.
  void ExpectTidy() {
    EXPECT_TRUE(fs::is_empty(dir / "temp"));
    if (fs::exists(setup().parent_path())) {
      for (const auto& entry : fs::directory_iterator(setup().parent_path()))
        EXPECT_EQ(entry.path(), setup()) << "left behind";
    }
  }

  TempDir dir;
  // The template starts like a shell script. The setup file must begin with exactly these bytes,
  // and the random tail comes from seed 11 so each run sees the same template.
  std::string template_bytes = "#!/bin/sh\n# setup template\n" + RandomBytes(5000, 11);
  std::vector<std::pair<int, std::string>> statuses;
  std::vector<std::string> file_texts;
  std::vector<std::pair<std::int64_t, std::int64_t>> overall;
};

TEST_F(SetupTest, ThreePartsReadBackByTheFilesOwnLayout) {
  WriteFile(app() / "NorviaManager", DeflatableText(200000));
  WriteFile(app() / "Help/manual.txt", DeflatableText(100000));
  WriteFile(app() / "RVK MMC/Station.CRY", RandomBytes(5000000, 12));  // stored, over three parts
  WriteFile(app() / "empty.txt", "");
  SetupJob job = Job({"NorviaManager", "Help\\manual.txt", "RVK MMC\\Station.CRY", "empty.txt"});
  job.Header.SetupNumber = 4660;
  job.Header.SetupText1 = std::string(70, 'A');  // longer than its field
  job.Header.SetupText2 = "Second text";
  job.Header.SetupText3 = "Third";
  for (int i = 1; i <= 11; ++i) job.Header.SetupEntries.push_back("entry " + std::to_string(i));
  job.Header.SetupAppExe = "NorviaManager";

  // A successful run returns its last status, 23, after reporting 20, 21, 22 and 23 in order, each
  // with an empty message.
  ASSERT_EQ(Generate(job), 23);
  EXPECT_EQ(statuses, (std::vector<std::pair<int, std::string>>{{20, ""}, {21, ""}, {22, ""}, {23, ""}}));
  // Each file is reported with its name as given, Windows separators included, and its place in
  // the list: "(3 of 4)".
  EXPECT_EQ(file_texts, (std::vector<std::string>{"NorviaManager (1 of 4)", "Help\\manual.txt (2 of 4)",
                                                   "RVK MMC\\Station.CRY (3 of 4)", "empty.txt (4 of 4)"}));
  ASSERT_FALSE(overall.empty());
  EXPECT_EQ(overall.back(), std::make_pair(std::int64_t{9}, std::int64_t{9}));
  ExpectTidy();
  struct stat info {};
  ASSERT_EQ(::stat(setup().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u) << "a program";

  Facts facts(setup(), dir / "unpacked");
  ASSERT_EQ(facts.code(), 0) << facts.text();
  const std::string file = ReadFile(setup());
  EXPECT_EQ(file.substr(0, template_bytes.size()), template_bytes);
  EXPECT_EQ(facts.Number("number"), 4660);
  // The 70-character text is cut to 63 characters.
  EXPECT_EQ(facts.Get("text1"), std::string(63, 'A'));
  EXPECT_EQ(facts.Get("text2"), "Second text");
  EXPECT_EQ(facts.Get("text3"), "Third");
  // Eleven entries were given but only ten are kept.
  EXPECT_EQ(facts.Number("entry_count"), 10);
  EXPECT_EQ(facts.All("entry").front(), "1\tentry 1");
  EXPECT_EQ(facts.All("entry").back(), "10\tentry 10");
  EXPECT_EQ(facts.Get("app_exe"), "NorviaManager");
  // The total is the sum of the uncompressed file sizes; the empty file adds nothing.
  EXPECT_EQ(facts.Number("total_size"), 200000 + 100000 + 5000000);
  EXPECT_EQ(facts.Number("reserved"), 0);
  EXPECT_EQ(facts.Get("unused_parts_zero"), "yes");
  EXPECT_EQ(facts.Get("unused_entries_zero"), "yes");
  EXPECT_EQ(facts.Get("padding_zero"), "yes");

  // The parts back to back from the end of the template to the header.
  ASSERT_EQ(facts.Number("part_count"), 3);
  // The first part starts where the template ends. Each later part must start at the previous
  // offset plus its size, so the parts leave no gap and do not overlap.
  std::int64_t expected_offset = static_cast<std::int64_t>(template_bytes.size());
  for (const std::string& part : facts.All("part")) {
    std::int64_t number, offset, size;
    ASSERT_EQ(std::sscanf(part.c_str(), "%lld\t%lld\t%lld", reinterpret_cast<long long*>(&number),
                          reinterpret_cast<long long*>(&offset), reinterpret_cast<long long*>(&size)),
              3);
    EXPECT_EQ(offset, expected_offset) << "part " << number;
    // No part may exceed 2097152 bytes. The 5000000 stored bytes alone therefore need three parts:
    // 5000000 / 2097152 ≈ 2.4.
    EXPECT_LE(size, 2097152) << "part " << number;
    expected_offset = offset + size;
  }
  EXPECT_EQ(facts.Number("trailer"), expected_offset);
  EXPECT_EQ(facts.Number("file_size"), expected_offset + 6972 + 4);

  EXPECT_EQ(facts.All("member"), (std::vector<std::string>{"NorviaManager\t8\t200000\tok",
                                                           "Help/manual.txt\t8\t100000\tok",
                                                           "RVK MMC/Station.CRY\t0\t5000000\tok",
                                                           "empty.txt\t0\t0\tok"}));
  // An empty difference means the unpacked tree equals the program folder, byte for byte.
  EXPECT_EQ(DiffTrees(app(), dir / "unpacked"), "");
}

TEST_F(SetupTest, OnePartReplacesTheEarlierSetupWhenWhole) {
  WriteFile(app() / "readme.txt", DeflatableText(3000));
  WriteFile(app() / "Data/values.cry", RandomBytes(1000, 13));
  // An existing setup file must be replaced once generation succeeds.
  WriteFile(setup(), "the earlier setup");
  ASSERT_EQ(Generate(Job({"readme.txt", "Data\\values.cry"})), 23);
  ExpectTidy();
  Facts facts(setup(), dir / "unpacked");
  ASSERT_EQ(facts.code(), 0) << facts.text();
  EXPECT_EQ(facts.Number("part_count"), 1);
  // With one part, it runs from the end of the template up to the trailer.
  EXPECT_EQ(facts.All("part"), std::vector<std::string>{"1\t" + std::to_string(template_bytes.size()) + "\t" +
                                                        std::to_string(facts.Number("trailer") -
                                                                       static_cast<std::int64_t>(template_bytes.size()))});
  EXPECT_EQ(facts.All("member"), (std::vector<std::string>{"readme.txt\t8\t3000\tok", "Data/values.cry\t0\t1000\tok"}));
  EXPECT_EQ(DiffTrees(app(), dir / "unpacked"), "");
}

// The texts are UTF-8 on the command line and code page 1252 in the header,
// cut by characters to their fields; a character the code page lacks is '?'.
TEST_F(SetupTest, HeaderTextsAreInCodePage1252CutByCharacters) {
  WriteFile(app() / "readme.txt", "read me");
  SetupJob job = Job({"readme.txt"});
  job.Header.SetupText1 = "Grüße Ünïcödé";
  // These bytes are not valid UTF-8, so each is kept as one code-page byte. The reader returns 63
  // "©" characters.
  job.Header.SetupText2 = std::string(70, '\xA9');  // 8-bit already: kept, cut to 63
  job.Header.SetupText3 = "Привет мир! «€»";
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "é";  // 600 bytes of UTF-8
  job.Header.SetupEntries = {accents, "Ünïcödé\\Setup"};
  job.Header.SetupAppExe = "Grüße/NorviaManager";
  // Only SetupText3 loses characters: Cyrillic letters are missing from code page 1252, while «, €
  // and » are in it.
  EXPECT_EQ(job.Header.FieldsLosingCharacters(), std::vector<std::string>{"SetupText3"});

  ASSERT_EQ(Generate(job), 23);
  Facts facts(setup(), dir / "unpacked");
  ASSERT_EQ(facts.code(), 0) << facts.text();
  EXPECT_EQ(facts.Get("text1"), "Grüße Ünïcödé");
  std::string copyrights;
  for (int i = 0; i < 63; ++i) copyrights += "©";
  EXPECT_EQ(facts.Get("text2"), copyrights);
  EXPECT_EQ(facts.Get("text3"), "?????? ??" "?! «€»");
  std::string cut;
  for (int i = 0; i < 255; ++i) cut += "é";
  EXPECT_EQ(facts.All("entry"), (std::vector<std::string>{"1\t" + cut, "2\tÜnïcödé\\Setup"}));
  EXPECT_EQ(facts.Get("app_exe"), "Grüße/NorviaManager");
  EXPECT_EQ(facts.Get("padding_zero"), "yes");
  // The bytes themselves: one a character.
  const std::string file = ReadFile(setup());
  // The header begins 6972 + 4 bytes before the end of the file.
  const std::size_t header = file.size() - 4 - 6972;
  // Text1 sits 2 bytes into the header: 13 characters, each one byte, then a zero. The literal is
  // split after "\xDF" and "\xEF" because a following hex digit such as 'e' or 'c' would otherwise
  // extend the escape.
  EXPECT_EQ(file.substr(header + 2, 14), std::string("Gr\xFC\xDF" "e \xDCn\xEF" "c\xF6" "d\xE9\0", 14));
}

// A generation killed as it flushes the setup file leaves its temporary
// folder and a full-size temporary setup file; the next one removes both.
TEST_F(SetupTest, WhatAKilledGenerationLeftTheNextOneRemoves) {
  // 3000000 random bytes are stored and need two parts of at most 2097152 bytes.
  WriteFile(app() / "data.cry", RandomBytes(3000000, 14));  // two parts
  WriteFile(setup(), "the earlier setup");
  ASSERT_TRUE(test::KillWriterAtFlush([this] { Generate(Job({"data.cry"})); }));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir / "temp")) left.push_back(entry.path().filename().string());
  ASSERT_EQ(left.size(), 1u);
  // rfind with position 0 is a prefix test: the one leftover entry's name starts with
  // "UpdaterTemp-".
  EXPECT_EQ(left[0].rfind("UpdaterTemp-", 0), 0u) << left[0];
  std::uintmax_t temporary_size = 0;
  for (const auto& entry : fs::directory_iterator(setup().parent_path())) {
    // The only file besides the setup is the temporary setup. If its size exceeds the data, the
    // whole file had been written before the kill.
    if (entry.path() != setup()) temporary_size = entry.file_size();
  }
  EXPECT_GT(temporary_size, 3000000u) << "killed at the flush of the whole setup file";
  EXPECT_EQ(ReadFile(setup()), "the earlier setup");

  // The same job run again succeeds, and ExpectTidy shows it removed the leftover folder and
  // temporary file.
  ASSERT_EQ(Generate(Job({"data.cry"})), 23);
  ExpectTidy();
  Facts facts(setup(), dir / "unpacked");
  ASSERT_EQ(facts.code(), 0) << facts.text();
  EXPECT_EQ(DiffTrees(app(), dir / "unpacked"), "");
}

struct Failure {
  const char* what;
  std::function<void(const fs::path& app, SetupJob* job)> prepare;
  int status;
  std::string message;  // "<app>" and "<template>" stand for the paths
};

// Lets googletest print a parameter by its case name instead of its raw bytes.
void PrintTo(const Failure& failure, std::ostream* out) { *out << failure.what; }

class SetupFailure : public SetupTest, public ::testing::WithParamInterface<Failure> {};

// Every failure ends with its status and message, and leaves the earlier
// setup file as it was and nothing else behind.
TEST_P(SetupFailure, EndsWithItsStatusAndLeavesTheEarlierSetup) {
  const Failure& failure = GetParam();
  WriteFile(app() / "readme.txt", DeflatableText(3000));
  WriteFile(setup(), "the earlier setup");
  SetupJob job = Job({"readme.txt"});
  failure.prepare(app(), &job);
  std::string message = failure.message;
  // Replaces the first occurrence of each placeholder with the fixture's real path. Each message
  // holds at most one of them.
  for (auto [name, path] : {std::pair{"<app>", app()}, std::pair{"<template>", setup_template()}}) {
    if (auto at = message.find(name); at != std::string::npos) message.replace(at, std::strlen(name), path.string());
  }
  EXPECT_EQ(Generate(job), failure.status);
  ASSERT_FALSE(statuses.empty());
  // The final status carries the failure's message. The return value, checked above, is that same
  // status.
  EXPECT_EQ(statuses.back(), std::make_pair(failure.status, message));
  EXPECT_EQ(ReadFile(setup()), "the earlier setup");
  ExpectTidy();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetupFailure,
    ::testing::Values(
        Failure{"EmptyList", [](const fs::path&, SetupJob* job) { job->FileNames.clear(); }, 24,
                "Unable to create Zip file because the file list is empty"},
        Failure{"NoTemplate", [](const fs::path&, SetupJob* job) { fs::remove(job->SetupTemplate); }, 24,
                "Unable to open file <template>"},
        Failure{"UnreadableFile",
                [](const fs::path&, SetupJob* job) { job->FileNames.push_back("Help\\missing.txt"); }, 24,
                "Unable to create Zip file because unable to open file <app>/Help/missing.txt"},
        Failure{"PathOutsideTheProgramFolder",
                [](const fs::path&, SetupJob* job) { job->FileNames.push_back("..\\outside.txt"); }, 24,
                "Unable to create Zip file because the path ..\\outside.txt leaves the program folder"},
        Failure{"MoreThan500Parts",
                [](const fs::path& app, SetupJob* job) {
                  // Parts of 64 KiB, and a stored file (all zero, sparse) for 501 of them.
                  WriteFile(app / "big.cry", "");
                  // 501 × 65536 zero bytes. With PartSize 65536 below, this file alone needs 501
                  // parts, one more than the 500 allowed.
                  fs::resize_file(app / "big.cry", 501 * 65536);
                  job->FileNames.push_back("big.cry");
                  job->PartSize = 65536;
                },
                24, "Unable to create Zip file because the archive needs more than 500 parts"}),
    [](const auto& info) { return std::string(info.param.what); });

// An abort inside a stage ends it as that stage's failure; one between the
// stages ends the generation without a further status. Either way the
// earlier setup file stays and nothing else is left.
TEST_F(SetupTest, AbortLeavesTheEarlierSetup) {
  WriteFile(app() / "program.txt", DeflatableText(3000000));  // several chunks
  WriteFile(setup(), "the earlier setup");
  struct Abort {
    int stage;     // status after which to abort
    int calls;     // on the n-th question in that stage
    int expected;  // the last status
  };
  // Abort on the first question after status 20, 21 or 22 and the run ends between stages: the
  // last status stays 20, 21 or 22 and Generate returns 0. Abort later in the stage and the stage
  // fails: 20 gives 24, 21 gives 25, 22 gives 26, each with message "aborted".
  for (const Abort& abort : {Abort{20, 1, 20}, Abort{20, 3, 24}, Abort{21, 1, 21}, Abort{21, 2, 25},
                             Abort{22, 1, 22}, Abort{22, 2, 26}}) {
    SCOPED_TRACE(std::to_string(abort.stage) + " question " + std::to_string(abort.calls));
    // Statuses are cleared for each case because Generate appends to the same fixture vector.
    // file_texts and overall keep growing, but this test does not check them.
    statuses.clear();
    int calls = 0;
    int status = Generate(Job({"program.txt"}), [&] {
      // `calls` counts only questions asked while the last status is the chosen stage, since `&&`
      // stops before `++calls` otherwise. Abort{21, 2, 25}, for example, answers the first
      // question after status 21 with no, then the second with yes.
      return !statuses.empty() && statuses.back().first == abort.stage && ++calls >= abort.calls;
    });
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back().first, abort.expected);
    if (abort.expected >= 24) {
      EXPECT_EQ(status, abort.expected);
      EXPECT_EQ(statuses.back().second, "aborted");
    } else {
      EXPECT_EQ(status, 0);
    }
    // Every abort case also leaves the earlier setup file as it was and nothing else behind.
    EXPECT_EQ(ReadFile(setup()), "the earlier setup");
    ExpectTidy();
  }
}

}  // namespace
}  // namespace norvia
