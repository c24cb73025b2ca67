// The two programs end to end against a private nginx: the stand-in main
// program writes out the updater it carries and starts it through the real
// launcher; the updater closes the main program, installs its new version,
// starts it again and tells it the update is done. Killed in the middle of
// the installation, the updater finishes the job when it runs again.
#include <dirent.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/Utilfunctions.h"
#include "platform/ChildProcess.h"
#include "platform/HttpClient.h"
#include "platform/LinkFrame.h"
#include "platform/ProcessLink.h"
#include "tests/support/RunCommand.h"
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

// The regular files under `folder`.
std::vector<std::string> FilesUnder(const fs::path& folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code entry_error;
    if (it->is_regular_file(entry_error)) files.push_back(it->path().string());
  }
  return files;
}

// Whether `thread` is one of the threads of `process`.
bool IsThreadOf(pid_t process, pid_t thread) {
  return process != 0 && fs::exists("/proc/" + std::to_string(process) + "/task/" + std::to_string(thread));
}

pid_t UpdaterProcess(const fs::path& app) {
  for (pid_t pid : ProcessesOf(app)) {
    std::error_code error;
    const std::string exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
    if (exe.rfind((app / "Updater").string(), 0) == 0) return pid;
  }
  return 0;
}

// The renames of a program, and its sleeps.
const std::vector<long> kRenames = {
#ifdef SYS_rename
    SYS_rename,
#endif
    SYS_renameat, SYS_renameat2};
// The waits of an event loop.
const std::vector<long> kPolls = {
#ifdef SYS_poll
    SYS_poll,
#endif
    SYS_ppoll};

// Whether a byte waits in a pipe that `process` holds both ends of, as the
// pipe its termination signal handler writes to and its event loop reads.
bool PipeOfItsOwnHoldsAByte(pid_t process) {
  const fs::path fds = "/proc/" + std::to_string(process) + "/fd";
  std::error_code error;
  std::vector<std::pair<std::string, fs::path>> pipes;
  for (const auto& fd : fs::directory_iterator(fds, error)) {
    const std::string target = fs::read_symlink(fd.path(), error).string();
    if (!error && target.rfind("pipe:", 0) == 0) pipes.emplace_back(target, fd.path());
  }
  for (std::size_t i = 0; i < pipes.size(); ++i) {
    for (std::size_t j = i + 1; j < pipes.size(); ++j) {
      if (pipes[i].first != pipes[j].first) continue;
      const int reader = ::open(pipes[i].second.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      int waiting = 0;
      const bool read = reader >= 0 && ::ioctl(reader, FIONREAD, &waiting) == 0;
      if (reader >= 0) ::close(reader);
      if (read && waiting > 0) return true;
    }
  }
  return false;
}

// Whether a poll of an event loop waits for events. One with a time-out of
// zero does not: an event loop polls so while it has posted events to
// deliver, a frame it has read among them.
bool PollWaits(long number, const std::array<std::uint64_t, 6>& args) {
#ifdef SYS_poll
  if (number == SYS_poll) return static_cast<int>(args[2]) != 0;
#endif
  return number == SYS_ppoll && args[2] == 0;  // no time-out: waits for ever
}

// Whether `thread` belongs to a running main program.
bool IsMainProgram(pid_t thread) {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/" + std::to_string(thread) + "/exe", error);
  return !error && exe.filename() == kMain;
}

// Frames sent to the updater on a connection that stays open, so that the
// sender can tell when they have been read.
class LinkConnection {
 public:
  explicit LinkConnection(const std::string& caption) : caption_(caption) {}
  ~LinkConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  LinkConnection(const LinkConnection&) = delete;
  LinkConnection& operator=(const LinkConnection&) = delete;

  bool Send(const std::vector<LinkFrame>& frames, std::string* problem) {
    const std::optional<std::string> folder = LinkRuntimeFolder(problem);
    if (!folder) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = LinkSocketPath(*folder, caption_);
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      *problem = "cannot reach " + path + ": " + std::strerror(errno);
      return false;
    }
    for (const LinkFrame& frame : frames) {
      const auto bytes = EncodeLinkFrame(frame);
      if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
        *problem = std::string("cannot send a frame: ") + std::strerror(errno);
        return false;
      }
    }
    return true;
  }

  // True once the receiver has read everything sent: a local socket counts
  // what it sent as unsent until then.
  bool AllRead() const {
    int unread = 0;
    return ::ioctl(fd_, SIOCOUTQ, &unread) == 0 && unread == 0;
  }

 private:
  std::string caption_;
  int fd_ = -1;
};

