#pragma once
// Small pieces the window tests share: waiting with the event loop running,
// a tray that shows nothing, and a click on a message box's button.
#include <QPushButton>

#include "gui/FormShowMessage.h"
#include "gui/TrayDisplay.h"
#include "tests/support/WaitFor.h"

namespace norvia::test {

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
