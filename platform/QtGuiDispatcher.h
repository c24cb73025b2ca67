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

 private:
  QObject receiver_;  // lives on the GUI thread; queued calls are delivered to it
};

}  // namespace norvia
