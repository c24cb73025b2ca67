#pragma once
// TProgramEnd: the program's end, once it has been asked for.
//
// An end request (a termination signal, the updater's close request, the end
// of the desktop session, the close box in the main menu) may come while the
// GUI thread sits in a wait that runs events: a message box or a dialog, the
// wait for a chosen device, the stop of a worker, the wait for the updater.
// Tearing the program down from inside such a wait would stop what the wait
// still uses and meet the wait's own state again. So the request only marks
// the end and makes every wait return soon:
// - each open dialog closes with 0, "closed by the program", and so does each
//   dialog that shows from then on;
// - the program's event loop ends (QCoreApplication::exit, which no window
//   can refuse), and every event loop nested in it with it;
// - the program's own waits, and the loops that ask the user again, look at
//   Requested() and give up.
// The ordered teardown runs once the program's event loop has returned, with
// no wait left below it. A second request joins the first.
#include <QObject>

namespace norvia {

class TProgramEnd final : public QObject {
 public:
  TProgramEnd() = default;
  ~TProgramEnd() override;
  TProgramEnd(const TProgramEnd&) = delete;
  TProgramEnd& operator=(const TProgramEnd&) = delete;

  // Runs the program's event loop until the end is asked for; does not run
  // it at all when the end was asked for before.
  int RunEventLoop();
  void Request();
  bool Requested() const { return requested_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool requested_ = false;
  bool loop_running_ = false;
};

}  // namespace norvia
