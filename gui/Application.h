#pragma once
// TApplication: the QApplication of both programs. An exception that escapes
// an event handler is shown in the program's message box, and the program
// goes on.
//
// A session bus that does not answer, or answers nonsense, would hold Qt's
// own users of the bus without end: the accessibility bridge before the first
// window shows, the tray's look for a notifier host, and the program's end,
// which waits for Qt's D-Bus thread. So Qt keeps the bus only where it answered
// the handshake and a call in time (CheckSessionBus), and on the very entry of
// the address that answered; otherwise Qt's session bus connection is made
// failed at once, for the whole run, and Qt goes on without the bus (the
// accessibility bridge too).
#include <QApplication>

namespace norvia {

class TApplication final : public QApplication {
 public:
  TApplication(int& argc, char** argv);

  // Gives the session bus TBusLink::kOpenLimitMs to answer the handshake and
  // one call to the bus itself, and leaves Qt without the bus where it does
  // not: there is none, it is silent, refuses, answers nonsense, or no entry
  // of its address is of a kind tried here. Where it answers, Qt's own
  // connection is made at once, to that entry: a bus that answers one
  // connection and holds the next holds Qt's within the bus library's own
  // time limit, here, while the program has nothing to lose and a
  // termination signal still ends it at once. Called before any window is
  // made: the event loop runs meanwhile, and an end asked for
  // (QCoreApplication::exit) ends the check at once, Qt without the bus.
  void CheckSessionBus();

  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace norvia
