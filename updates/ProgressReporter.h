#pragma once
// ProgressReporter: what an update engine shows of its running operation.
//
// Six reports: the file text, the speed, the elapsed and the remaining time,
// and two progress bars (the current file's and the whole operation's). A
// report reaches its event only when its value changed. Speed and times are
// shown only while a transfer runs (statuses 3 and 13); the file bar's text
// gives kilobytes in both transfers, the overall bar's only in a download.
// The reporter also measures the transfer rate that speed and remaining time
// come from.
//
// It runs on the engine's thread. The engine hands it its events, its status
// and the way to publish: set one of the status texts and run the event on the
// GUI thread.
//
// A step that goes through many files in quick succession (the comparison of
// a check, an installation) coalesces the file text and the bars: each report still sets
// its status text at once, but their events reach the GUI thread at most once
// per interval, the first at once, with the latest values. The engine then
// does not wait for the GUI thread at every file, and Flush hands over the
// final state.
#include <cstdint>
#include <functional>
#include <string>

#include "updates/StatusTexts.h"

namespace norvia {

class ProgressReporter {
 public:
  using TFileNameEvent = std::function<void(const std::string& text)>;
  using TValueEvent = std::function<void(std::int64_t value, const std::string& text)>;
  using TProgressEvent =
      std::function<void(std::int64_t position, std::int64_t maximum, const std::string& text)>;
  // Sets status text `field` (none for the bars) to `text`, then runs `event`
  // on the GUI thread; an empty `event` only sets the text.
  using Publisher = std::function<void(std::string sStatusStrings::*field, const std::string& text,
                                       const std::function<void()>& event)>;

  // The engine's side. The events are read each time one fires, so the engine
  // may set them after the reporter is built.
  struct Engine {
    const TFileNameEvent& on_file_name;
    const TValueEvent& on_speed;
    const TValueEvent& on_elapsed_time;
    const TValueEvent& on_remaining_time;
    const TProgressEvent& on_file_progress;
    const TProgressEvent& on_overall_progress;
    std::function<int()> status;
    Publisher publish;
    // Milliseconds of a steady clock, for coalescing; unset: std::chrono::steady_clock.
    std::function<std::int64_t()> now_ms;
  };

  explicit ProgressReporter(Engine engine);

  void FileName(const std::string& text);
  void Speed(std::int64_t bytes_per_second);
  void ElapsedTime(std::int64_t seconds);
  void RemainingTime(std::int64_t seconds);
  // -1 for either argument keeps the value last reported.
  void FileProgress(std::int64_t position, std::int64_t maximum);
  void OverallProgress(std::int64_t position, std::int64_t maximum);
  // Every report back to nothing, and the rate meter cleared.
  void Reset();

  // The rate meter. A sample at byte `position` of a transfer of `total`
  // bytes, taken at `now_ms`: once `interval_ms` have passed since the last
  // one, reports the speed between them and the time the rest will take. The
  // first sample after a reset only starts the measurement.
  void MeasureRate(std::int64_t position, std::int64_t total, int interval_ms, std::int64_t now_ms);
  void ResetRate();

  // Coalesces the file text and the bars while it lives (see above); when it
  // ends, what is still pending is dropped, as it may end by an exception of
  // an event handler. Flush before it ends hands the final state over.
  class Coalescing {
   public:
    Coalescing(ProgressReporter& reporter, int interval_ms);
    ~Coalescing();
    Coalescing(const Coalescing&) = delete;
    Coalescing& operator=(const Coalescing&) = delete;

   private:
    ProgressReporter& reporter_;
  };
  // Fires the events of the coalesced reports that have not reached the GUI
  // thread yet, with their latest values.
  void Flush();

 private:
  struct Value {
    const TValueEvent& event;
    std::string sStatusStrings::*field;
    std::string (*format)(std::int64_t);
    std::int64_t last = 0;
  };
  struct Bar {
    const TProgressEvent& event;
    bool (*long_form)(int status);
    std::int64_t position = 0;
    std::int64_t maximum = 0;
    std::string text{};
    bool pending = false;  // changed since its event last fired (while coalescing)
  };
  void Report(Value& value, std::int64_t number);
  void Report(Bar& bar, std::int64_t position, std::int64_t maximum);
  void PublishFileName();
  void Publish(Bar& bar);
  // While coalescing: fires what is pending once the interval has passed.
  void PublishWhenDue();
  std::int64_t NowMs() const;

  Engine engine_;
  std::string file_name_;
  bool file_name_pending_ = false;
  // Coalescing: the interval (0: off) and when events last fired.
  int coalesce_ms_ = 0;
  std::int64_t last_published_ms_ = 0;
  bool published_yet_ = false;
  Value speed_, elapsed_, remaining_;
  Bar file_bar_, overall_bar_;
  // The rate meter's last sample.
  std::int64_t rate_position_ = 0;
  std::int64_t rate_ms_ = 0;
};

}  // namespace norvia
