#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include "base/gbk.hpp"
#include "base/paths.hpp"
#include "base/system.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"
#include "net/http.hpp"
#include "ui/texts.hpp"

namespace quorvix {
namespace {

// ---------------------------------------------------------------------------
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

Limits four_limits(long resolve_ms, long connect_ms, long send_ms, long receive_ms) {
  Limits l;
  l.connect_ms = std::max(resolve_ms, connect_ms);
  l.stall_s = (std::max(send_ms, receive_ms) + 999) / 1000;
  return l;
}

// Stand-ins for the Windows system defaults where an operation sets none:
// WinINet and WinHTTP connect within 60 s and give up on a silent peer after 30 s.
const Limits kSystemDefaults = four_limits(0, 60'000, 30'000, 30'000);
// Object's own defaults: resolve unlimited, connect 60 s, send 30 s, receive 30 s.
const Limits kObjectDefaults = four_limits(0, 60'000, 30'000, 30'000);

const char* verb_of(HttpMethod method) {
  return http_method_name(method);
}

bool icontains(std::string_view text, std::string_view needle) {
  return ascii_lower(text).find(ascii_lower(needle)) != std::string::npos;
}

bool istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals_ascii(text.substr(0, prefix.size()), prefix);
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t at = text.find("\r\n", pos);
    std::string_view line = text.substr(pos, at == std::string_view::npos ? std::string_view::npos : at - pos);
    if (!line.empty()) out.emplace_back(line);
    if (at == std::string_view::npos) break;
    pos = at + 2;
  }
  return out;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\r\n";
    out += lines[i];
  }
  return out;
}

// Appends each default line whose name (with the colon) the caller's text lacks.
void complete_with(std::vector<std::string>& lines, std::string_view caller_text,
                   const std::vector<std::string>& defaults) {
  for (const std::string& d : defaults) {
    std::string name = d.substr(0, d.find(':') + 1);
    if (!icontains(caller_text, name)) lines.push_back(d);
  }
}

void drop_keep_alive(std::vector<std::string>& lines) {
  std::erase_if(lines, [](const std::string& l) { return iequals_ascii(l, "Connection: keep-alive"); });
}

std::string header_value(const std::vector<std::string>& lines, std::string_view name) {
  for (const std::string& l : lines) {
    size_t colon = l.find(':');
    if (colon == std::string::npos || !iequals_ascii(trim_ascii(std::string_view(l).substr(0, colon)), name)) continue;
    return std::string(trim_ascii(std::string_view(l).substr(colon + 1)));
  }
  return {};
}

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
  int failed_step = 0;  // session_request's number of the set-up step that failed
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

struct CallbackState {
  Wire* wire;
  Exchange* ex;
  bool in_headers = false;
};

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* st = static_cast<CallbackState*>(user);
  // Counted before anything is kept: a peer that never ends its headers is cut
  // off at the bound, whatever the lines look like.
  st->ex->header_bytes += static_cast<int64_t>(size * n);
  if (st->ex->header_bytes > kMaxHeaderBytes) {
    st->ex->headers_overflow = true;
    return 0;
  }
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (istarts_with(line, "HTTP/")) {
    st->ex->header_lines.clear();
    st->in_headers = true;
    st->ex->status = c_atoi(line.substr(line.find(' ') == std::string_view::npos ? line.size() : line.find(' ')));
  }
  if (!st->in_headers) return size * n;
  if (line.empty()) {
    st->in_headers = false;
    // Interim (1xx) and followed redirect responses are replaced by the next one.
    st->ex->got_headers = true;
    return size * n;
  }
  st->ex->header_lines.emplace_back(line);
  return size * n;
}

size_t on_write(char* data, size_t size, size_t n, void* user) {
  auto* st = static_cast<CallbackState*>(user);
  size_t len = size * n;
  st->ex->received += static_cast<int64_t>(len);
  if (st->wire->max_body > 0 && st->ex->received > st->wire->max_body) {
    st->ex->body_overflow = true;
    return 0;
  }
  if (st->wire->on_body) {
    if (st->wire->on_body(*st->ex, data, len)) return len;
    st->ex->sink_refused = true;
    return 0;
  }
  try {
    st->ex->body.append(data, len);
  } catch (const std::bad_alloc&) {
    st->ex->body_overflow = true;
    return 0;
  }
  return len;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* st = static_cast<CallbackState*>(user);
  return st->wire->stop.stop_requested() ? 1 : 0;
}

