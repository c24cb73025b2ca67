#pragma once
// Keeps a program to one running instance per user, in place of a named
// mutex and a window found by its caption.
//
// The first process takes the caption's lock file and later listens on the
// caption's socket; a second process finds the lock taken, asks the first to
// show itself and is told to end.
#include <memory>
#include <string>

#include "platform/LinkServer.h"

namespace norvia {

class SingleInstance {
 public:
  enum class Claim {
    First,          // this process owns the caption now
    AnotherRuns,    // another process owns it and was asked to show itself
    Failed,         // the runtime folder or the lock file cannot be used
  };

  explicit SingleInstance(std::string caption);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the caption's lock, or sends a show frame to its owner. While the
  // owner has not started to listen yet, the frame is sent again until
  // `wait_ms` have passed; then the other process counts as running anyway.
  Claim ClaimCaption(std::string* error, int wait_ms = 10000);

  // After First: starts taking frames for the caption (see LinkServer).
  bool Listen(LinkServer::FrameFilter accepts, LinkServer::FrameHandler on_frame, std::string* error);

 private:
  bool TryLock();

  std::string caption_;
  std::string folder_;
  int lock_fd_ = -1;
  std::unique_ptr<LinkServer> server_;
};

}  // namespace norvia
