#include "platform/ProcessLink.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocalSocket>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/AsciiText.h"

namespace norvia {
namespace {

std::string FileStem(const std::string& caption) {
  std::string stem = caption;
  for (char& c : stem) {
    if (!IsAsciiAlphanumeric(c) && c != '-' && c != '.') c = '_';
  }
  return stem;
}

bool MakePrivateFolder(const std::string& folder, std::string* error) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot create " + folder + ": " + std::strerror(errno);
    return false;
  }
  struct stat info{};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    *error = folder + " is not a folder";
    return false;
  }
  if (info.st_uid != getuid() || (info.st_mode & 077) != 0) {
    *error = folder + " belongs to another user or is open to others";
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> LinkRuntimeFolder(std::string* error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string folder = runtime && *runtime && runtime[0] == '/'
                                 ? std::string(runtime) + "/norvia"
                                 : "/tmp/norvia-" + std::to_string(getuid());
  if (!MakePrivateFolder(folder, error)) return std::nullopt;
  return folder;
}

std::string LinkLockPath(const std::string& folder, const std::string& caption) {
  return folder + "/" + FileStem(caption) + ".lock";
}

std::string LinkSocketPath(const std::string& folder, const std::string& caption) {
  return folder + "/" + FileStem(caption) + ".sock";
}

std::optional<LinkPeer> ReadLinkPeer(int socket_descriptor) {
  struct ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(socket_descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof credentials) {
    return std::nullopt;
  }
  return LinkPeer{credentials.pid, credentials.uid};
}

bool IsLinkPeerAllowed(uid_t peer_uid, uid_t own_uid) { return peer_uid == own_uid; }

bool IsLinkCaptionOwned(const std::string& caption) {
  std::string error;
  const auto folder = LinkRuntimeFolder(&error);
  if (!folder) return false;
  const int fd = open(LinkLockPath(*folder, caption).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;  // never claimed
  const bool owned = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);  // releases the shared lock taken when nobody owned it
  return owned;
}

namespace {

bool ConnectToCaption(QLocalSocket& socket, const std::string& caption, int timeout_ms) {
  std::string error;
  const auto folder = LinkRuntimeFolder(&error);
  if (!folder) return false;
  socket.connectToServer(QString::fromStdString(LinkSocketPath(*folder, caption)));
  return socket.waitForConnected(timeout_ms);
}

void Disconnect(QLocalSocket& socket, int timeout_ms) {
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeout_ms);
}

}  // namespace

bool IsLinkCaptionListening(const std::string& caption, int timeout_ms) {
  QLocalSocket socket;
  if (!ConnectToCaption(socket, caption, timeout_ms)) return false;
  Disconnect(socket, timeout_ms);
  return true;
}

bool SendLinkFrame(const std::string& caption, const LinkFrame& frame, int timeout_ms, LinkPeer* receiver) {
  QLocalSocket socket;
  if (!ConnectToCaption(socket, caption, timeout_ms)) return false;
  if (receiver) {
    const auto peer = ReadLinkPeer(static_cast<int>(socket.socketDescriptor()));
    if (!peer) return false;
    *receiver = *peer;
  }
  const auto bytes = EncodeLinkFrame(frame);
  socket.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  const bool written = socket.waitForBytesWritten(timeout_ms) || socket.bytesToWrite() == 0;
  Disconnect(socket, timeout_ms);
  return written;
}

}  // namespace norvia
