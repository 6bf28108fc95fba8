#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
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
#include "net/http_exchange.hpp"
#include "net/ranged_parts.hpp"

namespace quorvix {
namespace {

using http_wire::drop_oversized;
using http_wire::error_of;
using http_wire::Exchange;
using http_wire::four_limits;
using http_wire::global_init;
using http_wire::header_value;
using http_wire::icontains;
using http_wire::is_tls_failure;
using http_wire::istarts_with;
using http_wire::join_lines;
using http_wire::Limits;
using http_wire::lines_of;
using http_wire::perform;
using http_wire::RangedParts;
using http_wire::url_part;
using http_wire::Wire;

// Object's own defaults: resolve unlimited, connect 60 s, send 30 s, receive 30 s.
const Limits kObjectDefaults = four_limits(0, 60'000, 30'000, 30'000);

const char* verb_of(HttpMethod method) {
  return http_method_name(method);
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
    case HttpErrorKind::unknown_length:
      return "no length announced";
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

HttpResult<void> HttpClient::plain_get_streamed(const std::string& url, const PlainGetSink& sink,
                                                std::stop_token stop) const {
  return plain_get_into(url, sink, 0, std::move(stop));
}

namespace {

// A body handed from the thread that receives it to the one that takes it, in
// blocks: at most kMaxBlocks wait, so a receiver that gets ahead waits (memory
// stays bounded, and a stop request ends the wait), and a taker that refuses
// ends the transfer.
class BodyHandoff {
 public:
  explicit BodyHandoff(std::stop_token stop)
      : stop_(std::move(stop)), wake_(stop_, [this] {
          std::lock_guard lock(mu_);
          cv_.notify_all();
        }) {}

  static constexpr size_t kBlock = kDownloadWriteBlock;
  static constexpr size_t kMaxBlocks = 32;
  static constexpr std::chrono::milliseconds kFlushAfter{100};

  // Receiver: the response the body belongs to, kept from its first chunk on.
  void set_head(const Exchange& ex) {
    if (has_head_) return;
    std::lock_guard lock(mu_);
    head_.status = ex.status;
    head_.header_lines = ex.header_lines;
    has_head_ = true;
  }
  // Taker: that response (status and header lines), once a block was taken.
  const Exchange& head() const { return head_; }
  // Receiver: false once the taker has refused or a stop is requested.
  // A block is handed on when it is full, or once its first bytes have waited
  // kFlushAfter: over a slow link the taker (and the progress it reports) still
  // sees the body as it arrives, and over a fast one blocks fill long before.
  bool add(const char* data, size_t len) {
    while (len > 0) {
      if (block_.capacity() < kBlock) block_.reserve(kBlock);
      if (block_.empty()) block_started_ = std::chrono::steady_clock::now();
      const size_t n = std::min(len, kBlock - block_.size());
      block_.append(data, n);
      data += n;
      len -= n;
      if (block_.size() == kBlock && !push()) return false;
    }
    if (!block_.empty() && std::chrono::steady_clock::now() - block_started_ >= kFlushAfter && !push()) return false;
    return true;
  }
  // Receiver: the transfer has ended.
  void end() {
    push();
    std::lock_guard lock(mu_);
    ended_ = true;
    cv_.notify_all();
  }
  // Taker: the next block into `block`; false once the transfer has ended and
  // all is taken.
  bool take(std::string& block) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return !blocks_.empty() || ended_; });
    if (blocks_.empty()) return false;
    block = std::move(blocks_.front());
    blocks_.pop_front();
    cv_.notify_all();
    return true;
  }
  // Taker: no more blocks are wanted.
  void refuse() {
    std::lock_guard lock(mu_);
    refused_ = true;
    blocks_.clear();
    cv_.notify_all();
  }

 private:
  bool push() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return blocks_.size() < kMaxBlocks || refused_ || stop_.stop_requested(); });
    if (refused_ || stop_.stop_requested()) return false;
    if (!block_.empty()) blocks_.push_back(std::exchange(block_, {}));
    cv_.notify_all();
    return true;
  }

  std::string block_;                                    // receiver's own
  std::chrono::steady_clock::time_point block_started_;  // receiver's own
  std::stop_token stop_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::stop_callback<std::function<void()>> wake_;  // last: goes first
  std::deque<std::string> blocks_;
  bool ended_ = false, refused_ = false;
  Exchange head_;          // written once, before the first block is queued
  bool has_head_ = false;  // receiver's own
};

