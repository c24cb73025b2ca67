#pragma once
// Session buses for the notification and start-up tests: a real dbus-daemon
// of our own with fake desktop services on it, stand-ins for buses that
// misbehave, and a program run on them with an X display of its own.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtEndian>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/gui/VirtualDisplay.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"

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
// authentication, the whole handshake (an answer to Hello) and not a word
// more, or everything on a process's first connection (every call gets an
// empty return) and not a word on its later ones.
class TalkingBus {
 public:
  enum class Says { Nonsense, HelloOnly, FirstConnectionOnly };

  TalkingBus(const std::filesystem::path& path, Says says) : says_(says) {
    QObject::connect(&server_, &QLocalServer::newConnection, [this] {
      while (QLocalSocket* connection = server_.nextPendingConnection()) {
        ++connections_;
        if (says_ == Says::FirstConnectionOnly && !served_.insert(PeerProcess(*connection)).second) {
          continue;  // taken, never answered
        }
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
  bool connected() const { return connections_ > 0; }
  int connections() const { return connections_; }

 private:
  static pid_t PeerProcess(const QLocalSocket& connection) {
    ucred peer{};
    socklen_t size = sizeof peer;
    ::getsockopt(static_cast<int>(connection.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size);
    return peer.pid;
  }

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
      connection.write(Reply(qFromLittleEndian<quint32>(peer.input.constData() + 8), true));
      peer.answered = true;
    }
    if (!peer.answered) return;
    if (says_ != Says::FirstConnectionOnly) return peer.input.clear();
    // Each whole call after Hello (little-endian, as the program writes them).
    while (peer.input.size() >= 16) {
      const auto fields = qFromLittleEndian<quint32>(peer.input.constData() + 12);
      const auto body = qFromLittleEndian<quint32>(peer.input.constData() + 4);
      const qsizetype size = (16 + fields + 7) / 8 * 8 + body;
      if (peer.input.size() < size) return;
      connection.write(Reply(qFromLittleEndian<quint32>(peer.input.constData() + 8), false));
      peer.input.remove(0, size);
    }
  }

  // A method return from the bus: the unique name ":1.1" (an answer to
  // Hello), or nothing.
  static QByteArray Reply(quint32 serial, bool unique_name) {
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
    QByteArray body;
    if (unique_name) {
      pad(fields, 8);
      fields.append("\x08\x01g\0\x01s\0", 7);  // the body's signature
      uint32(body, 4);
      body.append(":1.1", 5);
    }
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
  int connections_ = 0;
  std::set<pid_t> served_;  // the processes whose first connection was served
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
    Thaw();
    daemon_.kill();
    daemon_.waitForFinished(kLimitMs);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  const QString& address() const { return address_; }
  // A bus that stops answering, all of a sudden, and one that goes on.
  void Freeze() const { ::kill(static_cast<pid_t>(daemon_.processId()), SIGSTOP); }
  void Thaw() const { ::kill(static_cast<pid_t>(daemon_.processId()), SIGCONT); }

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

// What the accessibility bridge asks of the session bus: whether accessibility
// is on (here: no); a mute one takes the question and never answers.
class FakeAccessibilityStatus final : public QDBusVirtualObject {
 public:
  explicit FakeAccessibilityStatus(const QString& address, bool mute = false)
      : bus_(QDBusConnection::connectToBus(address, "fake-accessibility-status")), mute_(mute) {
    registered_ = bus_.registerVirtualObject("/org/a11y/bus", this) && bus_.registerService("org.a11y.Bus");
  }
  ~FakeAccessibilityStatus() override {
    bus_.unregisterObject("/org/a11y/bus");
    QDBusConnection::disconnectFromBus("fake-accessibility-status");
  }
  bool registered() const { return registered_; }

  QString introspect(const QString&) const override { return "<interface name=\"org.a11y.Status\"/>"; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != "Get") return false;
    asked = true;
    return mute_ || connection.send(message.createReply(QVariant::fromValue(QDBusVariant(false))));
  }

  bool asked = false;

 private:
  QDBusConnection bus_;
  bool mute_;
  bool registered_ = false;
};

// The desktop's host of tray icons (a StatusNotifier watcher), as Qt asks for
// it before it puts its icon into the tray over the bus.
class FakeTrayHost final : public QDBusVirtualObject {
 public:
  explicit FakeTrayHost(const QString& address)
      : bus_(QDBusConnection::connectToBus(address, "fake-tray-host")) {
    registered_ = bus_.registerVirtualObject("/StatusNotifierWatcher", this) &&
                  bus_.registerService("org.kde.StatusNotifierWatcher");
  }
  ~FakeTrayHost() override {
    bus_.unregisterObject("/StatusNotifierWatcher");
    QDBusConnection::disconnectFromBus("fake-tray-host");
  }
  bool registered() const { return registered_; }

  QString introspect(const QString&) const override {
    return "<interface name=\"org.kde.StatusNotifierWatcher\">"
           "<method name=\"RegisterStatusNotifierItem\"><arg type=\"s\" direction=\"in\"/></method>"
           "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
           "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/></interface>";
  }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() == "Get" && message.arguments().size() == 2) {
      const bool host = message.arguments()[1].toString() == "IsStatusNotifierHostRegistered";
      const QVariant value = host ? QVariant(true) : QVariant(0);
      return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
    }
    if (message.member() == "RegisterStatusNotifierItem") {
      ++icons;
      return connection.send(message.createReply());
    }
    return false;
  }

  int icons = 0;  // tray icons put in

 private:
  QDBusConnection bus_;
  bool registered_ = false;
};

// A program of the build run on `display` with its session bus at
// `bus_address`, its settings and runtime folders in `dir`; killed when the
// object goes.
class ProgramOnDisplay {
 public:
  ProgramOnDisplay(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   const VirtualDisplay& display, const QString& bus_address, const std::filesystem::path& dir) {
    for (const char* folder : {"config", "runtime"}) std::filesystem::create_directories(dir / folder);
    std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", "C");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("DISPLAY", display.name());
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus_address);
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((dir / "runtime").string()));
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    std::vector<std::string> entries, words{program.string()};
    for (const QString& entry : environment.toStringList()) entries.push_back(entry.toStdString());
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> envp, argv;
    for (std::string& entry : entries) envp.push_back(entry.data());
    for (std::string& word : words) argv.push_back(word.data());
    envp.push_back(nullptr);
    argv.push_back(nullptr);
    spawn_error_ = ::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), envp.data());
    if (spawn_error_ != 0) pid_ = -1;
  }
  ~ProgramOnDisplay() {
    if (running()) ::kill(pid_, SIGKILL);
    Ended(VirtualDisplay::kLimitMs);
  }
  ProgramOnDisplay(const ProgramOnDisplay&) = delete;
  ProgramOnDisplay& operator=(const ProgramOnDisplay&) = delete;

  // Whether it started, with the reason where it did not.
  testing::AssertionResult started() const {
    if (pid_ > 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "cannot start the program: " << std::strerror(spawn_error_);
  }
  bool running() const { return pid_ > 0 && !status_; }
  pid_t pid() const { return pid_; }
  void Signal(int number) const { ::kill(pid_, number); }
  // Sends the signal `number`, which ends the program by its default action
  // within `limit_ms`.
  testing::AssertionResult EndedBySignal(int number, int limit_ms) {
    Signal(number);
    const std::optional<int> status = Ended(limit_ms);
    if (!status) return testing::AssertionFailure() << "still running after " << limit_ms << " ms";
    if (WIFSIGNALED(*status) && WTERMSIG(*status) == number) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "ended with status " << *status;
  }
  // The program's end within `limit_ms`: its wait status.
  std::optional<int> Ended(int limit_ms) {
    WaitFor([&] {
      int status = 0;
      if (running() && ::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
      return !running();
    }, limit_ms);
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int spawn_error_ = 0;
  std::optional<int> status_;
};

// Buses on which a program's start is held in Qt's own waits after its own
// check of the bus: one that serves the check's connection alone and takes
// Qt's without a word, and a real bus whose accessibility service takes the
// bridge's question and never answers. Each hold comes with the address that
// makes it and the sign that it holds.
class HeldStarts {
 public:
  struct Hold {
    const char* where;
    QString address;
    std::function<bool()> holds;
  };

  explicit HeldStarts(const std::filesystem::path& dir)
      : check_only_(dir / "check-only", TalkingBus::Says::FirstConnectionOnly), mute_status_(bus_.address(), true) {}
  testing::AssertionResult ready() const {
    if (!check_only_.listening()) return testing::AssertionFailure() << "the bus of the check alone does not listen";
    if (bus_.address().isEmpty()) return testing::AssertionFailure() << "dbus-daemon did not start";
    if (!mute_status_.registered()) return testing::AssertionFailure() << "no accessibility service";
    return testing::AssertionSuccess();
  }
  // The holds for one more start.
  std::vector<Hold> holds() {
    mute_status_.asked = false;
    const int earlier = check_only_.connections();
    return {{"Qt's connection, on a bus that serves the check alone", check_only_.address(),
             [this, earlier] { return check_only_.connections() > earlier + 1; }},
            {"the accessibility bridge, whose service takes the question and never answers", bus_.address(),
             [this] { return mute_status_.asked; }}};
  }

 private:
  TalkingBus check_only_;
  PrivateBus bus_;
  FakeAccessibilityStatus mute_status_;
};

}  // namespace norvia::test
