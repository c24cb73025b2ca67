#pragma once
// The main window's own line for the update news, where the desktop has
// neither a system tray nor a notification service: the text of a balloon,
// word-wrapped, that opens the updates request when clicked (as "Updates"
// does) or activated from the keyboard.
#include <QLabel>
#include <functional>

namespace norvia {

class TUpdateNoticeLine final : public QLabel {
 public:
  explicit TUpdateNoticeLine(QWidget* parent);

  std::function<void()> OnClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace norvia
