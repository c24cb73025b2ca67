#pragma once
// Waiting in tests for something that another thread, another process or the
// event loop brings about.
#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <functional>
#include <thread>

namespace norvia::test {

// Runs this thread's pending events, where there is an application object.
inline void RunPendingEvents() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Polls `done`, running `pump` between looks, for at most `limit_ms`.
inline bool WaitFor(const std::function<bool()>& done, int limit_ms = 60000,
                    const std::function<void()>& pump = RunPendingEvents) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (pump) pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Runs the application's event loop through `run`, as the program's main
// does, until the program quits it or `limit_ms` have passed; false when the
// limit ended it (with an exit, which no window can refuse).
// The end of a program posts more quit requests (the last window closing asks
// for one of its own); left in the queue, one would be delivered to a later
// test and end every nested loop it starts, a modal box's among them, at once.
inline bool RunApplicationUntilQuit(int limit_ms = 20000,
                                    const std::function<int()>& run = [] { return QCoreApplication::exec(); }) {
  bool limit_reached = false;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, [&] {
    limit_reached = true;
    QCoreApplication::exit(1);
  });
  limit.start(limit_ms);
  run();
  QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
  return !limit_reached;
}

}  // namespace norvia::test
