/*
 * Starts and talks to the outside programs the update tests rely on. ChildProcess forks and execs
 * a program with its standard output on a pipe, and buffers what it reads so ReadLine and ReadAll
 * can be mixed. RunProgram adds a time limit on top of it; NginxServer and FaultServer keep a
 * ChildProcess alive for the test's duration and are killed with it. UpdateTree writes files into
 * a temporary tree and regenerates its list through MakeUpdateList. The remaining functions build
 * test content and compare folders.
 */
#include "tests/updates/UpdateServers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <stdexcept>
#include <thread>

#include "tests/support/RunCommand.h"

namespace norvia::test {
namespace {

namespace fs = std::filesystem;

// Binding to port 0 (the zeroed address) lets the kernel choose a free loopback port, read back by
// getsockname. The socket is closed before returning, so another process may take the port first;
// NginxServer retries for that reason.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// True only when a TCP connection to that loopback port succeeds, that is, something listens there
// now.
bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// The pipe is close-on-exec, but dup2 onto descriptor 1 gives the child a copy without that flag,
// so only its standard output survives exec. args points into argv's strings, which live until
// this constructor returns.
ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // Built before the fork: the child of a threaded program may not allocate.
  ToolEnvironment environment;
  // Read before fork so the child can check it. If the parent died between fork and prctl, no
  // death signal would ever come, so the child then exits with 127, the same code as a failed
  // exec.
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // A server must not outlive a test that crashed: it would hold its port
    // and the test runner's output pipe.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(pipe_fds[1], 1);
    ::execvpe(args[0], args.data(), environment.get());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  // Closing the parent's write end lets read return 0 once the child and anything it started close
  // theirs.
  out_ = pipe_fds[0];
  if (pid_ < 0) throw std::runtime_error("cannot start " + argv[0]);
}

// Both calls do nothing once pid_ is not positive, after Forget or an earlier Wait.
ChildProcess::~ChildProcess() {
  Kill();
  Wait();
  if (out_ >= 0) ::close(out_);
}

// Returns buffered lines first and otherwise reads 4096-byte chunks until a newline arrives. The
// newline is dropped and any partial line stays in buffer_. Timeout, poll failure and end of
// output all give "", which an empty line cannot be told from.
std::string ChildProcess::ReadLine(int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    auto newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      std::string line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return "";
    pollfd entry{out_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return "";
    char chunk[4096];
    ssize_t got = ::read(out_, chunk, sizeof chunk);
    if (got <= 0) return "";
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

// Starts from what ReadLine buffered. EINTR from poll or read retries with the time left. whole is
// false only when the deadline passes; end of output, or a read error other than EINTR, counts as
// whole.
std::string ChildProcess::ReadAll(int timeout_ms, bool* whole) {
  std::string all = std::move(buffer_);
  buffer_.clear();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char chunk[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{out_, POLLIN, 0};
    const int ready = left.count() > 0 ? ::poll(&entry, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      if (whole) *whole = false;
      return all;
    }
    const ssize_t got = ::read(out_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    all.append(chunk, static_cast<std::size_t>(got));
  }
  if (whole) *whole = true;
  return all;
}

// Stops the destructor from killing or reaping a pid that may already belong to another process.
void ChildProcess::Forget() { pid_ = -1; }

void ChildProcess::Kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

// waitpid is retried on EINTR, and pid_ is reset so a second call returns -1. A child killed by
// SIGKILL gives -9.
int ChildProcess::Wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// The limit covers the output being closed, not the exit: 300 s gives ReadAll 300000 ms. After a
// whole read, Wait still blocks until the program ends. When the output is still open, the child
// is killed and reaped and 124 is returned with a note.
int RunProgram(const std::vector<std::string>& argv, std::string* output, int limit_seconds) {
  ChildProcess child(argv);
  bool whole = false;
  *output = child.ReadAll(limit_seconds * 1000, &whole);
  if (!whole) {
    child.Kill();
    child.Wait();
    *output += "\n" + argv[0] + " was still running after " + std::to_string(limit_seconds) + " s";
    return 124;
  }
  return child.Wait();
}

// Up to five attempts, each on a newly chosen port, since FreePort's port can be taken before
// nginx binds it. The config keeps every temp path, log and the pid file inside prefix_, and the
// log format records the Range header for AccessLog.
NginxServer::NginxServer(const std::filesystem::path& root) {
  for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
    port_ = FreePort();
    std::filesystem::path p = prefix_.path();
    // Run by root, nginx would otherwise look up the user "nobody" and its
    // group, which a minimal system may lack; it stays one process either way.
    const std::string user = ::geteuid() == 0 ? "user root root;\n" : "";
    WriteFile(p / "nginx.conf",
              "daemon off;\nmaster_process off;\nworker_processes 1;\n" + user +
              "pid " + (p / "nginx.pid").string() + ";\n"
              "error_log " + (p / "error.log").string() + " info;\n"
              "events { worker_connections 64; }\n"
              "http {\n"
              "  log_format ranged '$request $status range=$http_range';\n"
              "  access_log " + (p / "access.log").string() + " ranged;\n"
              "  client_body_temp_path " + (p / "body").string() + ";\n"
              "  proxy_temp_path " + (p / "proxy").string() + ";\n"
              "  fastcgi_temp_path " + (p / "fastcgi").string() + ";\n"
              "  uwsgi_temp_path " + (p / "uwsgi").string() + ";\n"
              "  scgi_temp_path " + (p / "scgi").string() + ";\n"
              "  types { text/xml xml; }\n  default_type application/octet-stream;\n"
              "  sendfile on;\n"
              "  server {\n    listen 127.0.0.1:" + std::to_string(port_) + ";\n"
              "    root " + root.string() + ";\n  }\n}\n");
    // -p sets the prefix, -c the config and -e the error log used before the config is read.
    auto process = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/sbin/nginx", "-p", p.string(), "-c", (p / "nginx.conf").string(), "-e",
        (p / "error.log").string()});
    // nginx writes its pid file once it holds its port: only then is a
    // connection to the port one to this nginx and not to whoever took it.
    const std::string pid = std::to_string(process->pid()) + "\n";
    // Polled every 20 ms for up to 30 s. WNOHANG reaping notices an nginx that exited, and Forget
    // then keeps the destructor from waiting again. An nginx that neither exits nor serves is
    // killed when process goes out of scope, and the next attempt runs.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(process->pid(), &status, WNOHANG) == process->pid()) {
        process->Forget();
        break;  // the port was taken
      }
      std::error_code ec;
      if (fs::exists(p / "nginx.pid", ec) && ReadFile(p / "nginx.pid") == pid && Accepts(port_)) {
        process_ = std::move(process);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // After five failed attempts the error log, shared by all of them, is the only clue left.
  if (!process_) throw std::runtime_error("nginx did not start: " + ReadFile(prefix_ / "error.log"));
}

std::string NginxServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

std::string NginxServer::AccessLog() const { return ReadFile(prefix_ / "access.log"); }

// NORVIA_PYTHON3 and NORVIA_SOURCE_DIR are build-time macros. A certificate adds the certificate
// and key arguments and switches the scheme to https. The script's first output line must be its
// port: an empty line throws here, and text that is not a number makes stoi throw.
FaultServer::FaultServer(const std::filesystem::path& root, const std::filesystem::path& certificate,
                         const std::filesystem::path& key) {
  std::vector<std::string> argv{NORVIA_PYTHON3, std::string(NORVIA_SOURCE_DIR) + "/tools/fault_server/fault_server.py",
                                root.string()};
  if (!certificate.empty()) {
    argv.insert(argv.end(), {certificate.string(), key.string()});
    scheme_ = "https";
  }
  process_ = std::make_unique<ChildProcess>(argv);
  std::string line = process_->ReadLine();
  if (line.empty()) throw std::runtime_error("the fault server did not start");
  port_ = std::stoi(line);
}

std::string FaultServer::Url(const std::string& mode, const std::string& path) const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_) + "/" + mode + "/" + path;
}

