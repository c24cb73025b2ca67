// The display poller against the station simulator on a pseudo terminal.
#include "station/DisplayPoller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "station/ClimaCmd.h"
#include "station/Display.h"
#include "station/GraphicPage.h"
#include "tests/support/TempDir.h"
#include "tools/station_sim/SimulatorProcess.h"

namespace norvia {

namespace {

using norvia::test::ReadRequestLog;
using norvia::test::SimulatorProcess;
using norvia::test::TempDir;

struct PollerRun {
  TDisplay display;
  TDisplayPoller poller;
  std::vector<int> states;  // after each step
};

// `steps` poller steps against a simulator with `switches`; the station's
// requests are returned.
std::vector<std::string> Poll(PollerRun& run, std::vector<std::string> switches, int steps) {
  TempDir dir;
  const auto log = dir / "requests.log";
  {
    switches.insert(switches.end(), {"--log", log.string()});
    SimulatorProcess station(switches);
    TClimaCmd cmd(station.path());
    EXPECT_TRUE(cmd.Open());
    for (int i = 0; i < steps; ++i) {
      run.poller.Step(cmd, run.display);
      run.states.push_back(run.poller.State());
    }
  }
  return ReadRequestLog(log);
}

TEST(DisplayPoller, FindsTextDisplayAndShowsIt) {
  PollerRun run;
  auto requests = Poll(run, {"--display", "text"}, 4);
  EXPECT_EQ(requests,
            (std::vector<std::string>{"10 ", "2A 3D01000000", "2A 3C", "2A 3C"}));
  EXPECT_EQ(run.states, (std::vector<int>{1, 2, 4, 4}));
  EXPECT_EQ(run.display.Mode(), TDisplay::kModeText);
  EXPECT_TRUE(run.display.Changed());
  EXPECT_EQ(run.display.Bitmap()->Width(), 199);
}

TEST(DisplayPoller, CollectsGraphicFrameFromChunks) {
  PollerRun run;
  auto requests = Poll(run, {"--display", "graphic"}, 5);
  // Geometry probe, then data: chunk at 0 (next 16), chunk at 16 (next 0),
  // then a new frame with bit 2 set.
  EXPECT_EQ(requests, (std::vector<std::string>{"10 ", "2A 3D01000000", "2A 3D02000000",
                                                "2A 3D02000010", "2A 3D06000000"}));
  EXPECT_EQ(run.states, (std::vector<int>{1, 3, 3, 3, 3}));
  ASSERT_EQ(run.display.Mode(), TDisplay::kModeGraphic);
  const TDisplayBitmap* bitmap = run.display.Bitmap();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->Width(), 16);
  EXPECT_EQ(bitmap->Pixel(0, 0), TGraphicPage::kGrey[1]);
  EXPECT_EQ(bitmap->Pixel(15, 3), TGraphicPage::kGrey[1]);
  EXPECT_EQ(bitmap->Pixel(0, 4), TGraphicPage::kGrey[2]);
  EXPECT_EQ(bitmap->Pixel(15, 7), TGraphicPage::kGrey[2]);
}

TEST(DisplayPoller, WidePanelAsksForGeometryAndDataInMode2) {
  PollerRun run;
  auto requests = Poll(run, {"--display", "graphic", "--geometry", "480x272"}, 3);
  EXPECT_EQ(requests, (std::vector<std::string>{"10 ", "2A 3D01000000", "2A 3D03020000"}));
  EXPECT_EQ(run.poller.RequestFlags(), 0x02) << "geometry asked once, then picture data only";
  EXPECT_EQ(run.poller.ModeByte(), 2);
}

TEST(DisplayPoller, FailureWaitsTwoSecondsBeforeTheNextPing) {
  PollerRun run;
  TempDir dir;
  const auto log = dir / "requests.log";
  std::chrono::steady_clock::duration waited{};
  {
    SimulatorProcess station({"--display", "off", "--log", log.string()});
    TClimaCmd cmd(station.path());
    ASSERT_TRUE(cmd.Open());
    run.poller.Step(cmd, run.display);  // ping at once
    // Taken before the failure: a ping sooner than two seconds after it is
    // sooner than two seconds after this, however slow the machine.
    const auto before_failure = std::chrono::steady_clock::now();
    run.poller.Step(cmd, run.display);  // graphic probe: display off
    EXPECT_EQ(run.poller.State(), 0);
    bool asked = false;
    while (!asked && std::chrono::steady_clock::now() - before_failure < std::chrono::seconds(30)) {
      asked = run.poller.Step(cmd, run.display);  // false, asking nothing, until the pause is over
      if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    waited = std::chrono::steady_clock::now() - before_failure;
  }
  EXPECT_EQ(ReadRequestLog(log), (std::vector<std::string>{"10 ", "2A 3D01000000", "10 "}));
  EXPECT_GE(waited, std::chrono::milliseconds(TDisplayPoller::kPingPauseMs));
  EXPECT_EQ(run.display.Mode(), TDisplay::kModeNone);
}

}  // namespace

}  // namespace norvia
