// The two programs end to end against a private nginx: the stand-in main
// program writes out the updater it carries and starts it through the real
// launcher; the updater closes the main program, installs its new version,
// starts it again and tells it the update is done. Killed in the middle of
// the installation, the updater finishes the job when it runs again.
#include <dirent.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/Utilfunctions.h"
#include "platform/ChildProcess.h"
#include "platform/HttpClient.h"
#include "platform/LinkFrame.h"
#include "platform/ProcessLink.h"
#include "tests/updater/MainStandIn.h"

namespace norvia {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;
using test::FaultServer;
using test::NginxServer;
using test::kMain;
using test::kUpdaterCaption;
using test::ReadFile;
using test::Recorded;
using test::RecordLines;
using test::TempDir;
using test::UpdateTree;
using test::WriteFile;

const std::string kProgramUpdate = "version 2";

// The processes running a program file inside `folder` (the updater keeps
// running after the launcher has removed its file).
std::vector<pid_t> ProcessesOf(const fs::path& folder) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = ::readdir(proc)) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::error_code error;
    const std::string exe = fs::read_symlink("/proc/" + std::string(entry->d_name) + "/exe", error).string();
    if (!error && exe.rfind(folder.string() + "/", 0) == 0) found.push_back(pid);
  }
  ::closedir(proc);
  return found;
}

// What the user's configuration folder holds: each file with its size and
// modification time.
std::map<std::string, std::string> UserConfiguration() {
  std::map<std::string, std::string> files;
  const char* home = std::getenv("HOME");
  if (home == nullptr) return files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(fs::path(home) / ".config", error), end; !error && it != end;
       it.increment(error)) {
    std::error_code entry_error;
    if (!it->is_regular_file(entry_error)) continue;
    files[it->path().string()] = std::to_string(it->file_size(entry_error)) + " bytes, written at " +
                                 std::to_string(it->last_write_time(entry_error).time_since_epoch().count());
  }
  return files;
}

pid_t UpdaterProcess(const fs::path& app) {
  for (pid_t pid : ProcessesOf(app)) {
    std::error_code error;
    const std::string exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
    if (exe.rfind((app / "Updater").string(), 0) == 0) return pid;
  }
  return 0;
}

class UpdaterProgram : public testing::Test {
 protected:
  void SetUp() override {
    user_configuration_ = UserConfiguration();
    std::string message;
    if (!HostIsOnline(&message)) GTEST_SKIP() << "the updater's online test needs a network address";
    ::unsetenv("http_proxy");
    ::unsetenv("https_proxy");
    test::UsePrivateLinkFolder(dir_ / "runtime");
    ::setenv("NORVIA_STANDIN_RECORD", Record().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);  // the updater's window, without a display
  }

  void TearDown() override {
    // Whatever still runs from this test's program folder ends with it.
    for (pid_t pid : ProcessesOf(App())) ::kill(pid, SIGKILL);
    EXPECT_EQ(UserConfiguration(), user_configuration_) << "the programs wrote into the user's configuration";
  }

  fs::path App() const { return dir_ / "app"; }
  fs::path Record() const { return dir_ / "record.txt"; }
  std::string Log() const { return ReadFile(App() / "UpdateLog.txt"); }

