// The updater's entry: builds the application and the window, whose command
// line decides the one job the updater runs before it ends.
#include <QApplication>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "gui/Application.h"
#include "gui/FormShowMessage.h"
#include "platform/GuiDispatcher.h"
#include "platform/ProgramPath.h"
#include "platform/QtGuiDispatcher.h"
#include "platform/TerminationSignal.h"
#include "updater/FormMain.h"

int main(int argc, char** argv) {
  norvia::TerminationSignal::EndAtOnce();
  norvia::TApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("UpDate"));
  // The window is hidden until the command line says otherwise; the job's
  // end, not the last window, ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  application.CheckSessionBus();
  norvia::QtGuiDispatcher dispatcher;
  norvia::SetDefaultGuiDispatcher(&dispatcher);

  // Taken now: the launcher removes the updater's file while it still runs.
  const std::string log_path = norvia::ProgramFolder() + "UpdateLog.txt";
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // Until the job begins a termination signal ends the updater at once:
  // nothing is under way. Then it cancels as the Cancel button does: the
  // engine stops at its next safe point (files being put in place are
  // finished first), and the window's end waits for it.
  std::unique_ptr<norvia::TfrmMain> window;
  norvia::TerminationSignal termination([&window] {
    if (window) window->cmdCancelClick();
  });
  try {
    window = std::make_unique<norvia::TfrmMain>(std::move(arguments), log_path);
    window->OnClosed = [] { QCoreApplication::quit(); };
    window->OnJobStarting = [&termination] { termination.EndInOrder(); };
    application.exec();
  } catch (const std::exception& failure) {
    norvia::ShowNoMessage(failure.what());
  }
  window.reset();
  norvia::SetDefaultGuiDispatcher(nullptr);
  return 0;
}