// What the receiving thread does with a chunk of the body.
enum class BodyUse { hand_on, skip, stop };

// Runs `w` on a receiving thread and hands its body to `take` on this thread in
// blocks of kDownloadWriteBlock, with the response they belong to, so that what
// `take` does (writing, digesting) never holds up the socket. `use` (receiving
// thread) decides per chunk; `take` returning false ends the transfer and sets
// `refused`. `w.on_body` is replaced.
Exchange perform_handed_on(Wire& w, const HttpConfig& config, const std::function<BodyUse(const Exchange&)>& use,
                           const std::function<bool(const Exchange& head, BytesView block)>& take, bool& refused) {
  BodyHandoff handoff(w.stop);
  w.on_body = [&](const Exchange& ex, const char* data, size_t len) {
    switch (use(ex)) {
      case BodyUse::skip:
        return true;
      case BodyUse::stop:
        return false;
      case BodyUse::hand_on:
        break;
    }
    handoff.set_head(ex);
    return handoff.add(data, len);
  };
  Exchange ex;
  std::thread receiver([&] {
    ex = perform(w, config);
    handoff.end();
  });
  refused = false;
  std::string block;
  while (handoff.take(block)) {
    if (!take(handoff.head(), BytesView(block.data(), block.size()))) {
      refused = true;
      handoff.refuse();
      break;
    }
  }
  receiver.join();
  return ex;
}

}  // namespace

HttpResult<void> HttpClient::plain_get_into(const std::string& url, const PlainGetSink& sink, int64_t max_body,
                                            std::stop_token stop) const {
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
  if (max_body == 0) {
    // An uncapped body goes to the sink on this thread while another one
    // receives the next; an error page is read and reported like any body, but
    // never handed on.
    const Exchange ex = perform_handed_on(
        w, config_, [](const Exchange& e) { return e.status >= 400 ? BodyUse::skip : BodyUse::hand_on; },
        [&](const Exchange& head, BytesView block) {
          if (announced < 0)
            announced = std::max<int64_t>(0, c_atoll(header_value(head.header_lines, "Content-Length")));
          received += static_cast<int64_t>(block.size());
          if (!sink(block, announced)) return false;
          if (plain_get_observer_) plain_get_observer_(announced, received);
          return true;
        },
        refused);
    if (!ex.setup_failed && !refused && ex.code == CURLE_OK && ex.status < 400) return {};
    HttpError error = error_of(ex, w);
    if (refused) error.kind = HttpErrorKind::local_failure;
    return tl::unexpected(std::move(error));
  }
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
  if (!ex.setup_failed && !refused && ex.code == CURLE_OK && ex.status < 400) return {};
  HttpError error = error_of(ex, w);
  if (refused) error.kind = HttpErrorKind::local_failure;
  return tl::unexpected(std::move(error));
}

HttpResult<Bytes> HttpClient::plain_get(const std::string& url, int64_t max_body_bytes) const {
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
  HttpResult<void> got = plain_get_into(url, append, cap, {});
  if (!got) return tl::unexpected(std::move(got.error()));
  return body;
}

