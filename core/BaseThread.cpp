#include "core/BaseThread.h"

#include <chrono>
#include <exception>

namespace norvia {

namespace {
constexpr auto kIdleSleep = std::chrono::milliseconds(10);
}

TBaseThread::TBaseThread(GuiDispatcher* dispatcher)
    : dispatcher_(dispatcher ? *dispatcher : DefaultGuiDispatcher()) {}

TBaseThread::~TBaseThread() {
  // A thread is never freed while it runs: the derived class has normally
  // stopped it already; otherwise terminate it here and wait. Freeing a
  // thread object from its own thread is not supported.
  Terminate();
  if (thread_.joinable()) WaitUntilExited();
}

void TBaseThread::Resume() {
  if (thread_.joinable() || exited_.load()) return;
  thread_ = std::thread([this] { Run(); });
}

void TBaseThread::Run() {
  worker_id_.store(std::this_thread::get_id());
  try {
    Execute();
  } catch (...) {
    // Execute keeps its own loop alive; what escapes it ends the thread, not the program.
    std::lock_guard guard(lock_);
    Idle = true;
    Finished = true;
  }
  exited_.store(true);
  // The owner may be waiting for this in Stop.
  dispatcher_.Wake();
}

void TBaseThread::Execute() {
  RunWorkLoop([this] {
    if (Work) {
      Work(WorkArg);
    } else {
      std::this_thread::sleep_for(kIdleSleep);
    }
  });
}

void TBaseThread::RunWorkLoop(const std::function<void()>& unit) {
  {
    std::lock_guard guard(lock_);
    Finished = false;
  }
  while (!Terminated()) {
    bool went_idle = false;
    {
      std::lock_guard guard(lock_);
      if (GoIdle) {
        GoIdle = false;
        Idle = true;
        went_idle = true;
      }
    }
    if (went_idle && OnIdle) OnIdle();
    if (IsIdle()) {
      WaitWhileIdle();
      continue;
    }
    {
      std::lock_guard guard(lock_);
      Aborted = false;
      AbortReason = 0;
    }
    try {
      for (;;) {
        unit();
        std::lock_guard guard(lock_);
        if (GoIdle || Terminated()) break;
      }
    } catch (...) {
      // A failed unit of work ends only this phase; the loop goes on.
    }
  }
  Finish();
}

void TBaseThread::Finish() {
  {
    std::lock_guard guard(lock_);
    Idle = true;
    Finished = true;
  }
  if (OnFinished) SyncCall(OnFinished);
}

void TBaseThread::SyncCall(const std::function<void()>& call) {
  dispatcher_.RunOnGui([&] {
    // Marks the thread that runs the handler, so that a Stop from inside the
    // handler knows not to wait for the worker that waits for it.
    std::thread::id previous = handler_thread_.exchange(std::this_thread::get_id());
    try {
      call();
    } catch (...) {
      handler_thread_.store(previous);
      throw;
    }
    handler_thread_.store(previous);
  });
}

bool TBaseThread::Start() {
  std::lock_guard guard(lock_);
  if (!Idle) return false;
  Aborted = false;
  AbortReason = 0;
  LeaveIdle();
  return true;
}

void TBaseThread::Terminate() {
  std::lock_guard guard(lock_);
  terminated_.store(true);
  wake_.notify_all();
}

void TBaseThread::Stop(std::uint8_t reason) {
  // Outside its loop (not yet in it, or already out) or stopped before there
  // is nothing to abort; the termination keeps it from ever starting work.
  // A second Stop still waits below: the first may have been unable to.
  if (!Terminated() && !IsFinished()) {
    {
      std::lock_guard guard(lock_);
      Aborted = true;
      AbortReason = reason;
    }
    Abort();
  }
  Terminate();
  // Called from the worker itself or from a handler it waits for: waiting would block it.
  if (handler_thread_.load() == std::this_thread::get_id() || OnOwnThread()) return;
  // A resumed thread may still be on its way into its loop or out of it, using its object.
  if (thread_.joinable()) WaitUntilExited();
}

void TBaseThread::WaitUntilExited() {
  // Each call of a worker on its way out is answered as it comes, and the
  // wait ends as soon as the thread says it has left.
  dispatcher_.WaitUntil([this] { return exited_.load(); });
  if (thread_.joinable()) thread_.join();
}

// The worker's id is published by the worker itself: thread_ may still be
// being assigned by Resume when the new thread first asks.
bool TBaseThread::OnOwnThread() const { return std::this_thread::get_id() == worker_id_.load(); }

void TBaseThread::WaitWhileIdle() {
  // Woken by Start, LeaveIdle or Terminate, which change the state under the lock.
  std::unique_lock guard(lock_);
  wake_.wait(guard, [this] { return !Idle || Terminated(); });
}

void TBaseThread::LeaveIdle() {
  std::lock_guard guard(lock_);
  Idle = false;
  wake_.notify_all();
}

bool TBaseThread::IsIdle() {
  std::lock_guard guard(lock_);
  return Idle;
}

bool TBaseThread::IsFinished() {
  std::lock_guard guard(lock_);
  return Finished;
}

std::uint8_t TBaseThread::GetAbortReason() {
  std::lock_guard guard(lock_);
  return AbortReason;
}

}  // namespace norvia