// A program started with every call of some system calls that it, or a
// program it starts, makes held until the test lets it through. Between two
// such calls the program waits for the test, so what the test does there
// does not depend on how busy the machine is. A seccomp filter holds the
// calls; the test holds its listener.
class HeldCalls {
 public:
  struct Call {
    std::uint64_t id = 0;
    pid_t thread = 0;  // the thread that made it
    long number = 0;   // the system call's
    std::array<std::uint64_t, 6> args{};
  };

  // Starts `argv` under the C locale, holding the system calls `numbers`;
  // ready() tells whether they are held.
  HeldCalls(const std::vector<std::string>& argv, const std::vector<long>& numbers) {
    // Built before the fork: the child of a threaded program may not allocate.
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    test::ToolEnvironment environment;
    std::vector<sock_filter> filter = Filter(numbers);
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0) {
      why_not_ = std::string("no channel to the program: ") + std::strerror(errno);
      return;
    }
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      int listener = -1;
      if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0) {
        listener = static_cast<int>(
            ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
      }
      HandOver(channel[1], listener, errno);
      if (listener < 0) ::_exit(127);
      ::close(listener);
      ::execve(args[0], args.data(), environment.get());
      ::_exit(127);
    }
    ::close(channel[1]);
    if (pid_ < 0) {
      why_not_ = std::string("cannot start ") + argv[0] + ": " + std::strerror(errno);
    } else {
      listener_ = TakeOver(channel[0], &why_not_);
    }
    ::close(channel[0]);
  }

  // A call made afterwards fails; the started program, still running, is killed.
  ~HeldCalls() {
    letting_all_through_ = false;
    if (letter_.joinable()) letter_.join();
    if (listener_ >= 0) ::close(listener_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  HeldCalls(const HeldCalls&) = delete;
  HeldCalls& operator=(const HeldCalls&) = delete;

  bool ready(std::string* why_not) const {
    *why_not = why_not_;
    return listener_ >= 0;
  }
  // True once no program that the filter holds is left.
  bool ended() const { return ended_; }

  // The next call waiting to be let through, if one is made within `limit_ms`.
  std::optional<Call> Next(int limit_ms) {
    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, limit_ms) <= 0) return std::nullopt;
    if ((ready.revents & POLLIN) == 0) {
      ended_ = (ready.revents & POLLHUP) != 0;
      return std::nullopt;
    }
    seccomp_notif request{};
    // Fails when the thread that asked has died meanwhile.
    if (::ioctl(listener_, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) return std::nullopt;
    Call call{request.id, static_cast<pid_t>(request.pid), request.data.nr};
    std::copy(std::begin(request.data.args), std::end(request.data.args), call.args.begin());
    return call;
  }

  // From now on every call goes through as it is made, until the object goes.
  void LetAllThrough() {
    letting_all_through_ = true;
    letter_ = std::thread([this] {
      std::string ignored;
      while (letting_all_through_ && !ended_) {
        if (const std::optional<Call> call = Next(50)) LetThrough(*call, &ignored);
      }
    });
  }

  // False with `error` set when the kernel refused to let it through.
  bool LetThrough(const Call& call, std::string* error) {
    seccomp_notif_resp answer{};
    answer.id = call.id;
    answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    if (::ioctl(listener_, SECCOMP_IOCTL_NOTIF_SEND, &answer) == 0 || errno == ENOENT) return true;
    *error = std::string("cannot let a system call through: ") + std::strerror(errno);
    return false;
  }

  // The started program's exit code (or -signal) once it has ended, within `limit_ms`.
  std::optional<int> Wait(int limit_ms) {
    int status = 0;
    if (pid_ <= 0 || !test::WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit_ms, nullptr)) {
      return std::nullopt;
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

 private:
  // Holds the calls `numbers`. A call of another system call convention
  // that has the same number is held as well and only costs the test a
  // needless stop.
  static std::vector<sock_filter> Filter(const std::vector<long>& numbers) {
    std::vector<sock_filter> filter = {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      // Matched: on past the remaining tests and the allowing return.
      const auto past = static_cast<unsigned char>(numbers.size() - i);
      filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(numbers[i]), past, 0));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
    return filter;
  }

  // In the child: sends the listener, or the reason there is none.
  static void HandOver(int channel, int listener, int error) {
    iovec payload{&error, sizeof error};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &payload;
    message.msg_iovlen = 1;
    if (listener >= 0) {
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      cmsghdr* header = CMSG_FIRSTHDR(&message);
      header->cmsg_level = SOL_SOCKET;
      header->cmsg_type = SCM_RIGHTS;
      header->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(header), &listener, sizeof listener);
    }
    ::sendmsg(channel, &message, MSG_NOSIGNAL);
  }

  // The listener the child sent, or -1 with `why_not` set.
  static int TakeOver(int channel, std::string* why_not) {
    pollfd ready{channel, POLLIN, 0};
    if (::poll(&ready, 1, 60000) <= 0) {
      *why_not = "the started program sent no listener within a minute";
      return -1;
    }
    int error = 0;
    iovec payload{&error, sizeof error};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &payload;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(channel, &message, MSG_CMSG_CLOEXEC) != static_cast<ssize_t>(sizeof error)) {
      *why_not = "the started program ended before it sent a listener";
      return -1;
    }
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS) {
      *why_not = std::string("this system cannot hold a program's system calls for a test: ") + std::strerror(error);
      return -1;
    }
    int listener = -1;
    std::memcpy(&listener, CMSG_DATA(header), sizeof listener);
    return listener;
  }

  pid_t pid_ = -1;
  int listener_ = -1;
  std::atomic<bool> ended_{false};
  std::string why_not_;
  std::atomic<bool> letting_all_through_{false};
  std::thread letter_;
};

