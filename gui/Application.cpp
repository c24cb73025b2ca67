#include "gui/Application.h"

#include <exception>

#include "gui/FormShowMessage.h"

namespace norvia {

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowNoMessage(error.what());
  }
  return false;
}

}  // namespace norvia
