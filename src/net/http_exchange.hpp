#pragma once
// One HTTP exchange on the wire with libcurl: the transfer, its callbacks and
// limits, and the typed reason of its outcome. Private to net: the request
// operations of HttpClient (http_client.cpp) build a Wire and read the Exchange;
// nothing outside net includes this header.
#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "net/http.hpp"

namespace quorvix::http_wire {

// Time limits. The Windows stacks have four separate limits (resolve, connect,
// send, receive). libcurl has one connect limit that covers name resolution
// and the TCP/TLS connect together, and a stall detector (less than 1 byte/s
// for N seconds) that covers sending the request, waiting for the response and
// every read. The mapping is:
//   connect_ms = max(resolve, connect)   (so "15 s per phase" stays 15 s)
//   stall_s    = max(send, receive), rounded up to whole seconds
// and no limit on the whole transfer, so a large download that keeps moving
// never times out. A resolve limit of 0 (unlimited) leaves the connect limit.
// connect_ms 0 = libcurl's default (300 s); stall_s 0 = no stall limit.
using Limits = HttpTimeLimits;

Limits four_limits(long resolve_ms, long connect_ms, long send_ms, long receive_ms);

bool icontains(std::string_view text, std::string_view needle);
bool istarts_with(std::string_view text, std::string_view prefix);
// The non-empty lines of a "\r\n"-separated text.
std::vector<std::string> lines_of(std::string_view text);
std::string join_lines(const std::vector<std::string>& lines);
// The trimmed value of the first line named `name` (any case); "" when none.
std::string header_value(const std::vector<std::string>& lines, std::string_view name);

// One part of an address parsed by libcurl's own URL parser (nullopt when the
// address does not parse or lacks the part).
std::optional<std::string> url_part(const std::string& url, CURLUPart part);

// libcurl's process-wide set-up, done once whoever asks first.
void global_init();

// ---------------------------------------------------------------------------
// One exchange on the wire.
struct Exchange;
struct Wire {
  std::string url;
  std::string verb = "GET";
  bool http10 = false;
  // Header lines in order. libcurl writes Host first (unless one is given
  // here), then these; headers libcurl would add on its own are suppressed.
  std::vector<std::string> headers;
  std::optional<Bytes> body;  // sent when set (even empty: Content-Length: 0)
  bool follow = true;
  std::optional<Limits> limits;  // nullopt: the system defaults, with the client's stall
  bool use_env_proxy = false;
  std::string proxy;
  bool socks = false;
  std::string proxy_user, proxy_password;
  std::string server_user, server_password;
  long buffer_size = 0;
  long deadline_ms = 0;  // whole transfer; 0 = none
  int64_t max_body = 0;  // 0 = no cap
  std::stop_token stop;  // cancels the transfer at once
  // Body sink; returns false to stop the transfer. Empty = collect into `body`.
  // Called on the requesting thread; the exchange holds the response headers.
  std::function<bool(const Exchange&, const char*, size_t)> on_body;
};

struct Exchange {
  CURLcode code = CURLE_FAILED_INIT;
  bool setup_failed = false;
  SessionFailure failed_step = SessionFailure::none;  // the set-up step that failed
  bool connected = false;
  bool got_headers = false;
  long status = 0;
  std::vector<std::string> header_lines;  // final response, status line first
  Bytes body;
  int64_t received = 0;        // body bytes of the final response
  bool body_overflow = false;  // the body passed the cap (or memory ran out)
  bool sink_refused = false;   // the caller's body sink stopped the transfer
  bool cancelled = false;      // the stop token ended the transfer
  std::string engine_text;     // libcurl's error text

  // Bytes of every header line of every response so far, and whether they
  // passed kMaxHeaderBytes.
  int64_t header_bytes = 0;
  bool headers_overflow = false;
};

// Runs one exchange to its end (or to the first set-up step that fails).
Exchange perform(Wire& wire, const HttpConfig& config);

HttpErrorKind kind_of(const Exchange& ex);
// The codes of a failed TLS handshake or certificate check.
bool is_tls_failure(CURLcode code);
HttpError error_of(const Exchange& ex, const Wire& wire);

// An oversized body is refused as a whole: no part of it reaches the caller;
// a header block over its bound leaves no response at all.
void drop_oversized(Exchange& ex);

}  // namespace quorvix::http_wire