class UpdaterProgram : public testing::Test {
 protected:
  void SetUp() override {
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
    EndLeftOverPrograms();
    EXPECT_EQ(FilesUnder(user_folders_.home() / ".config"), std::vector<std::string>{})
        << "the programs wrote into the user's configuration";
  }

  // Whatever a case that failed left running from the program folder ends,
  // so that the next case starts from nothing.
  void EndLeftOverPrograms() {
    for (pid_t pid : ProcessesOf(App())) ::kill(pid, SIGKILL);
    EXPECT_TRUE(test::WaitFor([&] { return ProcessesOf(App()).empty(); }, 20000)) << "programs left running";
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

  // The names of the program and six files, the program's first.
  static std::string InstalledName(int i) { return i == 0 ? std::string(kMain) : "file" + std::to_string(i) + ".bin"; }
  static constexpr int kInstalled = 7;

  // Publishes a new version of the program and six files; returns the root
  // to serve.
  fs::path PublishProgramAndSixFiles() {
    tree_.Add(kMain, test::StandInProgram(kProgramUpdate));
    for (int i = 1; i < kInstalled; ++i) tree_.Add(InstalledName(i), test::RandomBytes(4 * 1024, 200 + i));
    tree_.Publish();
    return tree_.root();
  }

  // The files of PublishProgramAndSixFiles in place; the program, an old or a
  // new one whole, is told by its size.
  int Replaced() {
    int count = fs::file_size(App() / kMain) == fs::file_size(tree_.files() / kMain);
    for (int i = 1; i < kInstalled; ++i) {
      count += ReadFile(App() / InstalledName(i)) == ReadFile(tree_.files() / InstalledName(i));
    }
    return count;
  }

  // What comes to the updater while it puts the files in place, and how the
  // test sees, at a poll of the updater's window thread, that it has been
  // taken.
  struct Interruption {
    std::function<testing::AssertionResult(pid_t updater)> send;
    std::function<bool(pid_t updater, const HeldCalls::Call& poll)> taken;
  };

  // The main program, started by the user with `flags`, updates itself from
  // `list_url` (PublishProgramAndSixFiles). The updater's renames wait for
  // the test: at the one that follows `replaced` files in place, the
  // interruption is sent, and the renames are held until the updater's
  // window thread has taken it, which is only once it waits for its engine.
  // The installation, begun, completes; the updater reports it, `log` (a
  // pattern) being what it logged before its closing lines, and starts the
  // main program again, which is told.
  void InterruptWhilePuttingFilesInPlace(const std::string& list_url, int replaced, int flags,
                                         const Interruption& interruption, const std::string& log) {
    EndLeftOverPrograms();
    fs::remove_all(App());
    fs::remove(Record());
    test::InstallProgram(App() / kMain, test::StandInProgram());
    for (int i = 1; i < kInstalled; ++i) WriteFile(App() / InstalledName(i), "old");
    std::vector<long> held_calls = kRenames;
    held_calls.insert(held_calls.end(), kPolls.begin(), kPolls.end());
    const auto is_rename = [](const HeldCalls::Call& call) {
      return std::find(kRenames.begin(), kRenames.end(), call.number) != kRenames.end();
    };

    HeldCalls programs({(App() / kMain).string(), "--launch", list_url, std::to_string(flags)}, held_calls);
    std::string problem;
    if (!programs.ready(&problem)) GTEST_SKIP() << problem;
    pid_t updater = 0;
    std::vector<HeldCalls::Call> held;
    bool taken = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!taken && !programs.ended() && std::chrono::steady_clock::now() < deadline) {
      const std::optional<HeldCalls::Call> call = programs.Next(100);
      if (!call) continue;
      if (updater == 0 && is_rename(*call)) {
        const pid_t running = UpdaterProcess(App());
        if (IsThreadOf(running, call->thread) && Replaced() == replaced) {
          updater = running;
          ASSERT_TRUE(interruption.send(updater));
        }
      }
      if (updater != 0 && is_rename(*call) && IsThreadOf(updater, call->thread)) {
        held.push_back(*call);  // the rename, or the same one made again after a signal
        continue;
      }
      const bool is_poll = std::find(kPolls.begin(), kPolls.end(), call->number) != kPolls.end();
      taken = updater != 0 && call->thread == updater && is_poll && interruption.taken(updater, *call);
      ASSERT_TRUE(programs.LetThrough(*call, &problem)) << problem;
    }
    ASSERT_TRUE(taken) << (updater == 0 ? "not sent" : "not taken") << ": " << ReadFile(Record()) << Log();
    for (const HeldCalls::Call& call : held) ASSERT_TRUE(programs.LetThrough(call, &problem)) << problem;
    programs.LetAllThrough();

    ASSERT_TRUE(test::WaitFor([&] { return UpdaterProcess(App()) == 0; }, 120000)) << "the updater ends";
    EXPECT_EQ(Replaced(), kInstalled) << "the installation, begun, completes";
    EXPECT_EQ(test::DiffTrees(App() / kMain, tree_.files() / kMain), "");
    EXPECT_FALSE(fs::exists(App() / "Tmp"));
    ASSERT_TRUE(std::regex_match(Log(), std::regex(log + "\\[End\\]\r\nData = [^\r\n]+\r\n"))) << Log();
    std::size_t restart = 0;
    ExpectRestartedAndTold(&restart);
    EXPECT_EQ(programs.Wait(60000), std::optional<int>(0)) << "the first main program, closed before the installation";
  }

