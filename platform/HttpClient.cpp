/*
 * Wraps one libcurl easy handle for a HEAD, a bounded text GET, a resumable download into a file
 * and a form POST, and adds checks of the host's addresses and of proxy texts. Each request resets
 * the handle, installs its own header and write callbacks with a transfer record on its stack,
 * then calls Perform, which sets the options all requests share: no redirections, http and https
 * only, peer and host verification, the timeouts and the progress callback. The callbacks share
 * the cancel flag and the progress handlers; a callback that refuses its bytes makes libcurl end
 * the transfer with an error, which Perform reports as Aborted when the flag is set.
 */
#include "platform/HttpClient.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/AsciiText.h"

namespace norvia {
namespace {

// Receive buffer asked of libcurl; it bounds the size of each block handed to the write callbacks.
constexpr long kBufferSize = 256 * 1024;

void InitCurlOnce() {
  static std::once_flag once;
  // curl_global_init must run once per process before any handle; call_once makes clients built at
  // the same time on several threads share one initialisation.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string WireUrl(std::string_view url) {
  std::string wire(url);
  for (char& c : wire) {
    if (c == '\\') c = '/';
  }
  return wire;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr clamps to the text, so a text shorter than the prefix simply compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

// Parses "bytes first-last/total" into first and total (-1 for "*").
bool ParseContentRange(std::string_view value, std::int64_t* first, std::int64_t* total) {
  if (!StartsWith(value, "bytes ")) return false;
  value.remove_prefix(6);
  auto dash = value.find('-');
  auto slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
  auto first_text = value.substr(0, dash);
  if (std::from_chars(first_text.data(), first_text.data() + first_text.size(), *first).ec !=
      std::errc{})
    return false;
  auto total_text = value.substr(slash + 1);
  // The header value still carries its line end, which from_chars would refuse.
  while (!total_text.empty() && (total_text.back() == '\r' || total_text.back() == '\n' ||
                                 total_text.back() == ' '))
    total_text.remove_suffix(1);
  if (total_text == "*") {
    *total = -1;
    return true;
  }
  return std::from_chars(total_text.data(), total_text.data() + total_text.size(), *total).ec ==
         std::errc{};
}

// Every callback of a transfer looks at the cancel and refuses its bytes once
// it is set, which ends the transfer at once: libcurl asks the progress
// callback only between batches of reads, and on a fast link a batch can be
// the rest of the file.
struct Progress {
  const HttpWorkHandlers* handlers;
  const std::atomic<bool>* cancelled;
};

// Nonzero aborts the transfer. The flag is read before and after the work handler, so a cancel
// raised inside the handler stops the transfer at once too.
int OnProgress(void* context, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
  auto* progress = static_cast<Progress*>(context);
  if (progress->cancelled->load()) return 1;
  if (progress->handlers->work) progress->handlers->work(static_cast<std::int64_t>(now));
  return progress->cancelled->load() ? 1 : 0;
}

}  // namespace

HttpClient::HttpClient() {
  InitCurlOnce();
  // curl_ stays null when libcurl cannot make a handle; Perform then fails with its own message.
  curl_ = curl_easy_init();
}

HttpClient::~HttpClient() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

// head asks for headers only and for the file time; keep_error_body turns off FAILONERROR so an
// error reply's headers and body still reach the callbacks, though the call still returns false
// for any status outside 200 to 299.
bool HttpClient::Perform(std::string_view url, bool head, bool keep_error_body, std::string* error) {
  CURL* curl = static_cast<CURL*>(curl_);
  if (curl == nullptr) {
    *error = "the HTTP library could not be initialised";
    return false;
  }
  if (cancelled_.load()) {
    *error = "Aborted";
    return false;
  }
  std::string wire = WireUrl(url);
  // libcurl writes its detailed failure text here; it is preferred over the generic text of the
  // code.
  char message[CURL_ERROR_SIZE] = {};
  Progress progress{&handlers_, &cancelled_};
  curl_easy_setopt(curl, CURLOPT_URL, wire.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // An empty proxy_ tells libcurl to use no proxy, the proxy environment variables included.
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy_.c_str());
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // No signals for timeouts, since requests run on threads other than the main one.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeouts_.connect_ms);
  // Together with the next option: the transfer fails when it stays below low_speed_bytes per
  // second for low_speed_seconds.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, timeouts_.low_speed_bytes);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeouts_.low_speed_seconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeouts_.total_ms);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kBufferSize);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, keep_error_body ? 0L : 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &progress);
  curl_easy_setopt(curl, CURLOPT_NOBODY, head ? 1L : 0L);
  if (head) curl_easy_setopt(curl, CURLOPT_FILETIME, 1L);
  CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_OK) {
    // Redirections are not followed: any answer but a success is a failure.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && status < 300) return true;
    *error = "the server answered with HTTP status " + std::to_string(status);
    return false;
  }
  // A callback that refused its bytes because of the cancel leaves a write or abort error; the
  // flag turns it into Aborted.
  if (cancelled_.load()) {
    *error = "Aborted";
  } else {
    *error = message[0] != '\0' ? message : curl_easy_strerror(code);
    while (!error->empty() && error->back() == '\n') error->pop_back();
  }
  return false;
}

bool HttpClient::Head(std::string_view url, HttpHeadResult* result, std::string* error) {
  CURL* curl = static_cast<CURL*>(curl_);
  curl_easy_reset(curl);
  // The reset clears the options of the previous request, so Perform and the HEAD options start
  // from defaults.
  bool ok = Perform(url, true, false, error);
  *result = HttpHeadResult{};
  if (!ok) return false;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result->status);
  curl_off_t filetime = -1;
  // -1 when the server sent no usable modification time.
  curl_easy_getinfo(curl, CURLINFO_FILETIME_T, &filetime);
  result->last_modified = filetime;
  return true;
}

