#include "core/BaseThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <stdexcept>

#include "tests/support/QueueDispatcher.h"

namespace norvia {

namespace {

using norvia::test::QueueDispatcher;

class TestThread : public TBaseThread {
 public:
  explicit TestThread(QueueDispatcher* dispatcher) : TBaseThread(dispatcher) {}
  ~TestThread() override { Stop(1); }

  std::atomic<int> aborts{0};
  using TBaseThread::SyncCall;
  // Ends the working phase after the current unit of work.
  void EndPhase() {
    Lock();
    GoIdle = true;
    Unlock();
  }

 protected:
  void Abort() override { ++aborts; }
};

TEST(BaseThread, StartStopProtocol) {
  QueueDispatcher gui;
  TestThread thread(&gui);
  std::atomic<int> units{0};
  thread.Work = [&](void*) { ++units; };
  EXPECT_TRUE(thread.IsIdle());
  EXPECT_TRUE(thread.IsFinished());
  thread.Resume();
  ASSERT_TRUE(thread.Start());
  EXPECT_FALSE(thread.Start()) << "a working thread refuses a second Start";
  ASSERT_TRUE(gui.DrainUntil([&] { return units > 3; }));

  int finished_events = 0;
  thread.OnFinished = [&] { ++finished_events; };
  thread.Stop(1);
  EXPECT_EQ(thread.aborts, 1);
  EXPECT_TRUE(thread.IsFinished());
  EXPECT_TRUE(thread.IsIdle());
  EXPECT_EQ(finished_events, 1);

  thread.Stop(1);  // a second Stop returns at once and calls no hook
  EXPECT_EQ(thread.aborts, 1);
}

TEST(BaseThread, EachStartRunsOnePhaseAndOnIdleFollowsIt) {
  QueueDispatcher gui;
  TestThread thread(&gui);
  std::atomic<int> units{0};
  std::atomic<int> idle_events{0};
  std::atomic<bool> idle_when_told{true};
  thread.Work = [&](void*) {
    ++units;
    thread.EndPhase();
  };
  thread.OnIdle = [&] {
    idle_when_told = idle_when_told && thread.IsIdle();
    ++idle_events;
  };
  thread.Resume();
  for (int phase = 1; phase <= 3; ++phase) {
    // The sleeping worker wakes for each Start.
    ASSERT_TRUE(gui.DrainUntil([&] { return thread.Start(); }));
    ASSERT_TRUE(gui.DrainUntil([&] { return idle_events == phase; }));
    EXPECT_EQ(units, phase);
  }
  EXPECT_TRUE(idle_when_told);
}

TEST(BaseThread, StopFromOwnSynchronizedHandlerDoesNotWait) {
  QueueDispatcher gui;
  TestThread thread(&gui);
  std::atomic<bool> stopped_in_handler{false};
  thread.Work = [&](void*) {
    thread.SyncCall([&] {
      thread.Stop(1);  // the worker is blocked in this very call
      stopped_in_handler = true;
    });
  };
  thread.Resume();
  thread.Start();
  ASSERT_TRUE(gui.DrainUntil([&] { return stopped_in_handler && thread.IsFinished(); }));
  EXPECT_TRUE(thread.Terminated());
  EXPECT_EQ(thread.aborts, 1);
}

// The handler's Stop could not wait; a later Stop from elsewhere (the owner
// about to free the thread) must, while the worker finishes its unit. The
// unit ends only with a further call to the GUI thread, which runs only
// while that Stop waits.
TEST(BaseThread, StopAfterAStopFromTheHandlerWaitsForTheWorker) {
  QueueDispatcher gui;
  TestThread thread(&gui);
  std::atomic<bool> stopped_in_handler{false};
  std::atomic<bool> unit_done{false};
  thread.Work = [&](void*) {
    thread.SyncCall([&] {
      thread.Stop(1);
      stopped_in_handler = true;
    });
    thread.SyncCall([] {});
    unit_done = true;
  };
  thread.Resume();
  thread.Start();
  ASSERT_TRUE(gui.DrainUntil([&] { return stopped_in_handler.load(); }));
  thread.Stop(1);
  EXPECT_TRUE(unit_done) << "the second Stop returned while the worker still used its object";
  EXPECT_EQ(thread.aborts, 1) << "the abort hook runs once";
}

TEST(BaseThread, StopWhileWorkerWaitsForGuiWaitsUntilItHasLeft) {
  QueueDispatcher gui;
  TestThread thread(&gui);
  std::atomic<bool> call_ran{false};
  std::atomic<bool> after_call{false};
  thread.Work = [&](void*) {
    thread.SyncCall([&] { call_ran = true; });
    after_call = true;  // the worker goes on using its object after the call
  };
  thread.Resume();
  thread.Start();
  while (gui.Pending() == 0) std::this_thread::yield();
  thread.Stop(1);  // from the GUI thread, not from inside the handler
  EXPECT_TRUE(call_ran);
  EXPECT_TRUE(after_call);
  EXPECT_TRUE(thread.IsFinished()) << "Stop returned before the worker left its loop";
}

TEST(BaseThread, ThrowingWorkKeepsThreadAliveUntilStopped) {
  QueueDispatcher gui;
  TestThread thread(&gui);
  std::atomic<int> calls{0};
  thread.Work = [&](void*) {
    ++calls;
    throw std::runtime_error("every unit fails");
  };
  thread.Resume();
  thread.Start();
  ASSERT_TRUE(gui.DrainUntil([&] { return calls > 5; }));
  EXPECT_FALSE(thread.IsFinished());
  thread.Stop(1);
  EXPECT_TRUE(thread.IsFinished());
}

TEST(BaseThread, StopBeforeResumeNeverWorks) {
  QueueDispatcher gui;
  TestThread thread(&gui);
  std::atomic<int> units{0};
  thread.Work = [&](void*) { ++units; };
  thread.Stop(1);
  EXPECT_TRUE(thread.Terminated());
  thread.Start();
  thread.Resume();
  ASSERT_TRUE(gui.DrainUntil([&] { return thread.IsFinished(); }));
  EXPECT_EQ(units, 0);
}

// A thread whose body reaches its loop only after a call to the GUI thread:
// stopped before, it goes on only while the Stop waits.
class LateThread : public TBaseThread {
 public:
  explicit LateThread(QueueDispatcher* dispatcher) : TBaseThread(dispatcher) {}
  ~LateThread() override { Stop(1); }

