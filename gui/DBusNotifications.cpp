#include "gui/DBusNotifications.h"

#include <QGuiApplication>
#include <utility>

namespace norvia {

namespace {

// No time limit: the news stays until the user closes it or it is taken down.
constexpr qint32 kNeverExpires = 0;

TBusCall ServiceCall(const char* method, QByteArray signature, TBusBody body) {
  return {"org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
          QString::fromLatin1(method), std::move(signature), std::move(body)};
}

}  // namespace

TDBusNotifications::TDBusNotifications(QString address) : address_(std::move(address)) {}

// The news is of this run: it goes with the program, as a tray balloon with
// its icon. The close is sent, never waited for.
TDBusNotifications::~TDBusNotifications() {
  if (shown_id_ != 0) bus_.Send(ServiceCall("CloseNotification", "u", TBusBody().Uint32(shown_id_)));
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
  const QString address = address_.isEmpty() ? SessionBusAddress() : address_;
  if (address.isEmpty()) return Connected(false);
  in_flight_ = true;
  bus_.Open(address, [this](TBusLink::Opened opened) { Connected(opened == TBusLink::Opened::Ready); });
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
  if (needs_bus && !bus_.IsOpen()) return may_connect ? Connect() : Connected(false);
  const TWish wish = *std::exchange(next_, std::nullopt);
  if (wish.show) {
    SendNotify(wish);
    return;
  }
  if (shown_id_ != 0) bus_.Send(ServiceCall("CloseNotification", "u", TBusBody().Uint32(shown_id_)));
  shown_id_ = 0;
}

void TDBusNotifications::SendNotify(const TWish& wish) {
  TBusBody body;
  body.String(QGuiApplication::applicationDisplayName())
      .Uint32(shown_id_)
      .String(QString())  // no icon
      .String(wish.title)
      .String(wish.text)
      .EmptyArray(4)  // no actions
      .EmptyArray(8)  // no hints
      .Int32(kNeverExpires);
  in_flight_ = true;
  bus_.Call(ServiceCall("Notify", "susssasa{sv}i", std::move(body)),
            [this, text = wish.text](std::optional<TBusAnswer> answer) {
              in_flight_ = false;
              const std::optional<quint32> id = answer ? answer->leading : std::nullopt;
              shown_id_ = id.value_or(0);
              if (!next_ && OnShown) OnShown(id.has_value(), text);
              SendNext();
            });
}

}  // namespace norvia
