#include "gui/Application.h"

#include <QDBusConnection>
#include <QEventLoop>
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

// Whether the session bus lets a connection wait past the deadline; a bus
// that is absent or refuses fails at once in Qt as well.
bool SessionBusIsSilent() {
  const QString address = SessionBusAddress();
  if (address.isEmpty()) return false;
  TBusLink bus;
  QEventLoop loop;
  std::optional<TBusLink::Opened> opened;
  bus.Open(address, [&](TBusLink::Opened result) {
    opened = result;
    loop.quit();
  });
  loop.exec();  // ends: Open reports through the event loop within its deadline
  return opened == TBusLink::Opened::TimedOut;
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  if (SessionBusIsSilent()) LeaveQtWithoutTheSessionBus();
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
