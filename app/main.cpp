// The program's entry: one instance per user, the main window, the event loop.
#include <QApplication>
#include <QSessionManager>
#include <exception>
#include <iostream>

#include "platform/GuiDispatcher.h"
#include "platform/QtGuiDispatcher.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignal.h"
#include "gui/Application.h"
#include "gui/FormMainMenu.h"
#include "gui/FormShowMessage.h"

namespace norvia {
namespace {

// Once its window is up the program ends only through the main window's
// ordered teardown: the close box in the main menu, the updater's close
// request, a termination signal or the end of the desktop session. Closing
// the last visible window (a message box while the main window sits in the
// tray) is not the end. Before that a termination signal ends it at once
// (TerminationSignal): there is nothing to save yet.
// Set once the end was asked for: one asked for during the start-up's check
// of the session bus must not be lost. Once the window exists it keeps the
// request itself, also one that comes before its event loop runs.
bool end_requested = false;

void EndThroughTheMainWindow() {
  end_requested = true;
  if (frmMainMenu) {
    frmMainMenu->StopAndClose();
  } else {
    QCoreApplication::exit(0);  // also ends a loop of the start-up, where quit() would not
  }
}

}  // namespace
}  // namespace norvia

int main(int argc, char** argv) {
  norvia::TerminationSignal::EndAtOnce();
  norvia::TApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("NorviaManager"));
  QApplication::setQuitOnLastWindowClosed(false);
  norvia::TerminationSignal termination(norvia::EndThroughTheMainWindow);
  QObject::connect(&application, &QGuiApplication::commitDataRequest, &application,
                   [](QSessionManager&) { norvia::EndThroughTheMainWindow(); });
  application.CheckSessionBus();
  if (norvia::end_requested) return 0;  // during the check: nothing made yet

  // Before any setting is read: a second start shows the running one and ends.
  norvia::SingleInstance instance("NorviaManager");
  std::string error;
  switch (instance.ClaimCaption(&error)) {
    case norvia::SingleInstance::Claim::AnotherRuns:
      return 0;
    case norvia::SingleInstance::Claim::Failed:
      std::cerr << "NorviaManager: " << error << "\n";
      norvia::ShowNoMessage(error);
      return 1;
    case norvia::SingleInstance::Claim::First:
      break;
  }

  norvia::QtGuiDispatcher dispatcher;
  norvia::SetDefaultGuiDispatcher(&dispatcher);
  // Listening at once lets a start during this one's start-up end at once: the
  // window shows itself when it is ready anyway.
  const auto on_frame = [](const norvia::LinkFrame& frame, const norvia::LinkPeer& /*sender*/) {
    if (norvia::frmMainMenu) norvia::frmMainMenu->LinkFrameReceived(frame);  // none before the window or while it is torn down
  };
  if (!instance.Listen(norvia::TfrmMainMenu::AcceptsLinkFrame, on_frame, &error)) std::cerr << "NorviaManager: " << error << "\n";

  int result = 0;
  try {
    norvia::TfrmMainMenu window;
    window.show();
    termination.EndInOrder();  // the window is up: from now on the run has something to save
    result = window.Run();
  } catch (const std::exception& failure) {
    norvia::ShowNoMessage(failure.what());
    result = 1;
  }
  norvia::SetDefaultGuiDispatcher(nullptr);
  return result;
}