namespace {

struct TextTransfer {
  std::string* body;
  std::size_t max_bytes;
  bool too_long = false;
  // begin is reported once, at the first block of the body.
  bool begun = false;
  const HttpWorkHandlers* handlers;
  CURL* curl;
  const std::atomic<bool>* cancelled;
};

size_t OnText(char* data, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<TextTransfer*>(context);
  // Returning fewer bytes than given ends the transfer with a write error.
  if (transfer->cancelled->load()) return 0;
  size_t bytes = size * count;
  if (!transfer->begun) {
    transfer->begun = true;
    curl_off_t length = -1;
    curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // The announced length, or 0 when the reply does not announce one.
    if (transfer->handlers->begin) transfer->handlers->begin(0, length > 0 ? length : 0);
  }
  // Catches replies without an announced length: with max_bytes 1000, 900 bytes held and a block
  // of 200, 1100 exceeds 1000 and the reply is refused.
  if (transfer->body->size() + bytes > transfer->max_bytes) {
    transfer->too_long = true;
    return 0;
  }
  transfer->body->append(data, bytes);
  return bytes;
}

}  // namespace

bool HttpClient::GetText(std::string_view url, std::size_t max_bytes, std::string* body,
                         std::string* error) {
  CURL* curl = static_cast<CURL*>(curl_);
  curl_easy_reset(curl);
  body->clear();
  TextTransfer transfer{body, max_bytes, false, false, &handlers_, curl, &cancelled_};
  // A longer announced length fails before the body begins.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnText);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  bool ok = Perform(url, false, false, error);
  // An empty body never reaches OnText, so begin is sent here and a successful reply always
  // reports begin before end.
  if (!transfer.begun && ok && handlers_.begin) handlers_.begin(0, 0);
  if (handlers_.end) handlers_.end();
  // Replaces the write error that Perform reported for the refused block.
  if (transfer.too_long) *error = "the reply is longer than " + std::to_string(max_bytes) + " bytes";
  if (!ok) body->clear();
  return ok;
}

