#pragma once
// A GUI dispatcher for tests: the thread that created it plays the GUI thread.
// Calls from other threads wait in a queue until that thread drains it with
// ProcessEvents (or Drain).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/GuiDispatcher.h"

namespace norvia::test {

class QueueDispatcher final : public GuiDispatcher {
 public:
  QueueDispatcher();
  void RunOnGui(const std::function<void()>& call) override;
  void ProcessEvents() override;
  void WaitUntil(const std::function<bool()>& done) override;
  void Wake() override;

  // Number of calls waiting now.
  std::size_t Pending();
  // Processes events until `done` holds or `timeout_ms` passed; true when it held.
  bool DrainUntil(const std::function<bool()>& done, int timeout_ms = 5000);

 private:
  struct Entry {
    const std::function<void()>* call;
    bool done = false;
  };
  std::thread::id gui_thread_;
  std::mutex mutex_;
  std::condition_variable finished_;
  std::condition_variable arrived_;  // a call was queued or Wake was called
  std::uint64_t wakes_ = 0;
  std::deque<Entry*> queue_;
};

}  // namespace norvia::test
