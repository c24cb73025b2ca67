#pragma once
// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications) on the session bus.
//
// Calls never wait on the GUI thread: a notification is sent, its answer
// comes through the event loop, and at most one call is on its way; a wish
// made meanwhile waits and only the latest one is sent. A service that does
// not answer within kReplyLimitMs counts as missing. The connection to the
// bus is made on a thread of its own, as a bus that accepts but never answers
// holds the connecting thread for the bus library's own limit (25 s).
#include <QObject>
#include <QString>
#include <optional>
#include <thread>

#include "gui/DesktopNotifications.h"

namespace norvia {

class TDBusNotifications final : public TDesktopNotifications {
 public:
  static constexpr int kReplyLimitMs = 5000;

  // `address` of the bus; empty: the session's bus (DBUS_SESSION_BUS_ADDRESS,
  // else the bus socket in XDG_RUNTIME_DIR), looked up at each connection.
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
  // Connects to the bus (on first use and again after it was lost) in the
  // background; SendNext goes on once it is known whether that worked.
  void Connect();
  void Connected(bool connected);

  QString address_;
  QString connection_name_;
  std::optional<TWish> next_;  // the latest wish not yet sent
  bool in_flight_ = false;     // a Notify waits for its answer, or the bus for its connection
  std::thread connecting_;     // the latest connection to the bus; its answer comes through replies_
  uint shown_id_ = 0;          // the service's id of what is shown; 0 none
  // Holds the watchers of calls on their way; they go with this object, so
  // that no answer reaches it once it is gone.
  QObject replies_;
};

}  // namespace norvia
