// Test main for window tests: a QApplication on the offscreen platform.
//
// Qt keeps a little state of its own in the user's configuration folder (a
// file dialog's last folder, in QtProject.conf): a test program, and the
// programs it starts, keep theirs in a folder that goes with the test program.
//
// No test may wait on a modal box: a box that stays open longer than any test
// needs to answer it fails the running test and is closed, so the test ends
// instead of hanging.
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace {

constexpr int kModalLimitSeconds = 30;

class ModalWatchdog : public QObject {
 public:
  ModalWatchdog() {
    connect(&tick_, &QTimer::timeout, this, [this] { Check(); });
    tick_.start(1000);
  }

 private:
  void Check() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != watched_) {
      watched_ = modal;
      seconds_ = 0;
      return;
    }
    if (!modal || ++seconds_ < kModalLimitSeconds) return;
    ADD_FAILURE() << "a modal window was left open: " << modal->metaObject()->className() << " \""
                  << modal->windowTitle().toStdString() << "\"";
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
    watched_ = nullptr;
  }

  QTimer tick_;
  QPointer<QWidget> watched_;
  int seconds_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const norvia::test::TempDir configuration;
  setenv("XDG_CONFIG_HOME", configuration.path().c_str(), 1);
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  ModalWatchdog watchdog;
  return RUN_ALL_TESTS();
}
