#pragma once
// Session buses for the notification tests: a real dbus-daemon of our own
// with a fake notification service on it, and stand-ins for buses that
// misbehave.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtEndian>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace norvia::test {

// The D-Bus address of the unix socket at `path`: its bytes, UTF-8 or not,
// %-escaped where the address format asks for it.
inline QString UnixAddress(const std::filesystem::path& path) {
  QString address = QStringLiteral("unix:path=");
  for (const char byte : path.string()) {
    const auto c = static_cast<unsigned char>(byte);
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       std::strchr("-_/.", c) != nullptr;
    address += plain ? QString(QChar(c)) : QStringLiteral("%%1").arg(c, 2, 16, QChar('0'));
  }
  return address;
}

// A socket that takes connections into its backlog and never says a word: a
// bus hung in its start, or anything else listening where the bus should be.
class SilentBus {
 public:
  // A unix socket at `path`.
  explicit SilentBus(const std::filesystem::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, SOMAXCONN) == 0;
    address_ = UnixAddress(path);
  }
  // A TCP port of the loopback interface.
  struct OnLoopback {};
  explicit SilentBus(OnLoopback) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, SOMAXCONN) == 0 &&
                 ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    address_ = QStringLiteral("tcp:host=127.0.0.1,port=%1").arg(ntohs(address.sin_port));
  }
  ~SilentBus() {
    if (fd_ >= 0) ::close(fd_);
  }
  SilentBus(const SilentBus&) = delete;
  SilentBus& operator=(const SilentBus&) = delete;
  bool listening() const { return listening_; }
  const QString& address() const { return address_; }
  // Whether a connection waits in the backlog.
  bool connected() const {
    pollfd waiting{fd_, POLLIN, 0};
    return ::poll(&waiting, 1, 0) == 1;
  }

 private:
  int fd_;
  bool listening_ = false;
  QString address_;
};

// A bus that talks and then stops: nonsense in place of the answer to the
// authentication, or the whole handshake (an answer to Hello) and not a word
// more.
class TalkingBus {
 public:
  enum class Says { Nonsense, HelloOnly };

  TalkingBus(const std::filesystem::path& path, Says says) : says_(says) {
    QObject::connect(&server_, &QLocalServer::newConnection, [this] {
      while (QLocalSocket* connection = server_.nextPendingConnection()) {
        connected_ = true;
        auto peer = std::make_shared<Peer>();
        QObject::connect(connection, &QLocalSocket::readyRead, connection,
                         [this, connection, peer] { Answer(*connection, *peer); });
      }
    });
    listening_ = server_.listen(QString::fromStdString(path.string()));
    address_ = UnixAddress(path);
  }
  bool listening() const { return listening_; }
  const QString& address() const { return address_; }
  bool connected() const { return connected_; }

 private:
  struct Peer {
    QByteArray input;
    bool begun = false;     // the authentication is over
    bool answered = false;  // Hello got its answer
  };

  void Answer(QLocalSocket& connection, Peer& peer) {
    peer.input += connection.readAll();
    if (says_ == Says::Nonsense) {
      connection.write(QByteArray("\xff\x01 nonsense\r\n").repeated(50));
      return;
    }
    if (peer.input.startsWith('\0')) peer.input.remove(0, 1);
    for (qsizetype end; !peer.begun && (end = peer.input.indexOf("\r\n")) >= 0;) {
      const QByteArray line = peer.input.left(end);
      peer.input.remove(0, end + 2);
      if (line.startsWith("AUTH ")) connection.write("OK 0123456789abcdef0123456789abcdef\r\n");
      else if (line == "NEGOTIATE_UNIX_FD") connection.write("AGREE_UNIX_FD\r\n");
      else if (line == "BEGIN") peer.begun = true;
      else connection.write("ERROR\r\n");
    }
    if (peer.begun && !peer.answered && peer.input.size() >= 16) {
      connection.write(HelloReply(qFromLittleEndian<quint32>(peer.input.constData() + 8)));
      peer.answered = true;
    }
    if (peer.answered) peer.input.clear();
  }

