#pragma once
// TApplication: the QApplication of both programs. An exception that escapes
// an event handler is shown in the program's message box, and the program
// goes on.
//
// A session bus that takes connections and never answers would hold Qt's own
// users of the bus without end: the accessibility bridge before the first
// window shows, the tray's look for a notifier host, and the program's end,
// which waits for Qt's D-Bus thread. Before any window is made the bus gets
// TBusLink::kOpenLimitMs to answer; where it does not, Qt's session bus
// connection is made failed at once, for the whole run, and Qt goes on
// without the bus (the accessibility bridge too). Where the bus answers,
// nothing changes.
#include <QApplication>

namespace norvia {

class TApplication final : public QApplication {
 public:
  TApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace norvia