  TempDir dir_;
  test::PrivateUserFolders user_folders_{dir_.path()};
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
  // disk; the kill lands when half of them have.
  constexpr int kFiles = 8;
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
  // Every file is the old or the new one, whole; the number of new ones.
  auto replaced = [&] {
    int count = 0;
    for (int i = 0; i < kFiles; ++i) {
      const std::string content = ReadFile(App() / name(i));
      const bool is_new = content == ReadFile(tree_.files() / name(i));
      EXPECT_TRUE(is_new || content == "old") << name(i) << " is half-written";
      count += is_new;
    }
    return count;
  };

  {
    // Each rename waits for the test: the updater is killed at the first one
    // it asks for once half of the files have been put in place, so the kill
    // lands in the middle of the installation however busy the machine is.
    HeldCalls main_program({(App() / kMain).string(), "--launch", nginx.Url(UpdateTree::kListPath), "12"}, kRenames);
    std::string problem;
    if (!main_program.ready(&problem)) GTEST_SKIP() << problem;
    bool killed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!killed && !main_program.ended() && std::chrono::steady_clock::now() < deadline) {
      const std::optional<HeldCalls::Call> rename = main_program.Next(100);
      if (!rename) continue;
      const pid_t updater = UpdaterProcess(App());
      if (IsThreadOf(updater, rename->thread) && replaced() >= kFiles / 2) {
        ::kill(updater, SIGKILL);
        killed = true;
      } else {
        ASSERT_TRUE(main_program.LetThrough(*rename, &problem)) << problem;
      }
    }
    ASSERT_TRUE(killed) << (main_program.ended() ? "the programs ended before the kill"
                                                 : "no kill within three minutes")
                        << ": " << ReadFile(Record()) << Log();
    ASSERT_TRUE(test::WaitFor([&] { return UpdaterProcess(App()) == 0; }));
    EXPECT_EQ(main_program.Wait(60000), std::optional<int>(0)) << "closed before the installation";
  }

  // Killed in the middle, every file whole; nothing else was left.
  const int replaced_by_first_run = replaced();
  EXPECT_GE(replaced_by_first_run, 1);
  EXPECT_LT(replaced_by_first_run, kFiles) << "killed in the middle";
  std::set<std::string> expected = {kMain, "Tmp", "UpdateLog.txt", "Updater"};
  for (int i = 0; i < kFiles; ++i) expected.insert(name(i));
  for (const auto& entry : fs::directory_iterator(App())) {
    EXPECT_TRUE(expected.count(entry.path().filename().string())) << "left over: " << entry.path();
  }
  EXPECT_EQ(Log(), "Send: mClose\r\n") << "killed before its closing lines";

  // The main program is started again by the user: the rest is installed.
  auto main_program = StartMainProgram(nginx.Url(UpdateTree::kListPath));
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