  // The main program as the user starts it, asking for a program update.
  std::unique_ptr<ChildProcess> StartMainProgram(const std::string& list_url) {
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{(App() / kMain).string(), "--launch", list_url, "12"});
  }

  // Starts the built updater in a fresh program folder, with no main program
  // running, as the main program would start it; true when it has ended by
  // itself, and well before a box left open would close.
  testing::AssertionResult RunUpdaterAlone(int flags, const std::string& list_url) {
    fs::remove_all(App());
    fs::create_directories(App());
    fs::copy_file(MAIN_STANDIN, App() / kMain);
    fs::copy_file(NORVIA_APP_DIR "/Updater", App() / "Updater");
    ChildProcess updater({(App() / "Updater").string(), "1", "0", std::to_string(flags), list_url, "", " ",
                          App().string() + "/", (App() / kMain).string(), kMain, kUpdaterCaption});
    int status = 0;
    if (!test::WaitFor([&] { return ::waitpid(updater.pid(), &status, WNOHANG) == updater.pid(); }, 90000,
                       nullptr)) {
      return testing::AssertionFailure() << "the updater waits for nobody: " << Log();
    }
    updater.Forget();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return testing::AssertionFailure() << "status " << status;
    return testing::AssertionSuccess();
  }

  std::string UpdateDoneLine() const {
    return "frame 1 3 " + std::to_string(static_cast<std::uint32_t>(
                              AtoiWrapping(test::ListDateOf(tree_.root() / UpdateTree::kListPath))));
  }

  // The main program that the updater started again: told, then closed.
  void ExpectRestartedAndTold(std::size_t* restart_line) {
    // Ends early when the updater reports a failure to the main program.
    const std::regex failure("frame 1 (5|6|7|10) 0");
    test::WaitFor(
        [&] {
          const std::vector<std::string> lines = RecordLines(Record());
          return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line == UpdateDoneLine() || std::regex_match(line, failure);
          });
        },
        180000);
    ASSERT_TRUE(Recorded(Record(), UpdateDoneLine())) << ReadFile(Record()) << Log();
    ASSERT_TRUE(test::WaitFor([] { return !IsLinkCaptionOwned(kUpdaterCaption); })) << "the updater ends";
    const std::vector<std::string> record = RecordLines(Record());
    const auto done = std::find(record.begin(), record.end(), UpdateDoneLine());
    ASSERT_NE(done, record.begin());
    const std::string& start = *(done - 1);
    const std::string new_size = std::to_string(test::StandInProgram(kProgramUpdate).size());
    EXPECT_EQ(start.rfind("start ", 0), 0u) << start;
    EXPECT_EQ(start.substr(start.rfind(' ') + 1), new_size) << "the new program runs: " << start;
    *restart_line = static_cast<std::size_t>(done - record.begin()) - 1;

    LinkPeer restarted;
    ASSERT_TRUE(SendLinkFrame(kMain, {LinkKind::Close, 0, 0}, 3000, &restarted));
    EXPECT_TRUE(WaitForProcessEnd(restarted.pid, 20000));
  }

  TempDir dir_;
  test::PrivateConfigFolder config_{dir_ / "config"};
  std::map<std::string, std::string> user_configuration_;
  UpdateTree tree_;
};

TEST_F(UpdaterProgram, TheMainProgramIsClosedUpdatedAndStartedAgain) {
  tree_.Add(kMain, test::StandInProgram(kProgramUpdate));
  tree_.Add("Help/manual.txt", "the manual");
  tree_.Publish();
  test::InstallProgram(App() / kMain, test::StandInProgram());
  NginxServer nginx(tree_.root());

  auto main_program = StartMainProgram(nginx.Url(UpdateTree::kListPath));
  std::size_t restart = 0;
  ExpectRestartedAndTold(&restart);
  EXPECT_EQ(main_program->Wait(), 0);

  // The first main program: asked to close, closed, and its launcher's wait
  // ended with it.
  const std::vector<std::string> record = RecordLines(Record());
  ASSERT_EQ(restart, 5u) << ReadFile(Record());
  EXPECT_EQ(record[1], "frame 1 11 0") << "mClose";
  EXPECT_EQ(record[2], "frame 2 0 0") << "the close request";
  EXPECT_EQ(record[3], "launched 1");
  EXPECT_EQ(record[4].rfind("end ", 0), 0u);

  EXPECT_EQ(ReadFile(App() / kMain), test::StandInProgram(kProgramUpdate));
  EXPECT_EQ(ReadFile(App() / "Help/manual.txt"), "the manual");
  EXPECT_FALSE(fs::exists(App() / "Tmp"));
  EXPECT_FALSE(fs::exists(App() / "Updater")) << "the launcher removes the updater it wrote out";
  EXPECT_TRUE(std::regex_match(Log(), std::regex("Send: mClose\r\nSend: mUpdateDone\r\n\\[End\\]\r\nData = [^\r\n]+\r\n")))
      << Log();
}

