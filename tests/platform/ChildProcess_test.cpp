// Starting programs and waiting for processes to end.
#include "platform/ChildProcess.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"

namespace norvia {
namespace {

using test::ReadFile;
using test::TempDir;

// A process that is not ours has ended once it is a zombie: its parent has
// not collected it yet, but it holds nothing any more (no lock, no socket).
TEST(ChildProcess, AnotherProcessCountsAsEndedOnceItIsAZombie) {
  TempDir dir;
  const std::string pids = (dir / "pids").string();
  std::string error;
  // The shell starts two grandchildren and becomes a sleep that reaps neither.
  const auto parent = StartProgram(
      "/bin/sh", {"-c", "true & echo $! > " + pids + "; sleep 30 & echo $! >> " + pids + "; exec sleep 30"}, &error);
  ASSERT_TRUE(parent) << error;
  pid_t ended = 0, running = 0;
  ASSERT_TRUE(test::WaitFor([&] { return std::sscanf(ReadFile(pids).c_str(), "%d %d", &ended, &running) == 2; },
                            60000, nullptr));
  EXPECT_TRUE(WaitForProcessEnd(ended, 10000)) << "the zombie grandchild";
  EXPECT_FALSE(ProcessHasEnded(running));
  EXPECT_FALSE(WaitForProcessEnd(running, 100)) << "the wait ends at its limit";

  ::kill(running, SIGKILL);
  ::kill(*parent, SIGKILL);
  int exit_code = 0;
  EXPECT_TRUE(WaitForProcessEnd(*parent, 10000, {}, {}, 10, &exit_code));
  EXPECT_EQ(exit_code, 128 + SIGKILL) << "our own child is reaped";
}

}  // namespace
}  // namespace norvia
