#include "gui/Application.h"

#include <QDBusConnection>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <optional>

#include "gui/BusLink.h"
#include "gui/FormShowMessage.h"

namespace norvia {

namespace {

// Qt's connection to the session bus is made once for the whole run and kept,
// failed or not. It is made here, at once, to `address`, the environment's
// address being put back afterwards for our own notifications and the
// programs we start: to the entry that answered the check, so that Qt goes
// where the check went and not to an entry before it that the check could
// not try; or to an address of no transport, which fails at once without a
// try, so that Qt's users of the bus find it failed.
void ConnectQtsSessionBus(const QByteArray& address) {
  const QByteArray name = "DBUS_SESSION_BUS_ADDRESS";
  const std::optional<QByteArray> saved =
      qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name.constData())) : std::nullopt;
  qputenv(name.constData(), address);
  QDBusConnection::sessionBus();
  if (saved) qputenv(name.constData(), *saved);
  else qunsetenv(name.constData());
}

// The address entry on which the session bus answered the handshake and a
// call within the deadline, as Qt's users of the bus need it to; empty where
// it did not.
QString EntryThatAnswers() {
  const QString address = SessionBusAddress();
  if (address.isEmpty()) return {};
  TBusLink bus;
  QEventLoop loop;
  QString answered;
  QTimer::singleShot(TBusLink::kOpenLimitMs, &loop, &QEventLoop::quit);
  bus.Open(address, [&](TBusLink::Opened opened) {
    if (opened != TBusLink::Opened::Ready) return loop.quit();
    bus.Call({"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", {}, {}},
             [&](std::optional<TBusAnswer> answer) {
               if (answer) answered = bus.ConnectedEntry();
               loop.quit();
             });
  });
  loop.exec();  // ends by the deadline at the latest, or at once when the end is asked for
  return answered;
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void TApplication::CheckSessionBus() {
  const QString entry = EntryThatAnswers();
  ConnectQtsSessionBus(entry.isEmpty() ? QByteArray("none:") : entry.toLatin1());
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowNoMessage(error.what());
  }
  return false;
}

}  // namespace norvia
