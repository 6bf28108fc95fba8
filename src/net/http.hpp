#pragma once
// The launcher's HTTP request engine: one libcurl client with per-operation
// settings. Every operation opens its own connection and closes it before
// returning; none keeps state between calls, so calls may come from any thread
// in any order. Texts are GBK; bodies are bytes.
//
// Every response carries an HttpError that says why a transfer did not give a
// complete, successful answer (refused, timed out, TLS, an error status, a short
// body, a body over its cap, cancelled, ...). The operations that give one value
// (plain_get, probe_content_length) or only success (plain_get_streamed,
// download_to_file) return an HttpResult: the value, or the HttpError.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "base/bytes.hpp"
#include "base/clock.hpp"

namespace quorvix {

class SupersedingWorker;

enum class HttpMethod : int { get = 0, post, head, put, options, del, trace, connect };

// The launcher's numeric method codes: 0 GET 1 POST 2 HEAD 3 PUT 4 OPTIONS
// 5 DELETE 6 TRACE 7 CONNECT; any other number is GET.
HttpMethod http_method_from_int(int code);
const char* http_method_name(HttpMethod method);

// Why a transfer did not end in a complete, successful response.
enum class HttpErrorKind {
  none,            // the whole response arrived and its status is below 400
  bad_address,     // the address does not parse or names a scheme other than http(s)
  resolve_failed,  // the host (or proxy) name did not resolve
  connect_failed,  // the connection was refused or the host is unreachable
  timed_out,       // a time limit passed: connect, stall or the overall deadline
  tls_failed,      // TLS handshake or certificate verification failed
  send_failed,     // the request could not be sent
  receive_failed,  // the connection broke while the response was read
  // the server answered with a status of 400 or more (see status), or one the
  // operation does not take: probe_content_length takes only 200, download_to_file 2xx
  http_status,
  short_body,      // the connection ended before the announced Content-Length
  body_too_large,  // the body (announced or received) passed the request's cap
  cancelled,       // the caller's stop token ended the transfer
  local_failure,   // the request could not be set up, or a local write failed
  // the response header block passed kMaxHeaderBytes
  headers_too_large,
  // download_to_file: the response announced no Content-Length, so the file
  // cannot be known to be whole
  unknown_length,
};
std::string_view http_error_name(HttpErrorKind kind);

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::none;
  int status = 0;          // the HTTP status when one arrived
  int64_t announced = -1;  // Content-Length of the response (-1: none)
  int64_t received = 0;    // body bytes received
  int64_t limit = 0;       // body_too_large: the cap that was passed
  int engine_code = 0;     // libcurl's result code, for diagnostics
  int os_error = 0;        // local_failure: the errno of the failed write (ENOSPC: no space)
  std::string detail;      // libcurl's error text, for diagnostics
  bool failed() const { return kind != HttpErrorKind::none; }
};

// The result of an operation that gives one value (or only success): the value,
// or why the transfer did not give it.
template <typename T>
using HttpResult = tl::expected<T, HttpError>;

// The set-up step of session_request that failed, numbered as the launcher's
// HTTP error texts 700..713 (706 is not used); its callers show the text.
enum class SessionFailure : int {
  none = 0,
  no_service = 700,   // the system lacks the HTTP service
  bad_address = 701,  // the address does not parse
  session = 702,      // the session could not be opened
  connect = 703,      // the connection could not be made
  request = 704,      // the request could not be opened
  time_limits = 705,  // the time limits could not be set
  credentials = 707,  // server or proxy credentials could not be set
  cookies = 708,      // the transport's own cookie handling could not be switched off
  redirects = 709,    // redirects could not be switched off
  headers = 710,      // the header block could not be added
  send = 711,         // the request could not be sent
  no_response = 712,  // the server did not answer
  read = 713,         // the response could not be read
};

// Largest body an operation keeps in memory when its request names no cap of
// its own (HttpConfig::max_body_bytes).
inline constexpr int64_t kDefaultMaxBodyBytes = int64_t{8} << 20;
// Largest response header block (every header line of every response of one
// transfer, redirects included); a longer one ends the transfer.
inline constexpr int64_t kMaxHeaderBytes = int64_t{256} << 10;

// Bodies from this size on are worth the extra connections of a split download.
inline constexpr int64_t kDefaultSplitDownloadBytes = int64_t{32} << 20;

