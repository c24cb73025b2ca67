// The remote-service session end to end: the station simulator on a pseudo
// terminal on one side, the fake remote service on the other, the test as
// the GUI thread that receives the session's events.
#include "remote/TessaroThread.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include "core/ClimaProfiles.h"
#include "tests/support/QueueDispatcher.h"
#include "tests/support/TempDir.h"
#include "tools/fake_remote/FakeRemoteProcess.h"
#include "tools/station_sim/SimulatorProcess.h"

namespace norvia {
namespace {

using test::FakeRemoteProcess;
using test::FakeRequest;
using test::QueueDispatcher;
using test::ReadRequestLog;
using test::SimulatorProcess;
using test::TempDir;

// Upper bound for every wait on the session's events and the default timeout of SessionRun::Until.
constexpr int kWaitMs = 60000;
// The deadline of each web request where a test waits for one to fail: far
// below kWaitMs, and the fake holds a request for two minutes.
constexpr long kShortDeadlineMs = 2000;
// What the simulated station reports (see station_sim.py).
constexpr const char* kSerial = "2412345678";

// Builds the simulator's command line: a graphic display, a request log in the temporary
// directory, and a screen log at the same path the fake service is given in SessionRun, so both
// read one file. The per-case switches go after the fixed ones.
std::vector<std::string> StationSwitches(const TempDir& dir, std::vector<std::string> more) {
  std::vector<std::string> switches = {"--display", "graphic", "--log", (dir / "station.log").string(),
                                       "--screen-log", (dir / "screens.log").string()};
  switches.insert(switches.end(), more.begin(), more.end());
  return switches;
}

// Whether this process has `path` open.
bool HoldsFile(const std::string& path) {
  // Each entry under /proc/self/fd is a symlink to what the descriptor has open, so the check
  // works only on Linux. It compares the whole path exactly, so `path` must be in the same form
  // the kernel reports.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    // The error_code overload keeps a descriptor that closes during the scan from throwing; it
    // then counts as no match.
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == path) return true;
  }
  return false;
}

std::string Field(const std::vector<std::string>& fields, const std::string& name) {
  for (const std::string& field : fields) {
    if (field.rfind(name + "=", 0) == 0) return field.substr(name.size() + 1);
  }
  return "<none>";
}

// Keeps what comes before the first '='. A field without '=' is kept whole, because find gives
// npos.
std::vector<std::string> Names(const std::vector<std::string>& fields) {
  std::vector<std::string> names;
  for (const std::string& field : fields) names.push_back(field.substr(0, field.find('=')));
  return names;
}

// One session between a simulated station and the fake service.
struct SessionRun {
  // Members are built in declaration order, not in the order of this list. `dir` is declared
  // first, so it exists before `station` and `service` build paths inside it. The proxy variable
  // is cleared so an inherited one cannot reroute the session. The shared state is pointed at the
  // simulator's pseudo terminal.
  explicit SessionRun(std::vector<std::string> station_switches = {})
      : station(StationSwitches(dir, std::move(station_switches))),
        service({"--screen-log", (dir / "screens.log").string()}) {
    ::unsetenv("http_proxy");
    shared.SetComPort(station.path());
  }
  // Runs before any member is destroyed, so the session stops while the dispatcher, station,
  // service and shared state it uses are still alive.
  ~SessionRun() {
    if (session) session->Stop(1);
  }

  // A fresh default each call; tests change their own copy before passing it to Start.
  sTessaroSetup Setup() {
    sTessaroSetup setup;
    setup.Url = service.Url();
    setup.LanguageCode = "de";
    setup.ProgramVersion = "1.0.0.0";
    setup.SharedState = &shared;
    return setup;
  }

  void Start() { Start(Setup()); }
  // The handlers write into this run's vectors and counter, so the run must outlive the session. A
  // failing ASSERT here returns only from this helper: the failure is recorded and the calling
  // test goes on.
  void Start(const sTessaroSetup& setup) {
    session = std::make_unique<TTessaroThread>(setup, &gui);
    session->OnStatus = [this](const sTessaroStatus& status) { statuses.push_back(status); };
    session->OnChat = [this](const std::string& html) { chats.push_back(html); };
    session->OnFinished = [this] { ++finished; };
    session->Resume();
    ASSERT_TRUE(session->Start());
  }

