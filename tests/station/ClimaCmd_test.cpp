// The station protocol against the station simulator on a pseudo terminal:
// our real serial port, framer and commands on one side, a station written
// from the frame table on the other.
#include "station/ClimaCmd.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "platform/TermiosSerialDevice.h"
#include "tests/station/PtyPair.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"
#include "tools/station_sim/SimulatorProcess.h"

namespace norvia {

namespace {

using norvia::test::PtyPair;
using norvia::test::ReadRequestLog;
using norvia::test::SimulatorProcess;
using norvia::test::TempDir;

std::vector<std::string> Repeat(const std::string& line, int times) {
  return std::vector<std::string>(times, line);
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Row {
  const char* name;
  std::vector<std::string> simulator;
  // 0: the long reply time-out and default tries; n: the short time-out and n tries.
  int short_tries;
  std::function<std::uint8_t(TClimaCmd&)> run;
  std::uint8_t expected;
  std::vector<std::string> requests;
  std::function<void(TClimaCmd&)> check = nullptr;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::uint8_t Ping(TClimaCmd& cmd) { return cmd.Ping(); }
std::uint8_t Identify(TClimaCmd& cmd) { return cmd.Identify(cmd.Ident); }
std::uint8_t ReadValues(TClimaCmd& cmd) { return cmd.ReadValuesNew(5, cmd.Values); }

void ExpectIdent(TClimaCmd& cmd, const std::string& version, const std::string& serial,
                 const std::string& model) {
  EXPECT_EQ(cmd.Ident.Version, version);
  EXPECT_EQ(cmd.Ident.Serial, serial);
  EXPECT_EQ(cmd.Ident.Model, model);
}

// Sixteen calls of a fallback operation on a station that knows only the old
// commands: new and old, ten calls of old only, new and old, then old only.
std::vector<std::string> FallbackPattern(const std::string& new_cmd, const std::string& old_cmd) {
  return Join(Join({new_cmd, old_cmd}, Repeat(old_cmd, 10)),
              Join({new_cmd, old_cmd}, Repeat(old_cmd, 4)));
}

const Row kRows[] = {
    // Framing and the reply state machine.
    {"PingAnswered", {}, 0, Ping, 0, {"10 "}},
    {"PingWithDataIsBadReply", {"--reply", "10=00:0102"}, 0, Ping, 252, {"10 "}},
    {"BusyIsAskedOnce", {"--busy", "5"}, 0, Ping, 255, {"10 "}},
    {"SilentIsAskedThreeTimes", {"--silent", "99"}, 3, Ping, 17, Repeat("10 ", 3)},
    {"SilentOnceThenAnswered", {"--silent", "1"}, 3, Ping, 0, Repeat("10 ", 2)},
    {"NoiseBeforeFrame", {"--prefix", "noise"}, 0, Ping, 0, {"10 "}},
    {"FrameForAnotherCommandFirst", {"--prefix", "other-command"}, 0, Ping, 0, {"10 "}},
    {"BadChecksumThenGoodFrame", {"--prefix", "bad-checksum"}, 0, Ping, 0, {"10 "}},
    {"BadChecksumOnly", {"--prefix", "bad-checksum", "--only-prefix"}, 2, Ping, 17,
     Repeat("10 ", 2)},
    {"WrongAddressThenGoodFrame", {"--prefix", "wrong-address"}, 0, Ping, 0, {"10 "}},
    {"BadEndByteOnly", {"--prefix", "bad-end", "--only-prefix"}, 1, Ping, 17, {"10 "}},
    // A second start byte restarts the machine and is not a start byte itself.
    {"StartByteTwiceLosesFrame", {"--prefix", "double-start"}, 1, Ping, 17, {"10 "}},
    {"OverlongFrameDroppedThenGoodFrame", {"--prefix", "overlong"}, 0, Ping, 0, {"10 "}},
    {"OverlongFrameOnly", {"--prefix", "overlong", "--only-prefix"}, 1, Ping, 17, {"10 "}},
    {"LongestReplyAccepted", {"--reply", "10=00:*2057"}, 0, Ping, 252, {"10 "}},
    {"StatusPassedThrough", {"--reply", "10=2B:"}, 0, Ping, 0x2B, {"10 "}},
    {"DribbledReply", {"--dribble"}, 0, Identify, 0, {"11 "},
     [](TClimaCmd& cmd) { ExpectIdent(cmd, "1.02.03", "2412345678", "PL100"); }},

    // Identification.
    {"IdentifyModelRespelled", {}, 0, Identify, 0, {"11 "},
     [](TClimaCmd& cmd) { ExpectIdent(cmd, "1.02.03", "2412345678", "PL100"); }},
    {"IdentifyTrailingLineFeed", {"--ident-hex", "410a420a430a"}, 0, Identify, 0, {"11 "},
     [](TClimaCmd& cmd) { ExpectIdent(cmd, "A", "B", "C"); }},
    {"IdentifyCarriageReturnLineFeed", {"--ident-hex", "410d0a420d0a43"}, 0, Identify, 252,
     {"11 "}, [](TClimaCmd& cmd) { ExpectIdent(cmd, "", "", ""); }},
    {"IdentifyTwoLines", {"--ident-hex", "410a42"}, 0, Identify, 252, {"11 "}},
    {"IdentifyEmpty", {"--ident-hex", ""}, 0, Identify, 252, {"11 "}},
    {"IdentifyLineOfMoreThan24Characters",
     {"--ident-hex", "3132333435363738393031323334353637383930313233345A0a420a43"}, 0, Identify,
     252, {"11 "}},
    {"IdentifyLineOf24CharactersThenSeparator",
     {"--ident-hex", "3132333435363738393031323334353637383930313233340a420a43"}, 0, Identify, 0,
     {"11 "},
     [](TClimaCmd& cmd) { ExpectIdent(cmd, "123456789012345678901234", "B", "C"); }},
    {"IdentifyCodePage1252", {"--ident-hex", "56e90a80310a4d"}, 0, Identify, 0, {"11 "},
     [](TClimaCmd& cmd) { ExpectIdent(cmd, "V\xC3\xA9", "\xE2\x82\xAC" "1", "M"); }},

    // Values, counters, mask.
    {"ValuesNew", {}, 0, ReadValues, 0, {"A6 05"},
     [](TClimaCmd& cmd) {
       // The simulator sends every value whose number is not 2 modulo 3,
       // value n being (n x 1000 + 7) in its width.
       EXPECT_EQ(cmd.Values.FlagsLow, 0x6DB6DBu);
       EXPECT_EQ(cmd.Values.FlagsHigh, 0u);
       EXPECT_EQ(cmd.Values.Value[0], 7);
       EXPECT_EQ(cmd.Values.Value[1], 1007);
       EXPECT_EQ(cmd.Values.Value[2], 0);
       EXPECT_EQ(cmd.Values.Value[6], 6007 % 256);
       EXPECT_EQ(cmd.Values.Value[16], 16007);
       EXPECT_EQ(cmd.Values.Value[19], 19007 % 256);
       EXPECT_EQ(cmd.Values.Value[22], 22007);
     }},
    {"ValuesNewFlagBit0WithFourBytes", {"--reply", "A6=00:00000000000000010A0B0C0D"}, 0,
     ReadValues, 0, {"A6 05"},
     [](TClimaCmd& cmd) {
       EXPECT_EQ(cmd.Values.Value[0], 0x0A0B0C0D);
       for (int n = 1; n < sClimaValues::kCount; ++n) EXPECT_EQ(cmd.Values.Value[n], 0) << n;
     }},
    {"ValuesNewFlagBit0WithFiveBytes", {"--reply", "A6=00:00000000000000010A0B0C0D0E"}, 0,
     ReadValues, 252, {"A6 05"},
     [](TClimaCmd& cmd) { EXPECT_EQ(cmd.Values.Value[0], 0); }},
    {"ValuesNewSigned16Bit", {"--reply", "A6=00:0000000000000002FFFE"}, 0, ReadValues, 0,
     {"A6 05"}, [](TClimaCmd& cmd) { EXPECT_EQ(cmd.Values.Value[1], -2); }},
    {"ValuesNewShorterThanFlags", {"--reply", "A6=00:00000000000001"}, 0, ReadValues, 252,
     {"A6 05"}},
    {"ValuesOld", {}, 0, [](TClimaCmd& cmd) { return cmd.ReadValuesOld(1, cmd.Values); }, 0,
     {"A2 01"},
     [](TClimaCmd& cmd) {
       EXPECT_EQ(cmd.Values.FlagsLow, 0xFFu);
       EXPECT_EQ(cmd.Values.Value[8], 8007);
     }},
    {"ValueSigned32", {}, 0,
     [](TClimaCmd& cmd) {
       std::int32_t value = 0;
       std::uint8_t result = cmd.ReadValue(3, value);
       EXPECT_EQ(value, -3001);
       return result;
     },
     0, {"8C 03"}},
    {"CountersNew", {}, 0, [](TClimaCmd& cmd) { return cmd.ReadCountersNew(cmd.Counters); }, 0,
     {"A7 "},
     [](TClimaCmd& cmd) {
       EXPECT_EQ(cmd.Counters.Value, (std::array<std::uint32_t, 3>{123456, 70000, 99}));
     }},
    {"CountersOldZeroExtended", {}, 0,
     [](TClimaCmd& cmd) { return cmd.ReadCountersOld(cmd.Counters); }, 0, {"A0 "},
     [](TClimaCmd& cmd) {
       EXPECT_EQ(cmd.Counters.Value,
                 (std::array<std::uint32_t, 3>{123456 & 0xFFFF, 70000 & 0xFFFF, 99}));
     }},
    {"CountersOldWrongLength", {"--reply", "A0=00:0001000200"}, 0,
     [](TClimaCmd& cmd) { return cmd.ReadCountersOld(cmd.Counters); }, 252, {"A0 "}},
    {"WriteMaskNew", {}, 0, [](TClimaCmd& cmd) { return cmd.WriteMaskNew(0x12345678, 9); }, 0,
     {"B5 1234567800000009"}},
    {"WriteMaskOldSendsLow16Bits", {}, 0,
     [](TClimaCmd& cmd) { return cmd.WriteMaskOld(0x12345678, 9); }, 0, {"B0 56780009"}},
    {"WriteMaskReplyWithData", {"--reply", "B5=00:01"}, 0,
     [](TClimaCmd& cmd) { return cmd.WriteMaskNew(1, 2); }, 252, {"B5 0000000100000002"}},
    {"ValuesFallBackToOld", {"--old-only"}, 0,
     [](TClimaCmd& cmd) {
       for (int call = 0; call < 16; ++call) EXPECT_EQ(cmd.ReadValues(2, cmd.Values), 0) << call;
       return std::uint8_t{0};
     },
     0, FallbackPattern("A6 02", "A2 02")},
    {"MaskFailureSendsCountersToOld", {"--old-only"}, 0,
     [](TClimaCmd& cmd) {
       EXPECT_EQ(cmd.WriteMask(1, 2), 0);
       for (int call = 0; call < 11; ++call) EXPECT_EQ(cmd.ReadCounters(cmd.Counters), 0);
       return std::uint8_t{0};
     },
     0, Join({"B5 0000000100000002", "B0 00010002"}, Join(Repeat("A0 ", 10), {"A7 ", "A0 "}))},

    // Display contents.
    {"TextDisplay", {"--display", "text"}, 0,
     [](TClimaCmd& cmd) {
       sTextDisplay text;
       std::uint8_t result = cmd.ReadTextDisplay(text);
       EXPECT_EQ(text.Header, (std::array<std::uint8_t, 4>{0, 2, 4, 20}));
       EXPECT_EQ(std::string(text.Codes.begin() + 20, text.Codes.begin() + 30), "Recovery  ");
       return result;
     },
     0, {"2A 3C"}},
    {"TextDisplayWrongSize", {"--reply", "2A=00:0002041441"}, 0,
     [](TClimaCmd& cmd) {
       sTextDisplay text;
       return cmd.ReadTextDisplay(text);
     },
     252, {"2A 3C"}},
    {"TextDisplayShort", {"--reply", "2A=00:000204"}, 0,
     [](TClimaCmd& cmd) {
       sTextDisplay text;
       return cmd.ReadTextDisplay(text);
     },
     252, {"2A 3C"}},
    {"GraphicDisplay", {"--display", "graphic"}, 0,
     [](TClimaCmd& cmd) {
       sGraphicDisplay graphic;
       std::uint8_t result = cmd.ReadGraphicDisplay(3, 2, 16, graphic);
       EXPECT_EQ(graphic.Flags, 3);
       EXPECT_EQ(graphic.Geometry, (sDisplayGeometry{1, 2, 2, 2, 5, 6, 8, 16}));
       EXPECT_EQ(graphic.StartOffset, 16);
       EXPECT_EQ(graphic.NextOffset, 0);
       EXPECT_EQ(graphic.DataCount, 7);
       return result;
     },
     0, {"2A 3D03020010"}},
    {"GraphicDisplayOnTextStation", {"--display", "text"}, 0,
     [](TClimaCmd& cmd) {
       sGraphicDisplay graphic;
       return cmd.ReadGraphicDisplay(1, 0, 0, graphic);
     },
     252, {"2A 3D01000000"}},
    {"GraphicDisplayShortGeometry", {"--reply", "2A=00:0100010002"}, 0,
     [](TClimaCmd& cmd) {
       sGraphicDisplay graphic;
       graphic.Geometry.Width = 77;
       std::uint8_t result = cmd.ReadGraphicDisplay(1, 0, 0, graphic);
       EXPECT_EQ(graphic.Geometry.Width, 77) << "record untouched";
       return result;
     },
     252, {"2A 3D01000000"}},
    {"GraphicDataAbove512Bytes", {"--reply", "2A=00:02" "0000000000" + std::string(2 * 513, '0')},
     0,
     [](TClimaCmd& cmd) {
       sGraphicDisplay graphic;
       return cmd.ReadGraphicDisplay(2, 0, 0, graphic);
     },
     252, {"2A 3D02000000"}},
    {"DisplayOff", {"--display", "off"}, 0,
     [](TClimaCmd& cmd) {
       sTextDisplay text;
       return cmd.ReadTextDisplay(text);
     },
     253, {"2A 3C"}},
};

// Waits until the station has noted `count` requests; its log then.
std::vector<std::string> RequestsTaken(const std::filesystem::path& log, std::size_t count) {
  test::WaitFor([&] { return ReadRequestLog(log).size() >= count; });
  return ReadRequestLog(log);
}

class ClimaCmdStreams : public ::testing::TestWithParam<Row> {};

TEST_P(ClimaCmdStreams, ResultAndRequests) {
  const Row& row = GetParam();
  TempDir dir;
  const auto log = dir / "requests.log";
  {
    std::vector<std::string> switches = row.simulator;
    switches.insert(switches.end(), {"--log", log.string()});
    SimulatorProcess station(switches);
    TClimaCmd cmd(station.path());
    ASSERT_TRUE(cmd.Open());
    if (row.short_tries > 0) {
      cmd.SetShortTimeout();
      cmd.SetTimeoutRetries(static_cast<std::uint16_t>(row.short_tries));
    }
    EXPECT_EQ(row.run(cmd), row.expected);
    if (row.check) row.check(cmd);
    // The last request may go unanswered: the station notes it when it reads
    // it, which can be after the call has given up waiting for the reply.
    EXPECT_EQ(RequestsTaken(log, row.requests.size()), row.requests);
  }
}

INSTANTIATE_TEST_SUITE_P(Simulator, ClimaCmdStreams, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Up to `count` bytes the program wrote to the port, waiting up to 10 s.
std::vector<std::uint8_t> ReadWritten(int master, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::size_t got = 0;
  pollfd waiter{master, POLLIN, 0};
  while (got < count && ::poll(&waiter, 1, 10000) == 1) {
    const ssize_t n = ::read(master, bytes.data() + got, count - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// Frames worked out by hand from the frame table, so that a misreading shared
// by the program and the simulator cannot pass.
TEST(ClimaCmd, FramesWorkedOutByHand) {
  PtyPair pty;
  TClimaCmd cmd(pty.path());
  ASSERT_TRUE(cmd.Open());
  const std::uint8_t mask[] = {0x56, 0x78, 0x00, 0x09};
  cmd.SendFrame(0xB0, mask, sizeof mask);
  // Sum B0 + 00 + 04 + 00 + 56 + 78 + 00 + 09 = 0x18B.
  EXPECT_EQ(ReadWritten(pty.master(), 13),
            (std::vector<std::uint8_t>{0x02, 0x32, 0xB7, 0xB0, 0x00, 0x04, 0x00, 0x56, 0x78,
                                       0x00, 0x09, 0x8B, 0x03}));

  // Counters 1, 2 and 65535 with status 0: sum A0 + 06 + 01 + 02 + FF + FF = 0x2A7.
  const std::uint8_t reply[] = {0x02, 0x32, 0xB7, 0xA0, 0x00, 0x06, 0x00, 0x00,
                                0x01, 0x00, 0x02, 0xFF, 0xFF, 0xA7, 0x03};
  ASSERT_EQ(::write(pty.master(), reply, sizeof reply), static_cast<ssize_t>(sizeof reply));
  TClimaCmd::Reply data;
  ASSERT_EQ(cmd.ReceiveFrame(0xA0, &data), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.end()),
            (std::vector<std::uint8_t>{0x00, 0x01, 0x00, 0x02, 0xFF, 0xFF}));

  // The station's "display off" to a display request: status FD, sum 2A + FD = 0x127.
  const std::uint8_t display_off[] = {0x02, 0x32, 0xB7, 0x2A, 0x00, 0x00, 0xFD, 0x27, 0x03};
  ASSERT_EQ(::write(pty.master(), display_off, sizeof display_off),
            static_cast<ssize_t>(sizeof display_off));
  EXPECT_EQ(cmd.ReceiveFrame(0x2A, &data), 253);
  EXPECT_TRUE(data.empty());
}

// Flags that a port sets once the protocol has begun to write a request to
// it, and once it has begun to look for a reply.
struct PortSteps {
  std::atomic<bool> writing{false};
  std::atomic<bool> reading{false};
};

// The real port, setting the flags of its steps.
class WatchedPort final : public SerialDevice {
 public:
  static TSerialPort::DeviceFactory Factory(PortSteps& steps) {
    return [&steps](const std::string& path) { return std::make_unique<WatchedPort>(path, steps); };
  }

  WatchedPort(const std::string& path, PortSteps& steps) : port_(path), steps_(steps) {}
  bool Open(const SerialSettings& settings) override { return port_.Open(settings); }
  bool IsOpen() const override { return port_.IsOpen(); }
  void Close() override { port_.Close(); }
  bool Configure(const SerialSettings& settings) override { return port_.Configure(settings); }
  bool SetRts(bool on) override { return port_.SetRts(on); }
  bool Purge(bool input, bool output) override { return port_.Purge(input, output); }
  void AbortTransfers() override { port_.AbortTransfers(); }
  std::size_t Write(const std::uint8_t* data, std::size_t size, int stall_ms) override {
    steps_.writing = true;
    return port_.Write(data, size, stall_ms);
  }
  bool Drain(int stall_ms) override { return port_.Drain(stall_ms); }
  long Read(std::uint8_t* buffer, std::size_t size, int timeout_ms) override {
    steps_.reading = true;
    return port_.Read(buffer, size, timeout_ms);
  }
  const std::string& LastError() const override { return port_.LastError(); }

 private:
  TermiosSerialDevice port_;
  PortSteps& steps_;
};

// Aborts `cmd` from another thread once `flag` is set; joined when it goes.
class Aborter {
 public:
  Aborter(TClimaCmd& cmd, const std::atomic<bool>& flag)
      : thread_([&cmd, &flag] {
          if (test::WaitFor([&flag] { return flag.load(); })) cmd.Abort();
        }) {}
  ~Aborter() { thread_.join(); }
  Aborter(const Aborter&) = delete;
  Aborter& operator=(const Aborter&) = delete;

 private:
  std::thread thread_;
};

TEST(ClimaCmd, AbortEndsTransactionAtOnce) {
  TempDir dir;
  const auto log = dir / "requests.log";
  std::uint8_t result = 0;
  std::chrono::steady_clock::duration took{};
  {
    SimulatorProcess station({"--silent", "99", "--log", log.string()});
    PortSteps steps;
    TClimaCmd cmd(station.path(), WatchedPort::Factory(steps));
    ASSERT_TRUE(cmd.Open());
    // Abort between transactions has no effect: the next one clears it.
    cmd.Abort();
    {
      // The abort comes while the request waits for its reply.
      Aborter aborter(cmd, steps.reading);
      auto start = std::chrono::steady_clock::now();
      result = cmd.Ping();  // long time-out, three tries: 10.5 s without the abort
      took = std::chrono::steady_clock::now() - start;
    }
    EXPECT_EQ(RequestsTaken(log, 1), std::vector<std::string>{"10 "});
  }
  EXPECT_EQ(result, 17);
  EXPECT_LT(took, std::chrono::milliseconds(3400)) << "the first reply time-out ran out";
}

// A port that takes no byte does not hold an abort up: the transaction ends
// with 17 soon after it.
TEST(ClimaCmd, AbortEndsAStalledWrite) {
  PtyPair pty;
  PortSteps steps;
  TClimaCmd cmd(pty.path(), WatchedPort::Factory(steps));
  ASSERT_TRUE(cmd.Open());
  ASSERT_EQ(::tcflow(pty.slave(), TCOOFF), 0);
  std::uint8_t result = 0;
  std::chrono::steady_clock::duration took{};
  {
    Aborter aborter(cmd, steps.writing);
    const auto start = std::chrono::steady_clock::now();
    result = cmd.Ping();
    took = std::chrono::steady_clock::now() - start;
  }
  ::tcflow(pty.slave(), TCOON);
  EXPECT_EQ(result, 17);
  // The stalled port alone holds a write for over two seconds.
  EXPECT_LT(took, std::chrono::milliseconds(1500));
}

// An abort during the new command of an operation with an old fallback ends
// the call at once with 17: the old command is not tried, and the station is
// not marked for the old command, so the next call asks the new one again.
TEST(ClimaCmd, AbortDuringNewCommandSkipsTheFallback) {
  struct Case {
    const char* name;
    std::function<std::uint8_t(TClimaCmd&)> run;
    const char* request;
  };
  const Case cases[] = {
      {"ReadValues", [](TClimaCmd& cmd) { return cmd.ReadValues(2, cmd.Values); }, "A6 02"},
      {"ReadCounters", [](TClimaCmd& cmd) { return cmd.ReadCounters(cmd.Counters); }, "A7 "},
      {"WriteMask", [](TClimaCmd& cmd) { return cmd.WriteMask(1, 2); }, "B5 0000000100000002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto log = dir / "requests.log";
    std::uint8_t aborted = 0, next = 0;
    std::chrono::steady_clock::duration took{};
    {
      // The first request goes unanswered until the abort.
      SimulatorProcess station({"--silent", "1", "--log", log.string()});
      PortSteps steps;
      TClimaCmd cmd(station.path(), WatchedPort::Factory(steps));
      ASSERT_TRUE(cmd.Open());
      {
        Aborter aborter(cmd, steps.reading);
        const auto start = std::chrono::steady_clock::now();
        aborted = c.run(cmd);
        took = std::chrono::steady_clock::now() - start;
      }
      next = c.run(cmd);
    }
    EXPECT_EQ(aborted, 17);
    EXPECT_LT(took, std::chrono::milliseconds(3400));
    EXPECT_EQ(next, 0);
    EXPECT_EQ(ReadRequestLog(log), (std::vector<std::string>{c.request, c.request}));
  }
}

}  // namespace

}  // namespace norvia
