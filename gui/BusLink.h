#pragma once
// TBusLink: a connection to a D-Bus message bus that never blocks and can be
// dropped at any moment. It speaks the wire protocol itself over a local
// socket on the GUI thread's event loop, with a deadline for each step, as
// the bus library waits without end on a bus that accepts a connection and
// never answers (and Qt's D-Bus module makes every connection of the process
// on one thread of its own, which the program's end then waits for).
//
// Only what the program asks of a bus: the handshake (EXTERNAL
// authentication and Hello), method calls, and the leading uint32 of an
// answer. Only unix:path= and unix:abstract= entries are connected to; an
// entry of another transport is passed over for the next, as the bus library
// passes over one it cannot connect to.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

class QLocalSocket;

namespace norvia {

// The session's bus as the bus library finds it: DBUS_SESSION_BUS_ADDRESS,
// else the bus socket in XDG_RUNTIME_DIR; empty where there is neither.
QString SessionBusAddress();

// The body of a method call, aligned as the wire format has it.
class TBusBody {
 public:
  TBusBody& Uint32(quint32 value);
  TBusBody& Int32(qint32 value);
  TBusBody& String(const QString& value);
  // An empty array whose elements align to `element_alignment` (4 for
  // strings, 8 for dictionary entries).
  TBusBody& EmptyArray(int element_alignment);
  const QByteArray& bytes() const { return bytes_; }

 private:
  void Align(int alignment);
  QByteArray bytes_;
};

// The answer to a call that came in time, a return or an error.
struct TBusAnswer {
  std::optional<quint32> leading;  // of a return whose body begins with a uint32
};

struct TBusCall {
  QString destination, path, interface, member;
  QByteArray signature;  // of the body
  TBusBody body;
};

class TBusLink final : public QObject {
 public:
  // The handshake, from the first connection attempt to the answer to Hello.
  static constexpr int kOpenLimitMs = 3000;
  // An answer to a call.
  static constexpr int kReplyLimitMs = 5000;
  // No answer the program waits for is anywhere near this.
  static constexpr int kMessageLimit = 64 * 1024;
  // Address entries tried at most; a real address has a handful.
  static constexpr int kEntryLimit = 16;

  enum class Opened { Ready, Failed, TimedOut };

  TBusLink();
  ~TBusLink() override;
  TBusLink(const TBusLink&) = delete;
  TBusLink& operator=(const TBusLink&) = delete;

  // Drops what was open and connects to `address` (entries separated by ';',
  // tried in turn until one takes the connection, at most kEntryLimit).
  // `done` comes through the event loop within kOpenLimitMs, never from
  // inside Open.
  void Open(const QString& address, std::function<void(Opened)> done);
  bool IsOpen() const { return state_ == State::Open; }
  // The address entry that took the connection; empty while none did.
  const QString& ConnectedEntry() const { return connected_entry_; }
  // Ends the connection at once; what waits gets no answer.
  void Drop();

  // Sends `call`; `answered` gets its answer, or nothing for a lost link or
  // no answer within kReplyLimitMs. One call waits for its answer at a time.
  void Call(const TBusCall& call, std::function<void(std::optional<TBusAnswer>)> answered);
  // Sends `call` and asks for no answer; what the socket takes at once
  // leaves at once, so that a Drop right after loses nothing of it.
  void Send(const TBusCall& call);

 private:
  enum class State { Closed, Connecting, Authenticating, Registering, Open };
  struct TMessage;

  void DropSocket();
  void ConnectNext();
  void Authenticate(int socket);
  void SocketFailed();
  void ReadSocket();
  bool ReadAuthentication();
  bool ReadMessages();
  void Received(const TMessage& message);
  quint32 Write(const TBusCall& call, bool no_reply);
  void FinishOpen(Opened result);
  void FinishCall(std::optional<TBusAnswer> answer);
  void Lost();

  State state_ = State::Closed;
  QStringList entries_;  // the address entries still to try, kEntryLimit at most
  QString connected_entry_;
  QLocalSocket* socket_ = nullptr;  // a child; one per connection attempt
  quint64 attempt_ = 0;             // tells a stale queued step from the current one
  QByteArray input_;
  quint32 serial_ = 0;
  quint32 hello_serial_ = 0;
  std::function<void(Opened)> opened_;
  QTimer open_deadline_;
  quint32 call_serial_ = 0;  // 0: no call waits
  std::function<void(std::optional<TBusAnswer>)> answered_;
  QTimer call_deadline_;
};

}  // namespace norvia
