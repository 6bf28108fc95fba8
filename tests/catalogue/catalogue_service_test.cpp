#include "catalogue/catalogue_service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "base/gbk.hpp"
#include "catalogue/catalogue_refresh.hpp"
#include "catalogue/page_address.hpp"

namespace quorvix {
namespace {

TEST(CatalogueService, ASnapshotNeverChangesAndWritersLoseNothing) {
  CatalogueService service(default_catalogue_settings());
  const auto before = service.selection();
  EXPECT_TRUE(before->before_first_selection);

  // Writers of different parts on several threads; a reader checks that every
  // snapshot it takes holds one game whole (its id, its sources and its mode
  // agree). Each writer finds its own last change still there before it makes
  // the next: a writer that published a stale copy would have undone it.
  struct Part {
    std::function<void(int)> write;
    std::function<int(const GameSelection&)> read;
  };
  const Part parts[] = {
      {[&](int i) {
         const std::string id = std::to_string(i);
         service.select_game(CurrentGame{"folder", id, "list" + id, "", "", static_cast<int32_t>(id.size())});
       },
       [](const GameSelection& s) { return s.current.id.empty() ? -1 : std::stoi(s.current.id); }},
      {[&](int i) { service.set_catalogue_url(std::to_string(i)); },
       [](const GameSelection& s) { return s.catalogue_url.empty() ? -1 : std::stoi(s.catalogue_url); }},
      {[&](int i) { service.apply_refresh({}, i, std::nullopt); },
       [](const GameSelection& s) { return static_cast<int>(s.refreshed_at.value_or(-1)); }},
      {[&](int i) {
         service.apply_configuration(CatalogueConfiguration{false, std::to_string(i)});
       },
       [](const GameSelection& s) { return s.realname_api_url.empty() ? -1 : std::stoi(s.realname_api_url); }},
  };
  constexpr int kEach = 200;
  std::atomic<bool> torn{false}, lost{false}, done{false};
  std::thread reader([&] {
    while (!done) {
      const auto s = service.selection();
      const CurrentGame& g = s->current;
      if (!g.id.empty() && (g.serverlist != "list" + g.id || g.m2 != static_cast<int>(g.id.size()))) torn = true;
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> writers;
  for (const Part& part : parts)
    writers.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        if (part.read(*service.selection()) != i - 1) lost = true;
        part.write(i);
      }
    });
  for (auto& t : writers) t.join();
  done = true;
  reader.join();

  EXPECT_FALSE(torn);
  EXPECT_FALSE(lost);
  for (const Part& part : parts) EXPECT_EQ(part.read(*service.selection()), kEach - 1);
  EXPECT_FALSE(before->refreshed_at);  // the old snapshot is as it was
  EXPECT_TRUE(before->current.id.empty());
}

TEST(CatalogueService, OpenConnectionDeciphersTheSettings) {
  CatalogueService service(default_catalogue_settings());
  EXPECT_EQ(service.connection().db_host, "");
  service.open_connection();
  EXPECT_EQ(service.connection().db_host, "127.0.0.1");
  EXPECT_EQ(service.connection().web_base, "http://127.0.0.1");
  EXPECT_EQ(service.connection().db_port, 3306);
}

TEST(PageAddress, OwnPagesLiveInTheLauncherFolder) {
  const std::string dir_gbk = "/opt/\xce\xd2\xb5\xc4/";  // "/opt/我的/"
  const std::pair<std::string, std::string> cases[] = {
      {"file:///html\\games.html", "file:///opt/我的/html/games.html"},
      {"file:///html/games.html", "file:///opt/我的/html/games.html"},
      {"file:///html\\sub\\x.html?id=1", "file:///opt/我的/html/sub/x.html?id=1"},
      {"file:///htmlx/games.html", "file:///htmlx/games.html"},  // another folder
      {"file:///html", "file:///html"},
      {"http://127.0.0.1/games.html", "http://127.0.0.1/games.html"},
      {"http://h/\xd3\xce.html", "http://h/游.html"},  // GBK converted, left where it is
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(page_address(url, dir_gbk), want) << url;
  // A folder given without its final slash gets one before "html".
  EXPECT_EQ(page_address("file:///html/a.html", "/opt/q"), "file:///opt/q/html/a.html");
}

TEST(CatalogueRefresh, RealNameDecision) {
  struct Case {
    const char* smrz;
    const char* smdq;
    const char* region;
    bool required;
    bool looked_up;
  };
  const Case cases[] = {
      {"1", "北京", "北京市", true, false},          // the switch alone; no lookup
      {"", "", "北京市", true, false},               // anything but "0" switches it on
      {"0", "北京,上海", "中国上海市", true, true},  // second region matches
      {"0", "北京,上海", "广东省", false, true},
      {"0", "北京", "", false, true},     // an unknown region never matches
      {"0", "", "北京市", false, false},  // no regions: nothing to look up
      {"0", ",", "北京市", false, false},
  };
  for (const Case& c : cases) {
    RemoteConfig config;
    config.smrz = c.smrz;
    config.smdq = utf8_to_gbk(c.smdq);
    int lookups = 0;
    // The region comes through a callback, so the count shows whether the decision asked for it at
    // all.
    const bool required = decide_realname(config, [&] {
      ++lookups;
      return utf8_to_gbk(c.region);
    });
    EXPECT_EQ(required, c.required) << c.smrz << " " << c.smdq << " " << c.region;
    EXPECT_EQ(lookups > 0, c.looked_up) << c.smrz << " " << c.smdq << " " << c.region;
  }
}

}  // namespace
}  // namespace quorvix
