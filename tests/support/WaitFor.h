#pragma once
// Waiting in tests for something that another thread, another process or the
// event loop brings about.
#include <QCoreApplication>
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

}  // namespace norvia::test
