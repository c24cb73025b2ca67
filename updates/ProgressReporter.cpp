#include "updates/ProgressReporter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <utility>

namespace norvia {

namespace {

std::string Printf(const char* format, auto... values) {
  char text[96];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// A rate or a time as a whole number: negative ones are 0, and what a 64-bit
// count cannot hold (a hostile size at a crawl) is the largest it can.
std::int64_t Saturated(double value) {
  if (!(value > 0)) return 0;
  if (value >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(value);
}

std::string SpeedText(std::int64_t bytes_per_second) {
  return Printf("%.1f KB/s", static_cast<double>(bytes_per_second) / 1024.0);
}

std::string TimeText(std::int64_t seconds) {
  return Printf("%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds % 3600 / 60), static_cast<long long>(seconds % 60));
}

bool InTransfer(int status) { return status == 3 || status == 13; }
bool InDownload(int status) { return status == 13; }

std::string ProgressText(std::int64_t position, std::int64_t maximum, bool long_form) {
  if (maximum == 0) return "";
  double ratio = static_cast<double>(position) * 100.0 / static_cast<double>(maximum);
  int percent = static_cast<int>(std::clamp(ratio, -1e9, 1e9));
  if (!long_form) return Printf("(%i%%)", percent);
  return Printf("%lld KB of %lld KB (%i%%)", static_cast<long long>(position / 1024),
                static_cast<long long>(maximum / 1024), percent);
}

}  // namespace

ProgressReporter::ProgressReporter(Engine engine)
    : engine_(std::move(engine)),
      speed_{engine_.on_speed, &sStatusStrings::Speed, SpeedText},
      elapsed_{engine_.on_elapsed_time, &sStatusStrings::Elapsed, TimeText},
      remaining_{engine_.on_remaining_time, &sStatusStrings::Remaining, TimeText},
      file_bar_{engine_.on_file_progress, InTransfer},
      overall_bar_{engine_.on_overall_progress, InDownload} {}

void ProgressReporter::FileName(const std::string& text) {
  if (text == file_name_) return;
  file_name_ = text;
  if (coalesce_ms_ == 0) return PublishFileName();
  engine_.publish(&sStatusStrings::FileText, text, {});
  file_name_pending_ = true;
  PublishWhenDue();
}

void ProgressReporter::PublishFileName() {
  file_name_pending_ = false;
  const std::string text = file_name_;
  engine_.publish(&sStatusStrings::FileText, text, [&] {
    if (engine_.on_file_name) engine_.on_file_name(text);
  });
}

void ProgressReporter::Speed(std::int64_t bytes_per_second) { Report(speed_, bytes_per_second); }
void ProgressReporter::ElapsedTime(std::int64_t seconds) { Report(elapsed_, seconds); }
void ProgressReporter::RemainingTime(std::int64_t seconds) { Report(remaining_, seconds); }

void ProgressReporter::Report(Value& value, std::int64_t number) {
  if (number == value.last) return;
  value.last = number;
  if (!InTransfer(engine_.status())) return;
  std::string text = value.format(number);
  engine_.publish(value.field, text, [&] {
    if (value.event) value.event(number, text);
  });
}

void ProgressReporter::FileProgress(std::int64_t position, std::int64_t maximum) {
  Report(file_bar_, position, maximum);
}

void ProgressReporter::OverallProgress(std::int64_t position, std::int64_t maximum) {
  Report(overall_bar_, position, maximum);
}

void ProgressReporter::Report(Bar& bar, std::int64_t position, std::int64_t maximum) {
  if (position == -1) position = bar.position;
  if (maximum == -1) maximum = bar.maximum;
  if (position == bar.position && maximum == bar.maximum) return;
  bar.position = position;
  bar.maximum = maximum;
  bar.text = ProgressText(position, maximum, bar.long_form(engine_.status()));
  if (coalesce_ms_ == 0) return Publish(bar);
  bar.pending = true;
  PublishWhenDue();
}

void ProgressReporter::Publish(Bar& bar) {
  bar.pending = false;
  const std::int64_t position = bar.position, maximum = bar.maximum;
  const std::string text = bar.text;
  engine_.publish(nullptr, text, [&] {
    if (bar.event) bar.event(position, maximum, text);
  });
}

ProgressReporter::Coalescing::Coalescing(ProgressReporter& reporter, int interval_ms) : reporter_(reporter) {
  reporter_.coalesce_ms_ = interval_ms;
  reporter_.published_yet_ = false;
}

ProgressReporter::Coalescing::~Coalescing() {
  reporter_.coalesce_ms_ = 0;
  reporter_.file_name_pending_ = reporter_.file_bar_.pending = reporter_.overall_bar_.pending = false;
}

void ProgressReporter::PublishWhenDue() {
  const std::int64_t now = NowMs();
  if (published_yet_ && now - last_published_ms_ < coalesce_ms_) return;
  Flush();
  published_yet_ = true;
  last_published_ms_ = now;
}

void ProgressReporter::Flush() {
  if (file_name_pending_) PublishFileName();
  if (file_bar_.pending) Publish(file_bar_);
  if (overall_bar_.pending) Publish(overall_bar_);
}

std::int64_t ProgressReporter::NowMs() const {
  if (engine_.now_ms) return engine_.now_ms();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void ProgressReporter::Reset() {
  FileName("");
  Speed(0);
  ElapsedTime(0);
  RemainingTime(0);
  FileProgress(0, 0);
  OverallProgress(0, 0);
  ResetRate();
}

void ProgressReporter::ResetRate() {
  rate_position_ = 0;
  rate_ms_ = 0;
}

void ProgressReporter::MeasureRate(std::int64_t position, std::int64_t total, int interval_ms,
                                   std::int64_t now_ms) {
  if (rate_position_ == 0) {
    rate_position_ = position;
    rate_ms_ = now_ms;
    return;
  }
  std::int64_t elapsed_ms = now_ms - rate_ms_;
  if (elapsed_ms < interval_ms || elapsed_ms <= 0) return;
  // A transfer that started its file again goes back: that is no negative speed.
  double speed = (static_cast<double>(position) - static_cast<double>(rate_position_)) /
                 (static_cast<double>(elapsed_ms) * 0.001);
  Speed(Saturated(speed));
  if (speed > 0) RemainingTime(Saturated((static_cast<double>(total) - static_cast<double>(position)) / speed));
  rate_position_ = position;
  rate_ms_ = now_ms;
}

}  // namespace norvia
