#pragma once
// Running calls on the GUI thread from worker threads.
//
// A worker hands a call to the dispatcher and waits until the GUI thread has
// run it. The GUI thread, while it waits for a worker (a thread being stopped),
// answers such calls as they come through WaitUntil, so that neither side
// blocks the other and the window goes on answering. The program installs the
// Qt dispatcher; tests install a queue that they drain themselves.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace norvia {

class GuiDispatcher {
 public:
  virtual ~GuiDispatcher() = default;

  // Runs `call` on the GUI thread and returns when it has returned. On the GUI
  // thread itself the call runs at once.
  virtual void RunOnGui(const std::function<void()>& call) = 0;

  // On the GUI thread: handles the calls and events that are pending now.
  virtual void ProcessEvents() = 0;

  // Returns once `done` holds, looking at it again after every Wake. On the
  // GUI thread it handles the calls of workers and the GUI's own events as
  // they come and sleeps while none is pending (user input waits until it
  // has returned); on any other thread it only sleeps.
  virtual void WaitUntil(const std::function<bool()>& done) = 0;
  // From any thread: every WaitUntil looks at its condition again.
  virtual void Wake() = 0;
};

// The sleep of a WaitUntil on a thread without calls or events to handle.
class WakeSignal {
 public:
  void WaitUntil(const std::function<bool()>& done);
  void Wake();

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  std::uint64_t wakes_ = 0;
};

// The dispatcher used by objects that are given none. Until one is installed,
// a dispatcher that runs every call on the calling thread serves.
GuiDispatcher& DefaultGuiDispatcher();
void SetDefaultGuiDispatcher(GuiDispatcher* dispatcher);

}  // namespace norvia
