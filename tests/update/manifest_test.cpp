#include "update/manifest.hpp"

#include <gtest/gtest.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/gbk.hpp"
#include "base/text.hpp"
#include "net/http.hpp"
#include "net/web_fixture.hpp"
#include "support/test_support.hpp"

namespace quorvix {
namespace {

namespace fs = std::filesystem;

// The digests are short placeholders, so no file can match them. A test that needs a match has to
// overwrite the field after parsing.
const char* kFull = R"({"updatetime":"2026-01-01","load_dll_md5":"AAA","load_dll_downurl":"http://u/Load.dll",
  "lumquorvix_dll_md5":"BBB","lumquorvix_dll_downurl":"http://u/l.dll",
  "boxInterface_dll_md5":"CCC","boxInterface_dll_downurl":"http://u/b.dll",
  "newgomclient_dat_md5":"DDD","newgomclient_dat_downurl":"http://u/n.dat"})";

// kFull with a GBK member in front (bytes that are not UTF-8), as hex for the testbed.
std::string full_with_gbk_hex() {
  std::string body = kFull;
  body.insert(1, "\"note\":\"" + utf8_to_gbk("补丁说明") + "\",");
  return to_hex(body, false);
}

// "ok", or the code the launch shows for the failure.
std::string outcome(const tl::expected<UpdateManifest, ManifestError>& r) {
  return r ? "ok" : manifest_error_code(r.error().kind);
}

// The attempts in order: page_fetch of the https address, then a bare url_fetch
// of it, then plain_get of the http address, each only while no body has the mark.
TEST(Manifest, FetchTriesHttpsThenHttpAndReportsItsCodes) {
  using Routes = std::vector<std::string>;
  const Routes all = {"page_fetch", "url_fetch", "plain_get"};
  struct Case {
    const char* what;
    nlohmann::json https_page;  // null: not served
    nlohmann::json http_page;
    std::string result;  // "ok", "0009", "0010"
    Routes routes;
    HttpErrorKind last = HttpErrorKind::none;  // with an error: what the last route gave
  } cases[] = {
      {"https serves it", kFull, nullptr, "ok", {"page_fetch"}},
      {"only http serves it", nlohmann::json{{"status", 404}, {"body", "no"}}, kFull, "ok", all},
      {"no body has updatetime", "{\"x\":1}", "{\"x\":1}", "0009", all},
      {"nothing served", nullptr, nullptr, "0009", all, HttpErrorKind::http_status},
      {"empty load_dll_downurl",
       R"({"updatetime":"1","load_dll_md5":"A","load_dll_downurl":""})",
       nullptr,
       "0010",
       {"page_fetch"}},
      {"GBK bytes in the body", nlohmann::json{{"body_hex", full_with_gbk_hex()}}, nullptr, "ok", {"page_fetch"}},
  };
  // Told apart by what they send: page_fetch completes its headers, url_fetch
  // adds none, plain_get speaks HTTP/1.0.
  const auto routes_of = [](const auto& secure, const auto& plain) {
    Routes out;
    for (const auto& r : secure) out.push_back(r.header("Referer").empty() ? "url_fetch" : "page_fetch");
    for (const auto& r : plain) out.push_back(r.request_line.ends_with("HTTP/1.0") ? "plain_get" : r.request_line);
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One testbed per side: http and https of one web service serve the same pages.
    nlohmann::json s_pages = nlohmann::json::object(), p_pages = nlohmann::json::object();
    if (!c.https_page.is_null()) s_pages["/files.json"] = c.https_page;
    if (!c.http_page.is_null()) p_pages["/files.json"] = c.http_page;
    test::Web secure(nlohmann::json{{"pages", s_pages}}), plain(nlohmann::json{{"pages", p_pages}});
    HttpClient http(HttpConfig{secure.ca_file()});
    auto r = fetch_update_manifest(http, {secure.https("/files.json"), plain.http("/files.json")});
    EXPECT_EQ(routes_of(secure.recorder().requests(), plain.recorder().requests()), c.routes);
    if (c.result == "ok") {
      ASSERT_TRUE(r.has_value()) << outcome(r);
      EXPECT_EQ(r->load_dll_downurl, "http://u/Load.dll");
      EXPECT_EQ(r->newgomclient_dat_md5, "DDD");
      EXPECT_EQ(r->boxinterface_dll_md5, "CCC");
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(outcome(r), c.result);
      EXPECT_EQ(r.error().last.kind, c.last) << http_error_name(r.error().last.kind);
    }
  }
}

