#pragma once
// The termination signals (SIGTERM, SIGINT, SIGHUP) in the two phases of a
// run: the desktop's log-out, `kill` and a closed terminal end the program at
// every moment.
//
// While the program starts it has nothing to lose, and it may sit anywhere:
// inside Qt waiting on the session bus or the X server, in a library, in a
// nested event loop. No event loop is sure to run then, so a signal ends the
// process at once, by the signal's own default action, which the kernel
// carries out whatever the threads are doing. Once the program has something
// to lose (its window is up, its job has begun), EndInOrder makes a signal a
// call on the GUI thread: the handler writes one byte to a pipe, and a
// notifier in the event loop runs the program's ordered teardown.
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace norvia {

class TerminationSignal final : public QObject {
 public:
  // Gives the termination signals their default action and lets them
  // through, whatever the starting process left ignored or blocked; the
  // threads started afterwards inherit that. Called first in main.
  static void EndAtOnce();

  // Makes the pipe and its notifier; signals still end the process at once
  // until EndInOrder. Throws std::runtime_error when the pipe cannot be made.
  explicit TerminationSignal(std::function<void()> on_signal);
  // The default action again: what remains of the teardown ends at once.
  ~TerminationSignal() override;
  TerminationSignal(const TerminationSignal&) = delete;
  TerminationSignal& operator=(const TerminationSignal&) = delete;

  // From now on each signal received runs `on_signal` on the GUI thread.
  void EndInOrder();

 private:
  void Received();

  std::function<void()> on_signal_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace norvia