namespace {

// pwrite writes at the given position without moving the file offset; a short write goes on with
// the rest and an interrupted one is retried.
bool WriteAll(int fd, const char* data, size_t size, std::int64_t position) {
  while (size > 0) {
    ssize_t written = ::pwrite(fd, data, size, position);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
    position += written;
  }
  return true;
}

// What a download into a file knows while its reply arrives.
struct FileTransfer {
  int fd = -1;
  // Length of the whole file; no reply may write past it.
  std::int64_t expected_size = 0;
  std::int64_t offset = 0;   // bytes in the file when the request was sent
  std::int64_t position = 0; // where the next body byte goes
  std::int64_t received = 0; // body bytes of this reply so far
  bool decided = false;      // the reply's status and range have been checked
  bool restart = false;      // the reply resumed at the wrong byte: ask again from 0
  // Value of the latest reply's Content-Range header, line end included.
  std::string content_range;
  // When set, GetToFile reports it instead of Perform's error.
  std::string failure;
  const HttpWorkHandlers* handlers = nullptr;
  CURL* curl = nullptr;
  const std::atomic<bool>* cancelled = nullptr;
};

size_t OnFileHeader(char* data, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<FileTransfer*>(context);
  if (transfer->cancelled->load()) return 0;
  std::string_view line(data, size * count);
  if (StartsWith(line, "HTTP/")) transfer->content_range.clear();  // a new reply (after a 1xx)
  constexpr std::string_view kName = "content-range:";
  // The length test requires a value after the name; the name matches in any case.
  if (line.size() > kName.size() && AsciiStartsWithText(line, kName)) {
    line.remove_prefix(kName.size());
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    transfer->content_range = std::string(line);
  }
  return size * count;
}

// At the first bytes of the body: where they belong in the file. False when
// the reply cannot be used.
bool DecideStart(FileTransfer& transfer) {
  transfer.decided = true;
  long status = 0;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t length = -1;
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  // Example: offset 1000, expected 5000 and "bytes 1000-4999/5000" resume at 1000. "bytes
  // 0-4999/5000", another total, or a 206 to a request without a range (offset 0) asks again from
  // 0.
  if (status == 206) {
    std::int64_t first = -1, total = -1;
    bool resumes_here = transfer.offset > 0 &&
                        ParseContentRange(transfer.content_range, &first, &total) &&
                        first == transfer.offset &&
                        (total < 0 || total == transfer.expected_size);
    if (!resumes_here) {
      transfer.restart = true;
      return false;
    }
    transfer.position = transfer.offset;
  } else if (status == 200) {
    // The whole file: whatever the file held is replaced.
    if (transfer.offset > 0 && ::ftruncate(transfer.fd, 0) != 0) {
      transfer.failure = std::string("cannot truncate the download: ") + std::strerror(errno);
      return false;
    }
    transfer.position = 0;
  } else {
    transfer.failure = "unexpected HTTP status " + std::to_string(status);
    return false;
  }
  // For a 206 the length is what remains, e.g. 4000 bytes from position 1000.
  if (transfer.handlers->begin) transfer.handlers->begin(transfer.position, length > 0 ? length : 0);
  return true;
}

size_t OnFileData(char* data, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<FileTransfer*>(context);
  // What has been written stays for a resumed download.
  if (transfer->cancelled->load()) return 0;
  size_t bytes = size * count;
  // The first block decides where the body goes; refusing it ends the transfer before any byte is
  // written.
  if (!transfer->decided && !DecideStart(*transfer)) return 0;
  // Example: expected 5000, position 4500 and a block of 1000 give 5500, so the reply is refused.
  if (transfer->position + static_cast<std::int64_t>(bytes) > transfer->expected_size) {
    transfer->failure = "the server sent more than the " +
                        std::to_string(transfer->expected_size) + " bytes of the file";
    return 0;
  }
  if (!WriteAll(transfer->fd, data, bytes, transfer->position)) {
    transfer->failure = std::string("cannot write the download: ") + std::strerror(errno);
    return 0;
  }
  transfer->position += static_cast<std::int64_t>(bytes);
  transfer->received += static_cast<std::int64_t>(bytes);
  // libcurl reports progress only between batches of reads, which on a fast
  // link can be the whole file: report each block as it is written.
  if (transfer->handlers->work) transfer->handlers->work(transfer->received);
  return bytes;
}

}  // namespace

