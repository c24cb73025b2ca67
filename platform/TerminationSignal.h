#pragma once
// The termination signals (SIGTERM, SIGINT, SIGHUP) as a call on the GUI
// thread: the desktop's log-out, `kill` and a closed terminal end the program
// through its own ordered teardown instead of cutting it off.
//
// A signal handler may do almost nothing: it writes one byte to a pipe, and a
// notifier in the event loop makes the call. One instance per program.
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace norvia {

class TerminationSignal final : public QObject {
 public:
  // Holds the termination signals back from the calling thread, and from the
  // threads it starts meanwhile, until an instance is made: called first in
  // main, a signal that arrives while the application object is being made
  // waits for the handlers instead of ending the program by its default action.
  static void HoldBack();

  // Installs the handlers and lets held-back signals through to them;
  // `on_signal` runs on the GUI thread, once per signal received. Throws
  // std::runtime_error when the pipe cannot be made.
  explicit TerminationSignal(std::function<void()> on_signal);
  // Restores the default handlers.
  ~TerminationSignal() override;
  TerminationSignal(const TerminationSignal&) = delete;
  TerminationSignal& operator=(const TerminationSignal&) = delete;

 private:
  void Received();

  std::function<void()> on_signal_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace norvia
