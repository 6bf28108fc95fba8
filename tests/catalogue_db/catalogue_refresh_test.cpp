/*
 * Runs a catalogue refresher against a real MariaDB server and checks what one read leaves behind.
 * A full read takes the operator's config row and games into the shared selection, may ask for the
 * region, writes html/games.html and posts the notice to the dispatcher. Notices and request
 * callbacks arrive only when a test runs that dispatcher, while the fake clock decides whether a
 * request reads at all. The region lookup doubles as a gate that can hold a read halfway, which is
 * how joining requests are tested.
 */
#include "catalogue/catalogue_refresh.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "base/files.hpp"
#include "base/gbk.hpp"
#include "base/settings_document.hpp"
#include "shared_server.hpp"
#include "support/test_support.hpp"

namespace quorvix {
namespace {

using test::MariadbServer;

// An empty host still yields settings, so a missing host has to be refused later, by the refresh
// itself. Values are pasted into the JSON unescaped and must hold no quote.
CatalogueSettings settings_for(const std::string& host, unsigned port, const std::string& db) {
  auto doc = SettingsDocument::parse(R"({"db_host":")" + host + R"(","db_user":")" + db + R"(","db_password":")" + db +
                                     R"(","db_name":")" + db + R"(","db_port":)" + std::to_string(port) + "}");
  auto s = read_catalogue_settings(*doc);
  return *s;
}

// A refresher over a database of the shared server, with a fake clock, a manual
// dispatcher and a region lookup the test controls.
struct Rig {
  // The refresher is given sibling members and callbacks that capture this, so a Rig must stay at
  // the address where it was built.
  Rig(const std::string& host, unsigned port, const std::string& db, std::string uid = "1001")
      : catalogue(settings_for(host, port, db)),
        refresher(CatalogueRefresher::Needs{catalogue,
                                            clock,
                                            dispatcher,
                                            std::move(uid),
                                            dir / "html",
                                            {},
                                            [this] {
                                              // Counted before the wait, so a test that sees
                                              // lookups change knows the read has reached the
                                              // gate.
                                              ++lookups;
                                              // A default-made shared_future is not valid, so
                                              // tests that set no gate pass straight through.
                                              if (lookup_gate.valid()) lookup_gate.wait();
                                              return region;
                                            },
                                            5,
                                            5,
                                            [this](const std::string& gg) { notices.push_back(gg); }}) {
    // Nothing is asserted here, so a Rig can be built over an unreachable server and the failure
    // shows in refresh_catalogue.
    catalogue.open_connection();
  }
  std::string page() { return read_file(dir / "html" / "games.html").value_or(""); }

  test::TempDir dir;
  FakeClock clock;
  ManualDispatcher dispatcher;
  CatalogueService catalogue;
  std::string region;
  // Atomic because a requested read calls the lookup on another thread while the test polls the
  // count.
  std::atomic<int> lookups{0};
  std::shared_future<void> lookup_gate;
  std::vector<std::string> notices;
  // Declared last so that it is destroyed first, while the clock, dispatcher, catalogue and gate
  // it works with still exist.
  CatalogueRefresher refresher;
};

class CatalogueRefreshTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = &test::shared_server();
    if (!server_->ok()) return;
    bool failed = false;
    ready_ = server_->create_catalogue("refresh");
    // For operator 1001 the orderby values 90, 70 and 50 give the order 12, 3, 7, with game 3
    // hidden by isshow 1. Game 12 carries a quote and angle brackets to test escaping; the doubled
    // quote is SQL for one. Game 8 belongs to 1002 and must not show up for 1001.
    server_->sql(R"(
      insert into config (uid, gg, smrzapiurl, yhxy, yszc, smrz, kfurl, smdq) values
        (1001, '公告：今晚开新区', 'http://rn/api', 'http://agree', 'http://privacy', '0', 'http://kf', '北京,上海'),
        (1002, '', '', '', '', '1', 'NULL', '北京');
      insert into gamelist (id, uid, gamename, introduce, icon, orderby, bgimage, m2, serverlist, isshow) values
        (7, 1001, '热血传奇', '经典版本', 2, 50, 1, 0, 'http://list/7', 0),
        (3, 1001, '隐藏版', '', 0, 70, 0, 1, '', 1),
        (12, 1001, 'Alpha''s <quest>', '', 0, 90, 0, 2, '', 0),
        (8, 1002, '其他', '', 0, 1, 0, 0, '', 0);
    )",
                 "refresh", &failed);
    ready_ = ready_ && !failed;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->ok()) << server_->error();
    ASSERT_TRUE(ready_);
  }
  // Hands out a pointer because a Rig cannot be moved: its callbacks hold its address.
  static std::unique_ptr<Rig> rig(std::string uid = "1001", const std::string& db = "refresh") {
    return std::make_unique<Rig>("127.0.0.1", server_->port(), db, std::move(uid));
  }

  static inline MariadbServer* server_ = nullptr;
  static inline bool ready_ = false;
};