// The generator's standard output is the list. Any non-zero code, including 124 from RunProgram's
// time limit, throws.
std::string MakeUpdateList(const std::filesystem::path& tree, const std::string& application) {
  std::string list;
  int code = RunProgram({NORVIA_PYTHON3, std::string(NORVIA_SOURCE_DIR) + "/tests/updates/make_update_list.py",
                         tree.string(), application},
                        &list);
  if (code != 0) throw std::runtime_error("make_update_list.py failed");
  return list;
}

// Paths go under files(), so "RVK MMC/User/Devices/x.cli" lands in update/NorviaManager/RVK
// MMC/User/Devices.
void UpdateTree::Add(const std::string& relative, const std::string& content) {
  WriteFile(files() / relative, content);
}

// Must be called again after each Add for the served list to name the new files; the list sits
// beside the NorviaManager folder.
void UpdateTree::Publish() {
  WriteFile(root_ / kListPath, MakeUpdateList(root_ / "update", "NorviaManager"));
}

// Each byte is the low 8 bits of one mt19937 output. The standard fixes that engine's sequence, so
// a seed gives the same bytes everywhere.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// A 32-byte header ('B', 'A', "ENTRY0" at bytes 2–7, the version from byte 16, the data size
// big-endian at bytes 23–26), then the data, then two zero bytes. Versions of up to 7 characters
// stay clear of the size field. For 3000 the size bytes are 00 00 0B B8 and the package is 32 +
// 3000 + 2 = 3034 bytes.
std::string StationPackage(const std::string& version, std::size_t data_size) {
  std::string header(32, '\0');
  header[0] = 'B';
  header[1] = 'A';
  header.replace(2, 6, "ENTRY0");
  header.replace(16, version.size(), version);
  for (int i = 0; i < 4; ++i) header[23 + i] = static_cast<char>((data_size >> (8 * (3 - i))) & 0xff);
  std::string data(data_size, '\0');
  for (std::size_t i = 0; i < data_size; ++i) data[i] = static_cast<char>(i * 7);
  return header + data + std::string(2, '\0');
}

// Sorting makes the text independent of directory iteration order. Folders appear with their path
// only. The hash is comparable within one run, which is all a before-and-after check needs.
std::string Snapshot(const std::filesystem::path& folder) {
  std::vector<std::string> lines;
  for (auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string line = std::filesystem::relative(entry.path(), folder).string();
    if (entry.is_regular_file()) {
      std::string content = ReadFile(entry.path());
      line += " " + std::to_string(content.size()) + " " + std::to_string(std::hash<std::string>{}(content));
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

// diff gives 0 for equal trees. Any other code, whether differences, trouble or RunProgram's 124,
// returns the output with a heading.
std::string DiffTrees(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::string output;
  int code = RunProgram({"diff", "-r", a.string(), b.string()}, &output);
  return code == 0 ? "" : "diff -r:\n" + output;
}

}  // namespace norvia::test
