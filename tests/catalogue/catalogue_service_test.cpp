#include "catalogue/catalogue_service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "catalogue/page_address.hpp"

namespace quorvix {
namespace {

TEST(CatalogueService, ASnapshotNeverChangesAndUpdatesAreNotLost) {
  CatalogueService service(default_catalogue_settings());
  const auto before = service.selection();
  EXPECT_TRUE(before->before_first_selection);

  // Writers on several threads; a reader checks that every snapshot it takes
  // holds one game whole (its id, its sources and its mode agree).
  constexpr int kWriters = 4, kEach = 100;
  std::atomic<bool> torn{false}, done{false};
  std::thread reader([&] {
    while (!done) {
      const auto s = service.selection();
      const CurrentGame& g = s->current;
      if (!g.id.empty() && (g.serverlist != "list" + g.id || g.m2 != static_cast<int>(g.id.size()))) torn = true;
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i)
        service.update([&](GameSelection& s) {
          const std::string id = std::to_string(w * kEach + i);
          s.current = CurrentGame{"folder", id, "list" + id, "", "", static_cast<int32_t>(id.size())};
          s.refreshed_at = s.refreshed_at.value_or(0) + 1;  // counts the updates
        });
    });
  for (auto& t : writers) t.join();
  done = true;
  reader.join();

  EXPECT_FALSE(torn);
  EXPECT_EQ(service.selection()->refreshed_at, kWriters * kEach);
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
  EXPECT_EQ(page_address("file:///html/a.html", "/opt/q"), "file:///opt/q/html/a.html");
}

}  // namespace
}  // namespace quorvix
