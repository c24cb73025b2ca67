#pragma once
// The tray icon in the desktop's system tray (QSystemTrayIcon).
#include <memory>

#include "gui/TrayDisplay.h"

class QSystemTrayIcon;

namespace norvia {

class TQtTrayDisplay final : public TTrayDisplay {
 public:
  TQtTrayDisplay();
  ~TQtTrayDisplay() override;

  bool IsAvailable() const override;
  void SetIcon(const QIcon& icon) override;
  void SetHint(const QString& hint) override;
  void ShowBalloon(const QString& title, const QString& text) override;
  void HideBalloon() override;
  // The icon's activation as the tray reports it (`reason` is a
  // QSystemTrayIcon::ActivationReason).
  void Activated(int reason);

 private:
  std::unique_ptr<QSystemTrayIcon> icon_;
  const bool available_;
  bool balloon_shown_ = false;
};

}  // namespace norvia