HttpResponse HttpClient::session_request(const HttpRequest& r) const {
  HttpResponse out;
  const char* verb = verb_of(r.method);
  // Address check with libcurl's own URL parser (http and https only).
  {
    std::optional<std::string> scheme = url_part(r.url, CURLUPART_SCHEME);
    if (!scheme || (*scheme != "http" && *scheme != "https")) {
      out.session_failure = SessionFailure::bad_address;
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
    out.session_failure = ex.failed_step != SessionFailure::none ? ex.failed_step : SessionFailure::request;
    return out;
  }
  if (out.error.kind == HttpErrorKind::body_too_large || out.error.kind == HttpErrorKind::headers_too_large) {
    // Refused as a whole: a failed read that keeps nothing.
    out.session_failure = SessionFailure::read;
    return out;
  }
  if (ex.code != CURLE_OK && !ex.got_headers) {
    SessionFailure failure = SessionFailure::no_response;
    switch (ex.code) {
      case CURLE_URL_MALFORMAT:
      case CURLE_UNSUPPORTED_PROTOCOL:
        failure = SessionFailure::bad_address;
        break;
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
      case CURLE_COULDNT_CONNECT:
        failure = SessionFailure::connect;
        break;
      case CURLE_OPERATION_TIMEDOUT:
        failure = ex.connected ? SessionFailure::no_response : SessionFailure::connect;
        break;
      case CURLE_SEND_ERROR:
      case CURLE_PROXY:
        failure = SessionFailure::send;
        break;
      default:
        if (is_tls_failure(ex.code)) failure = SessionFailure::send;
        break;
    }
    out.session_failure = failure;
    return out;
  }
  if (ex.code != CURLE_OK) out.session_failure = SessionFailure::read;  // keeps what was read
  out.status = static_cast<int>(ex.status);
  out.body = std::move(ex.body);
  if (!ex.header_lines.empty()) {
    out.raw_headers = join_lines(ex.header_lines);
    const std::string& status_line = ex.header_lines.front();
    // The status line stands in for a failed read.
    out.session_failure = SessionFailure::none;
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

HttpResult<int64_t> HttpClient::probe_content_length(const std::string& url, const std::string& proxy) const {
  Wire w;
  w.url = url;
  w.verb = "HEAD";
  w.headers = {"User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)", "Accept-Language: zh-cn",
               "Connection: Keep-Alive"};
  w.limits = four_limits(5'000, 5'000, 10'000, 5'000);
  w.proxy = proxy;
  Exchange ex = perform(w, config_);
  if (ex.setup_failed || !ex.got_headers || ex.status != 200) {
    HttpError error = error_of(ex, w);
    if (!error.failed()) error.kind = HttpErrorKind::http_status;  // an answer other than 200
    return tl::unexpected(std::move(error));
  }
  std::string length = header_value(ex.header_lines, "Content-Length");
  return length.empty() ? 0 : c_atoll(length);
}

HttpResult<void> HttpClient::download_to_file(const std::string& url, const std::filesystem::path& target,
                                              const DownloadProgress& progress, std::stop_token stop,
                                              const std::function<void(BytesView chunk)>& written) const {
  std::string address;
  for (char c : url)
    if (c != ' ') address.push_back(c);
  std::optional<std::string> parsed_host = url_part(address, CURLUPART_HOST);
  if (!parsed_host) {
    HttpError error;
    error.kind = HttpErrorKind::bad_address;
    return tl::unexpected(std::move(error));
  }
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
  std::vector<char> write_buffer;  // outlives the file: it is the file's buffer
  bool write_failed = false;
  int write_errno = 0;
  int64_t total = -1;  // -1: no Content-Length announced
  int64_t so_far = 0;  // bytes of the first connection
  std::chrono::steady_clock::time_point began;
  // The later parts when the server lets them come over connections of their own.
  std::unique_ptr<RangedParts> parts;
  bool split_tried = false, split = false, first_part_done = false;
  auto open_target = [&](const Exchange& ex) {
    std::string length = header_value(ex.header_lines, "Content-Length");
    total = length.empty() ? -1 : c_atoll(length);
    std::error_code ec;
    // Whatever has the name, a planted link included, goes; the new file is ours.
    std::filesystem::remove(target, ec);
    file = open_new_file(target);
    began = std::chrono::steady_clock::now();
    if (file == nullptr) {
      write_errno = errno;
      return false;
    }
    write_buffer.resize(kDownloadWriteBlock);
    std::setvbuf(file, write_buffer.data(), _IOFBF, write_buffer.size());
    return true;
  };
  auto report = [&](int64_t done) {
    if (!progress) return;
    int64_t elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    double speed = elapsed > 0 ? static_cast<double>(done) / static_cast<double>(elapsed) : 0.0;
    int percent = 0;
    if (total > 0) {
      double p = static_cast<double>(done) * 100.0 / static_cast<double>(total);
      percent = static_cast<int>(std::round(p * 10.0) / 10.0);
    }
    progress(target, std::max<int64_t>(total, 0), done, percent, elapsed, speed);
  };
  // The file is written on this thread while another one receives the next
  // block. An error page is never taken for the file.
  auto take = [&](const Exchange& ex, BytesView block) {
    const char* data = block.data();
    size_t len = block.size();
    if (!file && !open_target(ex)) {
      write_failed = true;
      return false;
    }
    if (!split_tried) {
      split_tried = true;
      parts = RangedParts::start(w, ex, total, fileno(file), config_.split_download_bytes, config_);
      split = parts != nullptr;
    }
    // At the end of its part the first connection stops when every part has
    // been accepted; else it takes the rest itself.
    if (parts && so_far + static_cast<int64_t>(len) >= parts->first_end()) {
      if (parts->all_accepted()) {
        len = static_cast<size_t>(parts->first_end() - so_far);
        first_part_done = true;
      } else {
        parts.reset();
      }
    }
    if (std::fwrite(data, 1, len, file) != len) {
      write_failed = true;
      write_errno = errno;
      return false;
    }
    if (written) written(BytesView(data, len));
    so_far += static_cast<int64_t>(len);
    report(so_far + (parts ? parts->landed() : 0));
    return !first_part_done;
  };
  bool stopped_by_us = false;  // take ended the transfer (a failed write, or the split's first part done)
  Exchange ex = perform_handed_on(
      w, config_, [](const Exchange& e) { return e.status < 200 || e.status > 299 ? BodyUse::stop : BodyUse::hand_on; },
      take, stopped_by_us);
  if (!file && !ex.setup_failed && ex.code == CURLE_OK && ex.status >= 200 && ex.status <= 299) {
    // An empty body still makes the (empty) file.
    if (!open_target(ex)) write_failed = true;
  }
  int64_t whole_beginning = so_far;  // the file's bytes that are in place from its start on
  bool parts_whole = false;
  if (first_part_done && !write_failed) {
    // The first connection ended by choice: the download stands on the parts.
    if (std::fflush(file) != 0) {
      write_failed = true;
      write_errno = errno;
    } else if (parts->finish(written, [&](int64_t rest) { report(so_far + rest); })) {
      so_far = total;
      parts_whole = true;
    }
    whole_beginning = parts_whole ? total : parts->contiguous_end();
  }
  parts.reset();
  const bool whole =
      !ex.setup_failed && !write_failed && ex.status >= 200 && ex.status <= 299 && total >= 0 && so_far == total;
  // A failed split download leaves what a short transfer leaves: the beginning.
  if (file && split && !whole) http_wire::cut_file(file, whole_beginning);
  if (file && std::fclose(file) != 0 && !write_failed) {
    write_failed = true;
    write_errno = errno;
  }
  if (first_part_done && !write_failed) {
    if (parts_whole) return {};
    // The first connection's stop was ours: the parts say how it ended.
    HttpError error;
    error.kind = w.stop.stop_requested() ? HttpErrorKind::cancelled : HttpErrorKind::short_body;
    error.status = static_cast<int>(ex.status);
    error.announced = total;
    error.received = whole_beginning;
    return tl::unexpected(std::move(error));
  }
  HttpError error = error_of(ex, w);
  error.received = so_far;
  if (ex.setup_failed) return tl::unexpected(std::move(error));
  if (write_failed) {
    error.kind = HttpErrorKind::local_failure;
    error.os_error = write_errno;
    return tl::unexpected(std::move(error));
  }
  if (ex.status < 200 || ex.status > 299) {
    // The refusal of an error page reads as a failed write; it is the status.
    if (!error.failed() || error.kind == HttpErrorKind::local_failure) error.kind = HttpErrorKind::http_status;
    return tl::unexpected(std::move(error));
  }
  // Whole exactly when every announced byte went into the file.
  if (total >= 0 && so_far == total) return {};
  if (!error.failed()) error.kind = total < 0 ? HttpErrorKind::unknown_length : HttpErrorKind::short_body;
  return tl::unexpected(std::move(error));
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
