#pragma once
// Exact baud rates on a Linux tty through termios2 (BOTHER). Kept apart from
// the termios code because the kernel's termios2 header cannot be included
// beside the C library's <termios.h>.

namespace norvia {

// Sets input and output rate of the tty behind `fd` to `rate` bits per second.
bool SetExactBaudRate(int fd, int rate);
// The output rate that the tty behind `fd` is set to; -1 when it cannot be read.
int ReadBaudRate(int fd);

}  // namespace norvia
