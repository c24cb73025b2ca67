#include "station/SerialPort.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/SerialBaudRate.h"
#include "platform/TermiosSerialDevice.h"
#include "tests/station/PtyPair.h"
#include "tests/support/StubSerialDevice.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"

namespace norvia {

namespace {

using norvia::SerialParity;
using norvia::SerialSettings;
using norvia::test::PtyPair;
using Clock = std::chrono::steady_clock;

TEST(SerialPort, LineFlags) {
  struct Case {
    std::uint8_t flags;
    SerialParity parity;
    int stop_bits;
  };
  const Case cases[] = {
      {0x11, SerialParity::kNone, 1},  // the station link
      {0x12, SerialParity::kNone, 1},  // 0x12 is not exactly 0x02: default parity
      {0x02, SerialParity::kOdd, 1},
      {0x04, SerialParity::kEven, 1},
      {0x24, SerialParity::kNone, 2},
      {0x30, SerialParity::kNone, 1},  // one stop bit wins
  };
  for (const Case& c : cases) {
    SerialSettings settings = TSerialPort::SettingsFor(57600, c.flags);
    EXPECT_EQ(settings.parity, c.parity) << int(c.flags);
    EXPECT_EQ(settings.stop_bits, c.stop_bits) << int(c.flags);
  }
}

TEST(SerialPort, StandardAndCustomRatesOnPty) {
  PtyPair pty;
  TSerialPort port(pty.path(), 57600, 0x11);
  ASSERT_TRUE(port.Open()) << "a pty has no modem lines; RTS must not fail the open";
  EXPECT_EQ(norvia::ReadBaudRate(pty.slave()), 57600);
  port.SetBaudRate(31250);
  EXPECT_EQ(norvia::ReadBaudRate(pty.slave()), 31250);
  port.SetBaudRate(115200);
  EXPECT_EQ(norvia::ReadBaudRate(pty.slave()), 115200);
}

TEST(SerialPort, ReadsWritesAndPurgesOverPty) {
  PtyPair pty;
  TSerialPort port(pty.path(), 57600, 0x11);
  ASSERT_TRUE(port.Open());
  std::uint8_t buffer[16];
  auto start = Clock::now();
  EXPECT_EQ(port.Read(buffer, sizeof buffer), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));

  const std::uint8_t request[] = {0x02, 0x0A, 0x0D, 0x11, 0x13, 0xFF};  // raw: no translation
  port.Write(request, sizeof request);
  std::uint8_t seen[16];
  ASSERT_EQ(::read(pty.master(), seen, sizeof seen), 6);
  EXPECT_EQ(0, std::memcmp(seen, request, 6));

  ASSERT_EQ(::write(pty.master(), "\x02\x03\x0D", 3), 3);
  int got = 0;
  for (auto until = Clock::now() + std::chrono::seconds(5); got < 3 && Clock::now() < until;)
    got += port.Read(buffer + got, sizeof buffer - got);
  ASSERT_EQ(got, 3);
  EXPECT_EQ(buffer[2], 0x0D);

  ASSERT_EQ(::write(pty.master(), "junk", 4), 4);
  // The junk must have reached the port before the purge, however slow the machine.
  int queued = 0;
  ASSERT_TRUE(test::WaitFor([&] { return ::ioctl(pty.slave(), FIONREAD, &queued) == 0 && queued == 4; }, 10000,
                            nullptr));
  port.Purge(true, true);
  EXPECT_EQ(port.Read(buffer, sizeof buffer), 0);
}

TEST(SerialPort, OpenFailsForMissingPortOrNoTty) {
  norvia::test::TempDir dir;
  TSerialPort missing((dir / "ttyUSB9").string(), 57600, 0x11);
  EXPECT_FALSE(missing.Open());
  norvia::test::WriteFile(dir / "plain", "x");
  TSerialPort plain((dir / "plain").string(), 57600, 0x11);
  EXPECT_FALSE(plain.Open());
  std::uint8_t buffer[4];
  EXPECT_EQ(plain.Read(buffer, 4), 0);
}

// An unplugged USB adapter hangs its tty up: poll then reports it readable
// and a read returns nothing, forever. That is an error, not a quiet line,
// so that the port's recovery takes over. Hanging a tty up needs root.
TEST(SerialPort, HungUpPortReadsAsError) {
  PtyPair pty;
  norvia::TermiosSerialDevice device(pty.path());
  ASSERT_TRUE(device.Open(SerialSettings{}));
  ASSERT_EQ(::write(pty.master(), "ab", 2), 2);
  if (::ioctl(pty.slave(), TIOCVHANGUP) != 0) GTEST_SKIP() << "cannot hang a tty up here";
  std::uint8_t buffer[4];
  EXPECT_EQ(device.Read(buffer, sizeof buffer, 100), -1);
  EXPECT_FALSE(device.LastError().empty());
}

// A port whose output is stopped takes no byte: the write gives up within a
// few seconds (about four) instead of waiting for each of its fifteen tries
// (over thirty); the limit leaves room for a busy machine between the two.
TEST(SerialPort, StalledWriteGivesUpWithinSeconds) {
  PtyPair pty;
  TSerialPort port(pty.path(), 57600, 0x11);
  ASSERT_TRUE(port.Open());
  ASSERT_EQ(::tcflow(pty.slave(), TCOOFF), 0);
  const std::uint8_t frame[] = {0x02, 0x32, 0xB7, 0x10, 0x00, 0x00, 0x00, 0x10, 0x03};
  const auto start = Clock::now();
  port.Write(frame, sizeof frame);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(16));
  ::tcflow(pty.slave(), TCOON);
}

