#include <gtest/gtest.h>

#include "base/gbk.hpp"
#include "net/address_lookup.hpp"
#include "web_fixture.hpp"

namespace quorvix {
namespace {

TEST(AddressLookup, FollowsTheFrameAndCutsOutAddressAndRegion) {
  struct Case {
    const char* name;
    nlohmann::json lookup;
    std::string address, region;
    size_t requests;
  } cases[] = {
      {"protocol-relative frame",
       {{"address", "203.0.113.9"}, {"region", "广东省广州市 电信"}},
       "203.0.113.9",
       "广东省广州市 电信",
       2},
      {"region on the line of the closing mark",
       {{"address", "203.0.113.9"}, {"region", "广东省"}, {"region_same_line", true}},
       "203.0.113.9",
       "",
       2},
      {"no frame", {{"address", "203.0.113.9"}, {"region", "广东省"}, {"frame", false}}, "", "", 1},
      {"start page over its cap, frame and all",
       {{"address", "203.0.113.9"}, {"region", "广东省"}, {"start_padding", 2 << 20}},
       "",
       "",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json lookup = c.lookup;
    lookup["start_path"] = "/ip";
    test::Web web(nlohmann::json{{"lookup", lookup}});
    HttpClient http{HttpConfig{web.ca_file()}};
    PublicAddress got = lookup_public_address(http, web.http("/ip"));
    EXPECT_EQ(got.address, utf8_to_gbk(c.address));
    EXPECT_EQ(got.region, utf8_to_gbk(c.region));
    auto requests = web.recorder().requests();
    ASSERT_EQ(requests.size(), c.requests);
    EXPECT_EQ(requests[0].path(), "/ip");
    EXPECT_EQ(requests[0].header("User-Agent"),
              "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/50.0.2661.87 "
              "Safari/537.36");
    if (c.requests == 2) {
      EXPECT_EQ(requests[1].request_line, "GET /ic.asp HTTP/1.1");
    }
  }
}

TEST(AddressLookup, UnreachableServiceGivesEmptyTexts) {
  HttpClient http;
  PublicAddress got = lookup_public_address(http, "http://127.0.0.1:1/ip");
  EXPECT_EQ(got.address, "");
  EXPECT_EQ(got.region, "");
}

}  // namespace
}  // namespace quorvix
