// update_driver: brings a program folder up to date with an update list, the
// way the update manager does (check, download, install), for tests that stop
// and kill the engine in the middle.
//
//   update_driver APP_FOLDER LIST_URL [--pause-download-at BYTES]
//                 [--pause-install-at N] [--tmp-elsewhere 1]
//
// Prints "status N" for each status and "paused" when it reaches the pause
// point, where it then waits until it is killed: a number of bytes received,
// or the installation showing its Nth file (the installation shows its first
// and its last file for sure, the last just before it flushes the files).
// With --tmp-elsewhere, "Tmp\" of the program folder is an empty file system
// of its own (a tmpfs in a mount namespace of the driver), so that files are
// installed across file systems; where that cannot be made, the driver prints
// "no file system of its own" and exits 77. Exits 0 when the folder is up to
// date (status 7 or 18), otherwise with the last status code.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "updates/Clsthread.h"

namespace norvia {

namespace {

void PauseForever() {
  std::printf("paused\n");
  std::fflush(stdout);
  for (;;) ::pause();
}

bool WriteText(const char* file, const std::string& text) {
  int fd = ::open(file, O_WRONLY | O_CLOEXEC);
  bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) ::close(fd);
  return ok;
}

// Mounts a tmpfs on APP_FOLDER/Tmp in a user and mount namespace of this
// process alone (before it starts any thread).
bool MountOwnTmp(const std::filesystem::path& app) {
  const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
  std::error_code ec;
  std::filesystem::create_directories(app / "Tmp", ec);
  return !ec && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && WriteText("/proc/self/setgroups", "deny") &&
         WriteText("/proc/self/uid_map", "0 " + uid + " 1") && WriteText("/proc/self/gid_map", "0 " + gid + " 1") &&
         ::mount("tmpfs", (app / "Tmp").c_str(), "tmpfs", 0, "mode=0700") == 0;
}

}  // namespace

}  // namespace norvia

using namespace norvia;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s APP_FOLDER LIST_URL [options]\n", argv[0]);
    return 64;
  }
  long long pause_download_at = -1;
  long pause_install_at = -1;
  bool tmp_elsewhere = false;
  for (int i = 3; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--pause-download-at") pause_download_at = std::atoll(argv[i + 1]);
    else if (option == "--pause-install-at") pause_install_at = std::atol(argv[i + 1]);
    else if (option == "--tmp-elsewhere") tmp_elsewhere = std::atoi(argv[i + 1]) != 0;
  }
  if (tmp_elsewhere && !MountOwnTmp(argv[1])) {
    std::printf("no file system of its own\n");
    return 77;
  }
  clsThread engine(MainProgramPolicy());
  engine.AppFolder = argv[1];
  engine.ListUrl = argv[2];
  engine.OnlineTest = [](std::string*) { return true; };  // loopback servers only
  engine.Timeouts.connect_ms = 10000;
  engine.Timeouts.low_speed_seconds = 10;

  // Handlers run on the engine's thread (no GUI here); pausing in one holds the engine.
  const std::string pause_install_text = " (" + std::to_string(pause_install_at) + " of ";
  engine.OnStatus = [&](int code, const sStatusStrings&) {
    std::printf("status %d\n", code);
    std::fflush(stdout);
  };
  engine.OnOverallProgress = [&](std::int64_t position, std::int64_t, const std::string&) {
    if (engine.StatusCode == 13 && pause_download_at >= 0 && position >= pause_download_at)
      PauseForever();
  };
  engine.OnFileName = [&](const std::string& text) {
    if (engine.StatusCode == 17 && pause_install_at > 0 && text.find(pause_install_text) != std::string::npos)
      PauseForever();
  };

  engine.Resume();
  auto run = [&](bool accepted) {
    if (!accepted) return false;
    while (!engine.IsIdle()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
  };
  run(engine.Check());
  if (engine.StatusCode == 5) run(engine.Download());
  if (engine.StatusCode == 6 || engine.StatusCode == 14) run(engine.Update());
  int status = engine.StatusCode;
  if (status != 7 && status != 18) std::fprintf(stderr, "%s\n", engine.StatusTexts().LogLine.c_str());
  engine.Abort(1);
  return status == 7 || status == 18 ? 0 : status;
}