TEST(SerialPort, DelayWaitsMoreThanAsked) {
  for (std::uint32_t ms : {0u, 5u}) {
    auto start = Clock::now();
    TSerialPort::Delay(ms);
    EXPECT_GT(Clock::now() - start, std::chrono::milliseconds(ms)) << ms;
  }
}

// A device whose operations fail as often as the test says.
struct FakeState {
  int devices_made = 0;
  int opens = 0;
  int writes_failing = 0;  // the next writes that fail
  int writes_done = 0;
  int write_calls = 0;
  std::size_t takes_per_write = SIZE_MAX;  // bytes a write call takes at most
  std::vector<std::uint8_t> wire;          // every byte the port took
  bool can_open = true;
};

class FakeDevice : public norvia::test::StubSerialDevice {
 public:
  explicit FakeDevice(FakeState& state) : state_(state) {}
  bool Open(const SerialSettings&) override {
    if (!state_.can_open) return false;
    if (!open_) ++state_.opens;
    open_ = true;
    return true;
  }
  std::size_t Write(const std::uint8_t* data, std::size_t size, int) override {
    ++state_.write_calls;
    if (state_.writes_failing > 0) {
      --state_.writes_failing;
      return 0;
    }
    const std::size_t taken = std::min(size, state_.takes_per_write);
    state_.wire.insert(state_.wire.end(), data, data + taken);
    if (taken == size) ++state_.writes_done;
    return taken;
  }
  bool Drain(int) override { return true; }
  long Read(std::uint8_t*, std::size_t, int) override { return 0; }

 private:
  FakeState& state_;
};

TSerialPort::DeviceFactory FakeFactory(FakeState& state) {
  return [&state](const std::string&) {
    ++state.devices_made;
    return std::make_unique<FakeDevice>(state);
  };
}

TEST(SerialPort, FourteenFailuresAreRetried) {
  FakeState state;
  TSerialPort port("fake", 57600, 0x11, FakeFactory(state));
  ASSERT_TRUE(port.Open());
  state.writes_failing = 14;
  const std::uint8_t byte = 0x55;
  auto start = Clock::now();
  port.Write(&byte, 1);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(14 * 50));
  EXPECT_EQ(state.write_calls, 15);
  EXPECT_EQ(state.writes_done, 1);
  EXPECT_EQ(state.devices_made, 1);
}

TEST(SerialPort, FifteenthFailureRecreatesPortAndGivesUp) {
  FakeState state;
  TSerialPort port("fake", 57600, 0x11, FakeFactory(state));
  ASSERT_TRUE(port.Open());
  state.writes_failing = 100;
  const std::uint8_t byte = 0x55;
  auto start = Clock::now();
  port.Write(&byte, 1);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(15 * 50 + 20 * 100));
  EXPECT_EQ(state.write_calls, 15);
  EXPECT_EQ(state.devices_made, 2);
  EXPECT_TRUE(port.IsOpen()) << "reopened for the next operation";
  EXPECT_EQ(state.opens, 2);

  state.writes_failing = 0;
  port.Write(&byte, 1);
  EXPECT_EQ(state.writes_done, 1);
}

// A port that takes part of a frame and then fails: the retries go on from
// the first byte it has not taken, so every byte goes out once.
TEST(SerialPort, RetryContinuesAfterAPartialWrite) {
  FakeState state;
  TSerialPort port("fake", 57600, 0x11, FakeFactory(state));
  ASSERT_TRUE(port.Open());
  state.takes_per_write = 4;
  const std::vector<std::uint8_t> frame = {0x02, 0x32, 0xB7, 0x10, 0x00, 0x00, 0x00, 0x10, 0x03, 0x99};
  port.Write(frame.data(), static_cast<int>(frame.size()));
  EXPECT_EQ(state.wire, frame);
  EXPECT_EQ(state.write_calls, 3);
}

TEST(SerialPort, OperationOnClosedPortOpensItWithoutWriting) {
  FakeState state;
  TSerialPort port("fake", 57600, 0x11, FakeFactory(state));
  const std::uint8_t byte = 0x55;
  port.Write(&byte, 1);
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(state.write_calls, 0);

  FakeState closed;
  closed.can_open = false;
  TSerialPort unopenable("fake", 57600, 0x11, FakeFactory(closed));
  std::uint8_t buffer[4];
  EXPECT_EQ(unopenable.Read(buffer, 4), 0);
  EXPECT_FALSE(unopenable.IsOpen());
}

}  // namespace

}  // namespace norvia