// Owners of every libcurl handle: each is released exactly once, on every path.
struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlStringDeleter {
  void operator()(char* p) const { curl_free(p); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

// One part of an address parsed by libcurl's own URL parser (nullopt when the
// address does not parse or lacks the part).
std::optional<std::string> url_part(const std::string& url, CURLUPart part) {
  UrlHandle u(curl_url());
  if (!u) return std::nullopt;
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_DEFAULT_SCHEME) != CURLUE_OK) return std::nullopt;
  char* raw = nullptr;
  if (curl_url_get(u.get(), part, &raw, 0) != CURLUE_OK) return std::nullopt;
  CurlString text(raw);
  return std::string(text.get());
}

// Removes the easy handle from the multi handle before either is released.
struct MultiMembership {
  CURLM* multi;
  CURL* easy;
  ~MultiMembership() { curl_multi_remove_handle(multi, easy); }
};

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Stops after the first setopt that fails; returns false then.
struct Setter {
  CURL* h;
  int step = 704;
  int failed_step = 0;
  bool ok = true;
  template <typename T>
  Setter& operator()(CURLoption opt, T value) {
    if (ok && curl_easy_setopt(h, opt, value) != CURLE_OK) {
      ok = false;
      failed_step = step;
    }
    return *this;
  }
};

// Runs the transfer on a private multi handle so that a stop request wakes the
// wait at once (a progress callback alone would notice it only about once a
// second on a silent connection).
void run_transfer(CURL* easy, Wire& wire, Exchange& ex) {
  MultiHandle multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) {
    ex.setup_failed = true;
    ex.failed_step = 702;
    return;
  }
  MultiMembership member{multi.get(), easy};
  // Declared after the handles: destroyed first, so a wake-up never reaches a
  // released multi handle (the destructor waits for a running callback).
  std::stop_callback wake(wire.stop, [m = multi.get()] { curl_multi_wakeup(m); });
  int running = 1;
  while (true) {
    if (wire.stop.stop_requested()) {
      ex.cancelled = true;
      ex.code = CURLE_ABORTED_BY_CALLBACK;
      return;
    }
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      ex.code = CURLE_FAILED_INIT;
      return;
    }
    if (running == 0) break;
    if (curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) {
      ex.code = CURLE_FAILED_INIT;
      return;
    }
  }
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) ex.code = msg->data.result;
  if (ex.code == CURLE_ABORTED_BY_CALLBACK && wire.stop.stop_requested()) ex.cancelled = true;
}

