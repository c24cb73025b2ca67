#pragma once
// TApplication: the QApplication of both programs. An exception that escapes
// an event handler is shown in the program's message box, and the program
// goes on.
#include <QApplication>

namespace norvia {

class TApplication final : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace norvia
