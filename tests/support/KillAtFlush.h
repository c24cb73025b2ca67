#pragma once
// A writer killed at the worst moment: when it flushes the temporary file of
// an atomic write, full-size, before the file takes its name.
//
// A test program that uses this links tests/support/KillAtFlush.cpp, which
// stands in for fsync: in a child process armed by KillWriterAtFlush, a
// flush of a file whose name holds ".tmp-" kills the process (SIGKILL); every
// other flush is the real one.
#include <functional>

namespace norvia::test {

// Runs `write` in a child process. True when the child was killed at such a
// flush; false when it ended otherwise or took longer than a minute.
bool KillWriterAtFlush(const std::function<void()>& write);

}  // namespace norvia::test
