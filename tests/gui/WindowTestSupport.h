#pragma once
// Small pieces the window tests share: waiting with the event loop running,
// a tray that shows nothing, and a click on a message box's button.
#include <gtest/gtest.h>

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

// Clicks the button named `button` of a box, which must show it enabled.
inline void Click(QWidget& box, const char* button) {
  auto* found = box.findChild<QPushButton*>(button);
  ASSERT_NE(found, nullptr) << button;
  ASSERT_TRUE(found->isVisible()) << button;
  ASSERT_TRUE(found->isEnabled()) << button;
  found->click();
}

}  // namespace norvia::test
