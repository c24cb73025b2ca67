#pragma once
// How the program's processes find and reach each other, in place of
// finding a window by its caption and posting it a message.
//
// Everything lives in a per-user runtime folder ($XDG_RUNTIME_DIR/norvia,
// else /tmp/norvia-<uid>, mode 0700). Per caption there is a lock file, held
// with flock by the process that owns the caption (the named mutex), and a
// local socket on which that process accepts frames (the window: it exists
// while it accepts). Only processes of the same user may send frames.
#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/LinkFrame.h"

namespace norvia {

// The runtime folder, created when missing. Nothing, with `error` set, when
// it cannot be created or is not a folder of this user that only this user
// can enter.
std::optional<std::string> LinkRuntimeFolder(std::string* error);

// The file names of a caption inside the runtime folder: the caption with
// every character other than a letter, digit, '-' or '.' made '_'.
std::string LinkLockPath(const std::string& folder, const std::string& caption);
std::string LinkSocketPath(const std::string& folder, const std::string& caption);

struct LinkPeer {
  pid_t pid = 0;
  uid_t uid = 0;
};

// The process at the other end of a connected local socket (SO_PEERCRED).
std::optional<LinkPeer> ReadLinkPeer(int socket_descriptor);
// Frames are taken only from processes of the user who runs this one.
bool IsLinkPeerAllowed(uid_t peer_uid, uid_t own_uid);

// Sends one frame to the process that owns `caption`. False when no such
// process accepts within `timeout_ms` or the frame could not be written.
// `receiver`, when given, gets the process that took the frame (the one to
// wait for after a close request).
bool SendLinkFrame(const std::string& caption, const LinkFrame& frame, int timeout_ms = 3000,
                   LinkPeer* receiver = nullptr);

// True while a process holds the lock of `caption` (a program of that
// caption runs), without taking or creating the lock.
bool IsLinkCaptionOwned(const std::string& caption);

// True when a process takes connections for `caption` now: a program that
// has just started holds its lock a moment before it listens.
bool IsLinkCaptionListening(const std::string& caption, int timeout_ms = 1000);

}  // namespace norvia
