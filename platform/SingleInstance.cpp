#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/ProcessLink.h"

namespace norvia {

SingleInstance::SingleInstance(std::string caption) : caption_(std::move(caption)) {}

SingleInstance::~SingleInstance() {
  server_.reset();
  if (lock_fd_ >= 0) close(lock_fd_);  // releases the lock
}

bool SingleInstance::TryLock() { return flock(lock_fd_, LOCK_EX | LOCK_NB) == 0; }

SingleInstance::Claim SingleInstance::ClaimCaption(std::string* error, int wait_ms) {
  const auto folder = LinkRuntimeFolder(error);
  if (!folder) return Claim::Failed;
  folder_ = *folder;
  const std::string lock_path = LinkLockPath(folder_, caption_);
  lock_fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock_fd_ < 0) {
    *error = "cannot open " + lock_path + ": " + std::strerror(errno);
    return Claim::Failed;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (true) {
    if (TryLock()) return Claim::First;
    if (errno != EWOULDBLOCK) {
      *error = "cannot lock " + lock_path + ": " + std::strerror(errno);
      return Claim::Failed;
    }
    if (SendLinkFrame(caption_, LinkFrame{LinkKind::Show, 0, 0}, 1000)) return Claim::AnotherRuns;
    if (std::chrono::steady_clock::now() >= deadline) return Claim::AnotherRuns;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool SingleInstance::Listen(LinkServer::FrameFilter accepts, LinkServer::FrameHandler on_frame, std::string* error) {
  server_ = std::make_unique<LinkServer>(std::move(accepts), std::move(on_frame));
  return server_->Listen(LinkSocketPath(folder_, caption_), error);
}

}  // namespace norvia
