#pragma once
// TBaseThread: the base of the program's long-lived worker threads.
//
// A worker exists from its creation to the end of the program but works only
// between Start and the moment it goes idle again. Stop aborts it with a
// reason, calls the class's Abort hook and waits until the worker has left
// its loop, meanwhile answering the calls of workers and the GUI thread's own
// events as they come. Workers reach the GUI only through SyncCall, which runs
// a call on the GUI thread and waits for it.
//
// Derived classes either set Work/WorkArg while idle and call Start to hand
// over one job (the base Execute runs it), or override Execute and run their
// own unit of work through RunWorkLoop. An idle worker sleeps until Start or
// Stop wakes it. A derived class whose work touches its
// own members calls Stop in its destructor. A thread object is never freed from
// its own thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/GuiDispatcher.h"

namespace norvia {

class TBaseThread {
 public:
  using TWorkEvent = std::function<void(void*)>;
  using TNotifyEvent = std::function<void()>;

  // Created suspended: the thread runs once its owner calls Resume.
  explicit TBaseThread(GuiDispatcher* dispatcher = nullptr);
  virtual ~TBaseThread();
  TBaseThread(const TBaseThread&) = delete;
  TBaseThread& operator=(const TBaseThread&) = delete;

  void Resume();

  // Begins a working phase; false when the thread is not idle.
  bool Start();
  // Aborts with `reason`, terminates and waits (processing GUI events) until
  // the thread has left its loop. A thread already stopped or outside its
  // loop is not aborted (again), only terminated and, while it runs, waited
  // for. Does not wait when called from the thread itself or from a handler
  // that the thread is running through SyncCall.
  void Stop(std::uint8_t reason);

  bool IsIdle();
  bool IsFinished();
  bool Terminated() const { return terminated_.load(); }

  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }

  // The unit of work run by the base Execute, and its argument.
  TWorkEvent Work;
  void* WorkArg = nullptr;
  // Fired on the GUI thread when the loop has ended.
  TNotifyEvent OnFinished;
  // Fired on the worker thread each time a working phase has ended with
  // GoIdle and the thread is idle again; for an owner that waits for it.
  TNotifyEvent OnIdle;

 protected:
  // The thread's body; overrides keep the protocol by calling RunWorkLoop.
  virtual void Execute();
  // The hook of Stop, called on the stopping thread: make a blocking
  // operation of the work end soon.
  virtual void Abort() = 0;

  // The protocol of Execute: idle until started, then `unit` repeatedly until
  // GoIdle or termination; an exception from `unit` ends only the phase.
  // Ends with Finish.
  void RunWorkLoop(const std::function<void()>& unit);
  // Marks the loop ended and fires OnFinished.
  void Finish();
  // Runs `call` on the GUI thread and waits for it.
  void SyncCall(const std::function<void()>& call);
  // Marks the thread terminated and wakes it when it sleeps idle.
  void Terminate();
  // Sleeps on the worker thread while the thread is idle: until a working
  // phase begins or the thread is terminated.
  void WaitWhileIdle();
  // Begins a working phase as Start does, for a subclass that takes its own
  // requests; the caller holds the Lock.
  void LeaveIdle();

  std::uint8_t GetAbortReason();

  // Guarded by Lock/Unlock.
  bool GoIdle = false;
  bool Idle = true;
  bool Finished = true;
  bool Aborted = false;
  std::uint8_t AbortReason = 0;

 private:
  void Run();
  bool OnOwnThread() const;
  // Handles GUI events until the thread function has returned, then joins.
  void WaitUntilExited();

  GuiDispatcher& dispatcher_;
  std::recursive_mutex lock_;
  std::condition_variable_any wake_;  // Start and Terminate wake an idle worker
  std::atomic<bool> terminated_{false};
  std::atomic<std::thread::id> handler_thread_{};  // the thread running a SyncCall handler now
  std::atomic<bool> exited_{false};
  std::atomic<std::thread::id> worker_id_{};  // set by the worker when it starts
  std::thread thread_;
};

}  // namespace norvia