  // Keeps the session's events flowing until `done` holds.
  bool Until(const std::function<bool()>& done, int timeout_ms = kWaitMs) {
    return gui.DrainUntil(done, timeout_ms);
  }
  // The first status from `from` on in `state`; statuses.size() when none.
  std::size_t Find(std::int32_t state, std::size_t from = 0) const {
    while (from < statuses.size() && statuses[from].State != state) ++from;
    // Example: with states {Port, Station, Online} and from = 1, looking for Online gives 2;
    // looking for WebError gives 3, which is size().
    return from;
  }
  // Waits for a status in `state`; one draining of the events may bring
  // several, so the last one need not be it.
  bool UntilState(std::int32_t state, std::size_t from = 0) {
    // `from` is captured by reference; this is safe because Until returns before this function
    // does.
    return Until([&] { return Find(state, from) < statuses.size(); });
  }
  bool UntilRequests(const std::string& cmd, int count) {
    // Uses >= because a single drain can bring in more requests than the count asked for.
    return Until([&] { return service.Count(cmd) >= count; });
  }
  // The last status published; an empty one before the first.
  sTessaroStatus Last() const { return statuses.empty() ? sTessaroStatus{} : statuses.back(); }
  // The service's own list of the images it received, one line each.
  std::vector<std::string> Images() { return service.Command("images"); }
  // The mask writes the station received.
  std::vector<std::string> MaskWrites() {
    std::vector<std::string> writes;
    // Only the station log's lines that start with "B5 " or "B0 " count; rfind(…, 0) == 0 is a
    // starts-with test.
    for (const std::string& line : ReadRequestLog(dir / "station.log")) {
      if (line.rfind("B5 ", 0) == 0 || line.rfind("B0 ", 0) == 0) writes.push_back(line);
    }
    return writes;
  }

  // Must stay first; see the constructor.
  TempDir dir;
  // Session events are delivered on the test thread only while Until or ProcessEvents drains this
  // queue.
  QueueDispatcher gui;
  SimulatorProcess station;
  FakeRemoteProcess service;
  // The setup carries a pointer to this, so it must be declared before `session` and therefore
  // outlive it.
  TCriticalData shared;
  // Filled by OnStatus in arrival order and never cleared; Find and Last read from it.
  std::vector<sTessaroStatus> statuses;
  std::vector<std::string> chats;
  int finished = 0;
  // Declared last, so it is destroyed first; the destructor has already stopped it.
  std::unique_ptr<TTessaroThread> session;
};

// The same state can be published several times in a row, so repeated states are collapsed to one
// before the sequence is compared.
TEST(TessaroSession, ConnectsThroughItsStatesAndShowsTheStation) {
  SessionRun run;
  run.Start();
  ASSERT_TRUE(run.UntilState(kTessaroOnline));
  std::vector<std::int32_t> states;
  for (const auto& status : run.statuses) {
    if (states.empty() || states.back() != status.State) states.push_back(status.State);
  }
  EXPECT_EQ(states, (std::vector<std::int32_t>{kTessaroConnectingPort, kTessaroConnectingStation,
                                               kTessaroConnectingWeb, kTessaroOnline}));
  const sTessaroStatus online = run.Last();
  EXPECT_EQ(online.ComPort, run.station.path());
  EXPECT_TRUE(online.PortOk && online.StationOk && online.WebOk);
  // These values match what the simulated station reports.
  EXPECT_EQ(online.StationType, -43001);
  EXPECT_EQ(online.Serial, kSerial);
  EXPECT_EQ(online.Model, "PL100 Not defined");
  EXPECT_EQ(online.Version, "1.02.03");
  EXPECT_EQ(online.ResponseText, "HTTP/1.1 200 OK");
  // While online, the session keeps the pseudo terminal open.
  EXPECT_TRUE(HoldsFile(run.station.path()));
  // The session did not mark the shared port setting as changed.
  EXPECT_FALSE(run.shared.ComPort.Changed);
}

// --- Registration ------------------------------------------------------------

std::string ProfileValuesMask() {
  // A model code without a profile of its own takes model 1's.
  const sClimaProfile* profile = SelectClimaProfile(1, kSerial);
  // Bit k is set when the profile has value flag k. Example: flags 0 and 2 give 5, printed as
  // "0000000000000005".
  unsigned bits = 0;
  for (unsigned k = 0; k < 8; ++k) bits |= profile->Has(ClimaProfileByte::ValueFlags + k) ? 1u << k : 0;
  // 16 upper-case hex digits plus the terminator.
  char text[17];
  std::snprintf(text, sizeof text, "%016X", bits);
  return text;
}

