#pragma once
// The receiving end of the process link: a local socket that takes frames
// from processes of the same user and hands the accepted ones to its owner
// on the GUI thread.
//
// Frames reach the owner through the event loop, in the order they came,
// never from inside a signal of their connection, so that a handler may do
// anything, end the program included. A connection from another user is
// closed unread. A connection that sends anything that is not a frame, or a
// frame that the owner does not take, is closed at that point; frames before
// it are still handed over. Every connection is closed after a few seconds,
// and beyond a few dozen open ones new connections are closed unread, so that
// idle senders cannot hold the link shut.
#include <QObject>
#include <functional>
#include <string>

#include "platform/LinkFrame.h"
#include "platform/ProcessLink.h"

class QLocalServer;
class QLocalSocket;

namespace norvia {

class LinkServer final : public QObject {
 public:
  using FrameHandler = std::function<void(const LinkFrame& frame, const LinkPeer& sender)>;
  // Which frames the owner takes: the fixed kinds and codes it knows.
  using FrameFilter = std::function<bool(const LinkFrame& frame)>;

  LinkServer(FrameFilter accepts, FrameHandler on_frame, QObject* parent = nullptr);
  ~LinkServer() override;

  // Starts accepting at `socket_path`, replacing a socket file left by a
  // process that died. The caller holds the caption's lock, so no live
  // process listens there.
  bool Listen(const std::string& socket_path, std::string* error);

 private:
  void AcceptConnections();
  void ReadFrames(QLocalSocket* socket, const LinkPeer& sender);

  FrameFilter accepts_;
  FrameHandler on_frame_;
  QLocalServer* server_;
};

}  // namespace norvia