TEST_F(CatalogueRefreshTest, AReadFillsTheCatalogueWritesThePageAndPostsTheNotice) {
  auto r = rig();
  // Set before the read, and in GBK like the regions from the database, because the region names
  // are searched for as GBK text within it.
  r->region = utf8_to_gbk("中国上海市 电信");
  ASSERT_TRUE(r->refresher.refresh_catalogue(false));

  const auto s = r->catalogue.selection();
  ASSERT_EQ(s->games.size(), 3u);
  EXPECT_EQ(s->games[0].id, "12");  // descending orderby, hidden game kept
  EXPECT_EQ(s->games[1].gamename, utf8_to_gbk("隐藏版"));
  EXPECT_EQ(s->games[2].gamename, utf8_to_gbk("热血传奇"));
  EXPECT_EQ(s->refreshed_at, r->clock.now_ms());
  EXPECT_EQ(s->support_url, "http://kf");
  EXPECT_EQ(s->realname_api_url, "http://rn/api");
  // smrz "0", but the looked-up region names the second of the two regions.
  EXPECT_TRUE(s->realname_required);
  EXPECT_EQ(r->lookups, 1);
  EXPECT_EQ(s->realname_regions, (std::vector<std::string>{utf8_to_gbk("北京"), utf8_to_gbk("上海")}));

  const std::string page = r->page();
  EXPECT_NE(page.find(utf8_to_gbk("热血传奇")), std::string::npos);
  // The hidden game is in the selection but not on the page: hiding is applied when the page is
  // written, not when the rows are read.
  EXPECT_EQ(page.find(utf8_to_gbk("隐藏版")), std::string::npos);
  EXPECT_NE(page.find("Alpha&#39;s &lt;quest&gt;"), std::string::npos);

  // The notice reaches the window only through the UI thread's queue.
  EXPECT_TRUE(r->notices.empty());
  r->dispatcher.run_pending();
  EXPECT_EQ(r->notices, (std::vector<std::string>{utf8_to_gbk("公告：今晚开新区")}));
}

// smrz '1' settles the question alone, so the region is never looked up. The empty notice must
// still arrive, as one empty string and not as no call.
TEST_F(CatalogueRefreshTest, RealNameFromTheSwitchNeedsNoLookupAndAnEmptyNoticeIsStillShown) {
  auto r = rig("1002");
  ASSERT_TRUE(r->refresher.refresh_catalogue(false));
  EXPECT_TRUE(r->catalogue.selection()->realname_required);
  EXPECT_EQ(r->lookups, 0);
  r->dispatcher.run_pending();
  EXPECT_EQ(r->notices, (std::vector<std::string>{""}));
}

