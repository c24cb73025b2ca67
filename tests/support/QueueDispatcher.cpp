#include "tests/support/QueueDispatcher.h"

#include <chrono>

namespace norvia::test {

QueueDispatcher::QueueDispatcher() : gui_thread_(std::this_thread::get_id()) {}

void QueueDispatcher::RunOnGui(const std::function<void()>& call) {
  if (std::this_thread::get_id() == gui_thread_) {
    call();
    return;
  }
  Entry entry{&call};
  std::unique_lock lock(mutex_);
  queue_.push_back(&entry);
  arrived_.notify_all();
  finished_.wait(lock, [&] { return entry.done; });
}

void QueueDispatcher::ProcessEvents() {
  for (;;) {
    Entry* entry;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      entry = queue_.front();
      queue_.pop_front();
    }
    (*entry->call)();
    std::lock_guard lock(mutex_);
    entry->done = true;
    finished_.notify_all();
  }
}

void QueueDispatcher::WaitUntil(const std::function<bool()>& done) {
  const bool on_gui = std::this_thread::get_id() == gui_thread_;
  for (;;) {
    if (on_gui) ProcessEvents();
    std::unique_lock lock(mutex_);
    if (done()) return;
    const std::uint64_t seen = wakes_;
    arrived_.wait(lock, [&] { return wakes_ != seen || (on_gui && !queue_.empty()); });
  }
}

void QueueDispatcher::Wake() {
  std::lock_guard lock(mutex_);
  ++wakes_;
  arrived_.notify_all();
}

std::size_t QueueDispatcher::Pending() {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

bool QueueDispatcher::DrainUntil(const std::function<bool()>& done, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    ProcessEvents();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

}  // namespace norvia::test
