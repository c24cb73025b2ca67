#include "platform/QtGuiDispatcher.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <memory>

namespace norvia {

QtGuiDispatcher::QtGuiDispatcher() = default;
QtGuiDispatcher::~QtGuiDispatcher() = default;

bool QtGuiDispatcher::OnGuiThread() const { return QThread::currentThread() == receiver_.thread(); }

void QtGuiDispatcher::RunOnGui(const std::function<void()>& call) {
  if (OnGuiThread()) {
    call();
    return;
  }
  // Released once the queued call is gone: run, failed or dropped unrun as
  // the application ends.
  struct Release {
    explicit Release(QSemaphore& semaphore) : done(semaphore) {}
    Release(const Release&) = delete;
    Release& operator=(const Release&) = delete;
    ~Release() { done.release(); }
    QSemaphore& done;
  };
  QSemaphore done;
  auto release = std::make_shared<Release>(done);
  QMetaObject::invokeMethod(&receiver_, [&call, release] { call(); }, Qt::QueuedConnection);
  release.reset();
  // Only once the call is queued: a WaitUntil on the GUI thread then surely
  // looks at the queue again.
  Wake();
  done.acquire();
}

void QtGuiDispatcher::ProcessEvents() {
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtGuiDispatcher::WaitUntil(const std::function<bool()>& done) {
  // Without its event dispatcher (the application gone) the GUI thread has
  // nothing to handle either.
  if (!OnGuiThread() || QAbstractEventDispatcher::instance() == nullptr) {
    off_gui_.WaitUntil(done);
    return;
  }
  while (!done()) {
    // A wait that runs inside the delivery of a posted event (a queued call
    // that stops a worker) is not always handed what is posted meanwhile by
    // Qt's nested event loop, which leaves it to the end of that delivery:
    // hand it over here.
    QCoreApplication::sendPostedEvents();
    if (done()) break;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
  }
}

void QtGuiDispatcher::Wake() {
  off_gui_.Wake();
  if (QAbstractEventDispatcher* events = QAbstractEventDispatcher::instance(receiver_.thread())) events->wakeUp();
}

}  // namespace norvia
