#pragma once
// HttpClient: the update server's HTTP client, on libcurl's easy interface.
//
// One client serves one worker thread and keeps its connection between
// requests. Every transfer has a connect and a low-speed time-out, verifies
// HTTPS certificates, speaks only HTTP and HTTPS and follows no redirects.
// Cancel may be called from any thread: it makes the running transfer fail
// at once and every later one (a cancelled client is done for good).
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace norvia {

struct HttpTimeouts {
  long connect_seconds = 30;
  // A transfer slower than low_speed_bytes per second for low_speed_seconds fails.
  long low_speed_bytes = 1;
  long low_speed_seconds = 60;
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

  void Cancel() { cancelled_.store(true); }

 private:
  bool Perform(std::string_view url, bool head, std::string* error);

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

// "host:port" from a proxy server text: the first ":" must stand at the
// third character or later, the port after it must be a number above 0.
// Any other form ("http=a:1;https=b:2", no port) gives "" (no proxy).
std::string ParseProxyServer(std::string_view text);

}  // namespace norvia
