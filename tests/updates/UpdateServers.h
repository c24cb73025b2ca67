#pragma once
// Update servers for the engine's tests: a private nginx serving a folder on
// 127.0.0.1, the fault server (tools/fault_server), the list generator, and
// helpers to run programs.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace norvia::test {

// A child process; killed (SIGKILL) and reaped when the object goes.
class ChildProcess {
 public:
  // Starts `argv` under the C locale (as every outside tool of a test runs);
  // its standard output is readable through ReadLine.
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of its output ("" at the end or after timeout_ms).
  std::string ReadLine(int timeout_ms = 20000);
  // Everything it writes until it closes its output, or until `timeout_ms`
  // have passed; `whole` tells which.
  std::string ReadAll(int timeout_ms, bool* whole);
  void Kill();
  // For a child already reaped by the caller: nothing left to kill or wait for.
  void Forget();
  // Waits for the end; the exit code, or -signal.
  int Wait();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// Runs `argv` to its end; its exit code, with its output in *output. A
// program still writing or holding its output open after `limit_seconds` is
// killed and gives 124.
int RunProgram(const std::vector<std::string>& argv, std::string* output, int limit_seconds = 300);

// nginx serving `root` on 127.0.0.1 with its own prefix, logs and pid file.
class NginxServer {
 public:
  explicit NginxServer(const std::filesystem::path& root);
  int port() const { return port_; }
  std::string Url(const std::string& path) const;
  // The access log: one line per request, "<request> <status> range=<Range>".
  std::string AccessLog() const;

 private:
  TempDir prefix_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

// tools/fault_server serving `root`; Url("drop", "update/a.xml"). With a
// certificate and key it speaks HTTPS.
class FaultServer {
 public:
  explicit FaultServer(const std::filesystem::path& root, const std::filesystem::path& certificate = {},
                       const std::filesystem::path& key = {});
  std::string Url(const std::string& mode, const std::string& path) const;

 private:
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
  std::string scheme_ = "http";
};

// The update list of TREE/<application>/ written by the independent generator.
std::string MakeUpdateList(const std::filesystem::path& tree, const std::string& application);

// A served update tree: the files under update/NorviaManager/ and their list
// update/NorviaManager.xml.
class UpdateTree {
 public:
  static constexpr const char* kListPath = "update/NorviaManager.xml";
  const std::filesystem::path& root() const { return root_.path(); }
  std::filesystem::path files() const { return root_ / "update/NorviaManager"; }
  // `relative` uses "/" as the file system does.
  void Add(const std::string& relative, const std::string& content);
  // Writes the list of the files as they are now.
  void Publish();

 private:
  TempDir root_;
};

// `size` pseudo-random bytes, the same for the same seed.
std::string RandomBytes(std::size_t size, unsigned seed);

// A station package of one entry whose version field holds `version`.
std::string StationPackage(const std::string& version, std::size_t data_size);

// Every file under `folder` with its size and content, one line each, for
// "nothing changed" checks.
std::string Snapshot(const std::filesystem::path& folder);

// Output of `diff -r a b` ("" when the trees are equal).
std::string DiffTrees(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace norvia::test