// The expected registration fields, in order, for one kind of simulated station.
struct RegistrationCase {
  const char* name;
  std::vector<std::string> station_switches;
  const char* language;
  const char* version;
  std::vector<std::string> fields;  // the masks but VALSMASK as "*": checked by their form
};

void PrintTo(const RegistrationCase& c, std::ostream* os) { *os << c.name; }

class TessaroRegistration : public testing::TestWithParam<RegistrationCase> {};

// The registration must reach the service twice, once on each channel, with identical bodies.
TEST_P(TessaroRegistration, SendsTheStationOnBothChannels) {
  const RegistrationCase& c = GetParam();
  SessionRun run(c.station_switches);
  auto setup = run.Setup();
  setup.LanguageCode = c.language;
  setup.ProgramVersion = c.version;
  run.Start(setup);
  ASSERT_TRUE(run.UntilState(kTessaroOnline));

  // Only requests whose command is 101.
  auto registrations = run.service.Requests("101");
  ASSERT_EQ(registrations.size(), 2u);
  EXPECT_EQ(registrations[0].body, registrations[1].body);
  // Upper-case hexadecimal wherever there is any.
  EXPECT_FALSE(std::regex_search(registrations[0].body, std::regex("%[0-9A-F]?[a-f]")));
  // Fields are read by the request's index in the service's log, not by position in this list.
  auto fields = run.service.Fields(registrations[0].index);
  for (std::string& field : fields) {
    const std::string name = field.substr(0, field.find('='));
    if (name != "INPUTMASK" && name != "OUTPUTMASK") continue;
    const std::string value = field.substr(name.size() + 1);
    // Each mask must be exactly eight upper-case hex digits.
    ASSERT_TRUE(std::regex_match(value, std::regex("[0-9A-F]{8}"))) << field;
    // The inputs and outputs every station has.
    const unsigned long always = name == "INPUTMASK" ? 0x8000 : 0x3F;
    EXPECT_EQ(std::stoul(value, nullptr, 16) & always, always) << field;
    // The field is rewritten in place, so the comparison below checks both the masks' positions
    // and every other field's value and order.
    field = name + "=*";
  }
  EXPECT_EQ(fields, c.fields);
}

// The three cases differ in the station's switches, the language and the program version. Only the
// old station's value mask comes from the profile.
INSTANTIATE_TEST_SUITE_P(
    Stations, TessaroRegistration,
    testing::Values(
        RegistrationCase{"Full",
                         {},
                         "de",
                         "1.0.0.0",
                         {"CMD=101", "SN=2412345678", "TIPO=-43001", "PESOGASMIN=-6001", "PESOGASMAX=-5001",
                          "PESOGASPIENO=-4001", "INPUTMASK=*", "OUTPUTMASK=*", "VALSMASK=00000000006DB6DB",
                          "LANG=de", "VRS=1.0.0.0", "CLIMAGAS=-100001", "CLIMAVRS=1.02.03",
                          "FASCIAINSTALLATA=-65001"}},
        // No language, no program version, a station without a version: left out.
        RegistrationCase{"EmptyTextsLeftOut",
                         {"--ident-hex", "0A32343132333435363738" "0A41435320313030300A"},
                         "",
                         "",
                         {"CMD=101", "SN=2412345678", "TIPO=-43001", "PESOGASMIN=-6001", "PESOGASMAX=-5001",
                          "PESOGASPIENO=-4001", "INPUTMASK=*", "OUTPUTMASK=*", "VALSMASK=00000000006DB6DB",
                          "CLIMAGAS=-100001", "FASCIAINSTALLATA=-65001"}},
        // Without the value-set command the station's profile tells its values.
        RegistrationCase{"OldStation",
                         {"--old-only"},
                         "it",
                         "1.0.0.0",
                         {"CMD=101", "SN=2412345678", "TIPO=-43001", "PESOGASMIN=-6001", "PESOGASMAX=-5001",
                          "PESOGASPIENO=-4001", "INPUTMASK=*", "OUTPUTMASK=*", "VALSMASK=" + ProfileValuesMask(),
                          "LANG=it", "VRS=1.0.0.0", "CLIMAGAS=-100001", "CLIMAVRS=1.02.03",
                          "FASCIAINSTALLATA=-65001"}}),
    [](const testing::TestParamInfo<RegistrationCase>& info) { return info.param.name; });

