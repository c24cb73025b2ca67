#include "platform/TerminationSignal.h"

#include <signal.h>

#include <gtest/gtest.h>

#include "tests/support/WaitFor.h"

namespace norvia {
namespace {

// A signal that arrives before the handlers are in place (the program is
// still making its application object) waits for them instead of ending the
// process by its default action.
TEST(TerminationSignal, ASignalHeldBackDuringStartUpReachesTheHandler) {
  TerminationSignal::HoldBack();
  ASSERT_EQ(::raise(SIGTERM), 0);
  int received = 0;
  {
    TerminationSignal handler([&] { ++received; });
    EXPECT_TRUE(test::WaitFor([&] { return received == 1; }, 10000));
    ASSERT_EQ(::raise(SIGHUP), 0);
    EXPECT_TRUE(test::WaitFor([&] { return received == 2; }, 10000)) << "the signals are let through afterwards";
  }
}

}  // namespace
}  // namespace norvia
