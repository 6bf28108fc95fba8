// HTTP responses come from any web server the launcher talks to. The input is
// the raw bytes a loopback server answers with (status line, headers, a body
// chunked or not, any lengths); its first byte picks the operation and whether
// the body has a cap. Whatever the bytes, an operation keeps its body within the
// cap in force, refuses a body over it whole and reports that cap, leaves
// nothing of a header block over its bound, and reports no success for an error
// status. A short deadline bounds every exchange.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "net/http.hpp"
#include "raw_response_server.hpp"

namespace {

constexpr int64_t kCap = 1024;

struct Setup {
  Setup() {
    // url_fetch goes through the environment's proxy; the answers come from here.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(name);
    setenv("no_proxy", "*", 1);
  }
};

// The cap in force is the request's, else the client's.
void check_response(const quorvix::HttpClient& http, const quorvix::HttpResponse& r,
                    const quorvix::HttpRequest& request) {
  using quorvix::HttpErrorKind;
  const int64_t cap = request.max_body_bytes > 0 ? request.max_body_bytes : http.config().max_body_bytes;
  if (static_cast<int64_t>(r.body.size()) > cap || static_cast<int64_t>(r.body.size()) > r.error.received) std::abort();
  // An oversized body is refused whole; an oversized header block leaves nothing.
  if (r.error.kind == HttpErrorKind::body_too_large && (r.error.limit != cap || !r.body.empty())) std::abort();
  if (r.error.kind == HttpErrorKind::headers_too_large && (!r.body.empty() || !r.raw_headers.empty() || r.status != 0))
    std::abort();
  if (r.error.kind == HttpErrorKind::none && r.status >= 400) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Setup setup;
  static quorvix::fuzz::RawResponseServer server;
  static const quorvix::HttpClient http;
  if (size < 1) return 0;
  const std::string_view response(reinterpret_cast<const char*>(data) + 1, size - 1);
  server.set_response(std::string(response));

  quorvix::HttpRequest request;
  request.url = server.address("/page");
  request.no_redirect = true;
  request.timeout = std::chrono::seconds(2);
  request.deadline = std::chrono::milliseconds(2000);
  request.max_body_bytes = (data[0] & 0x10) ? kCap : 0;
  request.cookies = "sent=1; kept=2";
  // The operations that always follow redirects are only given responses that
  // cannot name a place to go: nothing may lead the client off this machine.
  const bool may_redirect = quorvix::ascii_lower(response).find("location") != std::string::npos;
  int op = (data[0] & 0x0F) % 6;
  if (may_redirect && op >= 3) op = 0;
  switch (op) {
    case 0:
      check_response(http, http.object_request(request), request);
      break;
    case 1: {
      const quorvix::HttpResponse r = http.page_fetch(request);
      check_response(http, r, request);
      if (r.raw_headers.size() >= 5000) std::abort();
      break;
    }
    case 2:
      check_response(http, http.session_request(request), request);
      break;
    case 3:
      check_response(http, http.url_fetch(request), request);
      break;
    case 4: {
      int64_t taken = 0;
      const bool whole = http.plain_get_streamed(request.url,
                                                 [&](quorvix::BytesView chunk, int64_t announced) {
                                                   if (announced < 0) std::abort();
                                                   taken += static_cast<int64_t>(chunk.size());
                                                   return taken <= kCap;
                                                 })
                             .has_value();
      if (whole && taken > kCap) std::abort();
      break;
    }
    case 5:
      // A length, never a negative one.
      if (const auto length = http.probe_content_length(request.url); length && *length < 0) std::abort();
      break;
  }
  return 0;
}
