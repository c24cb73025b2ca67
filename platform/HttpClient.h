#pragma once
// HttpClient: the HTTP client of the update server and the remote service,
// on libcurl's easy interface.
//
// One client serves one worker thread and keeps its connection between
// requests. Every transfer has a connect and a low-speed time-out (and a
// deadline when its owner sets one), verifies HTTPS certificates, speaks only
// HTTP and HTTPS and follows no redirects.
// Cancel may be called from any thread: it makes the running transfer fail
// at once, at the next bytes it receives or the next progress call while none
// come, and every later one (a cancelled client is done for good). A download
// keeps in its file what it had written.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvia {

struct HttpTimeouts {
  long connect_ms = 30000;
  // A transfer slower than low_speed_bytes per second for low_speed_seconds fails.
  long low_speed_bytes = 1;
  long low_speed_seconds = 60;
  // The whole transfer, from the connect to the last byte; 0 for none. A
  // server that keeps sending a byte now and then passes the low-speed check
  // for ever: only a deadline ends it. Downloads of any size must not have
  // one, short requests whose owner waits for them should.
  long total_ms = 0;
};

// Work events of a transfer, fired on the thread that runs it.
struct HttpWorkHandlers {
  // The body begins: `start` is the byte of the file it begins at (0 unless
  // a resumed download), `maximum` the bytes this response will carry (0 when
  // unknown).
  std::function<void(std::int64_t start, std::int64_t maximum)> begin;
  // Bytes of the body received so far, as they arrive; also called about once a second while
  // nothing arrives.
  std::function<void(std::int64_t count)> work;
  std::function<void()> end;
};

struct HttpHeadResult {
  long status = 0;
  // Last-Modified as seconds since the epoch, -1 when the reply had none.
  std::int64_t last_modified = -1;
};

// One form field: name and value, as text (UTF-8).
struct HttpFormField {
  std::string name;
  std::string value;
};

// What came back for a form post, as far as it arrived.
struct HttpReply {
  // The status line of the final reply (the last "HTTP/" line, after any
  // interim 1xx one), without its line end; "" when none arrived.
  std::string status_line;
  long status = 0;
  // The body; kept when the status is an error.
  std::string body;
  // The header lines of the final reply, in order: (name, value).
  std::vector<std::pair<std::string, std::string>> headers;

  // The value of the first header of that name (ASCII case ignored); "" when none.
  std::string Header(std::string_view name) const;
};

// The fields as "application/x-www-form-urlencoded": name=value pairs in list
// order joined by "&"; letters, digits and "*-._" stay, a blank becomes "+",
// every other byte "%" and two upper-case hexadecimal digits.
std::string EncodeForm(const std::vector<HttpFormField>& fields);

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // "host:port", or "" for a direct connection (the environment is not consulted).
  void SetProxy(std::string host_port) { proxy_ = std::move(host_port); }
  void SetTimeouts(const HttpTimeouts& timeouts) { timeouts_ = timeouts; }
  void SetWorkHandlers(HttpWorkHandlers handlers) { handlers_ = std::move(handlers); }

  // Each request returns false with `error` set when the transfer fails or
  // the server answers with any status but a success (2xx). A "\" in a url is sent as "/".
  bool Head(std::string_view url, HttpHeadResult* result, std::string* error);
  // The whole body; a body longer than max_bytes fails.
  bool GetText(std::string_view url, std::size_t max_bytes, std::string* body, std::string* error);
  // Downloads into the open file `fd`, resuming after its current length.
  // A resumed reply is used only when it is a 206 whose Content-Range starts
  // at that length; any other reply (a 200, a range elsewhere) restarts the
  // file from byte 0. The file never grows beyond `expected_size` bytes.
  bool GetToFile(std::string_view url, int fd, std::int64_t expected_size, std::string* error);
  // POSTs the fields as a form (EncodeForm), with an empty "Expect:" header so
  // the body goes out at once. `reply` gets what came back even on a failure;
  // a reply longer than max_bytes (headers or body) fails.
  bool PostForm(std::string_view url, const std::vector<HttpFormField>& fields, std::size_t max_bytes,
                HttpReply* reply, std::string* error);

  void Cancel() { cancelled_.store(true); }

 private:
  // `keep_error_body`: an error status still delivers its body.
  bool Perform(std::string_view url, bool head, bool keep_error_body, std::string* error);

  void* curl_;
  std::string proxy_;
  HttpTimeouts timeouts_;
  HttpWorkHandlers handlers_;
  std::atomic<bool> cancelled_{false};
};

// The proxy of the environment for `url`: https_proxy for an https address,
// http_proxy otherwise, read by ParseProxyServer after an optional
// "http://" or "https://" and a trailing "/" are removed. "" for none.
std::string ProxyFromEnvironment(std::string_view url);

// True when the computer has an IP address other than a loopback one; false
// with `message` set when the addresses cannot be read.
bool HostIsOnline(std::string* message);
// Makes HostIsOnline answer `online` whatever the addresses; nothing goes
// back to the addresses. Tests of windows whose workers test it.
void OverrideHostOnline(std::optional<bool> online);

// "host:port" from a proxy server text: the first ":" must stand at the
// third character or later, the port after it must be a number above 0.
// Any other form ("http=a:1;https=b:2", no port) gives "" (no proxy).
std::string ParseProxyServer(std::string_view text);

}  // namespace norvia