// A termination signal while the updater puts the files in place, taken as
// Cancel is: the installation, begun, completes, and the updater reports what
// it left. It logs and tells the main program that the update is done and
// starts the main program again, asking its own questions or not, and shows
// no box that would hold its end.
TEST_F(UpdaterProgram, TerminatedWhilePuttingFilesInPlaceReportsTheCompletedUpdate) {
  NginxServer nginx(PublishProgramAndSixFiles());
  // The signal's handler writes a byte to the updater's own pipe, which its
  // window thread reads before it cancels and waits for the engine.
  const Interruption signal = {
      [](pid_t updater) {
        return ::syscall(SYS_tgkill, updater, updater, SIGTERM) == 0
                   ? testing::AssertionSuccess()
                   : testing::AssertionFailure() << "cannot signal the updater: " << std::strerror(errno);
      },
      [](pid_t updater, const HeldCalls::Call&) { return !PipeOfItsOwnHoldsAByte(updater); },
  };
  const struct {
    int replaced;  // files in place when the signal comes
    int flags;
  } cases[] = {{1, 13}, {3, 12}, {6, 13}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.replaced) + " files in place, flags " + std::to_string(c.flags));
    InterruptWhilePuttingFilesInPlace(nginx.Url(UpdateTree::kListPath), c.replaced, c.flags, signal,
                                      "Send: mClose\r\nSend: mUpdateDone\r\n");
  }
}

// The main program's abort, its close request, or both as its launcher sends
// them, while the updater puts the files in place: they end the updater as
// a Cancel does. The installation, begun, completes; the updater logs and
// tells the main program that the update is done and starts it again.
TEST_F(UpdaterProgram, TheMainProgramsAbortWhilePuttingFilesInPlaceReportsTheCompletedUpdate) {
  NginxServer nginx(PublishProgramAndSixFiles());
  const LinkFrame abort = {LinkKind::UpdaterCode, 14, 0};  // mAbort
  const LinkFrame close = {LinkKind::Close, 0, 0};
  const struct {
    std::vector<LinkFrame> frames;
    int replaced;  // files in place when they come
    int flags;
    std::string log;  // a pattern
  } cases[] = {
      {{abort}, 1, 13, "Send: mClose\r\nReceive: mAbort\r\nSend: mUpdateDone\r\n"},
      {{close}, 3, 12, "Send: mClose\r\nSend: mUpdateDone\r\n"},
      {{abort, close}, 6, 13, "Send: mClose\r\nReceive: mAbort\r\nSend: mUpdateDone\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.frames.size()) + " frames, " + std::to_string(c.replaced) +
                 " files in place, flags " + std::to_string(c.flags));
    // Sent on a connection kept open, which tells when the updater has read
    // them; the updater takes them from its event loop once it has.
    std::optional<LinkConnection> connection;
    const Interruption frames = {
        [&](pid_t) {
          connection.emplace(kUpdaterCaption);
          std::string problem;
          return connection->Send(c.frames, &problem) ? testing::AssertionSuccess()
                                                      : testing::AssertionFailure() << problem;
        },
        [&](pid_t, const HeldCalls::Call& poll) { return connection->AllRead() && PollWaits(poll.number, poll.args); },
    };
    InterruptWhilePuttingFilesInPlace(nginx.Url(UpdateTree::kListPath), c.replaced, c.flags, frames, c.log);
  }
}

