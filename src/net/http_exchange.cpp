#include "net/http_exchange.hpp"

#include <algorithm>
#include <memory>
#include <mutex>

#include "base/text.hpp"

namespace quorvix::http_wire {

Limits four_limits(long resolve_ms, long connect_ms, long send_ms, long receive_ms) {
  Limits l;
  l.connect_ms = std::max(resolve_ms, connect_ms);
  l.stall_s = (std::max(send_ms, receive_ms) + 999) / 1000;
  return l;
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

std::string header_value(const std::vector<std::string>& lines, std::string_view name) {
  for (const std::string& l : lines) {
    size_t colon = l.find(':');
    if (colon == std::string::npos || !iequals_ascii(trim_ascii(std::string_view(l).substr(0, colon)), name)) continue;
    return std::string(trim_ascii(std::string_view(l).substr(colon + 1)));
  }
  return {};
}

namespace {

// Stand-ins for the Windows system defaults where an operation sets none:
// WinINet and WinHTTP connect within 60 s and give up on a silent peer after 30 s.
const Limits kSystemDefaults = four_limits(0, 60'000, 30'000, 30'000);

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

// Removes the easy handle from the multi handle before either is released.
struct MultiMembership {
  CURLM* multi;
  CURL* easy;
  ~MultiMembership() { curl_multi_remove_handle(multi, easy); }
};

// Stops after the first setopt that fails; returns false then.
struct Setter {
  CURL* h;
  SessionFailure step = SessionFailure::request;
  SessionFailure failed_step = SessionFailure::none;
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
    ex.failed_step = SessionFailure::session;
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

}  // namespace

// One part of an address parsed by libcurl's own URL parser.
std::optional<std::string> url_part(const std::string& url, CURLUPart part) {
  UrlHandle u(curl_url());
  if (!u) return std::nullopt;
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_DEFAULT_SCHEME) != CURLUE_OK) return std::nullopt;
  char* raw = nullptr;
  if (curl_url_get(u.get(), part, &raw, 0) != CURLUE_OK) return std::nullopt;
  CurlString text(raw);
  return std::string(text.get());
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Exchange perform(Wire& wire, const HttpConfig& config) {
  global_init();
  Exchange ex;
  EasyHandle easy(curl_easy_init());
  HeaderList headers;
  if (!easy) {
    ex.setup_failed = true;
    ex.failed_step = SessionFailure::session;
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
  set.step = SessionFailure::redirects;
  set(CURLOPT_FOLLOWLOCATION, wire.follow ? 1L : 0L)(CURLOPT_MAXREDIRS, 10L);
  set.step = SessionFailure::time_limits;
  Limits limits = kSystemDefaults;
  if (wire.limits)
    limits = *wire.limits;
  else
    limits.stall_s = config.system_stall_s;
  if (limits.connect_ms > 0) set(CURLOPT_CONNECTTIMEOUT_MS, limits.connect_ms);
  if (limits.stall_s > 0) set(CURLOPT_LOW_SPEED_LIMIT, 1L)(CURLOPT_LOW_SPEED_TIME, limits.stall_s);
  if (wire.deadline_ms > 0) set(CURLOPT_TIMEOUT_MS, wire.deadline_ms);
  if (wire.max_body > 0) set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(wire.max_body));
  set.step = SessionFailure::session;
  if (!wire.use_env_proxy) set(CURLOPT_PROXY, wire.proxy.c_str());
  if (!wire.proxy.empty()) {
    set(CURLOPT_PROXYTYPE, wire.socks ? static_cast<long>(CURLPROXY_SOCKS4) : static_cast<long>(CURLPROXY_HTTP));
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set.step = SessionFailure::credentials;
    if (!wire.proxy_user.empty()) {
      // Credentials go to the proxy only, never into the tunnelled request.
      set(CURLOPT_PROXYUSERNAME, wire.proxy_user.c_str())(CURLOPT_PROXYPASSWORD, wire.proxy_password.c_str());
      set(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
  }
  set.step = SessionFailure::credentials;
  if (!wire.server_user.empty()) {
    set(CURLOPT_USERNAME, wire.server_user.c_str())(CURLOPT_PASSWORD, wire.server_password.c_str());
    set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  }
  set.step = SessionFailure::request;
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
      ex.failed_step = SessionFailure::headers;
      return ex;
    }
    static_cast<void>(headers.release());  // now owned through `next`
    headers.reset(next);
  }
  set.step = SessionFailure::headers;
  set(CURLOPT_HTTPHEADER, headers.get());
  set.step = SessionFailure::request;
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

bool is_tls_failure(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return true;
    default:
      return false;
  }
}

HttpErrorKind kind_of(const Exchange& ex) {
  if (ex.setup_failed) return HttpErrorKind::local_failure;
  if (is_tls_failure(ex.code)) return HttpErrorKind::tls_failed;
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

}  // namespace quorvix::http_wire
