#pragma once
// TTessaroThread: the remote-service session. It links the A/C station on the
// serial port the user chose to the remote technical-service web service and
// keeps them talking until it is stopped.
//
// Each connection attempt takes the chosen port from the shared device state,
// opens it, pings until the station answers, reads the station's identity and
// characteristics and registers it with the service on both channels. Online,
// it then repeats a sync cycle on channel A: the station's counters and values
// go out, the reply tells the technician's mode and carries the remote-control
// mask, which is written to the station once per step of the sync number, and
// whether chat is waiting; then the chat page is fetched and a message of the
// workshop sent. While channel A waits for its reply the station's display is
// polled (at most five pictures a second), and each new picture of it goes
// out on channel B as a GIF. A failed attempt is followed by the next after
// RetryPause; a port that cannot be opened ends the session.
//
// For the window
// --------------
//   sTessaroSetup setup;                 // copied: Url, LanguageCode, ...
//   auto session = std::make_unique<TTessaroThread>(setup, dispatcher);
//   session->OnStatus = [this](const sTessaroStatus& s) { ThreadStatusChanged(s); };
//   session->OnChat = [this](const std::string& html) { ShowChat(html); };
//   session->OnFinished = [this] { ThreadFinished(); };
//   session->Resume();
//   session->Start();
//   ...
//   if (session->SendChat(text)) ...     // accepted: the edit box may be cleared
//   ...
//   session->Stop(1);                    // closing; OnFinished follows
//
// The events run on the GUI thread (through the dispatcher) while the session
// waits for them; none arrives once Stop has begun. OnStatus comes whenever a
// field of the status changed: the window shows State and Mode in its panel,
// Serial, Model and Version in its labels, ResponseText in its status bar,
// enables chat while ChatEnabled and its send button while ChatMessage is
// empty (a message SendChat accepted shows in the next status), and shows
// Message for the states 5 to 8: for 5 to 7 a message id of the program
// catalog, to be translated; for 8 the HTTP error as it came. The status is
// valid only during the call. OnChat brings the chat page as the service sent
// it: HTML from outside, to be shown with no link followed and nothing
// loaded. After the states 7 and 8 the window stops the session; after a
// state 6 whose port cannot be opened the session ends by itself
// (OnFinished). A web request without its whole reply by the deadline of
// sTessaroSetup::Timeouts fails like any other failed request. Stop, from the
// GUI thread, hangs up the web requests in flight at once and returns once
// the session has left its loop: within about one station transaction.
// SendChat takes no longer than a lock held for a few field copies.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/BaseThread.h"
#include "core/CriticalData.h"
#include "platform/HttpClient.h"
#include "remote/HttpThread.h"
#include "remote/TessaroProtocol.h"
#include "station/ClimaCmd.h"
#include "station/Display.h"
#include "station/DisplayPoller.h"

namespace norvia {

// Connection states (sTessaroStatus::State).
enum TTessaroState : std::int32_t {
  kTessaroConnectingPort = 1,     // an attempt begins
  kTessaroConnectingStation = 2,  // a port was named: open it, ping the station
  kTessaroConnectingWeb = 3,      // the station's data are read: register
  kTessaroOnline = 4,             // registered; Mode tells the technician's mode
  kTessaroNoPort = 5,             // no port chosen
  kTessaroStationError = 6,       // the port cannot be opened, or a station read failed
  kTessaroWebError = 7,           // the registration failed
  kTessaroChannelError = 8,       // a channel's request failed twice in a row
  kTessaroStopped = 9,            // stopped with reason 0
};

// The technician's mode while online (sTessaroStatus::Mode).
enum TTessaroMode : std::int32_t {
  kTessaroModeNone = 0,
  kTessaroModeWaiting = 1,     // waiting for the technical service
  kTessaroModeMonitoring = 2,  // the technician watches; chat is open
  kTessaroModeRemote = 3,      // the technician controls the station; chat is open
};

struct sTessaroStatus {
  std::int32_t State = 0;
  std::int32_t Mode = kTessaroModeNone;
  std::string Message;       // what went wrong, for the states 5 to 8
  bool PortOk = false;       // a port was named
  bool StationOk = false;    // the station's last reads (or mask write) succeeded
  bool WebOk = false;        // the registration succeeded
  bool ChatEnabled = false;  // the technician allows chat
  std::string ComPort;       // the port's device path
  std::int32_t StationType = 34;  // the station's model code, once read
  std::string Serial;
  std::string Model;         // the station's model, a blank and its gas
  std::string Version;       // the station's software version
  std::string ResponseText;  // status line of the last web reply handled
  std::string ChatMessage;   // a message waiting to be sent; empty when none

