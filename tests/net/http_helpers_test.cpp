/*
 * Checks the HTTP client's pure helpers, which turn strings or a timeout into new values, so no
 * server or network is needed. Most tests run a table of inputs and expected results through one
 * helper; the rest compare single calls directly. The expectations are non-fatal, so a failing row
 * does not hide the rows after it. No state is shared between tests.
 */
#include <gtest/gtest.h>

#include "base/gbk.hpp"
#include "net/http.hpp"

namespace quorvix {
namespace {

// The scheme is matched in any letter case, and reserved characters are encoded too: the query's
// "?" becomes %3F, while a space becomes "+". High bytes are escaped one by one, without regard to
// character boundaries.
TEST(NormaliseUrl, EncodesHttpAddressesOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  http://a.com/x y?z=1&w=%  ", "http://a.com/x+y%3Fz%3D1%26w%3D%25"},
      {"HTTP://Host:8080/A-b_c.d", "HTTP://Host:8080/A-b_c.d"},
      {"http://a/\xC4\xE3", "http://a/%C4%E3"},
      {" https://a.com/x y?z ", "https://a.com/x y?z"},  // only trimmed
      {"ftp://a b", "ftp://a b"},
      {"   ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalise_url(c.in), c.out) << c.in;
}

// The host is lowercased but the path and query keep their case. Without a port, https gives 443,
// and http or no scheme gives 80.
TEST(SplitUrl, HostPortAndPath) {
  struct Case {
    std::string url, host;
    int port;
    std::string path;
  } cases[] = {
      {"HTTP://WWW.EXAMPLE.COM:8080", "www.example.com", 8080, "/"},
      {"https://Host.com/Path/File?Q=A", "host.com", 443, "/Path/File?Q=A"},
      {"HTTPS://host.com:8443/", "host.com", 8443, "/"},
      {"host.com:81/a", "host.com", 81, "/a"},
      {"host.com", "host.com", 80, "/"},
  };
  for (const Case& c : cases) {
    UrlParts p = split_url(c.url);
    EXPECT_EQ(p.host, c.host) << c.url;
    EXPECT_EQ(p.port, c.port) << c.url;
    EXPECT_EQ(p.path, c.path) << c.url;
  }
}

// Only the text before the first colon changes, so "a:b" survives as a value and spacing after the
// colon stays as it was. The final line break is dropped.
TEST(NormaliseHeaderNames, CapitalisesNamesAndDropsLinesWithoutColon) {
  EXPECT_EQ(normalise_header_names("user-agent: x-y\r\nno colon here\r\naccept-language:zh-cn\r\nx-my-hdr: a:b\r\n"),
            "User-Agent: x-y\r\nAccept-Language:zh-cn\r\nX-My-Hdr: a:b");
  EXPECT_EQ(normalise_header_names(""), "");
}

// The b=2 line has no semicolon, so it is left out.
TEST(Cookies, ExtractTakesPairsFollowedBySemicolon) {
  std::string headers =
      "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nset-cookie: b=2\r\nSET-COOKIE:  c=3 ;HttpOnly\r\nX: y";
  EXPECT_EQ(extract_set_cookies(headers), "a=1; c=3");
  EXPECT_EQ(extract_set_cookies("HTTP/1.1 200 OK"), "");
}

// Received cookies come first, then sent ones whose names were not received. A value of "deleted"
// removes the cookie, and duplicates collapse to one.
TEST(Cookies, MergeKeepsReceivedValuesAndCarriesUnmentionedOnes) {
  struct Case {
    std::string sent, received, out;
  } cases[] = {
      {"a=1; c=3", "a=2; b=deleted", "a=2; c=3"},
      {"a=1;", "", "a=1"},
      {" x=1; x=1 ", "y=2", "y=2; x=1"},
      {"", "a=1; a=1", "a=1"},
      {"s=deleted", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(merge_cookies(c.sent, c.received), c.out) << c.sent << " | " << c.received;
}

TEST(DecodeUtf8Text, ConvertsToGbkStoppingAtNul) {
  EXPECT_EQ(decode_utf8_text("\xE4\xB8\xAD\xE6\x96\x87 ok"), "\xD6\xD0\xCE\xC4 ok");  // 中文
  // The explicit length keeps the bytes after the embedded NUL in the input; a plain literal would
  // end there.
  EXPECT_EQ(decode_utf8_text(std::string("ab\0cd", 5)), "ab");
  // A character GBK lacks becomes one '?'; so does a malformed byte.
  EXPECT_EQ(decode_utf8_text("a\xF0\x9F\x98\x80"
                             "b\xFF"
                             "c"),
            "a?b?c");
  EXPECT_EQ(decode_utf8_text(""), "");
}

// A timeout of 0 or less means each operation's own default; -1 keeps the
// object's long defaults. The four system limits map to one connect limit and
// one stall limit of whole seconds.
TEST(TimeLimits, DefaultsAndRequestedTimeouts) {
  using std::chrono::seconds;
  struct Case {
    const char* what;
    // A function pointer lets one table cover both helpers, whose defaults differ.
    HttpTimeLimits (*limits)(seconds);
    seconds timeout;
    HttpTimeLimits expected;
  } cases[] = {
      {"object, none given", object_request_time_limits, seconds(0), {15'000, 15}},
      {"object, negative", object_request_time_limits, seconds(-5), {15'000, 15}},
      {"object, given", object_request_time_limits, seconds(3), {3'000, 3}},
      {"object, its own defaults", object_request_time_limits, HttpRequest::kEngineDefaults, {60'000, 30}},
      {"session, none given", session_request_time_limits, seconds(0), {30'000, 30}},
      {"session, negative", session_request_time_limits, seconds(-1), {30'000, 30}},
      {"session, given", session_request_time_limits, seconds(7), {7'000, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpTimeLimits got = c.limits(c.timeout);
    EXPECT_EQ(got.connect_ms, c.expected.connect_ms);
    EXPECT_EQ(got.stall_s, c.expected.stall_s);
  }
}

}  // namespace
}  // namespace quorvix
