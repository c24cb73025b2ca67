#include "platform/LinkServer.h"

#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace norvia {

namespace {

// A sender has this long to say what it has to say; a connection that sends
// half a frame, or nothing, is closed then and holds nothing for longer.
constexpr int kConnectionLimitMs = 5000;
// Connections open at once; further ones are closed unread.
constexpr qsizetype kMaxConnections = 32;

void Drop(QLocalSocket* socket) {
  socket->abort();
  socket->deleteLater();
}

}  // namespace

LinkServer::LinkServer(FrameFilter accepts, FrameHandler on_frame, QObject* parent)
    : QObject(parent), accepts_(std::move(accepts)), on_frame_(std::move(on_frame)), server_(new QLocalServer(this)) {
  connect(server_, &QLocalServer::newConnection, this, &LinkServer::AcceptConnections);
}

LinkServer::~LinkServer() = default;

bool LinkServer::Listen(const std::string& socket_path, std::string* error) {
  const QString path = QString::fromStdString(socket_path);
  QLocalServer::removeServer(path);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(path)) {
    *error = "cannot listen at " + socket_path + ": " + server_->errorString().toStdString();
    return false;
  }
  return true;
}

void LinkServer::AcceptConnections() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    const auto peer = ReadLinkPeer(static_cast<int>(socket->socketDescriptor()));
    const qsizetype open = server_->findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly).size();
    if (!peer || !IsLinkPeerAllowed(peer->uid, getuid()) || open > kMaxConnections) {
      Drop(socket);
      continue;
    }
    QTimer::singleShot(kConnectionLimitMs, socket, [socket] { Drop(socket); });
    const LinkPeer sender = *peer;
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, sender] { ReadFrames(socket, sender); });
    ReadFrames(socket, sender);
  }
}

void LinkServer::ReadFrames(QLocalSocket* socket, const LinkPeer& sender) {
  while (socket->bytesAvailable() >= static_cast<qint64>(kLinkFrameSize)) {
    std::array<std::uint8_t, kLinkFrameSize> bytes{};
    if (socket->read(reinterpret_cast<char*>(bytes.data()), kLinkFrameSize) != static_cast<qint64>(kLinkFrameSize)) {
      break;
    }
    const auto frame = DecodeLinkFrame(bytes);
    if (!frame || !accepts_(*frame)) {
      Drop(socket);
      return;
    }
    // This runs inside the socket's signal, and Qt goes on using the socket
    // once its slots have returned. A handler may end the program, open a box
    // or run the event loop, in which the sender's hang-up frees the socket:
    // it runs from the event loop instead, once the signal is over.
    QMetaObject::invokeMethod(
        this, [this, frame = *frame, sender] { on_frame_(frame, sender); }, Qt::QueuedConnection);
  }
}

}  // namespace norvia