  bool operator==(const sTessaroStatus&) const = default;
};

// What the session takes from the program when it is created.
struct sTessaroSetup {
  std::string Url;             // the service's endpoint
  std::string LanguageCode;    // catalog code of the program language
  std::string ProgramVersion;  // version text of the program file
  TCriticalData* SharedState = nullptr;  // holds the port the user chose
  std::chrono::milliseconds RetryPause{1000};  // between a failed attempt and the next
  // Each web request: its connect time-out and its deadline. The session
  // waits for every request, so none may hold a channel longer than this,
  // however slowly its reply keeps coming.
  HttpTimeouts Timeouts{.connect_ms = 7000, .total_ms = 20000};
};

// Message ids of the failures (program catalog).
extern const char* const TessaroNoPortText;
extern const char* const TessaroPortUnavailableText;
extern const char* const TessaroStationReadText;
extern const char* const TessaroWebUnavailableText;

class TTessaroThread : public TBaseThread {
 public:
  using TStatusEvent = std::function<void(const sTessaroStatus&)>;
  using TChatEvent = std::function<void(const std::string& html)>;

  // Created suspended (see the base); the two channels start at once.
  explicit TTessaroThread(sTessaroSetup setup, GuiDispatcher* dispatcher = nullptr);
  ~TTessaroThread() override;

  TStatusEvent OnStatus;
  TChatEvent OnChat;

  // Queues a chat message for the technician: false, and nothing queued, for
  // an empty text, while chat is closed or while a message is on its way.
  bool SendChat(const std::string& text);

 protected:
  void Execute() override;
  // Ends the station transaction and the web requests in flight.
  void Abort() override;

 private:
  // One connection attempt from the port to the end of the online loop.
  void Connect();
  void OpenStation(const std::string& port);
  sTessaroStation ReadStation();
  void Register(const sTessaroStation& station);
  void RunOnline();
  // Poll the display while channel A waits; true when the station was asked.
  bool PollDisplayWhileWaiting();
  // Channel A's steps while it is idle, channel B's once; true when a
  // request went out or the station was asked.
  bool RunChannelA();
  bool RunChannelB();
  void HandleSyncReply();
  // Counts a failed request of a channel; the second in a row ends the attempt.
  void CountFailure(sHttpPostParams& request, int& failures);
  void Post(THttpThread& channel, sHttpPostParams& request, std::vector<HttpFormField> form);
  void WaitForChannels();

  bool StopRequested();
  // Ends the attempt when the thread is being stopped.
  void CheckStop();
  // Ends the attempt with a failure state.
  [[noreturn]] void Fail(std::int32_t state, const std::string& message);
  // Sleeps, but not past a stop request.
  void Rest(std::chrono::milliseconds time);
  // Sleeps until an event (a channel went idle, a stop) or `until`.
  void WaitForEvent(std::chrono::steady_clock::time_point until);
  void Wake();
  void CloseStation();
  void SetChat(bool enabled);

  void PublishStatus();
  void PublishChat();

  const sTessaroSetup setup_;

  // Wakes the thread from its rests: the channels going idle, a stop. Declared
  // before the channels, which use it until they have stopped.
  std::mutex event_lock_;
  std::condition_variable event_;
  bool event_pending_ = false;

  // The connection lock: guards the station pointer (for Abort) and the
  // status's chat fields (for SendChat). Never held across I/O or a wait.
  std::mutex connection_lock_;
  sTessaroStatus status_;     // the working status; its chat fields under connection_lock_
  sTessaroStatus published_;  // the last one published
  std::unique_ptr<TClimaCmd> station_;  // during an attempt; replaced under connection_lock_

  TDisplay display_;
  TDisplayPoller poller_;
  std::chrono::steady_clock::time_point next_display_poll_{};
  // The records outlive the channels: a channel still working on one is
  // stopped before it goes.
  sHttpPostParams request_a_;
  sHttpPostParams request_b_;
  std::unique_ptr<THttpThread> channel_a_;  // commands and chat
  std::unique_ptr<THttpThread> channel_b_;  // display pictures
  int step_a_ = 0;
  int failures_a_ = 0;
  int step_b_ = 0;
  int failures_b_ = 0;
  std::string sync_ = "0000";  // as sent: the service's number in hexadecimal
  int previous_sync_ = 0;
  std::string chat_sync_ = "0000";
  char chat_pending_ = 0;
  std::string chat_page_;
  std::vector<std::uint8_t> latest_image_;
  std::vector<std::uint8_t> sent_image_;
};

}  // namespace norvia