// No main program runs: the updater, started by itself without its own
// questions, installs, starts no main program, logs that nobody heard the
// outcome and ends by itself, its window visible or hidden.
TEST_F(UpdaterProgram, WithNoMainProgramRunningAnInstallationEndsByItself) {
  tree_.Add(kMain, test::StandInProgram(kProgramUpdate));
  tree_.Add("Help/manual.txt", "the manual");
  tree_.Publish();
  NginxServer nginx(tree_.root());
  const struct {
    int flags;
    const char* log;
  } cases[] = {
      {12, "Send: mClose\r\nSend: mUpdateDone\r\n"
           "UpDate: NorviaManager is not running: mUpdateDone not delivered\r\n"},
      {14, "Send: mShowed\r\nUpDate: NorviaManager is not running: mShowed not delivered\r\n"
           "Send: mClose\r\nSend: mUpdateDone\r\n"
           "UpDate: NorviaManager is not running: mUpdateDone not delivered\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags));
    ASSERT_TRUE(RunUpdaterAlone(c.flags, nginx.Url(UpdateTree::kListPath)));
    EXPECT_TRUE(std::regex_match(Log(), std::regex(std::string(c.log) + "\\[End\\]\r\nData = [^\r\n]+\r\n")))
        << Log();
    EXPECT_EQ(ReadFile(App() / kMain), test::StandInProgram(kProgramUpdate));
    EXPECT_EQ(ReadFile(App() / "Help/manual.txt"), "the manual");
    EXPECT_FALSE(fs::exists(Record())) << "no main program was started: " << ReadFile(Record());
  }
}

// No main program runs, and the check ends the job: nothing is new, or the
// check fails. The updater logs its outcome and that nobody heard it, shows
// no box while hidden, asking its own questions or not, and ends by itself.
TEST_F(UpdaterProgram, WithNoMainProgramRunningACheckEndsByItself) {
  tree_.Add(kMain, test::StandInProgram());
  tree_.Publish();
  NginxServer nginx(tree_.root());
  FaultServer faults(tree_.root());
  const std::string nothing_new =
      "Send: mAlreadyUpdated\r\nUpDate: NorviaManager is not running: mAlreadyUpdated not delivered\r\n";
  const auto check_failed = [](const std::string& reason) {
    return "Check error: An error occured while downloading information \\(" + reason +
           "\\)\r\nSend: mErrorDownloading\r\n"
           "UpDate: NorviaManager is not running: mErrorDownloading not delivered\r\n";
  };
  const struct {
    int flags;
    std::string list_url;
    std::string log;  // a pattern
  } cases[] = {
      {12, nginx.Url(UpdateTree::kListPath), nothing_new},
      {14, nginx.Url(UpdateTree::kListPath), nothing_new},
      {15, nginx.Url(UpdateTree::kListPath), nothing_new},
      {14, nginx.Url("update/Missing.xml"), check_failed("The requested URL returned error: 404")},
      {14, faults.Url("l500", UpdateTree::kListPath), check_failed("The requested URL returned error: 500")},
      {15, "http://127.0.0.1:1/update/NorviaManager.xml", check_failed("[^\r\n]+")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags) + ", " + c.list_url);
    ASSERT_TRUE(RunUpdaterAlone(c.flags, c.list_url));
    EXPECT_TRUE(std::regex_match(Log(), std::regex(c.log + "\\[End\\]\r\nData = [^\r\n]+\r\n"))) << Log();
    EXPECT_FALSE(fs::exists(Record())) << "no main program was started: " << ReadFile(Record());
  }
}