// --- Sync --------------------------------------------------------------------

// The VALS field the simulated station's values give, worked out from the
// simulator's rule: value n is (1000 n + 7) at its width; the new value-set
// command sends the values whose number is not 2 more than a multiple of 3,
// the old one values 0 to 8.
std::string ExpectedVals(bool old_station) {
  // The width in bytes of each of the 23 values. A value is reduced modulo 2^(8·width) and printed
  // as 2·width hex digits.
  static constexpr int kWidths[] = {4, 2, 2, 2, 2, 2, 1, 2, 4, 4, 4, 4, 4, 4, 4, 4, 2, 4, 1, 1, 2, 2, 2};
  std::string vals;
  for (int n = 0; n < 23; ++n) {
    // Example for a new station: n = 2 gives 2 % 3 == 2, so the value is not sent and is printed
    // as "0000" at width 2.
    const bool sent = old_station ? n <= 8 : n % 3 != 2;
    // Widths are at most 4, so the shift is at most 32 and fits in 64 bits.
    const unsigned long long modulus = 1ull << (8 * kWidths[n]);
    char text[9];
    // Example: n = 1, width 2 gives 1007 = 0x3EF, printed "03EF". n = 6, width 1 gives 6007 mod
    // 256 = 119, printed "77".
    std::snprintf(text, sizeof text, "%0*llX", 2 * kWidths[n], sent ? (n * 1000ull + 7) % modulus : 0ull);
    vals += (n > 0 ? ";" : "") + std::string(text);
  }
  return vals;
}

// The expected mask and value fields for one kind of station; the same for every sync request.
struct SyncCase {
  const char* name;
  std::vector<std::string> station_switches;
  std::string mask1;
  std::string mask2;
  std::string vals;
};

void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

class TessaroSync : public testing::TestWithParam<SyncCase> {};

// Every sync request up to that point is checked, at least three of them. With no scripted reply,
// SYNC and CHATSYNC stay at "0000" in each one.
TEST_P(TessaroSync, ReportsCountersAndValuesEachCycle) {
  const SyncCase& c = GetParam();
  SessionRun run(c.station_switches);
  run.Start();
  ASSERT_TRUE(run.UntilRequests("202", 3));
  for (const FakeRequest& sync : run.service.Requests("202")) {
    auto fields = run.service.Fields(sync.index);
    EXPECT_EQ(Names(fields), (std::vector<std::string>{"CMD", "SYNC", "CHATSYNC", "MASK1", "MASK2", "VALS"}));
    EXPECT_EQ(Field(fields, "SYNC"), "0000");
    EXPECT_EQ(Field(fields, "CHATSYNC"), "0000");
    EXPECT_EQ(Field(fields, "MASK1"), c.mask1);
    EXPECT_EQ(Field(fields, "MASK2"), c.mask2);
    EXPECT_EQ(Field(fields, "VALS"), c.vals);
  }
  EXPECT_TRUE(run.Last().StationOk);
}

// The two cases differ only in the first mask and in which values are sent.
INSTANTIATE_TEST_SUITE_P(Stations, TessaroSync,
                         testing::Values(SyncCase{"New", {}, "0001E240", "00000063", ExpectedVals(false)},
                                         SyncCase{"Old", {"--old-only"}, "0000E240", "00000063", ExpectedVals(true)}),
                         [](const testing::TestParamInfo<SyncCase>& info) { return info.param.name; });

TEST(TessaroSession, FollowsTheModeCharacter) {
  // One mode character the service replies with, the mode the session should report for it, and
  // whether chat is then open.
  struct Step {
    const char* mode;
    std::int32_t expected;
    bool chat;
  };
  // 7 is a character outside the others and gives kTessaroModeNone. The steps run in order on one
  // session, so each one also checks that the previous mode changes.
  const Step steps[] = {{"1", kTessaroModeMonitoring, true},
                        {"7", kTessaroModeNone, false},
                        {"2", kTessaroModeRemote, true},
                        {"0", kTessaroModeWaiting, false}};
  SessionRun run;
  run.Start();
  for (const Step& step : steps) {
    // The reply stays in force until the next command, so every later sync sees this mode.
    run.service.Command(std::string("reply ") + step.mode + " 0");
    ASSERT_TRUE(run.Until([&] { return run.Last().Mode == step.expected; })) << step.mode;
    EXPECT_EQ(run.Last().State, kTessaroOnline);
    EXPECT_EQ(run.Last().ChatEnabled, step.chat) << step.mode;
  }
}

