#include "platform/TerminationSignal.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/WaitFor.h"

namespace norvia {
namespace {

// Until the program has something to lose, a termination signal ends it at
// once, also where the process that started it left the signal ignored or
// blocked (a shell's background job, a parent thread that held it back).
TEST(TerminationSignal, UntilTheProgramEndsInOrderASignalEndsItAtOnce) {
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(number);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Only what a child of a threaded process may do: no allocation.
      ::signal(SIGINT, SIG_IGN);
      ::signal(SIGHUP, SIG_IGN);
      sigset_t blocked;
      sigemptyset(&blocked);
      sigaddset(&blocked, SIGTERM);
      ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
      TerminationSignal::EndAtOnce();
      ::raise(number);
      ::_exit(0);  // the signal did not end it
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == number) << "status " << status;
  }
}

// Afterwards each signal is a call on the GUI thread, and the process lives on.
TEST(TerminationSignal, OnceItEndsInOrderEachSignalReachesTheHandler) {
  TerminationSignal::EndAtOnce();
  int received = 0;
  TerminationSignal handler([&] { ++received; });
  handler.EndInOrder();
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_TRUE(test::WaitFor([&] { return received == 1; }));
  ASSERT_EQ(::raise(SIGHUP), 0);
  EXPECT_TRUE(test::WaitFor([&] { return received == 2; }));
}

}  // namespace
}  // namespace norvia
