#pragma once
// The desktop's notifications: where the desktop has no system tray, the
// news that a tray balloon would bring pops up through them. The main window
// shows the news itself where no notification service takes it.
#include <QString>
#include <functional>

namespace norvia {

class TDesktopNotifications {
 public:
  // Takes down what this object showed, without waiting for the desktop.
  virtual ~TDesktopNotifications() = default;

  // Shows `text` under `title` with no time limit, replacing what this
  // object showed before.
  virtual void Show(const QString& title, const QString& text) = 0;
  // Takes down what this object showed.
  virtual void Close() = 0;

  // The outcome of the latest Show, on the GUI thread: `delivered` false when
  // no notification service took `text`. A Show or Close that comes before
  // the outcome is known makes it moot: it is not reported.
  std::function<void(bool delivered, const QString& text)> OnShown;
};

}  // namespace norvia
