/*
 * Supplies the plain sleep that a WaitUntil uses on a thread with nothing to handle, and the
 * process-wide default dispatcher, which runs each call on the calling thread until another
 * dispatcher is installed.
 */
#include "platform/GuiDispatcher.h"

#include <atomic>

namespace norvia {

void WakeSignal::WaitUntil(const std::function<bool()>& done) {
  std::unique_lock lock(mutex_);
  // Looked at under the lock that Wake takes: a Wake after the look ends the sleep.
  while (!done()) {
    // Snapshot of the count: the wait ends only once a Wake has raised it, so spurious wakeups
    // sleep again, and done is looked at again after each Wake.
    const std::uint64_t seen = wakes_;
    woken_.wait(lock, [&] { return wakes_ != seen; });
  }
}

void WakeSignal::Wake() {
  {
    std::lock_guard lock(mutex_);
    ++wakes_;
  }
  woken_.notify_all();
}

namespace {

class DirectDispatcher final : public GuiDispatcher {
 public:
  void RunOnGui(const std::function<void()>& call) override { call(); }
  void ProcessEvents() override {}
  void WaitUntil(const std::function<bool()>& done) override { sleep_.WaitUntil(done); }
  void Wake() override { sleep_.Wake(); }

 private:
  WakeSignal sleep_;
};

DirectDispatcher direct_dispatcher;
std::atomic<GuiDispatcher*> default_dispatcher{&direct_dispatcher};

}  // namespace

GuiDispatcher& DefaultGuiDispatcher() { return *default_dispatcher.load(); }

void SetDefaultGuiDispatcher(GuiDispatcher* dispatcher) {
  // A null pointer puts back the dispatcher that runs calls on the calling thread.
  default_dispatcher.store(dispatcher ? dispatcher : &direct_dispatcher);
}

}  // namespace norvia
