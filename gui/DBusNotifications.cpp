#include "gui/DBusNotifications.h"

#include <QDBusConnection>
#include <QMetaObject>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QGuiApplication>
#include <QVariantMap>
#include <atomic>
#include <utility>

namespace norvia {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// No time limit: the news stays until the user closes it or it is taken down.
constexpr qint32 kNeverExpires = 0;

// A value in a D-Bus address: bytes outside the plain set are %-escaped.
QString AddressValue(const QString& value) {
  QString escaped;
  for (const char byte : value.toLocal8Bit()) {
    const auto c = static_cast<unsigned char>(byte);
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
    escaped += plain ? QString(QChar(c)) : QStringLiteral("%%1").arg(c, 2, 16, QChar('0'));
  }
  return escaped;
}

// The session's bus. Without a bus address the desktop is asked for none:
// libdbus would start a bus of its own for an X display.
QString SessionBusAddress() {
  const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address.isEmpty()) return QString::fromLocal8Bit(address);
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (runtime.isEmpty()) return {};
  const QString socket = QString::fromLocal8Bit(runtime) + QStringLiteral("/bus");
  return QFileInfo::exists(socket) ? QStringLiteral("unix:path=") + AddressValue(socket) : QString();
}

QDBusMessage ServiceCall(const char* method) {
  return QDBusMessage::createMethodCall(kService, kObjectPath, kInterface, method);
}

}  // namespace

TDBusNotifications::TDBusNotifications(QString address) : address_(std::move(address)) {
  static std::atomic<int> made{0};
  connection_name_ = QStringLiteral("norvia-notifications-%1").arg(++made);
}

TDBusNotifications::~TDBusNotifications() {
  // The connecting thread ends within the bus library's limit; its answer,
  // posted to replies_, goes with replies_.
  if (connecting_.joinable()) connecting_.join();
  QDBusConnection::disconnectFromBus(connection_name_);
}

void TDBusNotifications::Show(const QString& title, const QString& text) {
  next_ = TWish{true, title, text};
  SendNext();
}

void TDBusNotifications::Close() {
  next_ = TWish{};
  SendNext();
}

void TDBusNotifications::Connect() {
  QDBusConnection::disconnectFromBus(connection_name_);  // a lost one is made again
  const QString address = address_.isEmpty() ? SessionBusAddress() : address_;
  if (address.isEmpty()) return Connected(false);
  // The thread before has answered already: nothing was in flight.
  if (connecting_.joinable()) connecting_.join();
  in_flight_ = true;
  connecting_ = std::thread([this, address, name = connection_name_] {
    const bool connected = QDBusConnection::connectToBus(address, name).isConnected();
    QMetaObject::invokeMethod(&replies_, [this, connected] { Connected(connected); }, Qt::QueuedConnection);
  });
}

void TDBusNotifications::Connected(bool connected) {
  in_flight_ = false;
  // A bus lost again at once is not connected to again: the wish fails.
  if (connected) return SendNext(false);
  // Without a bus nothing shown can be taken down, and the latest wish fails.
  shown_id_ = 0;
  const std::optional<TWish> wish = std::exchange(next_, std::nullopt);
  if (wish && wish->show && OnShown) OnShown(false, wish->text);
}

void TDBusNotifications::SendNext(bool may_connect) {
  if (in_flight_ || !next_) return;
  const bool needs_bus = next_->show || shown_id_ != 0;
  if (needs_bus && !QDBusConnection(connection_name_).isConnected()) return may_connect ? Connect() : Connected(false);
  const TWish wish = *std::exchange(next_, std::nullopt);
  if (wish.show) {
    SendNotify(wish);
    return;
  }
  if (shown_id_ != 0) {
    QDBusMessage close = ServiceCall("CloseNotification");
    close << shown_id_;
    QDBusConnection(connection_name_).call(close, QDBus::NoBlock);
  }
  shown_id_ = 0;
}

void TDBusNotifications::SendNotify(const TWish& wish) {
  QDBusMessage notify = ServiceCall("Notify");
  notify << QGuiApplication::applicationDisplayName() << shown_id_ << QString() << wish.title << wish.text
         << QStringList() << QVariantMap() << kNeverExpires;
  in_flight_ = true;
  auto* watcher =
      new QDBusPendingCallWatcher(QDBusConnection(connection_name_).asyncCall(notify, kReplyLimitMs), &replies_);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &replies_,
                   [this, text = wish.text](QDBusPendingCallWatcher* call) {
                     call->deleteLater();
                     in_flight_ = false;
                     const QDBusPendingReply<uint> reply = *call;
                     const bool delivered = !reply.isError();
                     shown_id_ = delivered ? reply.value() : 0;
                     if (!next_ && OnShown) OnShown(delivered, text);
                     SendNext();
                   });
}

}  // namespace norvia
