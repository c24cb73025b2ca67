#include "remote/TessaroThread.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/ClimaProfiles.h"
#include "core/QMLanguage.h"
#include "core/Utilfunctions.h"

namespace norvia {

const char* const TessaroNoPortText = N_("Serial port not found.\nPlease retry");
const char* const TessaroPortUnavailableText = N_("A/C station Com Port not available");
const char* const TessaroStationReadText = N_("A/C station data read error");
const char* const TessaroWebUnavailableText = N_("Tessaro webservice not available");

namespace {

// Thrown to end a connection attempt: by a stop request and by every failure.
struct EndOfAttempt {};

using Clock = std::chrono::steady_clock;

// Between two pings of a station that does not answer.
constexpr std::chrono::milliseconds kPingPause{10};
// A pass of the online loop that asked nothing of anyone rests until a
// channel goes idle or the display is due, but at least and at most this long.
constexpr std::chrono::milliseconds kShortestRest{10};
constexpr std::chrono::milliseconds kLongestRest{200};
// The display is asked for a new picture at most this often: it changes at
// the pace of the station's user, and requests back to back would keep a
// fast link (and the processor) busy for nothing.
constexpr std::chrono::milliseconds kPictureInterval{200};

// Station values the registration reports.
constexpr std::uint8_t kModelCodeValue = 43;
constexpr std::uint8_t kGasMinValue = 6;
constexpr std::uint8_t kGasMaxValue = 5;
constexpr std::uint8_t kGasFullValue = 4;
constexpr std::uint8_t kGasCodeValue = 100;
constexpr std::uint8_t kFasciaValue = 65;
// The value set the sync reports.
constexpr std::uint8_t kValueSet = 1;

// Channel A's sync cycle.
enum : int { kStepSync, kStepSyncReply, kStepChatPoll, kStepChatReply, kStepChatSend, kStepChatSent, kStepCount };

// A device node of the system, as the device watch names ports: under /dev/,
// with no empty, "." or ".." component and no control character.
bool IsDevicePath(std::string_view path) {
  constexpr std::string_view kDevices = "/dev/";
  if (path.substr(0, kDevices.size()) != kDevices) return false;
  if (std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    return false;
  std::string_view rest = path.substr(kDevices.size());
  for (;;) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

std::string GasName(std::int32_t code) {
  switch (code) {
    case 0: return "R134A";
    case 1: return "R1234YF";
    default: return "Not defined";
  }
}

}  // namespace

TTessaroThread::TTessaroThread(sTessaroSetup setup, GuiDispatcher* dispatcher)
    : TBaseThread(dispatcher),
      setup_(std::move(setup)),
      channel_a_(std::make_unique<THttpThread>(dispatcher)),
      channel_b_(std::make_unique<THttpThread>(dispatcher)) {
  channel_a_->OnIdle = [this] { Wake(); };
  channel_b_->OnIdle = [this] { Wake(); };
}

TTessaroThread::~TTessaroThread() { Stop(1); }

bool TTessaroThread::SendChat(const std::string& text) {
  std::lock_guard guard(connection_lock_);
  if (text.empty() || !status_.ChatEnabled || !status_.ChatMessage.empty()) return false;
  status_.ChatMessage = text;
  return true;
}

void TTessaroThread::Abort() {
  {
    // The lock only keeps the station from being freed meanwhile: its Abort
    // sets a flag and waits for nothing.
    std::lock_guard guard(connection_lock_);
    if (station_) station_->Abort();
  }
  channel_a_->Abort();
  channel_b_->Abort();
  Wake();
}

void TTessaroThread::Execute() {
  {
    std::lock_guard guard(connection_lock_);
    status_ = sTessaroStatus{};
    published_ = sTessaroStatus{};
  }
  chat_page_.clear();
  poller_ = TDisplayPoller{};
  RunWorkLoop([this] {
    try {
      Connect();
    } catch (...) {
      // A stop, a failure (already published) or an error of this attempt's
      // own: the next attempt starts afresh after the pause.
    }
    CloseStation();
    PublishStatus();  // shows a stop with reason 0 as state 9
    Rest(setup_.RetryPause);
  });
}

void TTessaroThread::Connect() {
  status_.State = kTessaroConnectingPort;
  PublishStatus();
  PublishChat();
  CheckStop();
  std::string port;
  if (setup_.SharedState != nullptr) {
    setup_.SharedState->LockComPort();
    port = setup_.SharedState->ComPort.PortName;
    setup_.SharedState->ComPort.Changed = false;
    setup_.SharedState->UnlockComPort();
  }
  status_.ComPort = port;
  if (port.empty()) Fail(kTessaroNoPort, TessaroNoPortText);
  status_.PortOk = true;
  PublishStatus();
  status_.State = kTessaroConnectingStation;
  PublishStatus();
  CheckStop();
  OpenStation(port);
  Register(ReadStation());
  RunOnline();
}

void TTessaroThread::OpenStation(const std::string& port) {
  auto station = IsDevicePath(port) ? std::make_unique<TClimaCmd>(port) : nullptr;
  if (!station || !station->Open()) {
    // Trying again would not help: the session ends.
    status_.State = kTessaroStationError;
    status_.Message = TessaroPortUnavailableText;
    PublishStatus();
    Abort();
    Terminate();
    throw EndOfAttempt{};
  }
  station->SetShortTimeout();
  station->SetTimeoutRetries(3);
  std::lock_guard guard(connection_lock_);
  station_ = std::move(station);
}

sTessaroStation TTessaroThread::ReadStation() {
  TClimaCmd& cmd = *station_;
  // A station that is switched off is waited for until it answers.
  for (;;) {
    CheckStop();
    if (cmd.Ping() == TClimaCmd::kResultOk) break;
    Rest(kPingPause);
  }
  CheckStop();
  if (cmd.Identify(cmd.Ident) != TClimaCmd::kResultOk) Fail(kTessaroStationError, TessaroStationReadText);
  auto read = [&](std::uint8_t index, std::int32_t& value) {
    CheckStop();
    if (cmd.ReadValue(index, value) != TClimaCmd::kResultOk) Fail(kTessaroStationError, TessaroStationReadText);
  };
  sTessaroStation station;
  read(kModelCodeValue, station.ModelCode);
  read(kGasMinValue, station.GasMin);
  read(kGasMaxValue, station.GasMax);
  read(kGasFullValue, station.GasFull);
  CheckStop();
  std::uint64_t values_mask = 0;
  const std::uint8_t result = cmd.ReadValuesNew(kValueSet, cmd.Values);
  if (result == TClimaCmd::kResultOk) {
    values_mask = (std::uint64_t{cmd.Values.FlagsHigh} << 32) | cmd.Values.FlagsLow;
  } else if (result == TClimaCmd::kResultNoReply) {
    Fail(kTessaroStationError, TessaroStationReadText);
  }  // a station without the command: the profile tells its values
  CheckStop();
  SetCurrentClimaProfile(station.ModelCode, cmd.Ident.Serial);
  const sTessaroMasks masks = MasksFromProfile(CurrentClimaProfile, values_mask);
  station.InputMask = masks.Input;
  station.OutputMask = masks.Output;
  station.ValuesMask = masks.Values;
  read(kGasCodeValue, station.GasCode);
  read(kFasciaValue, station.FasciaInstalled);
  station.Serial = cmd.Ident.Serial;
  station.Version = cmd.Ident.Version;

  status_.StationOk = true;
  status_.StationType = station.ModelCode;
  status_.Serial = cmd.Ident.Serial;
  status_.Model = cmd.Ident.Model + " " + GasName(station.GasCode);
  status_.Version = cmd.Ident.Version;
  PublishStatus();
  status_.State = kTessaroConnectingWeb;
  PublishStatus();
  return station;
}

void TTessaroThread::Register(const sTessaroStation& station) {
  // A request of an earlier attempt may still be in flight: its outcome must
  // not be taken for the registration's.
  WaitForChannels();
  const std::string proxy = ProxyFromEnvironment(setup_.Url);
  channel_a_->Configure(setup_.Timeouts, proxy);
  channel_b_->Configure(setup_.Timeouts, proxy);
  step_a_ = kStepSync;
  failures_a_ = 0;
  step_b_ = 0;
  failures_b_ = 0;
  sync_ = "0000";
  chat_sync_ = "0000";
  const auto form = RegistrationForm(station, setup_.LanguageCode, setup_.ProgramVersion);
  Post(*channel_a_, request_a_, form);
  Post(*channel_b_, request_b_, form);
  WaitForChannels();
  if (!request_a_.Done || !request_a_.Success) Fail(kTessaroWebError, TessaroWebUnavailableText);
  status_.ResponseText = request_a_.ResponseText();
  CheckStop();
  status_.WebOk = true;
  PublishStatus();
  status_.State = kTessaroOnline;
  PublishStatus();
  // Channel B's outcome is handled by the online loop like any of its requests.
}

void TTessaroThread::RunOnline() {
  for (;;) {
    CheckStop();
    bool asked = false;
    if (!channel_a_->IsIdle()) asked = PollDisplayWhileWaiting();
    if (channel_a_->IsIdle()) asked = RunChannelA() || asked;
    if (channel_b_->IsIdle()) asked = RunChannelB() || asked;
    PublishStatus();
    if (!asked) {
      const auto now = Clock::now();
      WaitForEvent(std::clamp(next_display_poll_, now + kShortestRest, now + kLongestRest));
    }
  }
}

bool TTessaroThread::PollDisplayWhileWaiting() {
  bool asked = false;
  while (!channel_a_->IsIdle()) {
    if (channel_b_->IsIdle() && latest_image_ != sent_image_) break;
    const auto now = Clock::now();
    if (poller_.AtPictureStart()) {
      if (now < next_display_poll_) break;
      next_display_poll_ = now + kPictureInterval;
    }
    if (!poller_.Step(*station_, display_)) {
      // It waits out a failure: look again a little later.
      next_display_poll_ = now + kPictureInterval;
      break;
    }
    asked = true;
    if (display_.Changed()) {
      std::vector<std::uint8_t> gif;
      if (display_.SaveGif(gif) && gif != latest_image_) latest_image_ = std::move(gif);
      display_.ClearChanged();
      break;
    }
    CheckStop();
  }
  return asked;
}

bool TTessaroThread::RunChannelA() {
  while (channel_a_->IsIdle()) {
    if (!request_a_.Success) {
      CountFailure(request_a_, failures_a_);
      step_a_ = (step_a_ + kStepCount - 1) % kStepCount;  // the step that posted it runs again
    }
    switch (step_a_) {
      case kStepSync: {
        CheckStop();
        previous_sync_ = HexToWord(sync_);
        TClimaCmd& cmd = *station_;
        std::uint8_t result = cmd.ReadCounters(cmd.Counters);
        if (result == TClimaCmd::kResultOk) result = cmd.ReadValues(kValueSet, cmd.Values);
        // Values that could not be read go out as they were.
        status_.StationOk = result == TClimaCmd::kResultOk;
        Post(*channel_a_, request_a_, SyncForm(sync_, chat_sync_, cmd.Counters, cmd.Values));
        step_a_ = kStepSyncReply;
        return true;
      }
      case kStepSyncReply:
        status_.ResponseText = request_a_.ResponseText();
        HandleSyncReply();
        failures_a_ = 0;
        step_a_ = kStepChatPoll;
        break;
      case kStepChatPoll:
        if (chat_pending_ == '1') {
          Post(*channel_a_, request_a_, ChatPollForm(chat_sync_));
          step_a_ = kStepChatReply;
          return true;
        }
        step_a_ = kStepChatSend;
        break;
      case kStepChatReply:
        status_.ResponseText = request_a_.ResponseText();
        if (!request_a_.Reply.body.empty()) {
          chat_sync_ = ChatSyncFromMaxId(request_a_.Reply.Header("cds_maxid"));
          chat_page_ = request_a_.Reply.body;
          PublishChat();
        }
        failures_a_ = 0;
        step_a_ = kStepChatSend;
        break;
      case kStepChatSend: {
        std::string message;
        {
          std::lock_guard guard(connection_lock_);
          // A message for a chat that has been closed meanwhile is dropped.
          if (!status_.ChatEnabled) status_.ChatMessage.clear();
          message = status_.ChatMessage;
        }
        if (!message.empty()) {
          Post(*channel_a_, request_a_, ChatMessageForm(message));
          step_a_ = kStepChatSent;
          return true;
        }
        step_a_ = kStepSync;
        break;
      }
      case kStepChatSent: {
        status_.ResponseText = request_a_.ResponseText();
        failures_a_ = 0;
        // Cleared only now, so that a failed send goes out again.
        std::lock_guard guard(connection_lock_);
        status_.ChatMessage.clear();
        step_a_ = kStepSync;
        break;
      }
    }
  }
  return false;
}

void TTessaroThread::HandleSyncReply() {
  const sSyncReply reply = ParseSyncReply(request_a_.Reply.body);
  chat_pending_ = reply.ChatPending;
  sync_ = HexField(static_cast<std::uint64_t>(reply.Sync), 4);
  switch (reply.Mode) {
    case '0': status_.Mode = kTessaroModeWaiting; break;
    case '1': status_.Mode = kTessaroModeMonitoring; break;
    case '2': status_.Mode = kTessaroModeRemote; break;
    default: status_.Mode = kTessaroModeNone; break;
  }
  SetChat(status_.Mode == kTessaroModeMonitoring || status_.Mode == kTessaroModeRemote);
  // The service steps the sync number by one when it has a new mask.
  if (reply.HasMask && reply.Sync == previous_sync_ + 1) {
    CheckStop();
    status_.StationOk = station_->WriteMask(0xFFFFFFFF, reply.Mask) == TClimaCmd::kResultOk;
  }
}

bool TTessaroThread::RunChannelB() {
  if (!request_b_.Success) {
    CountFailure(request_b_, failures_b_);
    step_b_ = 0;  // the picture is not sent again; the next change goes out
  }
  if (step_b_ == 1) {
    status_.ResponseText = request_b_.ResponseText();
    failures_b_ = 0;
    step_b_ = 0;
    return false;
  }
  if (latest_image_ == sent_image_) return false;
  Post(*channel_b_, request_b_, ImageForm(latest_image_));
  sent_image_ = latest_image_;
  step_b_ = 1;
  return true;
}

void TTessaroThread::CountFailure(sHttpPostParams& request, int& failures) {
  if (++failures >= 2) Fail(kTessaroChannelError, request.ErrorText);
  request.Success = true;
}

void TTessaroThread::Post(THttpThread& channel, sHttpPostParams& request, std::vector<HttpFormField> form) {
  request.Url = setup_.Url;
  request.Params = std::move(form);
  // Refused only by a channel that is being stopped, and with it the session.
  if (!channel.Post(&request)) throw EndOfAttempt{};
}

void TTessaroThread::WaitForChannels() {
  // Each request ends by its own time-outs, or at once when aborted.
  while (!channel_a_->IsIdle() || !channel_b_->IsIdle()) {
    CheckStop();
    WaitForEvent(Clock::now() + kLongestRest);
  }
}

bool TTessaroThread::StopRequested() {
  Lock();
  // Aborted comes first: Stop wakes the thread before it terminates it.
  const bool stop = GoIdle || Aborted || Terminated();
  Unlock();
  return stop;
}

void TTessaroThread::CheckStop() {
  if (StopRequested()) throw EndOfAttempt{};
}

void TTessaroThread::Fail(std::int32_t state, const std::string& message) {
  status_.State = state;
  status_.Message = message;
  PublishStatus();
  throw EndOfAttempt{};
}

void TTessaroThread::Rest(std::chrono::milliseconds time) {
  const auto until = Clock::now() + time;
  while (!StopRequested() && Clock::now() < until) WaitForEvent(until);
}

void TTessaroThread::WaitForEvent(Clock::time_point until) {
  std::unique_lock guard(event_lock_);
  event_.wait_until(guard, until, [this] { return event_pending_; });
  event_pending_ = false;
}

void TTessaroThread::Wake() {
  std::lock_guard guard(event_lock_);
  event_pending_ = true;
  event_.notify_all();
}

void TTessaroThread::CloseStation() {
  std::unique_ptr<TClimaCmd> closing;
  {
    std::lock_guard guard(connection_lock_);
    closing = std::move(station_);
  }
}

void TTessaroThread::SetChat(bool enabled) {
  std::lock_guard guard(connection_lock_);
  status_.ChatEnabled = enabled;
}

void TTessaroThread::PublishStatus() {
  Lock();
  const std::uint8_t reason = AbortReason;
  const bool aborted = Aborted;
  Unlock();
  // After Stop nothing more reaches the window.
  if (reason != 0) return;
  if (aborted) {
    status_.State = kTessaroStopped;
    status_.Mode = kTessaroModeNone;
    status_.Message.clear();
  }
  {
    std::lock_guard guard(connection_lock_);
    if (status_ == published_) return;
    published_ = status_;
  }
  // published_ changes only on this thread, which waits here meanwhile.
  SyncCall([this] {
    if (GetAbortReason() == 0 && OnStatus) OnStatus(published_);
  });
}

void TTessaroThread::PublishChat() {
  if (GetAbortReason() != 0) return;
  SyncCall([this] {
    if (GetAbortReason() == 0 && OnChat) OnChat(chat_page_);
  });
}

}  // namespace norvia
