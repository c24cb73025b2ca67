/*
 * Drives the update engine clsThread end to end against local HTTP servers that serve a published
 * UpdateTree, with the test thread acting as the engine's GUI thread through a QueueDispatcher.
 * Each test builds an engine on a fresh program folder and requests Check, Download and Update in
 * that order. It waits for the status each request ends in, then compares the published status
 * sequence, the engine's file lists, the files on disk and the server's access log against what
 * the served tree and any planted partial copies require. Two subclasses add a further operation,
 * showing how the engine is extended and how rival requests are serialized.
 */
#include "updates/Clsthread.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <regex>
#include <stdexcept>
#include <thread>

#include "tests/support/QueueDispatcher.h"
#include "tests/support/TempDir.h"
#include "tests/support/ThreadState.h"
#include "tests/updates/UpdateServers.h"
#include "updates/UpdateList.h"

namespace norvia {
namespace {

namespace fs = std::filesystem;
using norvia::test::DiffTrees;
using norvia::test::FaultServer;
using norvia::test::KernelThreadId;
using norvia::test::NginxServer;
using norvia::test::QueueDispatcher;
using norvia::test::RandomBytes;
using norvia::test::ReadFile;
using norvia::test::Snapshot;
using norvia::test::StationPackage;
using norvia::test::TempDir;
using norvia::test::ThreadCount;
using norvia::test::UpdateTree;
using norvia::test::WaitsOnFutex;
using norvia::test::WriteFile;

// Keeps the permission bits, setuid, setgid and sticky included, through the 07777 mask. A failed
// stat gives -1, which no real mode equals, so a missing file fails a mode comparison instead of
// matching.
int Mode(const fs::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// An engine on a fresh program folder (outer/app, with a sentinel beside it),
// driven from the test thread as its GUI thread.
class EngineTest : public ::testing::Test {
 protected:
  // Clears the proxy variables so the engine's requests reach the local test servers directly.
  // Then plants a sentinel outside the program folder and a user database inside it, both of which
  // later tests expect every operation to leave as they are.
  void SetUp() override {
    ::unsetenv("http_proxy");
    ::unsetenv("https_proxy");
    WriteFile(outer / "sentinel.txt", "outside the program folder");
    // No served tree contains this database, so an installation must keep it: the first test adds
    // it to its expected tree, and a list entry naming it is refused as invalid.
    WriteFile(app() / "User/DataBase/DataBase.xml", "<DataBase/>");
  }
  // Destroys the engine, and with it its worker, before the fixture's folder and dispatcher are
  // destroyed.
  void TearDown() override { engine.reset(); }

  fs::path app() const { return outer.path() / "app"; }

  // Every field and handler is set before Resume, because the worker starts only there and could
  // otherwise read them half-built. OnlineTest is stubbed to report a connection. A low-speed
  // limit of 3 seconds makes a stalled transfer fail quickly; the abort test raises it to 60 so
  // the stall outlasts its wait.
  void Start(const std::string& list_url, EnginePolicy policy = MainProgramPolicy()) {
    engine = std::make_unique<clsThread>(std::move(policy), &gui);
    engine->AppFolder = app();
    engine->ListUrl = list_url;
    engine->OnlineTest = [](std::string*) { return true; };
    engine->Timeouts.connect_ms = 10000;
    engine->Timeouts.low_speed_seconds = 3;
    engine->OnStatus = [this](int code, const sStatusStrings& texts) {
      statuses.push_back(code);
      last_texts = texts;
    };
    // Collects only non-empty names published while the status is 13, the download phase, where
    // they read like "f2.bin (2 of 3)".
    engine->OnFileName = [this](const std::string& text) {
      if (engine->StatusCode == 13 && !text.empty()) downloads_announced.push_back(text);
    };
    // Keeps only overall progress from status 13 with a positive maximum, so the check's and the
    // installation's reports are left out.
    engine->OnOverallProgress = [this](std::int64_t position, std::int64_t maximum, const std::string&) {
      if (engine->StatusCode == 13 && maximum > 0) overall_during_download.emplace_back(position, maximum);
    };
    engine->Resume();
  }

  // Requests an operation and waits until it has ended; its last status.
  int Run(bool (clsThread::*request)()) {
    // Cleared so that each operation's sequence is compared on its own; it begins with that
    // operation's own 0 when the previous status differed.
    statuses.clear();
    EXPECT_TRUE((engine.get()->*request)());
    // Idle alone is not enough: statuses reach the test through the dispatcher. The wait also
    // requires the last delivered status to equal StatusCode, so the final event has really been
    // handled. It gives up after 60000 ms.
    EXPECT_TRUE(gui.DrainUntil(
        [&] { return engine->IsIdle() && !statuses.empty() && statuses.back() == engine->StatusCode; },
        60000));
    return engine->StatusCode;
  }

  // The program folder without the working folder.
  std::string Installed() {
    // Copies the folder, drops Tmp and snapshots the rest. A failed operation may leave partial
    // downloads in Tmp; this comparison ignores them and looks only at installed files.
    TempDir copy;
    fs::copy(app(), copy / "app", fs::copy_options::recursive);
    fs::remove_all(copy / "app/Tmp");
    return Snapshot(copy / "app");
  }

  TempDir outer;
  // Queue of handler calls posted by the engine; the test thread runs them in DrainUntil and
  // ProcessEvents.
  QueueDispatcher gui;
  std::unique_ptr<clsThread> engine;
  std::vector<int> statuses;
  sStatusStrings last_texts;
  std::vector<std::string> downloads_announced;
  std::vector<std::pair<std::int64_t, std::int64_t>> overall_during_download;
};

TEST_F(EngineTest, CheckDownloadInstallBringTheFolderToTheServedTree) {
  UpdateTree tree;
  tree.Add("NorviaManager", "#!/bin/sh\necho new\n");
  tree.Add("readme.txt", "new readme\n");
  tree.Add("Help/manual.txt", "manual");
  tree.Add("Help/IT/manuale.txt", "manuale");  // another language: not taken
  tree.Add("RVK MMC/User/Devices/QD4417-20-PACK.cli", StationPackage("1.2", 300));
  tree.Add("big.bin", RandomBytes(3 << 20, 1));
  tree.Publish();
  NginxServer nginx(tree.root());
  // An installed readme with mode 0600, so the test can check that the replacement keeps the old
  // file's mode.
  WriteFile(app() / "readme.txt", "old readme\n");
  ::chmod((app() / "readme.txt").c_str(), 0600);

  Start(nginx.Url(UpdateTree::kListPath));
  EXPECT_EQ(Run(&clsThread::Check), 5);
  // There is no leading 0: a fresh engine already stands at 0, and an equal status publishes no
  // event.
  EXPECT_EQ(statuses, (std::vector<int>{1, 2, 3, 4, 5})) << "status 0 again: no event";
  // Five entries: every added file except Help/IT/manuale.txt, which the engine skips as another
  // language.
  EXPECT_EQ(engine->InstallFiles.size(), 5u);
  // Tmp holds nothing yet, so every file to install must also be downloaded.
  EXPECT_EQ(engine->DownloadFiles, engine->InstallFiles);
  EXPECT_FALSE(engine->Update()) << "nothing downloaded yet";

  EXPECT_EQ(Run(&clsThread::Download), 14);
  // The download keeps the served list as Tmp/Tmp.xml. This is the previous list a later check
  // uses to judge partial copies.
  EXPECT_EQ(ReadFile(app() / "Tmp/Tmp.xml"), ReadFile(tree.root() / UpdateTree::kListPath));
  EXPECT_EQ(Run(&clsThread::Update), 18);
  EXPECT_EQ(statuses, (std::vector<int>{0, 16, 17, 18}));

  // Expected result: the served files without the other language, plus the user database that was
  // already in the folder.
  TempDir expected;
  fs::copy(tree.files(), expected / "app", fs::copy_options::recursive);
  fs::remove_all(expected / "app/Help/IT");
  WriteFile(expected / "app/User/DataBase/DataBase.xml", "<DataBase/>");
  EXPECT_EQ(DiffTrees(app(), expected / "app"), "");
  EXPECT_FALSE(fs::exists(app() / "Tmp")) << "no filter: the working folder goes";
  EXPECT_EQ(Mode(app() / "readme.txt"), 0600) << "a replaced file keeps its mode";
  EXPECT_EQ(Mode(app() / "NorviaManager"), 0755) << "a new executable";
  EXPECT_EQ(Mode(app() / "Help/manual.txt"), 0644);

  // A second check against the same list finds nothing to install and ends in 7.
  EXPECT_EQ(Run(&clsThread::Check), 7);
  EXPECT_TRUE(engine->InstallFiles.empty());
  EXPECT_EQ(ReadFile(outer / "sentinel.txt"), "outside the program folder");
}

// An installation of many files hands the window its progress now and then,
// not at every file, and always its final state.
TEST_F(EngineTest, InstallationShowsItsProgressCoalesced) {
  constexpr int kFiles = 40;
  UpdateTree tree;
  for (int i = 0; i < kFiles; ++i) tree.Add("f" + std::to_string(i) + ".txt", "new " + std::to_string(i));
  tree.Publish();
  NginxServer nginx(tree.root());
  Start(nginx.Url(UpdateTree::kListPath));
  std::vector<std::string> installing;
  std::pair<std::int64_t, std::int64_t> overall{-1, -1};
  // The handlers are replaced after Start so that they record texts and overall progress only
  // during status 17, the installation's phase.
  engine->OnFileName = [&](const std::string& text) {
    if (engine->StatusCode == 17) installing.push_back(text);
  };
  engine->OnOverallProgress = [&](std::int64_t position, std::int64_t maximum, const std::string&) {
    if (engine->StatusCode == 17) overall = {position, maximum};
  };
  ASSERT_EQ(Run(&clsThread::Check), 5);
  ASSERT_EQ(Run(&clsThread::Download), 14);
  ASSERT_EQ(Run(&clsThread::Update), 18) << last_texts.LogLine;
  ASSERT_FALSE(installing.empty());
  // Fewer reports than files shows the reports were coalesced, while the first and last file must
  // still appear.
  EXPECT_LT(installing.size(), static_cast<std::size_t>(kFiles));
  EXPECT_NE(installing.front().find(" (1 of 40)"), std::string::npos) << installing.front();
  EXPECT_NE(installing.back().find(" (40 of 40)"), std::string::npos) << installing.back();
  EXPECT_EQ(last_texts.FileText, installing.back());
  EXPECT_EQ(overall, (std::pair<std::int64_t, std::int64_t>{kFiles, kFiles}));
  for (int i = 0; i < kFiles; ++i) EXPECT_EQ(ReadFile(app() / ("f" + std::to_string(i) + ".txt")), "new " + std::to_string(i));
}

TEST_F(EngineTest, PartialCopiesAreResumedOrRestartedByThePreviousList) {
  UpdateTree tree;
  tree.Add("f1.bin", RandomBytes(1000, 1));
  tree.Add("f2.bin", RandomBytes(1000, 2));
  tree.Add("f3.bin", RandomBytes(1000, 3));
  tree.Publish();
  NginxServer nginx(tree.root());
  std::string list = ReadFile(tree.root() / UpdateTree::kListPath);
  // The previous list knew f3.bin with another size.
  std::string previous = std::regex_replace(list, std::regex(R"((id="f3.bin" crc="[^"]*" sz=")1000")"), "$01900\"");
  ASSERT_NE(previous, list);
  // Tmp.xml plays the previous list; f3.bin's entry in it says 900 bytes where the served list
  // says 1000.
  WriteFile(app() / "Tmp/Tmp.xml", previous);
  WriteFile(app() / "Tmp/f1.bin", ReadFile(tree.files() / "f1.bin"));           // complete, current
  WriteFile(app() / "Tmp/f2.bin", ReadFile(tree.files() / "f2.bin").substr(0, 400));  // resumed
  WriteFile(app() / "Tmp/f3.bin", ReadFile(tree.files() / "f3.bin").substr(0, 400));  // restarted

  Start(nginx.Url(UpdateTree::kListPath));
  ASSERT_EQ(Run(&clsThread::Check), 5);
  // f1.bin is complete and matches the list, so it is installed but not downloaded again.
  EXPECT_EQ(engine->InstallFiles, (std::vector<std::string>{"f1.bin", "f2.bin", "f3.bin"}));
  EXPECT_EQ(engine->DownloadFiles, (std::vector<std::string>{"f2.bin", "f3.bin"}));
  // PreviousSizes follow InstallFiles order and come from the previous list, hence 900 for f3.bin.
  EXPECT_EQ(engine->PreviousSizes, (std::vector<std::string>{"1000", "1000", "900"}));
  // f3.bin's size differs between the two lists, so its 400-byte copy cannot be resumed; the check
  // removes it. f2.bin's sizes agree, so its copy stays.
  EXPECT_FALSE(fs::exists(app() / "Tmp/f3.bin")) << "the list changed for it: deleted";
  EXPECT_EQ(fs::file_size(app() / "Tmp/f2.bin"), 400u);

  ASSERT_EQ(Run(&clsThread::Download), 14);
  // Numbering counts the position in InstallFiles, so f2.bin is "2 of 3" although it is the first
  // file fetched.
  EXPECT_EQ(downloads_announced, (std::vector<std::string>{"f2.bin (2 of 3)", "f3.bin (3 of 3)"}));
  ASSERT_FALSE(overall_during_download.empty());
  // The first report already counts 1000 bytes of f1 plus 400 of f2, 1400, out of 3 × 1000 = 3000.
  EXPECT_EQ(overall_during_download.front(), (std::pair<std::int64_t, std::int64_t>{1400, 3000}))
      << "f1 complete and 400 bytes of f2 count from the start";
  std::string log = nginx.AccessLog();
  // f2.bin is resumed with a range request from byte 400 and gets 206; f3.bin is fetched whole
  // without a range and gets 200.
  EXPECT_NE(log.find("GET /update/NorviaManager/f2.bin HTTP/1.1 206 range=bytes=400-"), std::string::npos) << log;
  EXPECT_NE(log.find("GET /update/NorviaManager/f3.bin HTTP/1.1 200 range=-"), std::string::npos) << log;
  ASSERT_EQ(Run(&clsThread::Update), 18);
  for (const char* name : {"f1.bin", "f2.bin", "f3.bin"})
    EXPECT_EQ(ReadFile(app() / name), ReadFile(tree.files() / name)) << name;
}

// Each fault of the server ends in its status with the installed files untouched.
TEST_F(EngineTest, ServerFaultsEndInTheirStatus) {
  UpdateTree tree;
  tree.Add("a.bin", RandomBytes(20000, 4));
  tree.Add("b.txt", "new b\n");
  tree.Publish();
  FaultServer server(tree.root());
  // One row per FaultServer mode: the status the check ends in and the status the download ends
  // in, with -1 where the download is never requested.
  struct Case {
    const char* mode;
    int check, download;  // -1: not reached
    bool installs;        // the download succeeds after all
  } cases[] = {
      {"norange", 5, 14, true}, {"badrange", 5, 14, true}, {"drop", 5, 15, false},
      {"stall", 5, 15, false},  {"long", 5, 15, false},    {"e404", 5, 15, false},
      {"e500", 5, 15, false},   {"l500", 9, -1, false},    {"l302", 9, -1, false},
      {"notxml", 11, -1, false},
  };
  std::string list = ReadFile(tree.root() / UpdateTree::kListPath);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Each case starts from the same installed files and snapshots them before any partial copy is
    // planted in Tmp.
    fs::remove_all(app());
    WriteFile(app() / "a.bin", "old a");
    WriteFile(app() / "b.txt", "old b\n");
    std::string before = Installed();
    // A partial copy of a.bin from the same list, so that it is resumed.
    WriteFile(app() / "Tmp/Tmp.xml", list);
    WriteFile(app() / "Tmp/a.bin", ReadFile(tree.files() / "a.bin").substr(0, 5000));

    Start(server.Url(c.mode, UpdateTree::kListPath));
    EXPECT_EQ(Run(&clsThread::Check), c.check);
    // A download is requested only when the check got that far.
    if (c.download >= 0) {
      EXPECT_EQ(Run(&clsThread::Download), c.download) << last_texts.LogLine;
      if (c.download == 15) {
        EXPECT_NE(last_texts.LogLine.find("Download error: "), std::string::npos);
      }
    }
    // Where the download fails, an update must be refused and the installed files must match the
    // snapshot exactly.
    if (c.installs) {
      EXPECT_EQ(Run(&clsThread::Update), 18);
      EXPECT_EQ(DiffTrees(tree.files() / "a.bin", app() / "a.bin"), "");
    } else {
      EXPECT_FALSE(engine->Update());
      EXPECT_EQ(Installed(), before);
    }
    engine.reset();
  }
}

// Sizes from the server never overflow the engine's byte counters.
TEST_F(EngineTest, HugeSizesEndTheCheck) {
  UpdateTree tree;
  // Each size is INT64_MAX. One of them fits, but their sum cannot, so the check must stop with 12
  // and a message about the sizes instead of wrapping its total.
  WriteFile(tree.root() / UpdateTree::kListPath,
            R"(<U><APPLICATION id="NorviaManager"><F id=".">)"
            R"(<X id="a.bin" crc="1" sz="9223372036854775807"/><X id="b.bin" crc="1" sz="9223372036854775807"/>)"
            R"(</F></APPLICATION></U>)");
  FaultServer server(tree.root());
  Start(server.Url("ok", UpdateTree::kListPath));
  EXPECT_EQ(Run(&clsThread::Check), 12);
  EXPECT_NE(last_texts.LogLine.find("sizes"), std::string::npos) << last_texts.LogLine;
  engine.reset();

  Start(server.Url("lhuge", UpdateTree::kListPath));
  // This mode is expected to end the check with 10, the same status as an oversized list in the
  // next test.
  EXPECT_EQ(Run(&clsThread::Check), 10) << "a list announced longer than any list";
}

// A list longer than any real one is refused before it is parsed, whether
// the server announces its length or streams it without end; so is a
// previous list of that length, which then counts as none.
TEST_F(EngineTest, ListLongerThanAnyRealOneIsRefusedUnparsed) {
  UpdateTree tree;
  tree.Add("a.bin", RandomBytes(1000, 6));
  tree.Publish();
  std::string list = ReadFile(tree.root() / UpdateTree::kListPath);
  // 60 MiB of empty elements: parsed, they would take a gigabyte.
  std::string hostile = R"(<U><APPLICATION id="NorviaManager"><F id=".">)";
  // 60 MiB of four-byte "<a/>" elements, 60 × 2^20 / 4 = 15,728,640 of them.
  hostile.reserve(60u << 20);
  while (hostile.size() < (60u << 20)) hostile += "<a/>";
  hostile += "</F></APPLICATION></U>";
  WriteFile(tree.root() / "update/Hostile.xml", hostile);
  NginxServer nginx(tree.root());
  FaultServer server(tree.root());
  // The same refusal is expected whether nginx serves the file with its length or the fault server
  // streams the list through mode "lstream".
  for (const std::string& url : {nginx.Url("update/Hostile.xml"), server.Url("lstream", UpdateTree::kListPath)}) {
    SCOPED_TRACE(url);
    Start(url);
    EXPECT_EQ(Run(&clsThread::Check), 10) << last_texts.LogLine;
    // FileNames stays empty, so nothing from the refused list reached the engine's lists.
    EXPECT_TRUE(engine->FileNames.empty());
    engine.reset();
  }

  // A previous list padded beyond the limit: its partial copy is not resumed.
  WriteFile(app() / "Tmp/Tmp.xml", list + std::string(kMaxUpdateListBytes, ' '));
  WriteFile(app() / "Tmp/a.bin", ReadFile(tree.files() / "a.bin").substr(0, 400));
  Start(nginx.Url(UpdateTree::kListPath));
  ASSERT_EQ(Run(&clsThread::Check), 5) << last_texts.LogLine;
  // The previous list counts as none, so a.bin has an empty previous size.
  EXPECT_EQ(engine->PreviousSizes, std::vector<std::string>{""});
  EXPECT_FALSE(fs::exists(app() / "Tmp/a.bin")) << "no previous list: downloaded afresh";
}

// Sizes are numbers of bytes, however the list writes them.
TEST_F(EngineTest, ListedSizesCompareAsNumbers) {
  UpdateTree tree;
  tree.Add("a.txt", std::string(100, 'a'));
  tree.Add("b.txt", std::string(100, 'b'));
  tree.Publish();
  std::string list = ReadFile(tree.root() / UpdateTree::kListPath);
  // Every size is rewritten with leading zeros: sz="100" becomes sz="000100".
  WriteFile(tree.root() / UpdateTree::kListPath, std::regex_replace(list, std::regex(R"(sz="100")"), R"(sz="000100")"));
  NginxServer nginx(tree.root());
  // The installed a.txt has 100 bytes. It matches "000100" only if sizes are compared as numbers,
  // which keeps it out of InstallFiles.
  WriteFile(app() / "a.txt", std::string(100, 'a'));  // already installed
  Start(nginx.Url(UpdateTree::kListPath));
  ASSERT_EQ(Run(&clsThread::Check), 5) << last_texts.LogLine;
  EXPECT_EQ(engine->InstallFiles, std::vector<std::string>{"b.txt"});
  EXPECT_EQ(engine->InstallSizes, std::vector<std::string>{"000100"}) << "as the list writes it";
  EXPECT_EQ(Run(&clsThread::Download), 14) << last_texts.LogLine;
  EXPECT_EQ(Run(&clsThread::Update), 18) << last_texts.LogLine;
  EXPECT_EQ(ReadFile(app() / "b.txt"), std::string(100, 'b'));
  // After installing, the check finds b.txt's 100 bytes equal to "000100" as well, and ends in 7.
  EXPECT_EQ(Run(&clsThread::Check), 7);
}

// A size no disk holds, arriving at a crawl: the remaining time saturates
// instead of overflowing.
TEST_F(EngineTest, RemainingTimeOfAHugeSizeSaturates) {
  UpdateTree tree;
  WriteFile(tree.root() / UpdateTree::kListPath,
            R"(<U><APPLICATION id="NorviaManager"><F id="."><X id="a.bin" crc="1" sz="9223372036854775807"/></F></APPLICATION></U>)");
  NginxServer nginx(tree.root());
  Start(nginx.Url(UpdateTree::kListPath));
  // A single INT64_MAX size does not overflow the check's total, so the check succeeds.
  ASSERT_EQ(Run(&clsThread::Check), 5);
  std::vector<std::pair<std::int64_t, std::string>> remaining;
  engine->OnRemainingTime = [&](std::int64_t seconds, const std::string& text) { remaining.emplace_back(seconds, text); };
  // The engine is put in status 13 by hand, because speed and times are reported only while a
  // transfer runs.
  engine->SetStatus(13, "");
  engine->MeasureRate(false, 1, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // Only one byte arrived in over a second, so the INT64_MAX-sized file would need more than
  // INT64_MAX seconds. The assertion requires exactly one report across the two calls.
  engine->MeasureRate(false, 2, 0);  // one byte in more than a second
  ASSERT_EQ(remaining.size(), 1u);
  EXPECT_EQ(remaining[0].first, std::numeric_limits<std::int64_t>::max());
  // INT64_MAX seconds is 2562047788015215 hours with 1807 seconds left over, i.e. 30 minutes 7
  // seconds. The hours field is not cut to two digits.
  EXPECT_EQ(remaining[0].second, "2562047788015215:30:07");
}

// The owner may change the lists it reads; the download still takes exactly
// the files the check found, each verified against its own list entry.
TEST_F(EngineTest, DownloadTakesTheFilesTheCheckFound) {
  UpdateTree tree;
  tree.Add("a.txt", "new a");
  tree.Add("b.txt", "new bb");
  tree.Publish();
  NginxServer nginx(tree.root());
  Start(nginx.Url(UpdateTree::kListPath));
  ASSERT_EQ(Run(&clsThread::Check), 5);
  // Drops a.txt from DownloadFiles and empties DownloadSizes. Both files still arrive intact, so
  // the download works from the check's own record, not from these public fields.
  engine->DownloadFiles.erase(engine->DownloadFiles.begin());
  engine->DownloadSizes.clear();
  EXPECT_EQ(Run(&clsThread::Download), 14) << last_texts.LogLine;
  EXPECT_EQ(Run(&clsThread::Update), 18) << last_texts.LogLine;
  EXPECT_EQ(ReadFile(app() / "a.txt"), "new a");
  EXPECT_EQ(ReadFile(app() / "b.txt"), "new bb");
}

TEST_F(EngineTest, DownloadThatDoesNotMatchTheListIsNotKept) {
  UpdateTree tree;
  tree.Add("a.txt", "abcdef");
  tree.Publish();
  // Replaced after Publish without publishing again: the served file keeps the listed size of 6
  // bytes but no longer has the listed crc.
  tree.Add("a.txt", "abcdeg");  // same size, another crc
  NginxServer nginx(tree.root());
  WriteFile(app() / "a.txt", "old");
  Start(nginx.Url(UpdateTree::kListPath));
  ASSERT_EQ(Run(&clsThread::Check), 5);
  EXPECT_EQ(Run(&clsThread::Download), 15);
  EXPECT_NE(last_texts.LogLine.find("does not match the update list"), std::string::npos) << last_texts.LogLine;
  // The copy that failed verification is deleted from Tmp, and the installed file keeps its old
  // content.
  EXPECT_FALSE(fs::exists(app() / "Tmp/a.txt"));
  EXPECT_EQ(ReadFile(app() / "a.txt"), "old");
}

// A list that names a file twice (in another letter case too) still brings
// the folder up to date: the first entry counts.
TEST_F(EngineTest, FileNamedTwiceIsInstalledOnce) {
  UpdateTree tree;
  tree.Add("a.txt", "new a");
  tree.Publish();
  std::string list = ReadFile(tree.root() / UpdateTree::kListPath);
  std::smatch entry;
  ASSERT_TRUE(std::regex_search(list, entry, std::regex(R"(<FILE id="a.txt"[^>]*/>)")));
  // Appends two more "." folders, one with the same entry and one with it renamed A.TXT, so a.txt
  // is listed three times.
  WriteFile(tree.root() / UpdateTree::kListPath,
            std::regex_replace(list, std::regex("</APPLICATION>"),
                               "<FOLDER id=\".\">" + entry.str() + "</FOLDER><FOLDER id=\".\">" +
                                   std::regex_replace(entry.str(), std::regex("a.txt"), "A.TXT") +
                                   "</FOLDER></APPLICATION>"));
  NginxServer nginx(tree.root());
  WriteFile(app() / "a.txt", "old");
  Start(nginx.Url(UpdateTree::kListPath));
  ASSERT_EQ(Run(&clsThread::Check), 5);
  // FileNames keeps a single entry, spelled as the first occurrence.
  EXPECT_EQ(engine->FileNames, std::vector<std::string>{"a.txt"});
  EXPECT_EQ(Run(&clsThread::Download), 14) << last_texts.LogLine;
  EXPECT_EQ(Run(&clsThread::Update), 18) << last_texts.LogLine;
  EXPECT_EQ(ReadFile(app() / "a.txt"), "new a");
  EXPECT_EQ(Run(&clsThread::Check), 7);
}

TEST_F(EngineTest, MaliciousListChangesNothingOnDisk) {
  UpdateTree tree;
  tree.Add("good.txt", "good");
  tree.Add("evil.txt", "evil");
  NginxServer nginx(tree.root());
  // Each entry climbs out of the folder, names an absolute path, a backslash root or a drive, or
  // targets the engine's working list or the user database.
  const char* entries[] = {
      R"(<F id="."><X id="..\evil.txt" crc="1" sz="4"/></F>)",
      R"(<F id="..\.."><X id="evil.txt" crc="1" sz="4"/></F>)",
      R"(<F id="."><X id="/tmp/evil.txt" crc="1" sz="4"/></F>)",
      R"(<F id="\\tmp"><X id="evil.txt" crc="1" sz="4"/></F>)",
      R"(<F id="C:\Windows"><X id="evil.txt" crc="1" sz="4"/></F>)",
      R"(<F id="Tmp"><X id="Tmp.xml" crc="1" sz="4"/></F>)",
      R"(<F id="User\DataBase"><X id="DataBase.xml" crc="1" sz="4"/></F>)",
  };
  for (const char* entry : entries) {
    SCOPED_TRACE(entry);
    // Each list also carries a valid good.txt entry. good.txt never appears on disk, which shows
    // the whole list is refused, not just the bad entry.
    WriteFile(tree.root() / UpdateTree::kListPath,
              std::string(R"(<U><APPLICATION id="NorviaManager"><F id="."><X id="good.txt" crc="0" sz="4"/></F>)") +
                  entry + "</APPLICATION></U>");
    // Snapshot of the outer folder, so it covers the sentinel as well as the program folder.
    std::string before = Snapshot(outer.path());
    Start(nginx.Url(UpdateTree::kListPath));
    EXPECT_EQ(Run(&clsThread::Check), 11);
    EXPECT_NE(last_texts.LogLine.find("invalid update list"), std::string::npos) << last_texts.LogLine;
    // After an invalid list, neither a download nor an update is accepted.
    EXPECT_FALSE(engine->Download());
    EXPECT_FALSE(engine->Update());
    EXPECT_EQ(Snapshot(outer.path()), before);
    engine.reset();
  }
}

// Links already in the program folder or in "Tmp\" never lead a write, a
// removal or a rename outside the program folder: the step is refused.
TEST_F(EngineTest, SymbolicLinksInTheFolderAreNotWrittenThrough) {
  UpdateTree tree;
  tree.Add("a.txt", "new a");
  tree.Add("Help/manual.txt", "new manual");
  tree.Publish();
  NginxServer nginx(tree.root());
  std::string list = ReadFile(tree.root() / UpdateTree::kListPath);
  TempDir outside;
  // Each case plants a link to a folder outside the program folder and names the status the chain
  // of operations must stop in: 12 for links met by the check, 19 for a link met by the
  // installation.
  struct Case {
    const char* name;
    std::function<void()> plant;
    int status;  // where the operations end
  } cases[] = {
      {"Tmp is a link", [&] { fs::create_directory_symlink(outside.path(), app() / "Tmp"); }, 12},
      {"a partial copy is a link",
       [&] {
         WriteFile(app() / "Tmp/Tmp.xml", list);
         fs::create_symlink(outside / "victim.txt", app() / "Tmp/a.txt");
       },
       12},
      {"an installed folder is a link",
       [&] { fs::create_directory_symlink(outside.path(), app() / "Help"); }, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(app());
    fs::create_directories(app());
    fs::remove_all(outside.path());
    // Victims the links point at. Their contents must be identical after the run.
    WriteFile(outside / "victim.txt", "vi");
    WriteFile(outside / "manual.txt", "old manual");
    c.plant();
    std::string before = Snapshot(outside.path());
    Start(nginx.Url(UpdateTree::kListPath));
    int status = Run(&clsThread::Check);
    // Each step runs only after its predecessor's success status, so status ends where the chain
    // stopped.
    if (status == 5) status = Run(&clsThread::Download);
    if (status == 14) status = Run(&clsThread::Update);
    EXPECT_EQ(status, c.status) << last_texts.LogLine;
    EXPECT_NE(last_texts.LogLine.find("symbolic link"), std::string::npos) << last_texts.LogLine;
    EXPECT_FALSE(fs::exists(app() / "a.txt")) << "nothing installed";
    EXPECT_EQ(Snapshot(outside.path()), before);
    engine.reset();
  }
}

TEST_F(EngineTest, ListWithoutTheApplicationAndOfflineCheck) {
  UpdateTree tree;
  // The list names only another application, so the check ends in 11 after reading it.
  WriteFile(tree.root() / UpdateTree::kListPath, R"(<U><APPLICATION id="Other"/></U>)");
  NginxServer nginx(tree.root());
  Start(nginx.Url(UpdateTree::kListPath));
  EXPECT_EQ(Run(&clsThread::Check), 11);
  EXPECT_EQ(statuses, (std::vector<int>{1, 2, 3, 11}));
  // The empty parentheses show there is no further detail for this error.
  EXPECT_EQ(last_texts.LogLine, "Check error: An error occurred while downloading information ()");

  // With no connection the check stops right after status 1, ending in 8.
  engine->OnlineTest = [](std::string*) { return false; };
  EXPECT_EQ(Run(&clsThread::Check), 8);
  EXPECT_EQ(statuses, (std::vector<int>{0, 1, 8}));
  EXPECT_EQ(last_texts.LogLine, "Check error: Computer is not connected to the internet ()");
}

TEST_F(EngineTest, RequestsAreGatedAndEqualStatusesFireOnce) {
  Start("http://127.0.0.1:9/update/NorviaManager.xml");
  // No check has run, so status 0 admits neither a download nor an update; the URL is never
  // contacted.
  EXPECT_FALSE(engine->Download()) << "status 0";
  EXPECT_FALSE(engine->Update());
  engine->SetStatus(6, "");
  // Setting an equal status again publishes nothing.
  engine->SetStatus(6, "");
  EXPECT_EQ(statuses, std::vector<int>{6});
  EXPECT_FALSE(engine->Download()) << "download after status 6";
  engine->SetStatus(5, "");
  EXPECT_FALSE(engine->Update()) << "update after status 5";
  engine->SetStatus(14, "");
  // Status 14 admits an update even without a real download; with no files to install it still
  // ends in 18.
  EXPECT_EQ(Run(&clsThread::Update), 18);
  EXPECT_EQ(statuses, (std::vector<int>{0, 16, 17, 18}));
}

// The updater's engine differs by its policy: it saves the list at the end of
// every check and always removes "Tmp\"; the main program's keeps "Tmp\" while
// a filter is in force.
TEST_F(EngineTest, PolicyDecidesStartListSaveAndTmpRemoval) {
  UpdateTree tree;
  tree.Add("a.txt", "new a");
  tree.Add("RVK MMC/User/Devices/QD4417-30-PACK.cli", StationPackage("1.3", 10));
  tree.Publish();
  NginxServer nginx(tree.root());
  std::string list = ReadFile(tree.root() / UpdateTree::kListPath);

  EnginePolicy updater;
  // Builds the updater's policy by hand, to compare it with MainProgramPolicy on the same tree.
  updater.list_save = EnginePolicy::ListSave::kAtCheckEnd;
  updater.tmp_removal = EnginePolicy::TmpRemoval::kAlways;
  updater.package_rules = TPackageRules::Updater;
  for (bool updater_policy : {false, true}) {
    SCOPED_TRACE(updater_policy);
    fs::remove_all(app());
    Start(nginx.Url(UpdateTree::kListPath), updater_policy ? updater : MainProgramPolicy());
    // The pattern is lowercase with backslashes, yet it excludes the mixed-case, slash-separated
    // package path from both policies' installation.
    engine->ExcludeFiles = {R"(rvk mmc\user\devices\qd4417-30-pack.cli)"};
    ASSERT_EQ(Run(&clsThread::Check), 5);
    EXPECT_EQ(engine->InstallFiles, std::vector<std::string>{"a.txt"}) << "the package is excluded";
    // Only the updater's check writes Tmp/Tmp.xml; the main program's engine writes it during the
    // download.
    EXPECT_EQ(fs::exists(app() / "Tmp/Tmp.xml"), updater_policy) << "saved by the check";
    ASSERT_EQ(Run(&clsThread::Download), 14);
    EXPECT_EQ(ReadFile(app() / "Tmp/Tmp.xml"), list);
    ASSERT_EQ(Run(&clsThread::Update), 18);
    // The main program's engine keeps Tmp because a filter is in force; the updater's removes it.
    EXPECT_EQ(fs::exists(app() / "Tmp"), !updater_policy);
    EXPECT_FALSE(fs::exists(app() / "RVK MMC"));

    // Tmp is removed so the next check shows whether a check that finds nothing still saves the
    // list.
    fs::remove_all(app() / "Tmp");
    ASSERT_EQ(Run(&clsThread::Check), 7);
    EXPECT_EQ(fs::exists(app() / "Tmp/Tmp.xml"), updater_policy) << "also when there is nothing to do";

    // The installed list's date equal to the list's Last-Modified: nothing more to read.
    ASSERT_NE(engine->ListModified, "");
    // With the installed list's date equal to the server's Last-Modified, the check stops after
    // status 2 without reading the list.
    engine->ListDate = engine->ListModified;
    EXPECT_EQ(Run(&clsThread::Check), 7);
    EXPECT_EQ(statuses, (std::vector<int>{0, 1, 2, 7}));
    engine.reset();
  }
}

// An engine with a fourth operation, as the updater builds its setup
// generation on this one, requested from inside a status handler.
class EngineWithSetup : public clsThread {
 public:
  using clsThread::clsThread;
  // Aborts with reason 1 while this class's overrides still exist, so the worker cannot call into
  // a half-destroyed object.
  ~EngineWithSetup() override { Abort(1); }
  // Requests operation 3. It is accepted only when the engine stands at status 7 or 18.
  bool GenerateSetup() {
    return Request(3, [](int status) { return status == 7 || status == 18; });
  }

 protected:
  // Publishes 20, resets the reports, stops quietly if an abort is pending, and otherwise throws.
  // The engine turns the exception into the error status given by ErrorStatus.
  void RunOtherOperation(int operation) override {
    if (operation != 3) return;
    SetStatus(20, "");
    ResetReports();
    if (AbortPoint()) return;
    throw std::runtime_error("no archive");
  }
  // Operation 3 fails with 24; every other operation keeps the base class's error status.
  int ErrorStatus(int operation) const override {
    return operation == 3 ? 24 : clsThread::ErrorStatus(operation);
  }
};

TEST_F(EngineTest, FurtherOperationBuiltOnTheEngine) {
  UpdateTree tree;
  // An empty published tree, so the check finds nothing and ends in 7.
  tree.Publish();
  NginxServer nginx(tree.root());
  auto setup = std::make_unique<EngineWithSetup>(MainProgramPolicy(), &gui);
  EngineWithSetup* with_setup = setup.get();
  engine = std::move(setup);
  engine->AppFolder = app();
  engine->ListUrl = nginx.Url(UpdateTree::kListPath);
  engine->OnlineTest = [](std::string*) { return true; };
  std::vector<bool> accepted;
  engine->OnStatus = [&](int code, const sStatusStrings& texts) {
    statuses.push_back(code);
    last_texts = texts;
    // Requests the setup from inside the status handler: at 5 it is refused, at 7 it is accepted.
    if (code == 5 || code == 6 || code == 7) accepted.push_back(with_setup->GenerateSetup());
  };
  engine->Resume();
  EXPECT_FALSE(with_setup->GenerateSetup()) << "status 0";
  // This status 5 is published at once on the test thread, so its refused request is the first
  // entry of accepted.
  engine->SetStatus(5, "");
  EXPECT_EQ(Run(&clsThread::Check), 24);
  EXPECT_EQ(accepted, (std::vector<bool>{false, true}));
  // The check's 0 through 7 are followed directly by the setup's own 0, 20 and its error 24.
  EXPECT_EQ(statuses, (std::vector<int>{0, 1, 2, 3, 4, 7, 0, 20, 24}));
  EXPECT_EQ(last_texts.LogLine,
            "Setup generation error: An error occurred while compressing files (no archive)");
}

// An engine that notes whether it was whole when its worker began, with a
// further operation that runs until it is released and whose request holds
// between its status test and taking the engine until a rival request has
// come to the engine.
class WatchedEngine : public clsThread {
 public:
  // Records the thread count and sets built while still constructing, so a worker started from the
  // base constructor would show up as an extra thread or as a run with built still false.
  WatchedEngine(EnginePolicy policy, GuiDispatcher* gui) : clsThread(std::move(policy), gui) {
    threads_when_built = ThreadCount();
    built = true;
  }
  ~WatchedEngine() override { Abort(1); }
  // Holds in its status test until the thread `rival` (set by the test) is
  // blocked taking the engine, as it is while this request holds the engine's
  // lock, or has returned from its request, as it would were the test and
  // the taking two steps.
  bool SlowRequest() {
    requesting = this;
    return Request(3, [](int) {
      WatchedEngine& self = *requesting;
      self.in_status_test = true;
      const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      // Ends once the rival thread is known and has either returned from its request or is blocked
      // on a futex; it gives up after one minute.
      while (!(self.rival != 0 && (self.rival_returned || WaitsOnFutex(self.rival))) &&
             std::chrono::steady_clock::now() < limit) {
        std::this_thread::yield();
      }
      return true;
    });
  }
  // Waits (at most a minute) until `released`.
  static void Hold(const std::atomic<bool>& released) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!released && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Shared between the test thread, the worker and the requesting threads, hence atomic except for
  // the count written once in the constructor.
  std::size_t threads_when_built = 0;
  std::atomic<bool> built{false};
  std::atomic<int> runs{0};
  std::atomic<bool> built_when_run{false};
  std::atomic<bool> released{false};
  std::atomic<bool> in_status_test{false};
  std::atomic<pid_t> rival{0};
  std::atomic<bool> rival_returned{false};

 protected:
  // Runs on the worker thread when it starts; it records whether construction had finished and
  // counts the starts before running the base loop.
  void Execute() override {
    built_when_run = built.load();
    ++runs;
    clsThread::Execute();
  }
  // Any further operation publishes 20, waits until released (at most a minute) and then publishes
  // 23.
  void RunOtherOperation(int) override {
    SetStatus(20, "");
    Hold(released);
    SetStatus(23, "");
  }

 private:
  // The engine whose SlowRequest runs on this thread, for its status test.
  static thread_local WatchedEngine* requesting;
};

// Defined out of class; each thread starts with null until its SlowRequest sets it.
thread_local WatchedEngine* WatchedEngine::requesting = nullptr;

// Not even a suspended thread exists before Resume: a worker started by the
// base would run on an object whose derived part is still being built.
TEST_F(EngineTest, WorkerStartsOnlyWhenItsOwnerResumes) {
  EnginePolicy updater;
  updater.list_save = EnginePolicy::ListSave::kAtCheckEnd;
  updater.tmp_removal = EnginePolicy::TmpRemoval::kAlways;
  updater.package_rules = TPackageRules::Updater;
  // The worker must not start during construction under either policy.
  for (const EnginePolicy& policy : {MainProgramPolicy(), updater}) {
    const std::size_t threads = ThreadCount();
    auto watched = std::make_unique<WatchedEngine>(policy, &gui);
    EXPECT_EQ(watched->threads_when_built, threads) << "a thread started while the engine was built";
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_EQ(watched->runs, 0);
    // Before Resume the engine reports itself finished and no run has begun.
    EXPECT_TRUE(watched->IsFinished());
    watched->Resume();
    ASSERT_TRUE(gui.DrainUntil([&] { return watched->runs == 1; }));
    // The single run started on a fully built object.
    EXPECT_TRUE(watched->built_when_run);
  }
}

TEST_F(EngineTest, OfSimultaneousRequestsOneIsTaken) {
  auto owned = std::make_unique<WatchedEngine>(MainProgramPolicy(), &gui);
  WatchedEngine* watched = owned.get();
  engine = std::move(owned);
  engine->ListUrl = "http://127.0.0.1:9/update/NorviaManager.xml";
  // Either operation runs until the test releases it.
  engine->OnlineTest = [watched](std::string*) {
    WatchedEngine::Hold(watched->released);
    return false;
  };
  engine->OnStatus = [this](int code, const sStatusStrings&) { statuses.push_back(code); };
  engine->Resume();
  // At status 7 both a check and operation 3 pass their status tests, so only the engine's own
  // serialization can refuse one of them.
  engine->SetStatus(7, "");
  statuses.clear();
  std::atomic<int> accepted{0}, done{0};
  std::thread slow([&] {
    accepted += watched->SlowRequest();
    ++done;
  });
  // The quick request comes while the slow one is between its status test and taking the engine.
  ASSERT_TRUE(gui.DrainUntil([&] { return watched->in_status_test.load(); }, 60000));
  std::thread quick([&] {
    // Publishes the rival's kernel thread id so that the slow request can watch it block.
    watched->rival = KernelThreadId();
    accepted += engine->Check();
    watched->rival_returned = true;
    ++done;
  });
  EXPECT_TRUE(gui.DrainUntil([&] { return done == 2; }, 60000));
  slow.join();
  quick.join();
  // Exactly one of the two requests is accepted.
  EXPECT_EQ(accepted, 1);
  watched->released = true;
  ASSERT_TRUE(gui.DrainUntil([&] { return engine->IsIdle() && statuses.size() > 1 && statuses.back() == engine->StatusCode; }, 60000));
  // The sequence 20, 23 shows that the slow request won and the check was never run.
  EXPECT_EQ(statuses, (std::vector<int>{0, 20, 23}));
}

// An exception that leaves an operation ends it with the operation's error
// status and the exception's text, and the engine takes the next request.
TEST_F(EngineTest, ExceptionEndsItsOperationWithItsErrorStatus) {
  UpdateTree tree;
  tree.Add("a.txt", "new a");
  tree.Publish();
  NginxServer nginx(tree.root());
  WriteFile(app() / "a.txt", "old a");
  // No GUI thread: the handlers run on the worker, so what they throw reaches the operation.
  engine = std::make_unique<clsThread>(MainProgramPolicy());
  engine->AppFolder = app();
  engine->ListUrl = nginx.Url(UpdateTree::kListPath);
  engine->OnlineTest = [](std::string*) { return true; };
  // The status at which OnFileName throws; -1 never matches, so the handler then runs normally.
  std::atomic<int> throw_in{-1};
  engine->OnFileName = [&](const std::string& text) {
    if (!text.empty() && engine->StatusCode == throw_in) throw std::runtime_error("handler failed");
  };
  engine->Resume();
  auto run = [&](bool (clsThread::*request)(), int fail_in) {
    throw_in = fail_in;
    EXPECT_TRUE((engine.get()->*request)());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // With no dispatcher to drain, the test polls IsIdle every 5 ms for up to 60 seconds.
    while (!engine->IsIdle() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return engine->StatusCode.load();
  };
  // Throwing during status 4 ends the check with 12 and puts the exception's text in the log line.
  EXPECT_EQ(run(&clsThread::Check, 4), 12);
  EXPECT_EQ(engine->StatusTexts().LogLine,
            "Check error: An error occurred while checking files to be updated (handler failed)");
  ASSERT_EQ(run(&clsThread::Check, -1), 5);
  EXPECT_EQ(run(&clsThread::Download, 13), 15);
  EXPECT_EQ(engine->StatusTexts().LogLine,
            "Download error: An error occurred while downloading files (handler failed)");
  ASSERT_EQ(run(&clsThread::Check, -1), 5);
  ASSERT_EQ(run(&clsThread::Download, -1), 14);
  EXPECT_EQ(run(&clsThread::Update, 17), 19);
  EXPECT_EQ(engine->StatusTexts().LogLine,
            "Update error: An error occurred while updating files (handler failed)");
  // The failed installation leaves the installed file as it was.
  EXPECT_EQ(ReadFile(app() / "a.txt"), "old a");
  // With the files already downloaded, the check ends in 6, which admits the update directly.
  ASSERT_EQ(run(&clsThread::Check, -1), 6);
  EXPECT_EQ(run(&clsThread::Update, -1), 18);
  EXPECT_EQ(ReadFile(app() / "a.txt"), "new a");
}

TEST_F(EngineTest, ProgressTexts) {
  engine = std::make_unique<clsThread>(MainProgramPolicy(), &gui);
  std::string file_text, overall_text;
  engine->OnFileProgress = [&](std::int64_t, std::int64_t, const std::string& text) { file_text = text; };
  engine->OnOverallProgress = [&](std::int64_t, std::int64_t, const std::string& text) { overall_text = text; };
  engine->SetStatus(13, "");
  engine->ReportFileProgress(512, 2048);
  // 512 bytes show as 0 KB because kilobytes are whole, while 512 of 2048 gives 25%.
  EXPECT_EQ(file_text, "0 KB of 2 KB (25%)");
  engine->SetStatus(3, "");
  engine->ReportOverallProgress(512, 2048);
  EXPECT_EQ(overall_text, "(25%)");
  // A negative position with a zero maximum clears the text.
  engine->ReportOverallProgress(-1, 0);
  EXPECT_EQ(overall_text, "");

  std::vector<std::string> times;
  engine->OnSpeed = [&](std::int64_t, const std::string& text) { times.push_back(text); };
  engine->OnElapsedTime = [&](std::int64_t, const std::string& text) { times.push_back(text); };
  engine->OnRemainingTime = [&](std::int64_t, const std::string& text) { times.push_back(text); };
  // 2560 bytes/s is 2.5 KB/s; 3725 s is 1 h 2 min 5 s; 59 s shows as 00:00:59.
  engine->ReportSpeed(2560);
  engine->ReportElapsedTime(3725);
  engine->ReportRemainingTime(59);
  engine->ReportRemainingTime(59);  // unchanged: no event
  EXPECT_EQ(times, (std::vector<std::string>{"2.5 KB/s", "01:02:05", "00:00:59"}));
  engine->SetStatus(4, "");
  // At status 4 the speed report publishes nothing.
  engine->ReportSpeed(1);
  EXPECT_EQ(times.size(), 3u) << "speed and times are shown only while a transfer runs";
}

TEST_F(EngineTest, AbortDuringADownload) {
  UpdateTree tree;
  tree.Add("a.bin", RandomBytes(5000, 5));
  tree.Publish();
  FaultServer server(tree.root());
  // Reason 1 aborts silently; reason 0 publishes a final status.
  for (std::uint8_t reason : {1, 0}) {
    SCOPED_TRACE(reason);
    fs::remove_all(app() / "Tmp");
    Start(server.Url("stall", UpdateTree::kListPath));
    // Raises the low-speed limit so that the stalled transfer is still running when the test
    // aborts it.
    engine->Timeouts.low_speed_seconds = 60;
    ASSERT_EQ(Run(&clsThread::Check), 5);
    statuses.clear();
    ASSERT_TRUE(engine->Download());
    // Waits until the partial copy holds 16 bytes, the size that must survive the abort.
    ASSERT_TRUE(gui.DrainUntil([&] { return fs::exists(app() / "Tmp/a.bin") && fs::file_size(app() / "Tmp/a.bin") == 16; }, 30000));
    // Delivers pending statuses first, so that anything published later can only come from the
    // abort.
    gui.ProcessEvents();
    engine->Abort(reason);
    // Abort returns only once the worker has finished.
    EXPECT_TRUE(engine->IsFinished());
    gui.ProcessEvents();
    if (reason == 1) {
      EXPECT_EQ(statuses, (std::vector<int>{0, 13})) << "nothing more is published";
    } else {
      // Reason 0 adds 27, with "Aborted" as status line and the operation's title "Download".
      EXPECT_EQ(statuses, (std::vector<int>{0, 13, 27}));
      EXPECT_EQ(last_texts.StatusLine, "Aborted");
      EXPECT_EQ(last_texts.Title, "Download");
    }
    EXPECT_EQ(fs::file_size(app() / "Tmp/a.bin"), 16u) << "the partial file stays";
    // After an abort the engine refuses every further request.
    EXPECT_FALSE(engine->Check()) << "an aborted engine takes no more work";
    engine.reset();
  }
}

}  // namespace
}  // namespace norvia
