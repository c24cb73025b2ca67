#pragma once
// Running calls on the GUI thread from worker threads.
//
// A worker hands a call to the dispatcher and waits until the GUI thread has
// run it. The GUI thread, while it waits for a worker (a thread being stopped),
// keeps handling such calls through ProcessEvents so that neither side blocks
// the other. The program installs the Qt dispatcher; tests install a queue that
// they drain themselves.
#include <functional>

namespace norvia {

class GuiDispatcher {
 public:
  virtual ~GuiDispatcher() = default;

  // Runs `call` on the GUI thread and returns when it has returned. On the GUI
  // thread itself the call runs at once.
  virtual void RunOnGui(const std::function<void()>& call) = 0;

  // On the GUI thread: handles the calls and events that are pending now.
  virtual void ProcessEvents() = 0;
};

// The dispatcher used by objects that are given none. Until one is installed,
// a dispatcher that runs every call on the calling thread serves.
GuiDispatcher& DefaultGuiDispatcher();
void SetDefaultGuiDispatcher(GuiDispatcher* dispatcher);

}  // namespace norvia