  std::atomic<bool> left_body{false};

 protected:
  void Execute() override {
    SyncCall([] {});
    RunWorkLoop([] {});
    left_body = true;  // the body still uses its object here
  }
  void Abort() override {}
};

TEST(BaseThread, StopRightAfterResumeWaitsForTheBody) {
  QueueDispatcher gui;
  LateThread thread(&gui);
  thread.Resume();
  while (gui.Pending() == 0) std::this_thread::yield();
  thread.Stop(1);
  EXPECT_TRUE(thread.left_body) << "Stop returned while the body still ran";
}

TEST(BaseThread, DestructionWhileGuiCallPendingCompletesTheCall) {
  QueueDispatcher gui;
  std::atomic<bool> call_ran{false};
  {
    auto thread = std::make_unique<TestThread>(&gui);
    thread->Work = [&, t = thread.get()](void*) {
      t->SyncCall([&] { call_ran = true; });
    };
    thread->Resume();
    thread->Start();
    // Wait until the worker is blocked in its call to the GUI, then free it.
    while (gui.Pending() == 0) std::this_thread::yield();
    thread.reset();
  }
  EXPECT_TRUE(call_ran) << "the pending call ran while the destructor waited";
  EXPECT_EQ(gui.Pending(), 0u);
}

}  // namespace

}  // namespace norvia
