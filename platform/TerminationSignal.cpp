#include "platform/TerminationSignal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <stdexcept>

namespace norvia {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// [0] is written by the handler, [1] read by the notifier.
int signal_pipe[2] = {-1, -1};

void WriteSignalByte(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] ssize_t written = ::write(signal_pipe[0], &byte, 1);  // a full pipe already wakes the reader
  errno = saved;
}

void SetAction(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : kSignals) ::sigaction(number, &action, nullptr);
}

}  // namespace

void TerminationSignal::EndAtOnce() {
  SetAction(SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  for (int number : kSignals) sigaddset(&set, number);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

TerminationSignal::TerminationSignal(std::function<void()> on_signal) : on_signal_(std::move(on_signal)) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signal_pipe) != 0) {
    throw std::runtime_error("cannot make the pipe for termination signals");
  }
  notifier_ = new QSocketNotifier(signal_pipe[1], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { Received(); });
}

void TerminationSignal::EndInOrder() { SetAction(WriteSignalByte); }

TerminationSignal::~TerminationSignal() {
  SetAction(SIG_DFL);
  delete notifier_;
  for (int& fd : signal_pipe) {
    ::close(fd);
    fd = -1;
  }
}

void TerminationSignal::Received() {
  char bytes[64];
  while (::read(signal_pipe[1], bytes, sizeof bytes) > 0) {
  }
  if (on_signal_) on_signal_();
}

}  // namespace norvia
