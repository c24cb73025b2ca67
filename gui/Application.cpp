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
// failed or not: made here against an address of no transport, it fails at
// once without a try, and Qt's users of the bus find it failed. The address
// is put back for our own notifications and the programs we start.
void LeaveQtWithoutTheSessionBus() {
  const QByteArray name = "DBUS_SESSION_BUS_ADDRESS";
  const std::optional<QByteArray> address =
      qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name.constData())) : std::nullopt;
  qputenv(name.constData(), "none:");
  QDBusConnection::sessionBus();
  if (address) qputenv(name.constData(), *address);
  else qunsetenv(name.constData());
}

// Whether the session bus answers the handshake and a call within the
// deadline, as Qt's users of the bus need it to.
bool SessionBusAnswers() {
  const QString address = SessionBusAddress();
  if (address.isEmpty()) return false;
  TBusLink bus;
  QEventLoop loop;
  bool answered = false;
  QTimer::singleShot(TBusLink::kOpenLimitMs, &loop, &QEventLoop::quit);
  bus.Open(address, [&](TBusLink::Opened opened) {
    if (opened != TBusLink::Opened::Ready) return loop.quit();
    bus.Call({"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", {}, {}},
             [&](std::optional<TBusAnswer> answer) {
               answered = answer.has_value();
               loop.quit();
             });
  });
  loop.exec();  // ends by the deadline at the latest, or at once when the end is asked for
  return answered;
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void TApplication::CheckSessionBus() {
  if (!SessionBusAnswers()) LeaveQtWithoutTheSessionBus();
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
