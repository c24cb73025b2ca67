#include "gui/ProgramEnd.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <vector>

namespace norvia {

namespace {

// The result of a dialog that the program closed: no button's.
constexpr int kClosedByTheEnd = 0;

}  // namespace

TProgramEnd::~TProgramEnd() {
  if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
}

int TProgramEnd::RunEventLoop() {
  if (requested_) return 0;
  loop_running_ = true;
  const int result = QCoreApplication::exec();
  loop_running_ = false;
  return result;
}

void TProgramEnd::Request() {
  if (requested_) return;
  requested_ = true;
  if (QCoreApplication* application = QCoreApplication::instance()) application->installEventFilter(this);
  // Closing one dialog may free another (its owner): each is looked at once
  // the ones before it have closed.
  std::vector<QPointer<QDialog>> open;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible()) open.emplace_back(dialog);
  }
  for (const QPointer<QDialog>& dialog : open) {
    if (dialog && dialog->isVisible()) dialog->done(kClosedByTheEnd);
  }
  // Outside the program's loop (its start, its teardown) there is none to
  // end; an exit there would end the next loop at once instead.
  if (loop_running_) QCoreApplication::exit(0);
}

bool TProgramEnd::eventFilter(QObject* watched, QEvent* event) {
  // The end is under way: a quit asked for meanwhile (the last window
  // closing asks for one) has nothing left to end. Taken during the teardown,
  // after the loop, it would end the next event loop at once instead.
  if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) return true;
  // A dialog shown during the end closes as soon as its own loop runs: one
  // that a worker's last report opens must not hold the teardown.
  if (event->type() == QEvent::Show) {
    if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow()) {
      QMetaObject::invokeMethod(
          dialog, [dialog] { dialog->done(kClosedByTheEnd); }, Qt::QueuedConnection);
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace norvia