  // A method return from the bus with the unique name ":1.1".
  static QByteArray HelloReply(quint32 serial) {
    QByteArray fields;
    const auto pad = [](QByteArray& bytes, int alignment) {
      while (bytes.size() % alignment != 0) bytes.append('\0');
    };
    const auto uint32 = [](QByteArray& bytes, quint32 value) {
      char raw[4];
      qToLittleEndian(value, raw);
      bytes.append(raw, 4);
    };
    fields.append("\x05\x01u\0", 4);  // the serial answered
    uint32(fields, serial);
    fields.append("\x07\x01s\0", 4);  // the sender
    const QByteArray sender = "org.freedesktop.DBus";
    uint32(fields, static_cast<quint32>(sender.size()));
    fields.append(sender).append('\0');
    pad(fields, 8);
    fields.append("\x08\x01g\0\x01s\0", 7);  // the body's signature
    QByteArray body;
    uint32(body, 4);
    body.append(":1.1", 5);
    QByteArray message("l\x02\x01\x01", 4);  // a method return, no answer wanted
    uint32(message, static_cast<quint32>(body.size()));
    uint32(message, 1);
    uint32(message, static_cast<quint32>(fields.size()));
    message.append(fields);
    pad(message, 8);
    return message + body;
  }

  Says says_;
  QLocalServer server_;
  bool listening_ = false;
  bool connected_ = false;
  QString address_;
};

// A bus that hangs up on every connection as soon as it has taken it.
class HangingUpBus {
 public:
  explicit HangingUpBus(const std::filesystem::path& path) {
    QObject::connect(&server_, &QLocalServer::newConnection, [this] {
      while (QLocalSocket* connection = server_.nextPendingConnection()) {
        connection->abort();
        connection->deleteLater();
      }
    });
    listening_ = server_.listen(QString::fromStdString(path.string()));
    address_ = UnixAddress(path);
  }
  bool listening() const { return listening_; }
  const QString& address() const { return address_; }

 private:
  QLocalServer server_;
  bool listening_ = false;
  QString address_;
};

// A session bus of our own: dbus-daemon listening on `listen` (a D-Bus
// address; empty: a socket in a temporary folder).
class PrivateBus {
 public:
  static constexpr int kLimitMs = 15000;

  explicit PrivateBus(const std::string& listen = {}) {
    const std::string address = listen.empty() ? "unix:path=" + (dir_ / "bus").string() : listen;
    WriteFile(dir_ / "bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n  <type>session</type>\n  <listen>" +
                  address +
                  "</listen>\n  <auth>EXTERNAL</auth>\n"
                  "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                  "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                  "  </policy>\n</busconfig>\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", "C");
    daemon_.setProcessEnvironment(environment);
    daemon_.start("dbus-daemon", {QString::fromStdString("--config-file=" + (dir_ / "bus.conf").string()),
                                  "--print-address=1", "--nofork"});
    if (daemon_.waitForStarted(kLimitMs) && daemon_.waitForReadyRead(kLimitMs)) {
      address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
  }
  ~PrivateBus() {
    daemon_.kill();
    daemon_.waitForFinished(kLimitMs);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  const QString& address() const { return address_; }

 private:
  TempDir dir_;
  QProcess daemon_;
  QString address_;
};

// The desktop's notification service as the freedesktop interface has it,
// keeping what it was asked; a mute one takes the calls and never answers.
class FakeNotificationService final : public QDBusVirtualObject {
 public:
  struct Notification {
    QString app, summary, body;
    uint replaces = 0;
    qint32 expires = -1;
  };

  explicit FakeNotificationService(const QString& address, bool mute = false)
      : name_(QStringLiteral("fake-notifications-%1").arg(++made_)),
        bus_(QDBusConnection::connectToBus(address, name_)),
        mute_(mute) {
    registered_ = bus_.registerVirtualObject("/org/freedesktop/Notifications", this) &&
                  bus_.registerService("org.freedesktop.Notifications");
  }
  ~FakeNotificationService() override {
    bus_.unregisterObject("/org/freedesktop/Notifications");
    QDBusConnection::disconnectFromBus(name_);
  }
  bool registered() const { return registered_; }

  QString introspect(const QString&) const override {
    return "<interface name=\"org.freedesktop.Notifications\"/>";
  }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QList<QVariant> arguments = message.arguments();
    if (message.member() == "Notify" && arguments.size() == 8) {
      shown.push_back({arguments[0].toString(), arguments[3].toString(), arguments[4].toString(),
                       arguments[1].toUInt(), arguments[7].toInt()});
      if (mute_) return true;
      const uint id = arguments[1].toUInt() != 0 ? arguments[1].toUInt() : ++last_id_;
      return connection.send(message.createReply(QVariant::fromValue(id)));
    }
    if (message.member() == "CloseNotification" && arguments.size() == 1) {
      closed.push_back(arguments[0].toUInt());
      return mute_ || connection.send(message.createReply());
    }
    return false;
  }

  std::vector<Notification> shown;
  std::vector<uint> closed;

 private:
  static inline int made_ = 0;
  QString name_;
  QDBusConnection bus_;
  bool mute_;
  bool registered_ = false;
  uint last_id_ = 0;
};

}  // namespace norvia::test
