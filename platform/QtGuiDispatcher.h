#pragma once
// The program's dispatcher: calls from workers run on the thread of the
// QApplication through a blocking queued call.
#include <QObject>

#include "platform/GuiDispatcher.h"

namespace norvia {

class QtGuiDispatcher final : public GuiDispatcher {
 public:
  // Must be created on the GUI thread, after the QApplication.
  QtGuiDispatcher();
  ~QtGuiDispatcher() override;

  void RunOnGui(const std::function<void()>& call) override;
  void ProcessEvents() override;
  // On the GUI thread it sleeps in Qt's event dispatcher, which a queued call,
  // any other event and Wake wake alike.
  void WaitUntil(const std::function<bool()>& done) override;
  void Wake() override;

 private:
  bool OnGuiThread() const;

  QObject receiver_;  // lives on the GUI thread; queued calls are delivered to it
  WakeSignal off_gui_;
};

}  // namespace norvia
