// The HTTP client built for Windows against the Linux testbed, which CTest starts as
// a separate process on loopback (the testbed itself is not built for Windows).
// Its ports file is named by QUORVIX_TESTBED_PORTS.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/gbk.hpp"
#include "net/http.hpp"

namespace quorvix {
namespace {

class RemoteTestbed : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* file = std::getenv("QUORVIX_TESTBED_PORTS");
    ASSERT_NE(file, nullptr) << "QUORVIX_TESTBED_PORTS names no ports file";
    auto text = read_file(file);
    ASSERT_TRUE(text) << "cannot read " << file;
    ports_ = nlohmann::json::parse(*text);
  }
  std::string url(const std::string& scheme, const std::string& host, const std::string& path) const {
    return scheme + "://" + host + ":" + std::to_string(ports_["web"][scheme].get<int>()) + path;
  }
  std::string ca_file() const { return ports_["ca_file"].get<std::string>(); }
  static HttpRequest get(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    return request;
  }

  nlohmann::json ports_;
};

TEST_F(RemoteTestbed, FetchesOverHttpAndOverHttpsWithTheTestbedsAuthority) {
  HttpClient http{HttpConfig{ca_file()}};
  // Windows' TLS matches host names, not IP addresses, against the certificate, so
  // HTTPS goes through "localhost" here where the Linux tests use 127.0.0.1.
  for (const std::string& address : {url("http", "127.0.0.1", "/hello"), url("https", "localhost", "/hello")}) {
    SCOPED_TRACE(address);
    HttpResponse r = http.page_fetch(get(address));
    EXPECT_FALSE(r.error.failed()) << http_error_name(r.error.kind) << " " << r.error.detail;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, utf8_to_gbk("你好"));
  }
}

TEST_F(RemoteTestbed, ErrorStatusesAndRefusedConnectionsAreReported) {
  HttpClient http{HttpConfig{ca_file()}};
  HttpResponse r = http.page_fetch(get(url("https", "localhost", "/_t/status/404")));
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.error.kind, HttpErrorKind::http_status);
  r = http.page_fetch(get("http://127.0.0.1:1/x"));
  EXPECT_EQ(r.error.kind, HttpErrorKind::connect_failed);
  // A peer whose certificate no authority vouches for is not checked here: wine's
  // TLS accepts a self-signed certificate without any authority, so such a case
  // would pass for the wrong reason. The Linux tests cover it.
}

}  // namespace
}  // namespace quorvix