// Settings of the engine (wired from the build settings).
struct HttpConfig {
  // Certificate authority file used to verify every TLS peer; "" = system store.
  std::string ca_file;
  // Cap on every body held in memory when the request sets none (> 0). Only
  // download_to_file and plain_get_streamed, which hand the body on as it
  // arrives, are not capped in size.
  int64_t max_body_bytes = kDefaultMaxBodyBytes;
  // How long the operations without limits of their own (page_fetch, url_fetch,
  // plain_get) wait on a silent peer, as the system stacks do (tests shorten it).
  long system_stall_s = 30;
  // download_to_file fetches a body of at least this many bytes over several
  // connections when the server takes byte ranges of it (0: one connection).
  int64_t split_download_bytes = kDefaultSplitDownloadBytes;
};

// Options of one request. Only `url` is required.
struct HttpRequest {
  std::string url;
  HttpMethod method = HttpMethod::get;
  std::string body_text;
  Bytes body_bytes;           // sent instead of body_text when non-empty
  std::string cookies;        // "a=1; b=2", or a whole "Cookie: ..." line
  std::string extra_headers;  // lines separated by "\r\n"
  bool no_redirect = false;
  std::string proxy;         // host:port; "" = direct
  bool socks_proxy = false;  // page_fetch only
  std::string proxy_user, proxy_password;
  std::string server_user, server_password;  // session_request only
  // Per-phase limit; its meaning depends on the operation (kEngineDefaults:
  // object_request's own long defaults).
  std::chrono::seconds timeout{0};
  static constexpr std::chrono::seconds kEngineDefaults{-1};
  // Limit on the whole transfer, connect to last byte (0 = none): a peer that
  // drips bytes cannot hold the request longer than this.
  std::chrono::milliseconds deadline{0};
  // Cap on the body in bytes (0 = the client's HttpConfig::max_body_bytes). An
  // announced length above it ends the transfer before any body is read; a body
  // that grows past it ends it then. Either way the result is body_too_large
  // with an empty body: nothing of an oversized body is returned.
  int64_t max_body_bytes = 0;
  // Ends the transfer at once when stop is requested (error kind cancelled).
  std::stop_token stop;
  bool complete_headers = true;
  bool merge_cookies = true;
  bool normalise_header_names = true;
};

struct HttpResponse {
  Bytes body;
  std::string text;         // session_request: body re-decoded by its declared charset
  std::string raw_headers;  // status line first, lines joined with "\r\n"
  int status = 0;           // the final response's status (0 when none arrived)
  // session_request: the status line from its tenth character ("200 OK"); empty
  // when `session_failure` names the step that failed instead
  std::string status_text;
  SessionFailure session_failure = SessionFailure::none;
  std::string cookies;
  std::string location;  // session_request
  HttpError error;
};

// Called on the thread that runs plain_get (or plain_get_streamed) after every
// received chunk, with the announced Content-Length (0 when missing) and the
// bytes received so far.
using PlainGetObserver = std::function<void(int64_t announced_length, int64_t received)>;

// Takes the body of plain_get_streamed chunk by chunk, with the announced
// Content-Length (0 when missing); returns false to stop the transfer.
using PlainGetSink = std::function<bool(BytesView chunk, int64_t announced_length)>;

// Called on the thread that runs download_to_file after every chunk written.
// speed is bytes per millisecond (0 while no time has passed).
using DownloadProgress = std::function<void(const std::filesystem::path& target, int64_t total, int64_t so_far,
                                            int percent, int64_t elapsed_ms, double speed)>;

// Bytes a streamed download hands to the system per write: few calls per GiB,
// and blocks the page cache takes without hunting for large free runs (on the
// machines measured, 256 KiB writes beat both 8 KiB and 1 MiB ones).
inline constexpr size_t kDownloadWriteBlock = size_t{256} << 10;

// The time limits an operation hands the transport: connect (name resolution
// included) and stall (the transfer ends once no byte has moved for that long);
// 0 = the transport's own connect limit, no stall limit.
struct HttpTimeLimits {
  long connect_ms = 0;
  long stall_s = 0;
};
// Those of object_request and of session_request for a request's timeout.
HttpTimeLimits object_request_time_limits(std::chrono::seconds timeout);
HttpTimeLimits session_request_time_limits(std::chrono::seconds timeout);

class HttpClient {
 public:
  // `clock` times request_with_deadline (the system clock when null); it must
  // outlive the client.
  explicit HttpClient(HttpConfig config = {}, Clock* clock = nullptr);

  // The plain-GET progress observer (set once at set-up, before any request).
  void set_plain_get_observer(PlainGetObserver observer) { plain_get_observer_ = std::move(observer); }

