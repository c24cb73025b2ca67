#pragma once
// Session buses for the notification tests: a real dbus-daemon of our own
// with a fake notification service on it, and stand-ins for buses that
// misbehave.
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
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace norvia::test {

// A socket that takes connections into its backlog and never says a word: a
// bus hung in its start, or anything else listening where the bus should be.
class SilentBus {
 public:
  explicit SilentBus(const std::filesystem::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, SOMAXCONN) == 0;
    address_ = QStringLiteral("unix:path=") + QString::fromStdString(path.string());
  }
  ~SilentBus() {
    if (fd_ >= 0) ::close(fd_);
  }
  SilentBus(const SilentBus&) = delete;
  SilentBus& operator=(const SilentBus&) = delete;
  bool listening() const { return listening_; }
  const QString& address() const { return address_; }

 private:
  int fd_;
  bool listening_ = false;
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
    address_ = QStringLiteral("unix:path=") + QString::fromStdString(path.string());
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