Exchange perform(Wire& wire, const HttpConfig& config) {
  global_init();
  Exchange ex;
  EasyHandle easy(curl_easy_init());
  HeaderList headers;
  if (!easy) {
    ex.setup_failed = true;
    ex.failed_step = 702;
    return ex;
  }
  char error_text[CURL_ERROR_SIZE] = {};
  CallbackState st{&wire, &ex};
  Setter set{easy.get()};
  set(CURLOPT_ERRORBUFFER, error_text);
  set(CURLOPT_URL, wire.url.c_str())(CURLOPT_NOSIGNAL, 1L)(CURLOPT_FORBID_REUSE, 1L)(CURLOPT_FRESH_CONNECT, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https")(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_HTTP_VERSION, wire.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  set(CURLOPT_SSL_VERIFYPEER, 1L)(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!config.ca_file.empty()) set(CURLOPT_CAINFO, config.ca_file.c_str());
  set.step = 709;
  set(CURLOPT_FOLLOWLOCATION, wire.follow ? 1L : 0L)(CURLOPT_MAXREDIRS, 10L);
  set.step = 705;
  Limits limits = kSystemDefaults;
  if (wire.limits)
    limits = *wire.limits;
  else
    limits.stall_s = config.system_stall_s;
  if (limits.connect_ms > 0) set(CURLOPT_CONNECTTIMEOUT_MS, limits.connect_ms);
  if (limits.stall_s > 0) set(CURLOPT_LOW_SPEED_LIMIT, 1L)(CURLOPT_LOW_SPEED_TIME, limits.stall_s);
  if (wire.deadline_ms > 0) set(CURLOPT_TIMEOUT_MS, wire.deadline_ms);
  if (wire.max_body > 0) set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(wire.max_body));
  set.step = 702;
  if (!wire.use_env_proxy) set(CURLOPT_PROXY, wire.proxy.c_str());
  if (!wire.proxy.empty()) {
    set(CURLOPT_PROXYTYPE, wire.socks ? static_cast<long>(CURLPROXY_SOCKS4) : static_cast<long>(CURLPROXY_HTTP));
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set.step = 707;
    if (!wire.proxy_user.empty()) {
      // Credentials go to the proxy only, never into the tunnelled request.
      set(CURLOPT_PROXYUSERNAME, wire.proxy_user.c_str())(CURLOPT_PROXYPASSWORD, wire.proxy_password.c_str());
      set(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
  }
  set.step = 707;
  if (!wire.server_user.empty()) {
    set(CURLOPT_USERNAME, wire.server_user.c_str())(CURLOPT_PASSWORD, wire.server_password.c_str());
    set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  }
  set.step = 704;
  if (wire.buffer_size > 0) set(CURLOPT_BUFFERSIZE, wire.buffer_size);

  // Method and body.
  if (wire.verb == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else if (wire.body) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(wire.body->size()));
    set(CURLOPT_POSTFIELDS, wire.body->data());
    if (wire.verb != "POST") set(CURLOPT_CUSTOMREQUEST, wire.verb.c_str());
  } else if (wire.verb != "GET") {
    set(CURLOPT_CUSTOMREQUEST, wire.verb.c_str());
  } else {
    set(CURLOPT_HTTPGET, 1L);
  }

  // Headers: ours in order; suppress what libcurl would add by itself.
  std::vector<std::string> lines = wire.headers;
  auto has = [&](std::string_view name) {
    for (const std::string& l : lines)
      if (istarts_with(l, name) && l.size() > name.size() && l[name.size()] == ':') return true;
    return false;
  };
  if (!has("Accept")) lines.push_back("Accept:");
  if (wire.body) {
    if (!has("Content-Type")) lines.push_back("Content-Type:");
    if (!has("Expect")) lines.push_back("Expect:");
  }
  for (const std::string& l : lines) {
    curl_slist* next = curl_slist_append(headers.get(), l.c_str());
    if (!next) {
      ex.setup_failed = true;
      ex.failed_step = 710;
      return ex;
    }
    static_cast<void>(headers.release());  // now owned through `next`
    headers.reset(next);
  }
  set.step = 710;
  set(CURLOPT_HTTPHEADER, headers.get());
  set.step = 704;
  set(CURLOPT_HEADERFUNCTION, on_header)(CURLOPT_HEADERDATA, &st);
  set(CURLOPT_WRITEFUNCTION, on_write)(CURLOPT_WRITEDATA, &st);
  set(CURLOPT_XFERINFOFUNCTION, on_progress)(CURLOPT_XFERINFODATA, &st)(CURLOPT_NOPROGRESS, 0L);
  if (!set.ok) {
    ex.setup_failed = true;
    ex.failed_step = set.failed_step;
    return ex;
  }
  run_transfer(easy.get(), wire, ex);
  if (ex.setup_failed) return ex;
  ex.engine_text = error_text[0] ? error_text : curl_easy_strerror(ex.code);
  curl_off_t connect_us = 0;
  ex.connected = curl_easy_getinfo(easy.get(), CURLINFO_CONNECT_TIME_T, &connect_us) == CURLE_OK && connect_us > 0;
  if (ex.got_headers) {
    long code = 0;
    if (curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code > 0) ex.status = code;
  }
  return ex;
}

HttpErrorKind kind_of(const Exchange& ex) {
  if (ex.setup_failed) return HttpErrorKind::local_failure;
  if (ex.cancelled) return HttpErrorKind::cancelled;
  if (ex.headers_overflow) return HttpErrorKind::headers_too_large;
  if (ex.body_overflow) return HttpErrorKind::body_too_large;
  switch (ex.code) {
    case CURLE_OK:
      return ex.status >= 400 ? HttpErrorKind::http_status : HttpErrorKind::none;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return HttpErrorKind::bad_address;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpErrorKind::resolve_failed;
    case CURLE_COULDNT_CONNECT:
      return HttpErrorKind::connect_failed;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpErrorKind::timed_out;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return HttpErrorKind::tls_failed;
    case CURLE_SEND_ERROR:
      return HttpErrorKind::send_failed;
    case CURLE_PARTIAL_FILE:
      return HttpErrorKind::short_body;
    case CURLE_FILESIZE_EXCEEDED:
      return HttpErrorKind::body_too_large;
    case CURLE_WRITE_ERROR:
      return HttpErrorKind::local_failure;  // the sink refused or a local write failed
    case CURLE_ABORTED_BY_CALLBACK:
      return HttpErrorKind::cancelled;
    default:
      return ex.connected ? HttpErrorKind::receive_failed : HttpErrorKind::connect_failed;
  }
}

HttpError error_of(const Exchange& ex, const Wire& wire) {
  HttpError e;
  e.kind = kind_of(ex);
  e.status = static_cast<int>(ex.status);
  std::string length = header_value(ex.header_lines, "Content-Length");
  e.announced = length.empty() ? -1 : c_atoll(length);
  e.received = ex.received;
  if (e.kind == HttpErrorKind::body_too_large) e.limit = wire.max_body;
  e.engine_code = static_cast<int>(ex.code);
  if (e.kind != HttpErrorKind::none) e.detail = ex.engine_text;
  return e;
}

// The request's limits on the whole transfer; `max_body` is the cap in force
// (never 0 for a body held in memory).
void apply_limits(Wire& w, const HttpRequest& r, int64_t max_body) {
  w.deadline_ms = static_cast<long>(std::max<int64_t>(0, r.deadline.count()));
  w.max_body = max_body;
  w.stop = r.stop;
}

// Room set aside up front for a body announced as `announced` bytes: the whole
// of it up to the body's cap, 2 GiB and a quarter of the machine's memory, so a
// huge or lying header cannot claim more than could ever be filled. A longer
// body grows as it arrives.
size_t body_reservation(int64_t announced, int64_t max_body) {
  static const int64_t cap = [] {
    const auto physical = static_cast<int64_t>(physical_memory_bytes());
    return std::min<int64_t>(int64_t{1} << 31, physical / 4);
  }();
  const int64_t limit = max_body > 0 ? std::min(cap, max_body) : cap;
  return announced > 0 ? static_cast<size_t>(std::min(announced, limit)) : 0;
}

// An oversized body is refused as a whole: no part of it reaches the caller;
// a header block over its bound leaves no response at all.
void drop_oversized(Exchange& ex) {
  const HttpErrorKind kind = kind_of(ex);
  if (kind != HttpErrorKind::body_too_large && kind != HttpErrorKind::headers_too_large) return;
  Bytes().swap(ex.body);
  if (kind != HttpErrorKind::headers_too_large) return;
  std::vector<std::string>().swap(ex.header_lines);
  ex.status = 0;
}

std::optional<Bytes> request_body(const HttpRequest& r, const char* verb) {
  if (std::string_view(verb) == "GET" || std::string_view(verb) == "HEAD") return std::nullopt;
  Bytes b = r.body_bytes.empty() ? Bytes(r.body_text) : r.body_bytes;
  std::string_view v(verb);
  if (b.empty() && v != "POST" && v != "PUT") return std::nullopt;
  return b;
}

void fill_cookies(HttpResponse& out, const HttpRequest& r, const std::vector<std::string>& header_lines) {
  out.cookies = extract_set_cookies(join_lines(header_lines));
  if (!r.cookies.empty() && r.merge_cookies) {
    std::string sent = r.cookies;
    if (icontains(sent, "Cookie:")) sent = std::string(trim_ascii(sent.substr(ascii_lower(sent).find("cookie:") + 7)));
    out.cookies = merge_cookies(sent, out.cookies);
  }
}

// Body, header block and cookies of a finished exchange (the body is moved out).
HttpResponse response_of(Exchange& ex, const Wire& w, const HttpRequest& r) {
  HttpResponse out;
  out.error = error_of(ex, w);
  drop_oversized(ex);
  out.status = static_cast<int>(ex.status);
  out.body = std::move(ex.body);
  out.raw_headers = join_lines(ex.header_lines);
  fill_cookies(out, r, ex.header_lines);
  return out;
}

// A response that carries only the reason of a failure.
HttpResponse failure(const Exchange& ex, const Wire& w) {
  HttpResponse out;
  out.error = error_of(ex, w);
  return out;
}

SystemClock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace

HttpMethod http_method_from_int(int code) {
  return code >= 0 && code <= 7 ? static_cast<HttpMethod>(code) : HttpMethod::get;
}

const char* http_method_name(HttpMethod method) {
  static const char* verbs[] = {"GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};
  const int i = static_cast<int>(method);
  return i >= 0 && i <= 7 ? verbs[i] : "GET";
}

std::string_view http_error_name(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::none:
      return "none";
    case HttpErrorKind::bad_address:
      return "bad address";
    case HttpErrorKind::resolve_failed:
      return "name not resolved";
    case HttpErrorKind::connect_failed:
      return "connection failed";
    case HttpErrorKind::timed_out:
      return "timed out";
    case HttpErrorKind::tls_failed:
      return "TLS failed";
    case HttpErrorKind::send_failed:
      return "send failed";
    case HttpErrorKind::receive_failed:
      return "receive failed";
    case HttpErrorKind::http_status:
      return "error status";
    case HttpErrorKind::short_body:
      return "short body";
    case HttpErrorKind::body_too_large:
      return "body too large";
    case HttpErrorKind::headers_too_large:
      return "headers too large";
    case HttpErrorKind::cancelled:
      return "cancelled";
    case HttpErrorKind::local_failure:
      return "local failure";
  }
  return "unknown";
}

HttpClient::HttpClient(HttpConfig config, Clock* clock)
    : config_(std::move(config)),
      clock_(clock ? clock : &system_clock()),
      abandoned_(std::make_shared<SupersedingWorker>()) {
  global_init();
}

int64_t HttpClient::body_cap(const HttpRequest& r) const {
  if (r.max_body_bytes > 0) return r.max_body_bytes;
  return config_.max_body_bytes > 0 ? config_.max_body_bytes : kDefaultMaxBodyBytes;
}

int HttpClient::running_deadline_workers() const {
  return static_cast<int>(abandoned_->alive());
}

// ---------------------------------------------------------------------------
HttpResponse HttpClient::page_fetch(const HttpRequest& r) const {
  const char* verb = verb_of(r.method);
  std::string caller = r.normalise_header_names ? normalise_header_names(r.extra_headers) : r.extra_headers;
  std::vector<std::string> lines = lines_of(caller);
  std::string agent = header_value(lines, "User-Agent");
  if (agent.empty()) agent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
  if (r.complete_headers) {
    if (lines.empty()) lines.push_back("Accept: */*");
    std::string have = join_lines(lines);
    std::vector<std::string> defaults = {"Accept: */*", "Referer: " + r.url, "Accept-Language: zh-cn"};
    if (std::string_view(verb) == "POST") defaults.push_back("Content-Type: application/x-www-form-urlencoded");
    complete_with(lines, have, defaults);
  }
  if (!r.cookies.empty()) lines.push_back(icontains(r.cookies, "Cookie:") ? r.cookies : "Cookie: " + r.cookies);
  // The client handle's agent: libcurl writes it right after Host, as WinINet does.
  if (header_value(lines, "User-Agent").empty()) lines.insert(lines.begin(), "User-Agent: " + agent);

  Wire w;
  w.url = r.url;
  w.verb = verb;
  w.headers = std::move(lines);
  w.body = request_body(r, verb);
  w.follow = !r.no_redirect;
  w.proxy = r.proxy;
  w.socks = r.socks_proxy;
  w.proxy_user = r.proxy_user;
  w.proxy_password = r.proxy_password;
  apply_limits(w, r, body_cap(r));
  Exchange ex = perform(w, config_);
  if (ex.setup_failed) return failure(ex, w);
  HttpResponse out = response_of(ex, w, r);
  if (out.raw_headers.size() >= 5000) out.raw_headers.clear();
  return out;
}

HttpTimeLimits object_request_time_limits(std::chrono::seconds timeout) {
  if (timeout == HttpRequest::kEngineDefaults) return kObjectDefaults;
  long ms = timeout.count() > 0 ? static_cast<long>(timeout.count()) * 1000L : 15'000L;
  return four_limits(ms, ms, ms, ms);
}

HttpTimeLimits session_request_time_limits(std::chrono::seconds timeout) {
  long ms = timeout.count() < 1 ? 30'000L : static_cast<long>(timeout.count()) * 1000L;
  return four_limits(ms, ms, ms, ms);
}

HttpResponse HttpClient::object_request(const HttpRequest& r) const {
  return object_request_impl(r);
}

HttpResponse HttpClient::object_request_impl(const HttpRequest& r) const {
  const char* verb = verb_of(r.method);
  std::string caller = r.normalise_header_names ? normalise_header_names(r.extra_headers) : r.extra_headers;
  std::vector<std::string> lines = lines_of(caller);
  if (r.complete_headers) {
    std::vector<std::string> defaults = {"Accept: */*", "Referer: " + r.url, "Accept-Language: zh-cn",
                                         "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)"};
    if (std::string_view(verb) == "POST") defaults.push_back("Content-Type: application/x-www-form-urlencoded");
    complete_with(lines, caller, defaults);
  }
  drop_keep_alive(lines);
  // Set one by one: "name: value", both trimmed; lines without a name are skipped.
  std::vector<std::string> set_lines;
  for (const std::string& l : lines) {
    size_t colon = l.find(':');
    if (colon == std::string::npos) continue;
    std::string_view name = trim_ascii(std::string_view(l).substr(0, colon));
    if (name.empty()) continue;
    set_lines.push_back(std::string(name) + ": " + std::string(trim_ascii(std::string_view(l).substr(colon + 1))));
  }
  if (!r.cookies.empty()) {
    std::string c = r.cookies;
    std::string_view t = trim_ascii(c);
    if (istarts_with(t, "Cookie:")) t.remove_prefix(7);
    t = trim_ascii(t);
    if (!t.empty()) set_lines.push_back("Cookie: " + std::string(t));
  }
  Wire w;
  w.url = r.url;
  w.verb = verb;
  w.headers = std::move(set_lines);
  w.body = request_body(r, verb);
  w.follow = !r.no_redirect;
  w.limits = object_request_time_limits(r.timeout);
  w.proxy = r.proxy;
  if (!r.proxy.empty()) {
    w.proxy_user = r.proxy_user;
    w.proxy_password = r.proxy_password;
  }
  apply_limits(w, r, body_cap(r));
  Exchange ex = perform(w, config_);
  if (ex.setup_failed || ex.cancelled) return failure(ex, w);
  return response_of(ex, w, r);
}

namespace {

// The numbered failure texts of session_request (GBK, from the text catalogue).
std::string session_error(int number) {
  using ui::Text;
  static const std::pair<int, Text> texts[] = {
      {700, Text::session_error_700}, {701, Text::session_error_701}, {702, Text::session_error_702},
      {703, Text::session_error_703}, {704, Text::session_error_704}, {705, Text::session_error_705},
      {707, Text::session_error_707}, {708, Text::session_error_708}, {709, Text::session_error_709},
      {710, Text::session_error_710}, {711, Text::session_error_711}, {712, Text::session_error_712},
      {713, Text::session_error_713},
  };
  for (const auto& [n, id] : texts)
    if (n == number) return ui::text(id);
  return {};
}

}  // namespace

Bytes HttpClient::url_fetch(const std::string& url) const {
  HttpRequest r;
  r.url = url;
  return url_fetch(r).body;
}

HttpResponse HttpClient::url_fetch(const HttpRequest& r) const {
  Wire w;
  w.url = r.url;
  w.use_env_proxy = true;
  apply_limits(w, r, body_cap(r));
  Exchange ex = perform(w, config_);
  if (ex.setup_failed) return failure(ex, w);
  HttpResponse out;
  out.error = error_of(ex, w);
  drop_oversized(ex);
  out.status = static_cast<int>(ex.status);
  out.body = std::move(ex.body);
  return out;
}

bool HttpClient::plain_get_streamed(const std::string& url, const PlainGetSink& sink, std::stop_token stop,
                                    HttpError* error) const {
  return plain_get_into(url, sink, 0, std::move(stop), error);
}

bool HttpClient::plain_get_into(const std::string& url, const PlainGetSink& sink, int64_t max_body,
                                std::stop_token stop, HttpError* error) const {
  Wire w;
  w.url = url;
  w.stop = std::move(stop);
  w.max_body = max_body;
  w.http10 = true;
  w.headers = {"Accept: */*"};
  w.buffer_size = 256L * 1024;
  int64_t announced = -1;
  int64_t received = 0;
  bool refused = false;
  w.on_body = [&](const Exchange& ex, const char* data, size_t len) {
    if (announced < 0) announced = std::max<int64_t>(0, c_atoll(header_value(ex.header_lines, "Content-Length")));
    received += static_cast<int64_t>(len);
    // An error page is read and reported like any body, but never handed on.
    if (ex.status < 400 && !sink(BytesView(data, len), announced)) {
      refused = true;
      return false;
    }
    if (plain_get_observer_) plain_get_observer_(announced, received);
    return true;
  };
  Exchange ex = perform(w, config_);
  if (error) {
    *error = error_of(ex, w);
    if (refused) error->kind = HttpErrorKind::local_failure;
  }
  return !ex.setup_failed && !refused && ex.code == CURLE_OK && ex.status < 400;
}

Bytes HttpClient::plain_get(const std::string& url, int64_t max_body_bytes) const {
  HttpRequest r;
  r.max_body_bytes = max_body_bytes;
  const int64_t cap = body_cap(r);
  Bytes body;
  bool reserved = false;
  const PlainGetSink append = [&](BytesView chunk, int64_t announced) {
    if (!reserved) {
      reserved = true;
      try {
        body.reserve(body_reservation(announced, cap));
      } catch (const std::exception&) {
        // grows as it arrives instead
      }
    }
    try {
      body.append(chunk);
    } catch (const std::exception&) {
      return false;
    }
    return true;
  };
  if (!plain_get_into(url, append, cap, {})) return {};
  return body;
}

HttpResponse HttpClient::session_request(const HttpRequest& r) const {
  HttpResponse out;
  const char* verb = verb_of(r.method);
  // Address check with libcurl's own URL parser (http and https only).
  {
    std::optional<std::string> scheme = url_part(r.url, CURLUPART_SCHEME);
    if (!scheme || (*scheme != "http" && *scheme != "https")) {
      out.status_text = session_error(701);
      out.error.kind = HttpErrorKind::bad_address;
      return out;
    }
  }
  // Header block: caller's lines, then missing defaults, keep-alive removed,
  // cookies last unless the block already carries a Cookie line.
  std::vector<std::string> lines = lines_of(r.extra_headers);
  if (r.complete_headers) {
    std::vector<std::string> defaults = {
        "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)",
        "Accept: text/html, application/xhtml+xml, */*", "Accept-Encoding: identity", "Accept-Language: zh-cn"};
    if (std::string_view(verb) == "POST") defaults.push_back("Content-Type: application/x-www-form-urlencoded");
    defaults.push_back("Cache-Control: no-cache");
    complete_with(lines, r.extra_headers, defaults);
  }
  drop_keep_alive(lines);
  if (!r.cookies.empty() && !icontains(join_lines(lines), "Cookie:"))
    lines.push_back(icontains(r.cookies, "Cookie:") ? r.cookies : "Cookie: " + r.cookies);
  std::string block = join_lines(lines);
  if (r.normalise_header_names) block = normalise_header_names(block);

  Wire w;
  w.url = r.url;
  w.verb = verb;
  w.headers = lines_of(block);
  w.body = request_body(r, verb);
  w.follow = !r.no_redirect;
  w.limits = session_request_time_limits(r.timeout);
  w.proxy = r.proxy;
  if (!r.server_user.empty() && !r.server_password.empty()) {
    w.server_user = r.server_user;
    w.server_password = r.server_password;
  }
  if (!r.proxy.empty() && !r.proxy_user.empty() && !r.proxy_password.empty()) {
    w.proxy_user = r.proxy_user;
    w.proxy_password = r.proxy_password;
  }
  apply_limits(w, r, body_cap(r));
  Exchange ex = perform(w, config_);
  out.error = error_of(ex, w);
  if (ex.setup_failed) {
    out.status_text = session_error(ex.failed_step ? ex.failed_step : 704);
    return out;
  }
  if (out.error.kind == HttpErrorKind::body_too_large || out.error.kind == HttpErrorKind::headers_too_large) {
    // Refused as a whole: a failed read that keeps nothing.
    out.status_text = session_error(713);
    return out;
  }
  if (ex.code != CURLE_OK && !ex.got_headers) {
    int number = 712;
    switch (ex.code) {
      case CURLE_URL_MALFORMAT:
      case CURLE_UNSUPPORTED_PROTOCOL:
        number = 701;
        break;
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
      case CURLE_COULDNT_CONNECT:
        number = 703;
        break;
      case CURLE_OPERATION_TIMEDOUT:
        number = ex.connected ? 712 : 703;
        break;
      case CURLE_SEND_ERROR:
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CACERT_BADFILE:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CIPHER:
      case CURLE_SSL_ISSUER_ERROR:
      case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      case CURLE_SSL_INVALIDCERTSTATUS:
      case CURLE_PROXY:
        number = 711;
        break;
      default:
        break;
    }
    out.status_text = session_error(number);
    return out;
  }
  if (ex.code != CURLE_OK) out.status_text = session_error(713);  // keeps what was read
  out.status = static_cast<int>(ex.status);
  out.body = std::move(ex.body);
  if (!ex.header_lines.empty()) {
    out.raw_headers = join_lines(ex.header_lines);
    const std::string& status_line = ex.header_lines.front();
    out.status_text = status_line.size() > 9 ? status_line.substr(9) : std::string();
    fill_cookies(out, r, ex.header_lines);
    for (const std::string& l : ex.header_lines)
      if (istarts_with(l, "Location: ")) out.location = l.substr(10);
  }
  out.text = out.body;
  // The page's own declaration of its character set, in its first 1024 bytes.
  try {
    static const std::regex charset_rx(R"(<meta.+?charset=[^\w]?([-\w]+))", std::regex::icase);
    std::string head = out.body.substr(0, 1024);
    std::smatch m;
    if (std::regex_search(head, m, charset_rx)) {
      std::string charset = m[1].str();
      std::string decoded;
      if (charset != "gbk" && charset != "gb2312" && decode_charset_to_gbk(out.body, charset, decoded))
        out.text = std::move(decoded);
    }
  } catch (const std::exception&) {
    // A regex engine failure leaves the text as received.
  }
  return out;
}

int64_t HttpClient::probe_content_length(const std::string& url, const std::string& proxy) const {
  Wire w;
  w.url = url;
  w.verb = "HEAD";
  w.headers = {"User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)", "Accept-Language: zh-cn",
               "Connection: Keep-Alive"};
  w.limits = four_limits(5'000, 5'000, 10'000, 5'000);
  w.proxy = proxy;
  Exchange ex = perform(w, config_);
  if (ex.setup_failed) return -2;
  if (!ex.got_headers || ex.status != 200) return -1;
  std::string length = header_value(ex.header_lines, "Content-Length");
  return length.empty() ? 0 : c_atoll(length);
}

bool HttpClient::download_to_file(const std::string& url, const std::filesystem::path& target,
                                  const DownloadProgress& progress, std::stop_token stop) const {
  std::string address;
  for (char c : url)
    if (c != ' ') address.push_back(c);
  std::optional<std::string> parsed_host = url_part(address, CURLUPART_HOST);
  if (!parsed_host) return false;
  const std::string host = *parsed_host;
  Wire w;
  w.url = address;
  // libcurl writes the given Host line first, before DNT.
  w.headers = {"DNT: 1",
               "Host: " + host,
               "Accept: */*",
               "Pragma: no-cache",
               "Accept-Language: zh-CN",
               "Connection: keep-alive",
               "Cache-Control: no-cache",
               "Accept-Encoding: identity",
               "User-Agent: Mozilla/5.0 (Windows NT 6.1; Win64; x64; rv:103.0) Gecko/20100101 Firefox/103.0"};
  w.buffer_size = 256L * 1024;
  w.stop = std::move(stop);
  // No time limit: the caller bounds a silent transfer (its stop token).
  w.limits = Limits{};

  std::FILE* file = nullptr;
  bool write_failed = false;
  int64_t total = -1;  // -1: no Content-Length announced
  int64_t so_far = 0;
  std::chrono::steady_clock::time_point began;
  auto open_target = [&](const Exchange& ex) {
    std::string length = header_value(ex.header_lines, "Content-Length");
    total = length.empty() ? -1 : c_atoll(length);
    std::error_code ec;
    // Whatever has the name, a planted link included, goes; the new file is ours.
    std::filesystem::remove(target, ec);
    file = open_new_file(target);
    began = std::chrono::steady_clock::now();
    return file != nullptr;
  };
  w.on_body = [&](const Exchange& ex, const char* data, size_t len) {
    // An error page is never taken for the file.
    if (ex.status < 200 || ex.status > 299) return false;
    if (!file && !open_target(ex)) {
      write_failed = true;
      return false;
    }
    if (std::fwrite(data, 1, len, file) != len) {
      write_failed = true;
      return false;
    }
    so_far += static_cast<int64_t>(len);
    if (progress) {
      int64_t elapsed =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
      double speed = elapsed > 0 ? static_cast<double>(so_far) / static_cast<double>(elapsed) : 0.0;
      int percent = 0;
      if (total > 0) {
        double p = static_cast<double>(so_far) * 100.0 / static_cast<double>(total);
        percent = static_cast<int>(std::round(p * 10.0) / 10.0);
      }
      progress(target, std::max<int64_t>(total, 0), so_far, percent, elapsed, speed);
    }
    return true;
  };
  Exchange ex = perform(w, config_);
  if (!file && !ex.setup_failed && ex.code == CURLE_OK && ex.status >= 200 && ex.status <= 299) {
    // An empty body still makes the (empty) file.
    if (!open_target(ex)) write_failed = true;
  }
  if (file && std::fclose(file) != 0) write_failed = true;
  if (ex.setup_failed || write_failed || ex.status < 200 || ex.status > 299) return false;
  return total >= 0 && so_far == total;
}

HttpResponse HttpClient::request_with_deadline(const HttpRequest& request, std::chrono::seconds deadline) const {
  // The worker writes into the slot only while its token is not stopped, and the
  // caller reads the slot only after the worker said it is done; both under the
  // lock. An abandoned worker therefore never touches what the caller returned.
  struct Slot {
    std::mutex mu;
    bool done = false;
    HttpResponse response;
    std::stop_source wake;  // raised by the worker when done, or by the caller's stop
  };
  auto slot = std::make_shared<Slot>();
  HttpRequest r = request;
  r.timeout = HttpRequest::kEngineDefaults;  // the object's own limits
  SupersedingWorker worker;
  bool started = worker.start([slot, r = std::move(r), client = HttpClient(config_)](std::stop_token st) mutable {
    r.stop = st;
    HttpResponse resp = client.object_request_impl(r);
    {
      std::lock_guard lock(slot->mu);
      if (!st.stop_requested()) slot->response = std::move(resp);
      slot->done = true;
    }
    slot->wake.request_stop();
  });
  HttpResponse out;
  if (!started) {
    out.error.kind = HttpErrorKind::local_failure;
    return out;
  }
  const int64_t limit_ms = deadline.count() > 0 ? deadline.count() * 1000 : 60'000;
  {
    std::stop_callback caller_stop(request.stop, [slot] { slot->wake.request_stop(); });
    clock_->sleep_for(limit_ms, slot->wake.get_token());
  }
  {
    std::lock_guard lock(slot->mu);
    if (slot->done) return std::move(slot->response);
  }
  out.error.kind = request.stop.stop_requested() ? HttpErrorKind::cancelled : HttpErrorKind::timed_out;
  worker.stop();
  abandoned_->adopt(worker);
  return out;
}

}  // namespace quorvix
