#pragma once
// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications) on the session bus.
//
// Calls never wait on the GUI thread: a notification is sent, its answer
// comes through the event loop, and at most one call is on its way; a wish
// made meanwhile waits and only the latest one is sent. A service that does
// not answer within kReplyLimitMs counts as missing.
#include <QObject>
#include <QString>
#include <optional>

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
  void SendNext();
  void SendNotify(const TWish& wish);
  // The bus, connected on first use and again after it was lost.
  bool Connected();

  QString address_;
  QString connection_name_;
  std::optional<TWish> next_;  // the latest wish not yet sent
  bool in_flight_ = false;     // a Notify waits for its answer
  uint shown_id_ = 0;          // the service's id of what is shown; 0 none
  // Holds the watchers of calls on their way; they go with this object, so
  // that no answer reaches it once it is gone.
  QObject replies_;
};

}  // namespace norvia