// A termination signal while the updater waits for the main program it has
// started again, which takes a while before it listens: the wait goes on
// until it does, and the main program hears that the update is done.
TEST_F(UpdaterProgram, TerminatedWhileTheMainProgramStartsAgainItIsToldAllTheSame) {
  tree_.Add(kMain, test::StandInProgram(kProgramUpdate));
  tree_.Publish();
  NginxServer nginx(tree_.root());
  for (const int flags : {13, 12}) {
    SCOPED_TRACE("flags " + std::to_string(flags));
    EndLeftOverPrograms();
    fs::remove_all(App());
    fs::remove(Record());
    test::InstallProgram(App() / kMain, test::StandInProgram());

    // The restarted main program does not listen until the test lets it;
    // the updater's attempts to reach it wait for the test as well.
    HeldCalls programs({(App() / kMain).string(), "--launch", nginx.Url(UpdateTree::kListPath), std::to_string(flags)},
                       {SYS_listen, SYS_connect});
    std::string problem;
    if (!programs.ready(&problem)) GTEST_SKIP() << problem;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    const auto in_time = [&] { return !programs.ended() && std::chrono::steady_clock::now() < deadline; };
    pid_t updater = 0;
    std::optional<HeldCalls::Call> restarted_listens;
    while (!restarted_listens && in_time()) {
      const std::optional<HeldCalls::Call> call = programs.Next(100);
      if (!call) continue;
      updater = UpdaterProcess(App());
      if (call->number == SYS_listen && updater != 0 && IsMainProgram(call->thread)) {
        restarted_listens = call;
      } else {
        ASSERT_TRUE(programs.LetThrough(*call, &problem)) << problem;
      }
    }
    ASSERT_TRUE(restarted_listens) << "the main program was not started again: " << ReadFile(Record()) << Log();
    ASSERT_EQ(::syscall(SYS_tgkill, updater, updater, SIGTERM), 0);
    // Two attempts of the updater's window thread to reach the main program
    // once it has taken the signal: the first fails, as the main program
    // does not listen yet, and the updater tries again.
    int failed_attempts = 0;
    while (failed_attempts < 2 && in_time()) {
      const std::optional<HeldCalls::Call> call = programs.Next(100);
      if (!call) continue;
      if (call->number == SYS_connect && call->thread == updater && !PipeOfItsOwnHoldsAByte(updater)) {
        ++failed_attempts;
      }
      ASSERT_TRUE(programs.LetThrough(*call, &problem)) << problem;
    }
    ASSERT_EQ(failed_attempts, 2) << ReadFile(Record()) << Log();
    // The updater tries a third time, or has given up and ended; only then
    // does the main program listen.
    std::optional<HeldCalls::Call> third_attempt;
    while (!third_attempt && UpdaterProcess(App()) != 0 && in_time()) {
      const std::optional<HeldCalls::Call> call = programs.Next(100);
      if (!call) continue;
      if (call->number == SYS_connect && call->thread == updater) {
        third_attempt = call;
      } else {
        ASSERT_TRUE(programs.LetThrough(*call, &problem)) << problem;
      }
    }
    ASSERT_TRUE(programs.LetThrough(*restarted_listens, &problem)) << problem;
    if (third_attempt) {
      ASSERT_TRUE(programs.LetThrough(*third_attempt, &problem)) << problem;
    }
    programs.LetAllThrough();

    ASSERT_TRUE(test::WaitFor([&] { return UpdaterProcess(App()) == 0; }, 120000)) << "the updater ends";
    ASSERT_TRUE(std::regex_match(
        Log(), std::regex("Send: mClose\r\nSend: mUpdateDone\r\n\\[End\\]\r\nData = [^\r\n]+\r\n")))
        << Log();
    std::size_t restart = 0;
    ExpectRestartedAndTold(&restart);
    EXPECT_EQ(programs.Wait(60000), std::optional<int>(0)) << "the first main program, closed before the installation";
  }
}

}  // namespace
}  // namespace norvia
