// The updater's entry: builds the application and the window, whose command
// line decides the one job the updater runs before it ends.
#include <QApplication>
#include <exception>
#include <string>
#include <vector>

#include "gui/Application.h"
#include "gui/FormShowMessage.h"
#include "platform/GuiDispatcher.h"
#include "platform/ProgramPath.h"
#include "platform/QtGuiDispatcher.h"
#include "updater/FormMain.h"

int main(int argc, char** argv) {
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
  try {
    norvia::TfrmMain window(std::move(arguments), log_path);
    window.OnClosed = [] { QCoreApplication::quit(); };
    application.exec();
  } catch (const std::exception& failure) {
    norvia::ShowNoMessage(failure.what());
  }
  norvia::SetDefaultGuiDispatcher(nullptr);
  return 0;
}