bool HttpClient::GetToFile(std::string_view url, int fd, std::int64_t expected_size,
                           std::string* error) {
  CURL* curl = static_cast<CURL*>(curl_);
  // The file's current length is the resume point: a file of 1000 bytes asks for the range
  // "1000-".
  std::int64_t offset = ::lseek(fd, 0, SEEK_END);
  if (offset < 0) {
    *error = std::string("cannot read the length of the download: ") + std::strerror(errno);
    return false;
  }
  const bool empty = offset == 0;
  // A file longer than the expected one is downloaded again from the start.
  if (offset > expected_size) offset = 0;  // cannot be a prefix of the file
  // At most two attempts: a resumed reply that starts elsewhere is asked again from 0.
  for (int attempt = 0;; ++attempt) {
    // (Truncating an empty file is not free: ext4 then flushes it on close.)
    if (offset == 0 && !(empty && attempt == 0) && ::ftruncate(fd, 0) != 0) {
      *error = std::string("cannot truncate the download: ") + std::strerror(errno);
      return false;
    }
    curl_easy_reset(curl);
    FileTransfer transfer;
    transfer.fd = fd;
    transfer.expected_size = expected_size;
    transfer.offset = offset;
    transfer.handlers = &handlers_;
    transfer.curl = curl;
    transfer.cancelled = &cancelled_;
    std::string range = std::to_string(offset) + "-";
    // The open range "offset-" asks for everything from offset on; from 0 no range is sent.
    if (offset > 0) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnFileHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnFileData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    bool ok = Perform(url, false, false, error);
    // An empty body never reaches OnFileData, so the status and range are checked here.
    if (ok && !transfer.decided) ok = DecideStart(transfer);  // an empty body
    if (handlers_.end) handlers_.end();
    // Unless cancelled, the first wrong resume is retried from 0; a second one fails below.
    if (transfer.restart && attempt == 0 && !cancelled_.load()) {
      offset = 0;
      continue;
    }
    if (transfer.restart) {
      *error = "the server does not send the requested part of the file";
      ok = false;
    } else if (!transfer.failure.empty()) {
      *error = transfer.failure;
      ok = false;
    }
    return ok;
  }
}

namespace {

// The reply of a form post while it arrives.
struct FormTransfer {
  HttpReply* reply;
  // Bound on headers and body together.
  std::size_t max_bytes;
  const std::atomic<bool>* cancelled;
  std::size_t header_bytes = 0;
  bool too_long = false;
};

bool TooLong(FormTransfer& transfer, std::size_t more) {
  // Example: max_bytes 4096, 500 header bytes, 3500 body bytes and 200 more give 4200, so the
  // reply is refused.
  if (transfer.header_bytes + transfer.reply->body.size() + more <= transfer.max_bytes) return false;
  transfer.too_long = true;
  return true;
}

std::string_view TrimLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

size_t OnFormHeader(char* data, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<FormTransfer*>(context);
  const size_t bytes = size * count;
  // Header lines count toward the bound before they are kept.
  if (transfer->cancelled->load() || TooLong(*transfer, bytes)) return 0;
  transfer->header_bytes += bytes;
  std::string_view line = TrimLineEnd(std::string_view(data, bytes));
  if (StartsWith(line, "HTTP/")) {
    // A new reply: an interim one (1xx) is followed by the final one.
    transfer->reply->status_line = std::string(line);
    transfer->reply->headers.clear();
    return bytes;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    // Lines without a colon, such as the blank line that ends the headers, are skipped. Names are
    // kept as sent; Header compares them in any case.
    transfer->reply->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return bytes;
}

size_t OnFormBody(char* data, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<FormTransfer*>(context);
  const size_t bytes = size * count;
  if (transfer->cancelled->load() || TooLong(*transfer, bytes)) return 0;
  transfer->reply->body.append(data, bytes);
  return bytes;
}

// These characters pass unescaped in a form body; a space becomes '+' and anything else is
// percent-escaped.
bool IsFormSafe(char c) { return IsAsciiAlphanumeric(c) || c == '*' || c == '-' || c == '.' || c == '_'; }

void AppendFormText(std::string& out, std::string_view text) {
  for (char c : text) {
    if (IsFormSafe(c)) {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      AppendPercentEscaped(out, c);
    }
  }
}

}  // namespace

// The first header of that name, compared in any case; an absent header and an empty value both
// give "".
std::string HttpReply::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (AsciiSameText(key, name)) return value;
  }
  return "";
}