// The number in each sync request repeats the last reply's number as four hex digits. Traced:
// 0000, 9→0009, 10→000A, 11→000B, 10→000A, then 12→000C from then on. Only the steps 9→10 and
// 10→11 are increases by one, so there are exactly two mask writes.
TEST(TessaroSession, WritesTheMaskOncePerStepOfTheSyncNumber) {
  SessionRun run;
  // SYNC 9 after 0000: no step. 10 after 0009 and 11 after 000A: steps.
  // 10 after 000B, then 12 after 000A: no step. 12 stays.
  run.service.Command("next 2 9 10000000000000000001 0");
  run.service.Command("next 2 10 01000000000000000010 0");
  run.service.Command("next 2 11 00100000000000000100 0");
  run.service.Command("next 2 10 00010000000000001000 0");
  run.service.Command("next 2 12 00001000000000010000 0");
  run.service.Command("reply 2 12 11111111111111111111 0");
  run.Start();
  // Eight sync requests cover the five scripted replies and three of the lasting one.
  ASSERT_TRUE(run.UntilRequests("202", 8));
  EXPECT_EQ(run.MaskWrites(), (std::vector<std::string>{"B5 FFFFFFFF00040002", "B5 FFFFFFFF00020004"}));
  std::vector<std::string> sent;
  for (const FakeRequest& sync : run.service.Requests("202")) {
    sent.push_back(Field(run.service.Fields(sync.index), "SYNC"));
  }
  // Later requests only repeat 000C; at least eight have arrived, so nothing is padded.
  sent.resize(8);
  EXPECT_EQ(sent, (std::vector<std::string>{"0000", "0009", "000A", "000B", "000A", "000C", "000C", "000C"}));
  EXPECT_TRUE(run.Last().StationOk);
}

// The reply's last field opens the chat; the page's id is 300.
TEST(TessaroSession, RelaysTheChatBothWays) {
  SessionRun run;
  run.service.Command("reply 1 0 - 1");
  run.service.Command("chat 300 <p>Hello from the service</p>");
  run.Start();
  // Each attempt first shows the page it has: none yet.
  ASSERT_TRUE(run.Until([&] { return run.chats.size() >= 2; }));
  EXPECT_EQ(run.chats[0], "");
  EXPECT_EQ(run.chats[1], "<p>Hello from the service</p>");
  // The page's id comes back with the next requests.
  ASSERT_TRUE(run.Until([&] {
    auto syncs = run.service.Requests("202");
    return !syncs.empty() && Field(run.service.Fields(syncs.back().index), "CHATSYNC") == "012C";
  }));

  ASSERT_TRUE(run.Until([&] { return run.Last().ChatEnabled; }));
  const std::string message = "Grüße & 100% = ok+";
  EXPECT_TRUE(run.session->SendChat(message));
  // Only one message can wait at a time; a second is refused, not queued.
  EXPECT_FALSE(run.session->SendChat("a second one while the first waits"));
  ASSERT_TRUE(run.UntilRequests("300", 1));
  EXPECT_EQ(Field(run.service.Fields(run.service.Requests("300")[0].index), "MSG"), message);
  // Once it has gone, the next one is taken.
  ASSERT_TRUE(run.Until([&] { return run.session->SendChat("and another"); }));
  ASSERT_TRUE(run.UntilRequests("300", 2));
  EXPECT_EQ(Field(run.service.Fields(run.service.Requests("300")[1].index), "MSG"), "and another");

  // An empty page changes nothing: the id stays.
  run.service.Command("chat 301");
  // Counted before waiting, so three new polls must come after the empty page.
  const int polls = run.service.Count("302");
  ASSERT_TRUE(run.UntilRequests("302", polls + 3));
  auto last_poll = run.service.Requests("302").back();
  EXPECT_EQ(Field(run.service.Fields(last_poll.index), "CHATSYNC"), "012C");

  // Closed chat takes no message.
  run.service.Command("reply 0 0 - 0");
  ASSERT_TRUE(run.Until([&] { return !run.Last().ChatEnabled; }));
  EXPECT_FALSE(run.session->SendChat("too late"));
}

