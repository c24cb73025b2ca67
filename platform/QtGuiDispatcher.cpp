#include "platform/QtGuiDispatcher.h"

#include <QCoreApplication>
#include <QThread>

namespace norvia {

QtGuiDispatcher::QtGuiDispatcher() = default;
QtGuiDispatcher::~QtGuiDispatcher() = default;

void QtGuiDispatcher::RunOnGui(const std::function<void()>& call) {
  if (QThread::currentThread() == receiver_.thread()) {
    call();
    return;
  }
  QMetaObject::invokeMethod(&receiver_, [&call] { call(); }, Qt::BlockingQueuedConnection);
}

void QtGuiDispatcher::ProcessEvents() {
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace norvia