  // HTTP/1.1 request with browser-like default headers; body read whatever the
  // status. raw_headers at most 5000 bytes (longer blocks are not returned).
  HttpResponse page_fetch(const HttpRequest& request) const;
  // Bare GET through the environment's proxy, no added headers, status ignored;
  // the client's body cap applies.
  Bytes url_fetch(const std::string& url) const;
  // The same with the request's url, deadline, body cap and stop token (nothing
  // else of the request is used); the body is returned whatever the error, but
  // for body_too_large.
  HttpResponse url_fetch(const HttpRequest& request) const;
  // Minimal HTTP/1.0 GET with only "Accept: */*": the whole body, or the error
  // (an error status and a body over `max_body_bytes`, 0 = the client's cap,
  // included).
  HttpResult<Bytes> plain_get(const std::string& url, int64_t max_body_bytes = 0) const;
  // plain_get handing the body to `sink` as it arrives instead of collecting
  // it, with no cap on its size (only its time is bounded). Success when the
  // whole body arrived, where plain_get would return it; the body of an error
  // status never reaches the sink. After an error, the sink may have taken part
  // of the body; a sink that refused a chunk gives local_failure. A stop
  // request ends the transfer at once (cancelled).
  HttpResult<void> plain_get_streamed(const std::string& url, const PlainGetSink& sink,
                                      std::stop_token stop = {}) const;
  // Request with status, raw headers and cookies; time limits from timeout
  // (0 or negative = 15 s, kEngineDefaults = the engine's long defaults).
  HttpResponse object_request(const HttpRequest& request) const;
  // Request whose failures name the step that failed (session_failure); the
  // page's declared character set re-decodes `text`.
  HttpResponse session_request(const HttpRequest& request) const;
  // HEAD request: Content-Length when the status is 200 (0 when missing); any
  // other status is http_status, a request that could not be made local_failure.
  HttpResult<int64_t> probe_content_length(const std::string& url, const std::string& proxy = {}) const;
  // Streams a GET to `target` (deleted and recreated once a 2xx response
  // arrives); success exactly when the bytes written equal the announced length
  // (short_body when they do not, unknown_length when none was announced; a
  // failed write is local_failure with its os_error). A short transfer leaves
  // the partial file. A stop request ends the transfer at once (cancelled, the
  // partial file left).
  // The file is written in blocks of kDownloadWriteBlock. `written` sees every
  // chunk of the body as it goes into the file (to digest it on the way).
  HttpResult<void> download_to_file(const std::string& url, const std::filesystem::path& target,
                                    const DownloadProgress& progress = {}, std::stop_token stop = {},
                                    const std::function<void(BytesView chunk)>& written = {}) const;
  // object_request on a worker, waited for on the client's clock; when
  // `deadline` (0 = 60 s) passes first, an empty response with error kind
  // timed_out. The abandoned worker is told to stop (its transfer ends at once),
  // never touches the returned response, and is joined by the client later.
  HttpResponse request_with_deadline(const HttpRequest& request, std::chrono::seconds deadline) const;

  // Workers of request_with_deadline still running (for tests and shutdown).
  int running_deadline_workers() const;

  const HttpConfig& config() const { return config_; }

 private:
  HttpResponse object_request_impl(const HttpRequest& request) const;
  HttpResult<void> plain_get_into(const std::string& url, const PlainGetSink& sink, int64_t max_body,
                                  std::stop_token stop) const;
  // The request's cap, else the client's.
  int64_t body_cap(const HttpRequest& request) const;

  HttpConfig config_;
  Clock* clock_;
  PlainGetObserver plain_get_observer_;
  // Abandoned deadline workers, shared by copies of the client; the last copy
  // joins them.
  std::shared_ptr<SupersedingWorker> abandoned_;
};

// Helpers.

// Trims; an address containing "http://" (any case) is percent-encoded
// (space -> "+", other bytes outside [A-Za-z0-9._-] -> %XX), with ":" and "/"
// left readable; anything else is returned trimmed.
std::string normalise_url(std::string_view text);

struct UrlParts {
  std::string host;
  int port = 80;
  std::string path;
};
// Lower-cased host, port (explicit, else 443 for https, else 80), path as written ("/" when none).
UrlParts split_url(std::string_view url);

// Drops lines without ':' and capitalises the first letter of the name and of
// every part after a '-'. Lines joined with "\r\n", no trailing break.
std::string normalise_header_names(std::string_view text);

// name=value of every "Set-Cookie:" line that has a ';' after it, joined with "; ".
std::string extract_set_cookies(std::string_view header_lines);

// Received cookies, then sent ones the server did not name; "=deleted" dropped;
// exact duplicates removed.
std::string merge_cookies(std::string_view sent, std::string_view received);

// UTF-8 bytes (up to the first NUL) to GBK; characters GBK lacks become '?'.
std::string decode_utf8_text(BytesView bytes);

// Bytes in the named character set to GBK ('?' for every undecodable byte and
// for every character GBK lacks); false when the converter does not know the set.
bool decode_charset_to_gbk(BytesView bytes, const std::string& charset, std::string& out);

}  // namespace quorvix
