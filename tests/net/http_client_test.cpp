#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "base/clock.hpp"
#include "base/gbk.hpp"
#include "net/http.hpp"
#include "support/eventually.hpp"
#include "support/loopback.hpp"
#include "web_fixture.hpp"

namespace quorvix {
namespace {

using Lines = std::vector<std::string>;

std::string read_all(const std::filesystem::path& f) {
  // Binary mode keeps the bytes as they are on disk, with no newline translation on Windows.
  std::ifstream in(f, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The kind of error a result carries; none for a value.
template <typename T>
HttpErrorKind kind_of(const HttpResult<T>& r) {
  return r ? HttpErrorKind::none : r.error().kind;
}

std::string pad(size_t n) {
  return std::string(n, ' ');
}

// Pages for the character set test. The padding in /cs/late puts the declaration further down than
// session_request() looks for it. The gb2312 page is written here in UTF-8 and sent as GBK, as its
// encoding entry asks.
nlohmann::json scenario() {
  const std::string cn = "中文";
  return {
      {"pages",
       {{"/cs/utf8",
         "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
         "</head><body>" +
             cn + "</body></html>"},
        {"/cs/gb2312",
         {{"body", "<html><head><meta charset=\"gb2312\"></head><body>" + cn + "</body></html>"}, {"encoding", "gbk"}}},
        {"/cs/late", "<html><head>" + pad(1100) + "<meta charset=\"utf-8\"></head><body>" + cn + "</body></html>"},
        {"/cs/big5", {{"body_hex", "3C6D65746120636861727365743D226269673522203EA4A4A4E5"}}}}}};
}

class Http : public ::testing::Test {
 protected:
  // Runs before the first fixture is built, so web_ is already set when client_ asks it for the
  // authority file.
  static void SetUpTestSuite() { web_ = new test::Web(scenario()); }
  static void TearDownTestSuite() {
    delete web_;
    web_ = nullptr;
  }
  // Needed for sent(), which expects exactly one recorded request; the recorder outlives the
  // single test.
  void SetUp() override { web_->recorder().clear(); }

  // The one request the last call put on the wire.
  testbed::RecordedRequest sent() {
    // Waits up to two seconds, because the service records on its own side and the client's call
    // may return first. The size check then catches an unexpected second request. On failure an
    // empty record is returned, since back() on an empty list is undefined.
    EXPECT_TRUE(web_->recorder().wait_for(1, 2000));
    auto all = web_->recorder().requests();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? testbed::RecordedRequest{} : all.back();
  }
  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(web_->http_port()); }

  static test::Web* web_;
  HttpClient client_{HttpConfig{web_ ? web_->ca_file() : ""}};
};
test::Web* Http::web_ = nullptr;

const std::string kForm = "Content-Type: application/x-www-form-urlencoded";
const std::string kIe9 = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// Headers are compared as an ordered list, so a changed order fails as well. Caller headers take
// the place of the defaults with the same name in any case, and a line without a colon is dropped.
// Method numbers without a meaning, such as 8 and -1, fall back to GET. Cookies may come bare or
// as a whole Cookie line; both give a single header.
TEST_F(Http, PageFetchRequestsOnTheWire) {
  std::string url = web_->http("/_t/echo");
  struct Case {
    const char* name;
    int method;
    std::string headers, body, cookies;
    std::string request_line;
    Lines wire;
  } cases[] = {
      {"plain GET",
       0,
       "",
       "",
       "",
       "GET /_t/echo HTTP/1.1",
       {host(), kIe9, "Accept: */*", "Referer: " + url, "Accept-Language: zh-cn"}},
      {"method 8 is GET",
       8,
       "",
       "",
       "",
       "GET /_t/echo HTTP/1.1",
       {host(), kIe9, "Accept: */*", "Referer: " + url, "Accept-Language: zh-cn"}},
      {"method -1 is GET",
       -1,
       "",
       "",
       "",
       "GET /_t/echo HTTP/1.1",
       {host(), kIe9, "Accept: */*", "Referer: " + url, "Accept-Language: zh-cn"}},
      {"caller agent, lower-case names, line without colon",
       0,
       "user-agent: X\r\nno colon\r\naccept: text/x",
       "",
       "",
       "GET /_t/echo HTTP/1.1",
       {host(), "User-Agent: X", "Accept: text/x", "Referer: " + url, "Accept-Language: zh-cn"}},
      {"POST with body and cookies",
       1,
       "",
       "a=1&b=2",
       "k=v; w=x",
       "POST /_t/echo HTTP/1.1",
       {host(), kIe9, "Accept: */*", "Referer: " + url, "Accept-Language: zh-cn", kForm, "Cookie: k=v; w=x",
        "Content-Length: 7"}},
      {"DELETE with a whole cookie line",
       5,
       "",
       "",
       "Cookie: z=1",
       "DELETE /_t/echo HTTP/1.1",
       {host(), kIe9, "Accept: */*", "Referer: " + url, "Accept-Language: zh-cn", "Cookie: z=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one test, so SetUp() does not run between them and the recorder has to be
    // emptied by hand.
    web_->recorder().clear();
    HttpRequest r;
    r.url = url;
    r.method = http_method_from_int(c.method);
    r.extra_headers = c.headers;
    r.body_text = c.body;
    r.cookies = c.cookies;
    HttpResponse resp = client_.page_fetch(r);
    // The echo page answers with the request body, so this covers both directions.
    EXPECT_EQ(resp.body, c.body);
    testbed::RecordedRequest got = sent();
    EXPECT_EQ(got.request_line, c.request_line);
    EXPECT_EQ(got.headers, c.wire);
    EXPECT_EQ(got.body, c.body);
  }
}

TEST_F(Http, PageFetchReturnsHeadersMergedCookiesAndFollowsRedirects) {
  HttpRequest r;
  r.url = web_->http("/_t/cookies?set=a%3D2%3B%20path%3D%2F&set=b%3Ddeleted%3B%20path%3D%2F&set=n%3D1");
  r.cookies = "a=1; c=3";
  HttpResponse resp = client_.page_fetch(r);
  EXPECT_EQ(resp.body, "cookies");
  EXPECT_TRUE(resp.raw_headers.starts_with("HTTP/1.1 200 OK\r\n")) << resp.raw_headers;
  EXPECT_NE(resp.raw_headers.find("Set-Cookie: b=deleted; path=/"), std::string::npos);
  // The server's a=2 replaces the caller's a=1, b disappears because its value is "deleted", and c
  // is kept. n=1, which has no attributes after it, is not taken over.
  EXPECT_EQ(resp.cookies, "a=2; c=3");

  r.cookies.clear();
  // With no cookies from the caller there is nothing to merge into, and b=deleted stays in the
  // result.
  EXPECT_EQ(client_.page_fetch(r).cookies, "a=2; b=deleted");

  HttpRequest redirect;
  redirect.url = web_->http("/_t/redirect?to=/_t/status/201");
  EXPECT_EQ(client_.page_fetch(redirect).body, "status 201");
  redirect.no_redirect = true;
  HttpResponse stay = client_.page_fetch(redirect);
  EXPECT_EQ(stay.body, "moved");
  EXPECT_TRUE(stay.raw_headers.starts_with("HTTP/1.1 302")) << stay.raw_headers;
}

// Here an error status is reported together with its page. The caller's header comes right after
// Host with its name capitalised and its value trimmed; the Connection line and the line with an
// empty name do not reach the wire.
TEST_F(Http, ObjectRequestHeadersStatusAndCookies) {
  std::string url = web_->http("/_t/status/404");
  HttpRequest r;
  r.url = url;
  r.method = HttpMethod::post;
  r.body_text = "x=1";
  r.extra_headers = "Connection: keep-alive\r\nx-trace:  7 \r\n:empty name";
  r.cookies = "Cookie: k=v";
  HttpResponse resp = client_.object_request(r);
  EXPECT_EQ(resp.status, 404);
  EXPECT_EQ(resp.body, "status 404");
  EXPECT_TRUE(resp.raw_headers.starts_with("HTTP/1.1 404 Not Found")) << resp.raw_headers;
  testbed::RecordedRequest got = sent();
  EXPECT_EQ(got.request_line, "POST /_t/status/404 HTTP/1.1");
  EXPECT_EQ(got.headers, (Lines{host(), "X-Trace: 7", "Accept: */*", "Referer: " + url, "Accept-Language: zh-cn", kIe9,
                                kForm, "Cookie: k=v", "Content-Length: 3"}));

  web_->recorder().clear();
  r = HttpRequest{};
  r.url = url;
  // Turns off the added defaults, which leaves Host alone.
  r.complete_headers = false;
  client_.object_request(r);
  EXPECT_EQ(sent().headers, (Lines{host()}));
}

TEST_F(Http, ProxyCredentialsGoToTheProxy) {
  // The web service plays the proxy: it records what a proxy would receive.
  HttpRequest r;
  // Names under .invalid are reserved and do not resolve, so the request can only arrive if the
  // client leaves the name to the proxy. A proxy is given the full address in the request line,
  // not just the path.
  r.url = "http://quorvix.invalid/list.txt";
  r.proxy = "127.0.0.1:" + std::to_string(web_->http_port());
  r.proxy_user = "u";
  r.proxy_password = "p";
  client_.page_fetch(r);
  testbed::RecordedRequest got = sent();
  EXPECT_EQ(got.request_line, "GET http://quorvix.invalid/list.txt HTTP/1.1");
  // dTpw is Base64 of u:p.
  EXPECT_EQ(got.header("Proxy-Authorization"), "Basic dTpw");

  web_->recorder().clear();
  client_.object_request(r);
  EXPECT_EQ(sent().header("Proxy-Authorization"), "Basic dTpw");
}

// The credentials are in the one recorded request, so they go out without waiting for a challenge.
// b3A6cHc= is Base64 of op:pw. This request has a header set of its own, with no Referer.
TEST_F(Http, SessionRequestWireStatusAndLocation) {
  std::string url = web_->http("/_t/redirect?to=/next");
  HttpRequest r;
  r.url = url;
  r.no_redirect = true;
  r.cookies = "s=1";
  r.server_user = "op";
  r.server_password = "pw";
  HttpResponse resp = client_.session_request(r);
  EXPECT_EQ(resp.status_text, "302 Found");
  EXPECT_EQ(resp.location, "/next");
  EXPECT_EQ(resp.body, "moved");
  EXPECT_EQ(resp.text, "moved");
  testbed::RecordedRequest got = sent();
  EXPECT_EQ(got.headers, (Lines{host(), "Authorization: Basic b3A6cHc=",
                                "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)",
                                "Accept: text/html, application/xhtml+xml, */*", "Accept-Encoding: identity",
                                "Accept-Language: zh-cn", "Cache-Control: no-cache", "Cookie: s=1"}));
}

// text is the page in GBK and body the bytes as received. A declared UTF-8 or Big5 page is
// converted, and a gb2312 page is already in place. When the declaration comes too late to be
// found, text stays equal to body, here still UTF-8.
TEST_F(Http, SessionRequestDecodesTheDeclaredCharacterSet) {
  const std::string cn_gbk = "\xD6\xD0\xCE\xC4";
  const std::string cn_utf8 = "中文";
  struct Case {
    std::string path;
    bool converted;
  } cases[] = {{"/cs/utf8", true}, {"/cs/gb2312", false}, {"/cs/late", false}, {"/cs/big5", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HttpRequest r;
    r.url = web_->http(c.path);
    HttpResponse resp = client_.session_request(r);
    EXPECT_EQ(resp.status_text, "200 OK");
    if (c.path == "/cs/gb2312") {
      EXPECT_EQ(resp.text, resp.body);
      EXPECT_NE(resp.text.find(cn_gbk), std::string::npos);
    } else if (c.converted) {
      EXPECT_NE(resp.text.find(cn_gbk), std::string::npos);
      EXPECT_EQ(resp.text.find(cn_utf8), std::string::npos);
    } else {
      EXPECT_EQ(resp.text, resp.body);
      EXPECT_NE(resp.text.find(cn_utf8), std::string::npos);
    }
  }
}

TEST_F(Http, SessionRequestNamesTheFailedStep) {
  // A port that accepts and closes at once: connected, but no answer.
  test::LoopbackListener closer;
  closer.close_each_connection();
  const int closer_port = closer.port();
  const int refused_port = test::refused_port();

  struct Case {
    std::string url;
    SessionFailure failure;
  } cases[] = {
      {"ftp://127.0.0.1/x", SessionFailure::bad_address},
      {"http://127.0.0.1:" + std::to_string(refused_port) + "/", SessionFailure::connect},
      {"http://127.0.0.1:" + std::to_string(closer_port) + "/", SessionFailure::no_response},
  };
  for (const Case& c : cases) {
    HttpRequest r;
    r.url = c.url;
    HttpResponse resp = client_.session_request(r);
    EXPECT_EQ(resp.session_failure, c.failure) << c.url;
    EXPECT_EQ(resp.status_text, "");
    EXPECT_TRUE(resp.body.empty());
    EXPECT_TRUE(resp.text.empty());
  }
}

TEST_F(Http, UrlFetchAndPlainGetAreMinimal) {
  EXPECT_EQ(client_.url_fetch(web_->http("/_t/status/404")), "status 404");  // status not looked at
  testbed::RecordedRequest got = sent();
  EXPECT_EQ(got.request_line, "GET /_t/status/404 HTTP/1.1");
  EXPECT_EQ(got.headers, (Lines{host()}));

  web_->recorder().clear();
  const HttpResult<Bytes> missing = client_.plain_get(web_->http("/_t/status/404"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, HttpErrorKind::http_status);
  EXPECT_EQ(missing.error().status, 404);
  got = sent();
  EXPECT_EQ(got.request_line, "GET /_t/status/404 HTTP/1.0");
  EXPECT_EQ(got.headers, (Lines{host(), "Accept: */*"}));
}

TEST_F(Http, PlainGetReportsEveryChunk) {
  std::vector<std::pair<int64_t, int64_t>> calls;
  client_.set_plain_get_observer([&](int64_t length, int64_t received) { calls.emplace_back(length, received); });
  Bytes body = client_.plain_get(web_->http("/_t/bytes?size=700000")).value_or("");
  ASSERT_EQ(body.size(), 700000u);
  EXPECT_EQ(body.substr(0, 3), "abc");
  ASSERT_GE(calls.size(), 2u);
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_GT(calls[i].second, calls[i - 1].second);
  EXPECT_EQ(calls.back(), (std::pair<int64_t, int64_t>{700000, 700000}));

  calls.clear();
  EXPECT_EQ(client_.plain_get(web_->http("/_t/nolength?size=5000")).value_or("").size(), 5000u);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), (std::pair<int64_t, int64_t>{0, 5000}));
}

TEST_F(Http, PlainGetStreamedHandsOnOnlyAGoodBody) {
  constexpr size_t kAll = SIZE_MAX;
  struct Case {
    std::string path;
    size_t refuse_after;  // chunks the sink takes before it refuses one
    HttpErrorKind error;
    size_t handed_on;
    int64_t announced;
  } cases[] = {
      {"/_t/bytes?size=700000", kAll, HttpErrorKind::none, 700000, 700000},
      {"/_t/nolength?size=5000", kAll, HttpErrorKind::none, 5000, 0},
      {"/_t/bytes?size=0", kAll, HttpErrorKind::none, 0, 0},
      // the error page never reaches the sink
      {"/_t/status/404", kAll, HttpErrorKind::http_status, 0, 0},
      {"/_t/short?announce=100000&send=40000", kAll, HttpErrorKind::short_body, 40000, 100000},
      // a refusal stops the transfer (a body of several of the blocks it is handed on in)
      {"/_t/bytes?size=3000000", 1, HttpErrorKind::local_failure, 0, 3000000},
  };
  const std::thread::id caller = std::this_thread::get_id();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Bytes got;
    size_t offered = 0;
    const HttpResult<void> result =
        client_.plain_get_streamed(web_->http(c.path), [&](BytesView chunk, int64_t length) {
          EXPECT_EQ(std::this_thread::get_id(), caller);  // the sink runs where the call does
          EXPECT_EQ(length, c.announced);
          if (offered++ == c.refuse_after) return false;
          got.append(chunk);
          return true;
        });
    EXPECT_EQ(kind_of(result), c.error) << http_error_name(kind_of(result));
    if (c.refuse_after != kAll) {
      EXPECT_EQ(offered, c.refuse_after + 1);
      continue;
    }
    EXPECT_EQ(got.size(), c.handed_on);
    if (result) {
      EXPECT_EQ(got, client_.plain_get(web_->http(c.path)).value_or("(failed)"));
    }
  }
  // A huge announced length is a failure, nothing worse: over the cap, nothing read.
  EXPECT_EQ(kind_of(client_.plain_get(web_->http("/_t/short?announce=1099511627776&send=5000"))),
            HttpErrorKind::body_too_large);
}

TEST_F(Http, ProbeContentLength) {
  const int refused_port = test::refused_port();
  struct Case {
    std::string url;
    int64_t length;  // with no error
    HttpErrorKind error;
  } cases[] = {
      {web_->http("/_t/bytes?size=123456"), 123456, HttpErrorKind::none},
      {web_->http("/_t/nolength?mode=chunked"), 0, HttpErrorKind::none},
      {web_->http("/_t/status/404"), 0, HttpErrorKind::http_status},
      {web_->http("/_t/status/204"), 0, HttpErrorKind::http_status},  // only 200 announces a length
      {web_->http("/_t/redirect?to=/_t/bytes%3Fsize%3D77"), 77, HttpErrorKind::none},
      {"http://127.0.0.1:" + std::to_string(refused_port) + "/", 0, HttpErrorKind::connect_failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const HttpResult<int64_t> length = client_.probe_content_length(c.url);
    EXPECT_EQ(kind_of(length), c.error) << http_error_name(kind_of(length));
    EXPECT_EQ(length.value_or(0), c.length);
  }
  auto first = web_->recorder().requests().front();
  EXPECT_EQ(first.request_line, "HEAD /_t/bytes?size=123456 HTTP/1.1");
  EXPECT_EQ(first.headers, (Lines{host(), "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)",
                                  "Accept-Language: zh-cn", "Connection: Keep-Alive"}));
}

TEST_F(Http, DownloadToFileSucceedsExactlyOnTheAnnouncedLength) {
  std::filesystem::path target = web_->dir() / "temp.bak";
  struct Case {
    std::string path;
    HttpErrorKind error;
    size_t on_disk;
  } cases[] = {
      {"/_t/bytes?size=900000", HttpErrorKind::none, 900000},
      {"/_t/short?announce=100000&send=40000", HttpErrorKind::short_body, 40000},  // partial file stays
      {"/_t/nolength?size=3000", HttpErrorKind::unknown_length, 3000},             // file written
      {"/_t/bytes?size=0", HttpErrorKind::none, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::ofstream(target) << "old contents";
    std::vector<std::tuple<int64_t, int64_t, int>> calls;
    const HttpResult<void> got = client_.download_to_file(
        web_->http(c.path), target,
        [&](const std::filesystem::path& t, int64_t total, int64_t so_far, int percent, int64_t, double) {
          EXPECT_EQ(t, target);
          calls.emplace_back(total, so_far, percent);
        });
    EXPECT_EQ(kind_of(got), c.error) << http_error_name(kind_of(got));
    EXPECT_EQ(std::filesystem::file_size(target), c.on_disk);
    if (got && c.on_disk > 0) {
      EXPECT_EQ(calls.back(), std::make_tuple(int64_t(c.on_disk), int64_t(c.on_disk), 100));
    }
  }
  // An error page is not taken for the file.
  std::ofstream(target) << "old contents";
  const HttpResult<void> missing = client_.download_to_file(web_->http("/_t/status/404"), target, {});
  EXPECT_EQ(kind_of(missing), HttpErrorKind::http_status);
  EXPECT_EQ(missing ? 0 : missing.error().status, 404);
  EXPECT_EQ(read_all(target), "old contents");
}

// libcurl always writes Host right after the request line; the rest keep their order.
TEST_F(Http, DownloadToFileSendsItsFixedHeaders) {
  std::filesystem::path target = web_->dir() / "d.bin";
  // Spaces are removed from the address.
  ASSERT_TRUE(client_.download_to_file(web_->http("/_t/bytes?size=10 "), target, {}).has_value());
  testbed::RecordedRequest got = sent();
  EXPECT_EQ(got.request_line, "GET /_t/bytes?size=10 HTTP/1.1");
  EXPECT_EQ(got.headers,
            (Lines{"Host: 127.0.0.1", "DNT: 1", "Accept: */*", "Pragma: no-cache", "Accept-Language: zh-CN",
                   "Connection: keep-alive", "Cache-Control: no-cache", "Accept-Encoding: identity",
                   "User-Agent: Mozilla/5.0 (Windows NT 6.1; Win64; x64; rv:103.0) Gecko/20100101 Firefox/103.0"}));
}

TEST_F(Http, TlsIsVerifiedAgainstTheConfiguredAuthority) {
  HttpRequest r;
  r.url = web_->https("/_t/status/200");
  EXPECT_EQ(client_.page_fetch(r).body, "status 200");
  EXPECT_EQ(client_.object_request(r).status, 200);
  EXPECT_EQ(client_.probe_content_length(r.url).value_or(-1), 10);
  EXPECT_EQ(client_.session_request(r).status_text, "200 OK");
  EXPECT_TRUE(client_.download_to_file(r.url, web_->dir() / "trusted.bin", {}).has_value());
}

TEST_F(Http, TlsWithoutTheAuthorityFails) {
#ifdef _WIN32
  GTEST_SKIP() << "under wine, Windows' TLS accepts the testbed's self-signed certificate without any "
                  "authority: an untrusting client would pass here for the wrong reason";
#endif
  HttpClient untrusting{HttpConfig{}};
  HttpRequest r;
  r.url = web_->https("/_t/status/200");
  EXPECT_EQ(untrusting.page_fetch(r).body, "");
  EXPECT_EQ(untrusting.object_request(r).status, 0);
  EXPECT_EQ(untrusting.url_fetch(r.url), "");
  EXPECT_EQ(kind_of(untrusting.plain_get(r.url)), HttpErrorKind::tls_failed);
  EXPECT_EQ(kind_of(untrusting.probe_content_length(r.url)), HttpErrorKind::tls_failed);
  EXPECT_EQ(untrusting.session_request(r).session_failure, SessionFailure::send);
  std::filesystem::path target = web_->dir() / "tls.bin";
  EXPECT_EQ(kind_of(untrusting.download_to_file(r.url, target, {})), HttpErrorKind::tls_failed);
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(client_.download_to_file(r.url, target, {}).has_value());
}

// Waits on the client's clock, so the deadline passes when the test says so.
TEST_F(Http, RequestWithDeadlineRunsOnTheClientsClock) {
  // Declared before the client, which keeps a pointer to it, and therefore destroyed after it.
  FakeClock clock;
  HttpClient client{HttpConfig{web_->ca_file()}, &clock};
  HttpRequest quick;
  quick.url = web_->http("/_t/status/200");
  HttpResponse done = client.request_with_deadline(quick, std::chrono::seconds(3));
  EXPECT_EQ(done.status, 200);
  EXPECT_EQ(done.body, "status 200");
  EXPECT_FALSE(done.error.failed());

  // 200 chunks of 1000 bytes, one every 50 ms: still sending when the deadline passes.
  HttpRequest slow;
  slow.url = web_->http("/_t/slow?size=200000&chunk=1000&delay_ms=50");
  HttpResponse late;
  std::thread caller([&] { late = client.request_with_deadline(slow, std::chrono::seconds(1)); });
  // The call must already be waiting before the clock moves. Advanced too early, the clock would
  // be past those steps when the wait began, and the caller would sleep on with nobody to wake it.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(999);
  EXPECT_EQ(clock.sleepers(), 1);  // still waiting: the deadline is on the fake clock
  clock.advance(1);
  // late is written by the other thread and may be read only after this join. At full length the
  // transfer would take 200 times 50 ms, or 10 seconds of real time.
  caller.join();
  // What had arrived by the deadline is not handed out: body, status and headers are as if there
  // had been no answer.
  EXPECT_TRUE(late.body.empty());
  EXPECT_EQ(late.status, 0);
  EXPECT_TRUE(late.raw_headers.empty());
  EXPECT_EQ(late.error.kind, HttpErrorKind::timed_out);
  // The abandoned worker's transfer is cancelled at once instead of reading on for seconds.
  EXPECT_TRUE(test::eventually([&] { return client.running_deadline_workers() == 0; }));
}

// A refused port, a silent peer (accepts, never answers) and a closing peer.
class HostilePeers {
 public:
  std::string refused() const { return "http://127.0.0.1:" + std::to_string(refused_port) + "/"; }
  std::string silent() const { return "http://127.0.0.1:" + std::to_string(silent_.port()) + "/"; }
  // Chosen once for each object, so repeated calls of refused() name the same port.
  int refused_port = test::refused_port();

 private:
  test::LoopbackListener silent_;  // never accepts: the system completes the handshake
};

// A max_body or deadline of 0 sets no limit. The cap is inclusive: 1000 bytes pass a cap of 1000.
// The status is kept when the failure comes after the headers, so a short body has 200, while a
// silent peer leaves 0. The dripping peer would need 100000 times 20 ms, over half an hour, and
// although data keeps coming the deadline still ends it.
TEST_F(Http, ResultsSayWhyATransferFailed) {
  HostilePeers peers;
  using K = HttpErrorKind;
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    std::string url;
    K kind;
    int status = 0;
    int64_t max_body = 0;
    std::chrono::milliseconds deadline{0};
  } cases[] = {
      {"complete", web_->http("/_t/status/200"), K::none, 200},
      {"error status", web_->http("/_t/status/404"), K::http_status, 404},
      {"refused", peers.refused(), K::connect_failed},
      {"not resolved", "http://quorvix-test.invalid/", K::resolve_failed},
      {"other scheme", "ftp://127.0.0.1/x", K::bad_address},
      {"short body", web_->http("/_t/short?announce=100000&send=40000"), K::short_body, 200},
      {"announced body over the cap", web_->http("/_t/bytes?size=700000"), K::body_too_large, 200, 1000},
      {"unannounced body over the cap", web_->http("/_t/nolength?size=5000"), K::body_too_large, 200, 1000},
      {"body within the cap", web_->http("/_t/bytes?size=1000"), K::none, 200, 1000},
      {"silent peer past the deadline", peers.silent(), K::timed_out, 0, 0, 200ms},
      {"dripping peer past the deadline", web_->http("/_t/slow?size=100000&chunk=1&delay_ms=20"), K::timed_out, 200, 0,
       300ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest r;
    r.url = c.url;
    r.max_body_bytes = c.max_body;
    r.deadline = c.deadline;
    HttpResponse got = client_.url_fetch(r);
    EXPECT_EQ(got.error.kind, c.kind) << http_error_name(got.error.kind) << ": " << got.error.detail;
    EXPECT_EQ(got.error.status, c.status);
    if (c.kind == K::body_too_large) {
      // The error names the cap that was hit, and the body kept so far must not exceed it, whether
      // or not the length was announced.
      EXPECT_EQ(got.error.limit, c.max_body);
      EXPECT_LE(static_cast<int64_t>(got.body.size()), c.max_body);
    }
  }
  HttpRequest r;
  r.url = web_->http("/_t/short?announce=100000&send=40000");
  // These two numbers tell a caller how much of the body is missing, here 60000 bytes.
  HttpError shorter = client_.page_fetch(r).error;
  EXPECT_EQ(shorter.announced, 100000);
  EXPECT_EQ(shorter.received, 40000);
#ifndef _WIN32  // under wine an untrusting client accepts the testbed (see TlsWithoutTheAuthorityFails)
  r.url = web_->https("/_t/status/200");
  EXPECT_EQ(HttpClient{HttpConfig{}}.object_request(r).error.kind, K::tls_failed);
#endif
}

// Every operation that holds a body in memory, against peers that send far more
// than the client's cap (chunked, ended by closing, announced up front) or a
// header block without end: each ends with the typed result and its empty body,
// having read no more than the cap and one receive buffer; an announced length
// over the cap is refused before any of the body is read.
TEST_F(Http, EveryBodyHeldInMemoryIsCapped) {
  constexpr int64_t kCap = 64 * 1024;
  constexpr int64_t kOneBuffer = 256 * 1024;  // the largest receive buffer the client asks for
  HttpClient capped{HttpConfig{web_->ca_file(), kCap}};
  int64_t plain_received = 0;
  capped.set_plain_get_observer([&](int64_t, int64_t received) { plain_received = received; });
  using K = HttpErrorKind;
  struct Got {
    std::optional<HttpError> error;  // nullopt: the operation returns bare bytes
    size_t body = 0;
    SessionFailure failure = SessionFailure::none;  // session_request's
    int status = 0;
    size_t raw_headers = 0;
  };
  auto response = [](const HttpResponse& r) {
    return Got{r.error, r.body.size() + r.text.size(), r.session_failure, r.status, r.raw_headers.size()};
  };
  auto request = [](const std::string& url) {
    HttpRequest r;
    r.url = url;
    return r;
  };
  const std::pair<const char*, std::function<Got(const std::string&)>> operations[] = {
      {"page_fetch", [&](const std::string& u) { return response(capped.page_fetch(request(u))); }},
      {"url_fetch", [&](const std::string& u) { return response(capped.url_fetch(request(u))); }},
      {"url_fetch(url)",
       [&](const std::string& u) {
         return Got{std::nullopt, capped.url_fetch(u).size(), {}, 0, 0};
       }},
      {"plain_get",
       [&](const std::string& u) {
         const HttpResult<Bytes> got = capped.plain_get(u);
         return got ? Got{HttpError{}, got->size(), {}, 0, 0} : Got{got.error(), 0, {}, 0, 0};
       }},
      {"object_request", [&](const std::string& u) { return response(capped.object_request(request(u))); }},
      {"session_request", [&](const std::string& u) { return response(capped.session_request(request(u))); }},
      {"request_with_deadline",
       [&](const std::string& u) {
         return response(capped.request_with_deadline(request(u), std::chrono::seconds(30)));
       }},
  };
  // 32 MiB stands in for an endless body: were the cap not applied while
  // receiving, each operation would come back holding all of it.
  struct Peer {
    const char* name;
    std::string path;
    K kind;
    int64_t most_read;
  } peers[] = {
      {"chunked", "/_t/nolength?mode=chunked&size=33554432", K::body_too_large, kCap + kOneBuffer},
      {"ended by closing", "/_t/nolength?mode=close&size=33554432", K::body_too_large, kCap + kOneBuffer},
      {"announced", "/_t/bytes?size=33554432", K::body_too_large, 0},
      {"endless headers", "/_t/headers?count=5000&size=100", K::headers_too_large, 0},
  };
  for (const Peer& peer : peers) {
    for (const auto& [name, run] : operations) {
      SCOPED_TRACE(std::string(peer.name) + ", " + name);
      plain_received = 0;
      const Got got = run(web_->http(peer.path));
      EXPECT_EQ(got.body, 0u);
      EXPECT_LE(plain_received, kCap);
      if (!got.error) continue;
      EXPECT_EQ(got.error->kind, peer.kind) << http_error_name(got.error->kind);
      EXPECT_LE(got.error->received, peer.most_read);
      if (peer.kind == K::headers_too_large) {  // no response at all, not part of one
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.raw_headers, 0u);
      }
      if (std::string_view(name) == "session_request") {
        EXPECT_EQ(got.failure, SessionFailure::read);
      }
    }
  }
  // Transfers that hand the body on as it arrives are not capped; a request's own cap wins over the client's.
  EXPECT_TRUE(
      capped.download_to_file(web_->http("/_t/bytes?size=700000"), web_->dir() / "uncapped.bin", {}).has_value());
  size_t streamed = 0;
  EXPECT_TRUE(capped
                  .plain_get_streamed(web_->http("/_t/nolength?size=700000"),
                                      [&](BytesView chunk, int64_t) {
                                        streamed += chunk.size();
                                        return true;
                                      })
                  .has_value());
  EXPECT_EQ(streamed, 700000u);
  HttpRequest larger = request(web_->http("/_t/bytes?size=700000"));
  larger.max_body_bytes = 1 << 20;
  EXPECT_EQ(capped.page_fetch(larger).body.size(), 700000u);
  EXPECT_EQ(kind_of(capped.download_to_file(web_->http("/_t/headers?count=5000&size=100"), web_->dir() / "h.bin", {})),
            HttpErrorKind::headers_too_large);
  EXPECT_EQ(kind_of(capped.probe_content_length(web_->http("/_t/headers?count=5000&size=100"))),
            HttpErrorKind::headers_too_large);
}

// Covers a stop while nothing arrives and a stop while data is flowing. Both have to end as
// cancelled, distinct from a timeout.
TEST_F(Http, AStopRequestEndsATransferAtOnce) {
  HostilePeers peers;
  const std::string dripping = web_->http("/_t/slow?size=100000&chunk=1&delay_ms=20");
  for (const std::string& url : {peers.silent(), dripping}) {
    SCOPED_TRACE(url);
    std::stop_source stop;
    HttpRequest r;
    r.url = url;
    r.stop = stop.get_token();
    HttpResponse got;
    // Atomic because it is polled while the thread runs. got is a plain object and is read only
    // after join().
    std::atomic<bool> done{false};
    std::thread t([&] {
      got = client_.page_fetch(r);
      done = true;
    });
    if (url == dripping) {
      // Makes sure that the stop meets a running transfer. The silent peer has no recorder to wait
      // on, so there the stop may come at any stage, even before the request starts.
      ASSERT_TRUE(web_->recorder().wait_for(1, 5000));  // under way
    }
    stop.request_stop();
    // Neither peer would ever end the transfer: only the stop does.
    EXPECT_TRUE(test::eventually([&] { return done.load(); }));
    t.join();
    EXPECT_EQ(got.error.kind, HttpErrorKind::cancelled);
  }
}

}  // namespace
}  // namespace quorvix
