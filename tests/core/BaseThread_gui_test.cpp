// Stopping a worker under the program's own dispatcher, on the thread of the
// QApplication.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/BaseThread.h"
#include "platform/QtGuiDispatcher.h"
#include "tests/support/WaitFor.h"

namespace norvia {
namespace {

// Works until it is aborted, then reports `reports` times on its way out, as
// the update engine does when a cancel breaks off its transfer.
class LeavingWorker final : public TBaseThread {
 public:
  LeavingWorker(GuiDispatcher* dispatcher, int reports) : TBaseThread(dispatcher), reports_(reports) {
    Work = [this](void*) { WorkUntilAborted(); };
  }
  ~LeavingWorker() override { Stop(1); }

  std::atomic<bool> working{false};
  int answered = 0;  // on the GUI thread

 protected:
  void Abort() override {
    std::lock_guard lock(mutex_);
    abort_ = true;
    aborted_.notify_all();
  }

 private:
  void WorkUntilAborted() {
    working = true;
    {
      std::unique_lock lock(mutex_);
      aborted_.wait(lock, [this] { return abort_; });
    }
    for (int i = 0; i < reports_; ++i) SyncCall([this] { ++answered; });
    Lock();
    GoIdle = true;
    Unlock();
  }

  const int reports_;
  std::mutex mutex_;
  std::condition_variable aborted_;
  bool abort_ = false;
};

// Each call of a leaving worker is answered as it comes, not at the next of
// regular looks, and the window's own events run meanwhile: a call posted
// before the stop runs while it waits.
TEST(BaseThreadUnderTheProgramsDispatcher, StopAnswersEachCallOfTheLeavingWorkerAsItComes) {
  constexpr int kReports = 300;
  QtGuiDispatcher gui;
  LeavingWorker worker(&gui, kReports);
  worker.Resume();
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(test::WaitFor([&] { return worker.working.load(); }));

  QObject window;
  bool stopping = false, answered_while_stopping = false;
  QMetaObject::invokeMethod(&window, [&] { answered_while_stopping = stopping; }, Qt::QueuedConnection);
  stopping = true;
  const auto begin = std::chrono::steady_clock::now();
  worker.Stop(1);
  const auto took = std::chrono::steady_clock::now() - begin;
  stopping = false;

  EXPECT_EQ(worker.answered, kReports);
  EXPECT_TRUE(worker.IsFinished());
  EXPECT_TRUE(answered_while_stopping);
  // At one look every 10 ms the reports alone would take 3 s.
  EXPECT_LT(took, std::chrono::seconds(2));
}

}  // namespace
}  // namespace norvia
