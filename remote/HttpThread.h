#pragma once
// THttpThread: a worker that posts one form at a time for another thread, so
// that the remote-service session goes on talking to the station while a web
// request is in flight.
//
// Hand-over: the caller fills an sHttpPostParams while the worker is idle and
// passes it to Post; the worker owns the record until it is idle again, then
// the caller reads the outcome. A request that is refused (the worker was
// busy) is not queued.
//
// Every request has the time-outs of Configure (connect, low speed and, when
// set, a deadline for the whole request), follows no redirection and verifies
// HTTPS certificates; running out of a time-out fails the request. Abort, from any thread,
// ends the request in flight at once and fails every later one: it belongs
// to stopping the worker's owner.
#include <cstddef>
#include <string>
#include <vector>

#include "core/BaseThread.h"
#include "platform/HttpClient.h"

namespace norvia {

// One form post and its outcome. The caller owns it.
struct sHttpPostParams {
  // The request.
  std::string Url;
  std::vector<HttpFormField> Params;  // the form fields in sending order

  // The outcome, valid once Done is set (Post clears it). Reply is what came
  // back as far as it arrived: its body and headers stay on an error status.
  bool Done = false;
  bool Success = true;
  std::string ErrorText;  // why the request failed; empty on success
  HttpReply Reply;
  // The status line of the reply, e.g. "HTTP/1.1 200 OK".
  const std::string& ResponseText() const { return Reply.status_line; }
};

class THttpThread : public TBaseThread {
 public:
  // A reply (headers and body) longer than this fails its request.
  static constexpr std::size_t kMaxReplyBytes = 1 << 20;

  // Resumed at once; sits idle until Post.
  explicit THttpThread(GuiDispatcher* dispatcher = nullptr);
  ~THttpThread() override;

  // Time-outs and proxy ("host:port", "" for none) of the next requests;
  // only while idle.
  void Configure(const HttpTimeouts& timeouts, const std::string& proxy);
  // Starts `params` on the worker; false, and nothing done, when a request is
  // still in flight.
  bool Post(sHttpPostParams* params);
  // Ends the request in flight and fails all later ones.
  void Abort() override;

 private:
  void DoPost(sHttpPostParams* params);

  HttpClient client_;
};

}  // namespace norvia