TEST_F(UpdaterProgram, KilledWhileInstallingItFinishesTheJobWhenRunAgain) {
  // The files take their names one after the other once they are all on
  // disk: enough of them that the kill lands while they do.
  constexpr int kFiles = 600;
  auto name = [](int i) {
    const std::string number = std::to_string(i);
    return "file" + std::string(3 - number.size(), '0') + number + ".bin";
  };
  tree_.Add(kMain, test::StandInProgram(kProgramUpdate));
  for (int i = 0; i < kFiles; ++i) {
    tree_.Add(name(i), test::RandomBytes(4 * 1024, 100 + i));
    WriteFile(App() / name(i), "old");
  }
  tree_.Publish();
  test::InstallProgram(App() / kMain, test::StandInProgram());
  NginxServer nginx(tree_.root());

  // Killed as soon as the first of the files has been put in place.
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, App().c_str(), IN_MOVED_TO), 0);
  auto main_program = StartMainProgram(nginx.Url(UpdateTree::kListPath));
  pid_t updater = 0;
  bool killed = false;
  const std::regex installed_file("file\\d{3}\\.bin");
  ASSERT_TRUE(test::WaitFor(
      [&] {
        if (updater == 0) updater = UpdaterProcess(App());
        pollfd ready{watch, POLLIN, 0};
        if (::poll(&ready, 1, 5) <= 0) return false;
        alignas(inotify_event) char events[4096];
        const ssize_t got = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; at < got;) {
          const auto* event = reinterpret_cast<const inotify_event*>(events + at);
          if (event->len > 0 && std::regex_match(event->name, installed_file) && updater != 0) {
            ::kill(updater, SIGKILL);
            killed = true;
          }
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        return killed;
      },
      180000))
      << ReadFile(Record());
  ::close(watch);
  ASSERT_TRUE(test::WaitFor([&] { return UpdaterProcess(App()) == 0; }));
  EXPECT_EQ(main_program->Wait(), 0) << "closed before the installation";

  // Every file is the old or the new one, whole; nothing else was left.
  int replaced = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string content = ReadFile(App() / name(i));
    const bool is_new = content == ReadFile(tree_.files() / name(i));
    EXPECT_TRUE(is_new || content == "old") << name(i) << " is half-written";
    replaced += is_new;
  }
  EXPECT_GE(replaced, 1);
  EXPECT_LT(replaced, kFiles) << "killed in the middle";
  std::set<std::string> expected = {kMain, "Tmp", "UpdateLog.txt", "Updater"};
  for (int i = 0; i < kFiles; ++i) expected.insert(name(i));
  for (const auto& entry : fs::directory_iterator(App())) {
    EXPECT_TRUE(expected.count(entry.path().filename().string())) << "left over: " << entry.path();
  }
  EXPECT_EQ(Log(), "Send: mClose\r\n") << "killed before its closing lines";

  // The main program is started again by the user: the rest is installed.
  main_program = StartMainProgram(nginx.Url(UpdateTree::kListPath));
  std::size_t restart = 0;
  ExpectRestartedAndTold(&restart);
  EXPECT_EQ(main_program->Wait(), 0);
  EXPECT_EQ(test::DiffTrees(App() / kMain, tree_.files() / kMain), "");
  for (int i = 0; i < kFiles; ++i) EXPECT_EQ(ReadFile(App() / name(i)), ReadFile(tree_.files() / name(i))) << name(i);
  EXPECT_FALSE(fs::exists(App() / "Tmp"));
  const std::string requests = nginx.AccessLog();
  int downloads = 0;
  for (std::size_t at = requests.find("GET /update/NorviaManager/file"); at != std::string::npos;
       at = requests.find("GET /update/NorviaManager/file", at + 1)) {
    ++downloads;
  }
  EXPECT_EQ(downloads, kFiles) << "the downloads of the first run are installed, not fetched again";
  EXPECT_TRUE(std::regex_match(
      Log(), std::regex("Send: mClose\r\nSend: mClose\r\nSend: mUpdateDone\r\n\\[End\\]\r\nData = [^\r\n]+\r\n")))
      << Log();
}

}  // namespace
}  // namespace norvia
