#pragma once
// Small pieces the window tests share: waiting with the event loop running,
// a tray that shows nothing, and a click on a message box's button.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <functional>

#include "gui/FormShowMessage.h"
#include "gui/TrayDisplay.h"

namespace norvia::test {

// Lets the event loop run until `done` holds or `limit_ms` passed.
inline bool WaitFor(const std::function<bool()>& done, int limit_ms = 60000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < limit_ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// The desktop without a system tray.
class NoTray final : public TTrayDisplay {
 public:
  bool IsAvailable() const override { return false; }
  void SetIcon(const QIcon&) override {}
  void SetHint(const QString&) override {}
  void ShowBalloon(const QString&, const QString&) override {}
  void HideBalloon() override {}
};

inline void Click(TfrmShowMessage& box, const char* button) { box.findChild<QPushButton*>(button)->click(); }

}  // namespace norvia::test