// The display has to change for another image to be sent; ten further syncs with no new image show
// that an unchanged screen is not resent.
TEST(TessaroSession, SendsOneImagePerChangeOfTheDisplay) {
  SessionRun run;
  run.Start();
  // The first picture, then nothing while it stays.
  ASSERT_TRUE(run.Until([&] { return run.Images().size() == 1; }));
  // The text after the first space is the service's own verdict on the image.
  EXPECT_EQ(run.Images()[0].substr(run.Images()[0].find(' ') + 1), "ok 0 32x16");
  ASSERT_TRUE(run.UntilRequests("202", run.service.Count("202") + 10));
  EXPECT_EQ(run.Images().size(), 1u);

  run.station.Send("screen 3 0");
  ASSERT_TRUE(run.Until([&] { return run.Images().size() == 2; }));
  EXPECT_EQ(run.Images()[1].substr(run.Images()[1].find(' ') + 1), "ok 1 32x16");
  ASSERT_TRUE(run.UntilRequests("202", run.service.Count("202") + 10));
  EXPECT_EQ(run.Images().size(), 2u);

  // A picture whose sending failed once is not sent again.
  run.service.Command("fault 400 500");
  run.station.Send("screen 0 3");
  // Three images in all: two accepted, one refused. Ten more syncs then bring no retry, and the
  // session stays online.
  ASSERT_TRUE(run.UntilRequests("400", 3));
  ASSERT_TRUE(run.UntilRequests("202", run.service.Count("202") + 10));
  EXPECT_EQ(run.service.Count("400"), 3);
  EXPECT_EQ(run.Last().State, kTessaroOnline);

  // Base64's "+", "/" and "=" travel escaped.
  std::string all;
  for (const FakeRequest& image : run.service.Requests("400")) {
    // Each body is the command plus one field of base64 in which only those three characters are
    // escaped.
    EXPECT_TRUE(std::regex_match(image.body, std::regex("CMD=400&F=([A-Za-z0-9]|%2B|%2F|%3D)+"))) << image.body;
    all += image.body;
  }
  EXPECT_NE(all.find("%2B"), std::string::npos);
  EXPECT_NE(all.find("%2F"), std::string::npos);
  EXPECT_NE(all.find("%3D"), std::string::npos);
}

// --- Failures ----------------------------------------------------------------

