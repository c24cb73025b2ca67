#pragma once
// Cancelling a transfer that a window shows, at a moment its bar tells, and
// seeing how the window behaved meanwhile.
#include <QMetaObject>
#include <QProgressBar>
#include <chrono>
#include <functional>

namespace norvia::test {

// Once `bar` first moves while `under_way` holds, runs `cancel` from the event
// loop (not inside the handler of the worker's event that moved the bar), and
// behind it a call that notes whether it ran while `cancel` was still
// waiting: the window answers what is posted to it meanwhile.
class CancelOnProgress {
 public:
  CancelOnProgress(QProgressBar* bar, std::function<bool()> under_way, std::function<void()> cancel)
      : under_way_(std::move(under_way)), cancel_(std::move(cancel)) {
    QObject::connect(bar, &QProgressBar::valueChanged, bar, [this, bar](int value) {
      if (posted_ || value <= 0 || !under_way_()) return;
      posted_ = true;
      QMetaObject::invokeMethod(bar, [this] { Cancel(); }, Qt::QueuedConnection);
      QMetaObject::invokeMethod(bar, [this] { answered_ = cancelling_; }, Qt::QueuedConnection);
    });
  }

  bool done() const { return done_; }
  // How long `cancel` took, and whether the window answered while it waited.
  std::chrono::steady_clock::duration took() const { return took_; }
  bool answered() const { return answered_; }

 private:
  void Cancel() {
    cancelling_ = true;
    const auto begin = std::chrono::steady_clock::now();
    cancel_();
    took_ = std::chrono::steady_clock::now() - begin;
    cancelling_ = false;
    done_ = true;
  }

  std::function<bool()> under_way_;
  std::function<void()> cancel_;
  bool posted_ = false;
  bool cancelling_ = false;
  bool answered_ = false;
  bool done_ = false;
  std::chrono::steady_clock::duration took_{};
};

}  // namespace norvia::test
