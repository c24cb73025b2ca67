#pragma once
// Small pieces the window tests share: waiting with the event loop running,
// a tray that shows nothing, a click on a message box's button, and the
// answer to the main window's stick question.
#include <gtest/gtest.h>

#include <QPushButton>

#include "gui/FormShowMessage.h"
#include "gui/TrayDisplay.h"
#include "tests/support/ModalDriver.h"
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

// The stick question of a request, answered Yes (with the stick when the
// device watch lists one).
inline void ChooseTheStick(ModalDriver& driver) {
  driver.Then<TfrmShowMessage>([](TfrmShowMessage& box) {
    EXPECT_EQ(box.MessageText, "Connect a Pen Drive");
    Click(box, "cmdSelectYes");
  });
}

}  // namespace norvia::test