// The edge is exact: at 29,999 ms a request is answered without a read, and one millisecond later
// it reads.
TEST_F(CatalogueRefreshTest, TheIntervalIsThirtySecondsOnTheClock) {
  auto r = rig();
  ASSERT_TRUE(r->refresher.refresh_catalogue(true));
  EXPECT_EQ(r->refresher.reads_done(), 1);
  EXPECT_EQ(r->lookups, 0);  // list only: no config row, no region
  r->dispatcher.run_pending();
  EXPECT_TRUE(r->notices.empty());

  r->clock.advance(29'999);
  // True here means the list held is recent enough, not that the database was asked; reads_done
  // tells the two apart.
  EXPECT_TRUE(r->refresher.refresh_catalogue(true));
  EXPECT_EQ(r->refresher.reads_done(), 1);
  r->clock.advance(1);
  EXPECT_TRUE(r->refresher.refresh_catalogue(true));
  EXPECT_EQ(r->refresher.reads_done(), 2);
}

// Three ways to fail: no host, a port nobody listens on, and a uid refused although the server is
// up. Each must leave no refresh time and no page.
TEST_F(CatalogueRefreshTest, AnUnusableDatabaseFailsAndChangesNothing) {
  struct Case {
    const char* what;
    std::string host;
    unsigned port;
    std::string uid;
  };
  const Case cases[] = {
      {"no host", "", 3306, "1001"},
      {"server down", "127.0.0.1", test::free_loopback_port(), "1001"},
      {"uid that is not a number", "127.0.0.1", server_->port(), "1001 or 1=1"},
  };
  for (const Case& c : cases) {
    // A new Rig has its own empty folder, so the check for a missing page cannot be upset by an
    // earlier case.
    Rig r(c.host, c.port, "refresh", c.uid);
    EXPECT_FALSE(r.refresher.refresh_catalogue(false)) << c.what;
    EXPECT_FALSE(r.catalogue.selection()->refreshed_at) << c.what;
    EXPECT_FALSE(std::filesystem::exists(r.dir / "html" / "games.html")) << c.what;
  }
}

TEST_F(CatalogueRefreshTest, AFailingQueryReadsAsAnEmptyListAndStillCounts) {
  ASSERT_TRUE(server_->create_catalogue("broken"));
  // The config table stays, so only the query for the games fails. The result is a successful read
  // with a refresh time and a page that has its list container but no rows.
  server_->sql("drop table gamelist;", "broken");
  auto r = rig("1001", "broken");
  ASSERT_TRUE(r->refresher.refresh_catalogue(false));
  EXPECT_TRUE(r->catalogue.selection()->games.empty());
  EXPECT_TRUE(r->catalogue.selection()->refreshed_at);
  EXPECT_NE(r->page().find("list_content"), std::string::npos);
  EXPECT_EQ(r->page().find("javascript:WebCmd("), std::string::npos);  // no rows
}

// Requests while a read runs join it: one read, every requester answered on
// the UI thread. A reader meanwhile only ever sees whole lists.
TEST_F(CatalogueRefreshTest, RequestsJoinTheRunningReadAndReadersSeeWholeLists) {
  auto r = rig();
  std::promise<void> open;
  // Must be set before the request, since the reading thread looks at the gate without a lock.
  r->lookup_gate = open.get_future().share();

  std::atomic<bool> stop{false}, torn{false};
  std::thread reader([&] {
    while (!stop) {
      const auto s = r->catalogue.selection();
      // Either no list yet or the complete one is allowed: three games ending in id 7, the lowest
      // orderby. Anything between would be a list seen while being filled.
      if (!s->games.empty() && (s->games.size() != 3 || s->games.back().id != "7")) torn = true;
    }
  });

  std::vector<bool> answers;
  // answers needs no lock, because the callbacks run only inside run_pending on this thread.
  r->refresher.request_refresh(false, [&](bool ok) { answers.push_back(ok); });
  // The read now waits in the region lookup; ask twice more, once from a worker.
  while (r->lookups == 0) std::this_thread::yield();
  EXPECT_TRUE(r->refresher.reading());
  // A list-only request joins the full read already running and gets its result.
  r->refresher.request_refresh(true, [&](bool ok) { answers.push_back(ok); });
  // This call blocks until the read ends, and the gate is opened further down, so making it on
  // this thread would never return. Should the worker start late, the unmoved clock still spares a
  // second read.
  auto joined = std::async(std::launch::async, [&] { return r->refresher.refresh_catalogue(true); });
  EXPECT_EQ(r->dispatcher.size(), 0u);
  open.set_value();

  EXPECT_TRUE(joined.get());
  // Bounded at 500 rounds of up to 10 ms, about five seconds, so a lost callback fails the
  // comparison below and does not hang.
  for (int i = 0; i < 500 && answers.size() < 2; ++i) {
    r->dispatcher.wait_for_work(10);
    r->dispatcher.run_pending();
  }
  stop = true;
  reader.join();
  EXPECT_EQ(answers, (std::vector<bool>{true, true}));
  EXPECT_EQ(r->refresher.reads_done(), 1);
  EXPECT_EQ(r->lookups, 1);
  EXPECT_FALSE(torn);
  EXPECT_EQ(r->catalogue.selection()->games.size(), 3u);
}

}  // namespace
}  // namespace quorvix
