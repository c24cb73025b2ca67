#include "updates/ProgressReporter.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace norvia {
namespace {

// A reporter on an engine that publishes at once and records what it shows.
struct Reporter {
  int status = 13;
  std::int64_t now_ms = 0;
  sStatusStrings texts;
  std::vector<std::string> shown;  // event: text
  ProgressReporter::TFileNameEvent on_file_name = [this](const std::string& text) { shown.push_back("file: " + text); };
  ProgressReporter::TValueEvent on_speed = [this](std::int64_t, const std::string& text) { shown.push_back("speed: " + text); };
  ProgressReporter::TValueEvent on_elapsed = [this](std::int64_t, const std::string& text) { shown.push_back("elapsed: " + text); };
  ProgressReporter::TValueEvent on_remaining = [this](std::int64_t, const std::string& text) { shown.push_back("remaining: " + text); };
  ProgressReporter::TProgressEvent on_file_bar = [this](std::int64_t, std::int64_t, const std::string& text) { shown.push_back("file bar: " + text); };
  ProgressReporter::TProgressEvent on_overall_bar = [this](std::int64_t, std::int64_t, const std::string& text) { shown.push_back("overall bar: " + text); };
  ProgressReporter reporter{{on_file_name, on_speed, on_elapsed, on_remaining, on_file_bar, on_overall_bar,
                             [this] { return status; },
                             [this](std::string sStatusStrings::*field, const std::string& text,
                                    const std::function<void()>& event) {
                               if (field != nullptr) texts.*field = text;
                               if (event) event();
                             },
                             [this] { return now_ms; }}};
};

TEST(ProgressReporter, ReportsOnlyChangesAndSpeedAndTimesOnlyInATransfer) {
  Reporter r;
  r.reporter.FileName("a.bin (1 of 2)");
  r.reporter.FileName("a.bin (1 of 2)");
  r.reporter.Speed(2560);
  r.reporter.ElapsedTime(3725);
  r.reporter.RemainingTime(59);
  r.reporter.RemainingTime(59);
  r.reporter.FileProgress(512, 2048);
  r.reporter.FileProgress(-1, 2048);
  r.reporter.OverallProgress(1024, -1);
  r.status = 4;
  r.reporter.Speed(1);
  r.reporter.FileProgress(1, 4);
  EXPECT_EQ(r.shown, (std::vector<std::string>{"file: a.bin (1 of 2)", "speed: 2.5 KB/s", "elapsed: 01:02:05",
                                               "remaining: 00:00:59", "file bar: 0 KB of 2 KB (25%)",
                                               "overall bar: ", "file bar: (25%)"}));
  EXPECT_EQ(r.texts.FileText, "a.bin (1 of 2)");
  EXPECT_EQ(r.texts.Speed, "2.5 KB/s") << "not shown outside a transfer";
  EXPECT_EQ(r.texts.Remaining, "00:00:59");
}

TEST(ProgressReporter, RateMeterSamplesEveryIntervalAndSaturates) {
  constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();
  Reporter r;
  r.reporter.MeasureRate(1000, 11000, 2000, 0);  // starts the measurement
  r.reporter.MeasureRate(3000, 11000, 2000, 1999);
  EXPECT_TRUE(r.shown.empty()) << "within the interval";
  r.reporter.MeasureRate(5000, 11000, 2000, 2000);
  EXPECT_EQ(r.shown, (std::vector<std::string>{"speed: 2.0 KB/s", "remaining: 00:00:03"}));

  // The file started again from byte 0: no negative speed.
  r.reporter.MeasureRate(100, 11000, 2000, 4000);
  EXPECT_EQ(r.shown.back(), "speed: 0.0 KB/s");

  // A size no disk holds, arriving at a crawl.
  r.shown.clear();
  r.reporter.ResetRate();
  r.reporter.MeasureRate(1, kHuge, 0, 0);
  r.reporter.MeasureRate(2, kHuge, 0, 2000);
  EXPECT_EQ(r.shown, (std::vector<std::string>{"remaining: 2562047788015215:30:07"}));
  EXPECT_EQ(r.texts.Speed, "0.0 KB/s");
}

// While coalescing, the file text and the bars reach their events at most
// once per interval, the first at once, always with the latest values; the
// status text follows every report. Flush hands over what is pending, and
// what is pending when coalescing ends is dropped.
TEST(ProgressReporter, CoalescedReportsFireOncePerIntervalWithTheLatestValues) {
  Reporter r;
  r.status = 17;
  {
    ProgressReporter::Coalescing coalescing(r.reporter, 100);
    r.reporter.FileName("a (1 of 4)");
    r.reporter.FileProgress(0, 1);
    r.now_ms = 60;
    r.reporter.FileName("b (2 of 4)");
    r.reporter.OverallProgress(1, 4);
    EXPECT_EQ(r.shown, std::vector<std::string>{"file: a (1 of 4)"});
    EXPECT_EQ(r.texts.FileText, "b (2 of 4)");
    r.now_ms = 100;
    r.reporter.FileName("c (3 of 4)");
    EXPECT_EQ(r.shown, (std::vector<std::string>{"file: a (1 of 4)", "file: c (3 of 4)", "file bar: (0%)",
                                                 "overall bar: (25%)"}));
    r.now_ms = 150;
    r.reporter.FileName("d (4 of 4)");
    r.reporter.OverallProgress(4, -1);
    r.reporter.Flush();
    EXPECT_EQ(std::vector<std::string>(r.shown.begin() + 4, r.shown.end()),
              (std::vector<std::string>{"file: d (4 of 4)", "overall bar: (100%)"}));
    r.reporter.Flush();
    EXPECT_EQ(r.shown.size(), 6u) << "nothing pending any more";
    r.reporter.FileProgress(1, 1);
    r.reporter.FileProgress(1, 1);
  }
  EXPECT_EQ(r.shown.size(), 6u) << "pending when coalescing ended: dropped";
  r.reporter.FileName("e");
  EXPECT_EQ(r.shown.back(), "file: e") << "no longer coalesced";
}

}  // namespace
}  // namespace norvia
