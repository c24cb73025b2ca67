// main_standin: stands in for NorviaManager in the updater's tests.
//
// Like the main program it owns the caption "NorviaManager" on the process
// link, takes the updater's frames and ends on a close frame. It carries the
// real updater (the resource ":/updater/Updater") and starts it through the
// real launcher (updates/Updater.h), waiting for it as the main program does.
//
//   main_standin                           waits for a close frame
//   main_standin --launch LIST_URL FLAGS   the same, and launches the updater
//                                          for LIST_URL with RunFlags FLAGS
//
// It never waits more than two minutes. Every event is appended as one line
// to the file named by NORVIA_STANDIN_RECORD:
//   start <pid> <size of the program file>
//   frame <kind> <code> <value>
//   message <text>        a message of the launcher
//   launched <0|1>        the launcher's result
//   end <pid>
// With NORVIA_STANDIN_IGNORE_CLOSE=1 a close frame is recorded but does not
// end the program (a main program that does not close).
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/LinkFrame.h"
#include "platform/MemoryKeyStore.h"
#include "platform/ProgramPath.h"
#include "platform/SingleInstance.h"
#include "updates/Updater.h"

namespace {

using namespace norvia;

void Record(const std::string& line) {
  const char* path = std::getenv("NORVIA_STANDIN_RECORD");
  if (!path) return;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
  ::close(fd);
}

std::optional<std::string> UpdaterImage() {
  QFile resource(QStringLiteral(":/updater/Updater"));
  if (!resource.open(QIODevice::ReadOnly)) return std::nullopt;
  return resource.readAll().toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const std::string caption = "NorviaManager";
  const bool ignore_close = std::getenv("NORVIA_STANDIN_IGNORE_CLOSE") != nullptr;
  std::error_code error_code;
  Record("start " + std::to_string(::getpid()) + " " +
         std::to_string(std::filesystem::file_size(ProgramFilePath(), error_code)));

  SingleInstance instance(caption);
  std::string error;
  if (instance.ClaimCaption(&error) != SingleInstance::Claim::First) {
    Record("message " + (error.empty() ? std::string("another instance runs") : error));
    return 1;
  }
  bool closing = false;
  const auto on_frame = [&](const LinkFrame& frame, const LinkPeer&) {
    Record("frame " + std::to_string(static_cast<int>(frame.kind)) + " " + std::to_string(frame.code) + " " +
           std::to_string(frame.value));
    if (frame.kind == LinkKind::Close && !ignore_close) {
      closing = true;
      QCoreApplication::quit();
    }
  };
  if (!instance.Listen([](const LinkFrame&) { return true; }, on_frame, &error)) {
    Record("message " + error);
    return 1;
  }

  MemoryKeyStore settings;
  TUpdater launcher(&settings);
  if (argc >= 4 && std::string(argv[1]) == "--launch") {
    launcher.DefaultUrl = argv[2];
    launcher.RunFlags = std::atoi(argv[3]);
    launcher.AppFolder = ProgramFolder();
    launcher.AppExe = ProgramFilePath();
    launcher.AppCaption = caption;
    launcher.UpdaterCaption = "UpDate " + caption;
    launcher.UpdaterImage = UpdaterImage;
    launcher.OnShowMessage = [](const std::string& text) { Record("message " + text); };
    launcher.Terminating = [&] { return closing; };
    launcher.ProcessEvents = [] { QCoreApplication::processEvents(); };
    launcher.OnlineTest = [] { return true; };
    QTimer::singleShot(0, [&] {
      // As the main window does once the user agreed to update.
      const bool launched = launcher.CheckForUpdates(true);
      Record(std::string("launched ") + (launched ? "1" : "0"));
      if (closing) QCoreApplication::quit();
    });
  }
  QTimer::singleShot(120000, [] { QCoreApplication::quit(); });
  application.exec();
  Record("end " + std::to_string(::getpid()));
  return 0;
}
