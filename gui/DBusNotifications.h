#pragma once
// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications) on the session bus.
//
// Nothing here waits: the connection to the bus and every call run through
// the event loop, each with its deadline (TBusLink), and at most one call is
// on its way; a wish made meanwhile waits and only the latest one is sent. A
// bus that does not answer in time, or a service that does not, counts as
// missing. Going away takes down what is shown and drops the connection
// wherever it stands.
#include <QString>
#include <optional>

#include "gui/BusLink.h"
#include "gui/DesktopNotifications.h"

namespace norvia {

class TDBusNotifications final : public TDesktopNotifications {
 public:
  // `address` of the bus; empty: the session's bus (SessionBusAddress),
  // looked up at each connection.
  explicit TDBusNotifications(QString address = {});
  ~TDBusNotifications() override;
  TDBusNotifications(const TDBusNotifications&) = delete;
  TDBusNotifications& operator=(const TDBusNotifications&) = delete;

  void Show(const QString& title, const QString& text) override;
  void Close() override;

 private:
  struct TWish {
    bool show = false;
    QString title, text;
  };
  void SendNext(bool may_connect = true);
  void SendNotify(const TWish& wish);
  // Connects to the bus (on first use and again after it was lost); SendNext
  // goes on once it is known whether that worked.
  void Connect();
  void Connected(bool connected);

  QString address_;
  std::optional<TWish> next_;  // the latest wish not yet sent
  bool in_flight_ = false;     // a Notify waits for its answer, or the bus for its connection
  uint shown_id_ = 0;          // the service's id of what is shown; 0 none
  // Last, so that it goes first: no answer reaches this object once it is
  // going.
  TBusLink bus_;
};

}  // namespace norvia