// A manifest far over the client's cap is refused on every route while it
// arrives, as if no body had answered; the same manifest within the cap is read.
TEST(Manifest, AManifestOverTheBodyCapIsNoManifest) {
  test::Web web(nlohmann::json::object());
  HttpClient http(HttpConfig{web.ca_file(), 1 << 20});
  const std::pair<const char*, const char*> cases[] = {{"1000", "ok"}, {"33554432", "0009"}};
  for (const auto& [size, result] : cases) {
    SCOPED_TRACE(size);
    const std::string path = std::string("/_t/manifest?size=") + size;
    auto r = fetch_update_manifest(http, {web.https(path), web.http(path + "&mode=chunked")});
    EXPECT_EQ(outcome(r), result);
    if (!r) {
      EXPECT_EQ(r.error().last.kind, HttpErrorKind::body_too_large);
    }
  }
}

// The body is taken as it is: GBK bytes in its strings (not valid UTF-8) are
// kept byte for byte, also a double-byte character whose second byte is '\'.
TEST(Manifest, ValuesKeepTheBytesOfTheBody) {
  const std::string gbk = utf8_to_gbk("补丁乗");  // "乗" is 81 5C
  const std::string head = R"({"updatetime":"1","load_dll_md5":"A",)";
  struct Case {
    const char* what;
    std::string body;
    std::string downurl;
  } cases[] = {
      {"GBK bytes", head + R"("load_dll_downurl":"http://u/)" + gbk + R"(.dll"})", "http://u/" + gbk + ".dll"},
      {"GBK trail byte '\\' before the closing quote", head + R"("load_dll_downurl":")" + gbk + R"("})", gbk},
      {"escapes in a GBK body are GBK", head + R"("n":")" + gbk + R"(","load_dll_downurl":"\u4e2d\\\"x"})",
       utf8_to_gbk("中") + "\\\"x"},
      {"a byte GBK has no character for", head + "\"load_dll_downurl\":\"\xff\"}", "\xff"},
      {"a UTF-8 body stays UTF-8", head + R"("load_dll_downurl":"补丁\u4e2d"})", "补丁中"},
      {"only top-level members count", head + R"("x":{"load_dll_downurl":"inner"},"y":[1]})", ""},
      {"of two members the last counts", head + R"("load_dll_downurl":"a","load_dll_downurl":"b"})", "b"},
      {"a member that is no string", head + R"("load_dll_downurl":["u"]})", ""},
      {"not JSON", head + R"("load_dll_downurl":")" + gbk, ""},
      {"no object", R"(["updatetime"])", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parse_update_manifest(c.body).load_dll_downurl, c.downurl);
  }
}

TEST(Manifest, AddressesFollowTheHostSetting) {
  // The port inside the host setting belongs to https only. The http address drops 8443 and takes
  // the separate port argument, or carries no port when that is not given.
  auto a = manifest_addresses("up.example:8443", 8080);
  EXPECT_EQ(a.https, "https://up.example:8443/files.json");
  EXPECT_EQ(a.http, "http://up.example:8080/files.json");
  EXPECT_EQ(manifest_addresses("up.example").http, "http://up.example/files.json");
}

TEST(Manifest, ComponentTasksCompareUpperCaseDigests) {
  test::TempDir dir;
  fs::create_directories(dir.path() / "Modules");
  write_file_atomic(dir.path() / "Modules" / "BoxInterface.dll", "box");
  std::string upper_box = md5_hex("box");
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& ch : upper_box) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

  UpdateManifest m = parse_update_manifest(kFull);
  m.boxinterface_dll_md5 = upper_box;
  UpdateTaskList tasks;
  add_component_tasks(2, m, dir.path(), tasks);  // BoxInterface matches, newGomClient is missing
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].kind, static_cast<int>(UpdateKind::component));
  EXPECT_EQ(tasks[0].name, "newGomClient.dat");
  EXPECT_EQ(tasks[0].md5, "DDD");
  EXPECT_EQ(tasks[0].url, "http://u/n.dat");
  // Joining an empty last part makes the expected folder end with a separator, and the comparison
  // is on the exact string.
  EXPECT_EQ(tasks[0].subdir, (dir.path() / "Modules" / "").string());

  m.boxinterface_dll_md5 = md5_hex("box");  // the same digest in lower case never matches
  tasks.clear();
  add_component_tasks(2, m, dir.path(), tasks);
  EXPECT_EQ(tasks.size(), 2u);
  tasks.clear();
  add_component_tasks(3, m, dir.path(), tasks);
  EXPECT_TRUE(tasks.empty());
  add_component_tasks(0, m, dir.path(), tasks);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].name, "Load.dll");
}

}  // namespace
}  // namespace quorvix