// Example: fields a=1 and "b c"=x give "a=1&b+c=x".
std::string EncodeForm(const std::vector<HttpFormField>& fields) {
  std::string body;
  for (const HttpFormField& field : fields) {
    if (!body.empty()) body += '&';
    AppendFormText(body, field.name);
    body += '=';
    AppendFormText(body, field.value);
  }
  return body;
}

bool HttpClient::PostForm(std::string_view url, const std::vector<HttpFormField>& fields,
                          std::size_t max_bytes, HttpReply* reply, std::string* error) {
  CURL* curl = static_cast<CURL*>(curl_);
  curl_easy_reset(curl);
  *reply = HttpReply{};
  const std::string body = EncodeForm(fields);
  FormTransfer transfer{reply, max_bytes, &cancelled_};
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
  // An empty Expect header keeps libcurl from waiting for a 100 Continue before it sends the body.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  // libcurl reads the body from the string without copying it, so body lives until Perform
  // returns.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnFormHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnFormBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  bool ok = Perform(url, false, true, error);
  curl_slist_free_all(headers);
  // Read even on failure, so an error reply's status stays with its headers and body; 0 when no
  // reply came.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply->status);
  if (transfer.too_long) *error = "the reply is longer than " + std::to_string(max_bytes) + " bytes";
  return ok;
}

namespace {
// -1: the addresses decide; 0 or 1: the override's answer.
std::atomic<int> host_online_override{-1};
}  // namespace

// No value lets the addresses decide again.
void OverrideHostOnline(std::optional<bool> online) { host_online_override = online ? int(*online) : -1; }

bool HostIsOnline(std::string* message) {
  message->clear();
  // The override answers before any address is read.
  if (const int answer = host_online_override; answer >= 0) return answer == 1;
  ifaddrs* addresses = nullptr;
  if (::getifaddrs(&addresses) != 0) {
    *message = std::string("cannot read the network addresses: ") + std::strerror(errno);
    return false;
  }
  bool online = false;
  // The loop stops at the first address that counts as online.
  for (ifaddrs* entry = addresses; entry != nullptr && !online; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr) continue;
    if (entry->ifa_addr->sa_family == AF_INET) {
      auto* address = reinterpret_cast<sockaddr_in*>(entry->ifa_addr);
      online = address->sin_addr.s_addr != htonl(INADDR_LOOPBACK);
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      const in6_addr& address = reinterpret_cast<sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
      online = !IN6_IS_ADDR_LOOPBACK(&address) && !IN6_IS_ADDR_LINKLOCAL(&address);
    }
  }
  ::freeifaddrs(addresses);
  return online;
}

// Accepts "host:port" with a host of at least two characters before the first colon and a positive
// decimal port filling the rest: "proxy:08080" gives "proxy:8080", "proxy:80/x" and "[::1]:3128"
// give "".
std::string ParseProxyServer(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2) return "";
  std::string_view host = text.substr(0, colon);
  std::string_view port_text = text.substr(colon + 1);
  int port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc{} || end != port_text.data() + port_text.size() || port <= 0) return "";
  return std::string(host) + ":" + std::to_string(port);
}

std::string ProxyFromEnvironment(std::string_view url) {
  // Only the lower-case names are read; https URLs take https_proxy, all others http_proxy.
  const char* value = std::getenv(StartsWith(url, "https:") ? "https_proxy" : "http_proxy");
  if (value == nullptr) return "";
  std::string_view text(value);
  for (std::string_view scheme : {"http://", "https://"}) {
    if (StartsWith(text, scheme)) text.remove_prefix(scheme.size());
  }
  if (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return ParseProxyServer(text);
}

}  // namespace norvia