struct FailureCase {
  const char* name;
  std::vector<std::string> station_switches;
  std::vector<std::string> service_script;
  const char* port;  // nullptr: the simulator's
  const char* url;   // nullptr: the fake service's
  std::int32_t state;
  const char* message;  // part of the status's Message
  bool ends;            // the session ends by itself; otherwise it tries again
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class TessaroFailure : public testing::TestWithParam<FailureCase> {};

// Each case either ends the session by itself, which releases the port and publishes nothing more,
// or goes back to connecting the port.
TEST_P(TessaroFailure, ShowsItsStateAndTriesAgainOrEnds) {
  const FailureCase& c = GetParam();
  SessionRun run(c.station_switches);
  for (const std::string& line : c.service_script) run.service.Command(line);
  // A non-null port, even an empty one, replaces the simulator's.
  if (c.port) run.shared.SetComPort(c.port);
  auto setup = run.Setup();
  if (c.url) setup.Url = c.url;
  // Short deadline so that stalled or trickling requests fail well within kWaitMs.
  setup.Timeouts.total_ms = kShortDeadlineMs;
  run.Start(setup);
  ASSERT_TRUE(run.UntilState(c.state));
  // The first status in the failure state; the check for a retry starts from there.
  const std::size_t failed_at = run.Find(c.state);
  const std::string message = run.statuses[failed_at].Message;
  EXPECT_NE(message.find(c.message), std::string::npos) << message;
  if (c.ends) {
    ASSERT_TRUE(run.Until([&] { return run.finished == 1; }));
    // The failure is the last status published.
    EXPECT_EQ(run.statuses.size(), failed_at + 1);
    EXPECT_FALSE(HoldsFile(run.station.path()));
  } else {
    ASSERT_TRUE(run.UntilState(kTessaroConnectingPort, failed_at));
    EXPECT_EQ(run.finished, 0);
  }
}

// Faults scripted with a count, such as "500 2", hit that many requests, so a single retry also
// fails.
INSTANTIATE_TEST_SUITE_P(
    Failures, TessaroFailure,
    testing::Values(
        FailureCase{"NoPort", {}, {}, "", nullptr, kTessaroNoPort, "Serial port not found.\nPlease retry", false},
        FailureCase{"PortNameNotADevice", {}, {}, "COM3", nullptr, kTessaroStationError,
                    "A/C station Com Port not available", true},
        FailureCase{"PortNameLeavesDev", {}, {}, "/dev/../tmp/port", nullptr, kTessaroStationError,
                    "A/C station Com Port not available", true},
        FailureCase{"PortMissing", {}, {}, "/dev/norvia-no-such-port", nullptr, kTessaroStationError,
                    "A/C station Com Port not available", true},
        FailureCase{"IdentificationFails", {"--reply", "11=00:"}, {}, nullptr, nullptr, kTessaroStationError,
                    "A/C station data read error", false},
        FailureCase{"RegistrationRefused", {}, {"fault 101 500 2"}, nullptr, nullptr, kTessaroWebError,
                    "Tessaro webservice not available", false},
        FailureCase{"ServiceUnreachable", {}, {}, nullptr, "http://127.0.0.1:9/remote/NorviaDrive/cs.php",
                    kTessaroWebError, "Tessaro webservice not available", false},
        FailureCase{"SyncErrorTwice", {}, {"fault 202 500 2"}, nullptr, nullptr, kTessaroChannelError, "500",
                    false},
        // The client itself sends a request again once when a connection it
        // reused is closed: four closes make sure two requests fail.
        FailureCase{"SyncClosedTwice", {}, {"fault 202 close 4"}, nullptr, nullptr, kTessaroChannelError, "",
                    false},
        FailureCase{"SyncStalledTwice", {}, {"fault 202 stall 2"}, nullptr, nullptr, kTessaroChannelError,
                    "timed out", false},
        FailureCase{"SyncTrickledTwice", {}, {"fault 202 trickle 2"}, nullptr, nullptr, kTessaroChannelError,
                    "timed out", false},
        FailureCase{"RegistrationTrickled", {}, {"fault 101 trickle 2"}, nullptr, nullptr, kTessaroWebError,
                    "Tessaro webservice not available", false},
        FailureCase{"ChatPollErrorTwice", {}, {"reply 1 0 - 1", "fault 302 500 2"}, nullptr, nullptr,
                    kTessaroChannelError, "500", false}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Stop is called from inside the status handler, on the thread that drains the events. The test
// checks that the session still finishes, that the error is the last status and that the port is
// released.
TEST(TessaroSession, TheWindowMayStopItFromItsStatusHandler) {
  SessionRun run;
  run.service.Command("fault 101 500 2");
  run.Start();
  // As the window does after a web service error, while the session waits
  // for the handler to return.
  run.session->OnStatus = [&](const sTessaroStatus& status) {
    run.statuses.push_back(status);
    if (status.State == kTessaroWebError) run.session->Stop(1);
  };
  ASSERT_TRUE(run.Until([&] { return run.finished == 1; }));
  EXPECT_EQ(run.statuses.back().State, kTessaroWebError);
  EXPECT_FALSE(HoldsFile(run.station.path()));
}

// What the service does to one sync request: answer with an error, answer
// nothing, or answer a byte at a time.
class TessaroSyncFault : public testing::TestWithParam<const char*> {};

// A single fault on a sync request does not leave the online states: every status stays below
// kTessaroNoPort. Registration happens only on the two channels, and a held request is closed
// rather than left open.
TEST_P(TessaroSyncFault, IsSentAgainOnceAndTheSessionGoesOn) {
  SessionRun run;
  run.service.Command(std::string("fault 202 ") + GetParam());
  auto setup = run.Setup();
  setup.Timeouts.total_ms = kShortDeadlineMs;
  run.Start(setup);
  ASSERT_TRUE(run.UntilRequests("202", 5));
  for (const auto& status : run.statuses) EXPECT_LT(status.State, kTessaroNoPort);
  EXPECT_EQ(run.service.Count("101"), 2);
  // A held request was hung up, not left behind.
  EXPECT_TRUE(run.Until([&] {
    for (const std::string& line : run.service.Command("stalls")) {
      if (line.find(" closed") == std::string::npos) return false;
    }
    return true;
  }));
}

INSTANTIATE_TEST_SUITE_P(Faults, TessaroSyncFault, testing::Values("500", "stall", "trickle"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// --- Stop --------------------------------------------------------------------

struct StopCase {
  // One point at which the session is stopped, and how many web requests the service holds at that
  // moment.
  const char* name;
  std::vector<std::string> station_switches;
  std::vector<std::string> service_script;
  std::int32_t state;  // where the session is stopped
  int stalls;          // requests the service holds when it is stopped
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class TessaroStop : public testing::TestWithParam<StopCase> {};

TEST_P(TessaroStop, EndsTheTransactionAndTheRequestsAndFallsSilent) {
  const StopCase& c = GetParam();
  SessionRun run(c.station_switches);
  for (const std::string& line : c.service_script) run.service.Command(line);
  auto setup = run.Setup();
  // Only the stop can end a held request.
  setup.Timeouts = {.connect_ms = 7000, .low_speed_seconds = 120};
  run.Start(setup);
  ASSERT_TRUE(run.UntilState(c.state));
  // Waits until exactly the expected number of requests is held, so Stop meets them in flight.
  ASSERT_TRUE(run.Until([&] { return static_cast<int>(run.service.Command("stalls").size()) == c.stalls; }));
  // Station traffic goes on meanwhile.
  const std::size_t asked = ReadRequestLog(run.dir / "station.log").size();
  // More than two new station requests show that the station is still served while the web
  // requests hang.
  ASSERT_TRUE(run.Until([&] { return ReadRequestLog(run.dir / "station.log").size() > asked + 2; }));
  ASSERT_TRUE(HoldsFile(run.station.path()));

  const std::size_t published = run.statuses.size();
  const auto stopping = std::chrono::steady_clock::now();
  // Returns only once the session has finished: the checks that follow expect the finish handler
  // to have run and the port to be closed at once.
  run.session->Stop(1);
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(60));
  EXPECT_EQ(run.finished, 1);
  EXPECT_TRUE(run.session->IsFinished());
  EXPECT_FALSE(HoldsFile(run.station.path()));
  // Anything queued would be delivered here; no status may come after the stop.
  run.gui.ProcessEvents();
  EXPECT_EQ(run.statuses.size(), published);
  std::vector<std::string> closed;
  for (int i = 0; i < c.stalls; ++i) closed.push_back("closed");
  // Every held request must end up closed, one "closed" for each.
  EXPECT_TRUE(run.Until([&] {
    std::vector<std::string> states;
    for (const std::string& line : run.service.Command("stalls")) states.push_back(line.substr(line.find(' ') + 1));
    return states == closed;
  }));
}

// The first case stops during station contact with no web request held; the others stop while
// online, holding one or two requests.
INSTANTIATE_TEST_SUITE_P(
    Stops, TessaroStop,
    testing::Values(StopCase{"WhileASilentStationIsPinged", {"--silent", "1000000"}, {}, kTessaroConnectingStation, 0},
                    StopCase{"OnlineWithBothChannelsHeld", {}, {"fault 202 stall", "fault 400 stall"}, kTessaroOnline,
                             2},
                    StopCase{"OnlineWhileASyncReplyTrickles", {}, {"fault 202 trickle"}, kTessaroOnline, 1}),
    [](const testing::TestParamInfo<StopCase>& info) { return info.param.name; });

TEST(TessaroSession, UsesTheProxyOfTheEnvironment) {
  SessionRun run;
  ::setenv("http_proxy", ("127.0.0.1:" + std::to_string(run.service.port())).c_str(), 1);
  auto setup = run.Setup();
  setup.Url = "http://remote.invalid/remote/NorviaDrive/cs.php";
  run.Start(setup);
  const bool online = run.UntilState(kTessaroOnline);
  ::unsetenv("http_proxy");
  EXPECT_TRUE(online);
  // Both registrations went through the proxy.
  EXPECT_EQ(run.service.Count("101"), 2);
}

}  // namespace
}  // namespace norvia
