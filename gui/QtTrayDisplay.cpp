#include "gui/QtTrayDisplay.h"

#include <QSystemTrayIcon>

namespace norvia {

// Qt asks the desktop's tray over the session bus each time, waiting up to
// the bus library's own 25 s for an answer: asked once, while the program
// starts (when a termination signal still ends it at once), the window never
// waits on a bus that stops answering later. The icon is shown only where a
// tray was found, so a tray that comes later would hide the window to a tray
// without our icon in it: the answer of the start stands for the run.
TQtTrayDisplay::TQtTrayDisplay()
    : icon_(std::make_unique<QSystemTrayIcon>()), available_(QSystemTrayIcon::isSystemTrayAvailable()) {
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated,
                   [this](QSystemTrayIcon::ActivationReason reason) { Activated(reason); });
  if (available_) icon_->show();
}

TQtTrayDisplay::~TQtTrayDisplay() = default;

bool TQtTrayDisplay::IsAvailable() const { return available_; }

void TQtTrayDisplay::SetIcon(const QIcon& icon) { icon_->setIcon(icon); }

void TQtTrayDisplay::SetHint(const QString& hint) { icon_->setToolTip(hint); }

void TQtTrayDisplay::Activated(int reason) {
  const bool activation = reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick;
  if (activation && OnActivate) OnActivate();
}

void TQtTrayDisplay::ShowBalloon(const QString& title, const QString& text) {
  if (!IsAvailable()) return;
  icon_->showMessage(title, text, QSystemTrayIcon::Information, 0);  // 0: no time limit
  balloon_shown_ = true;
}

// An empty message takes the balloon down. Only a balloon that was shown is
// taken down, so that a desktop that shows messages as notifications gets no
// empty one.
void TQtTrayDisplay::HideBalloon() {
  if (!balloon_shown_) return;
  icon_->showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 1);
  balloon_shown_ = false;
}

}  // namespace norvia
