/*
 * Tests read_remote_catalogue directly against a real database, without the refresher or a
 * launcher. A call either fails as a whole, with an error kind, or returns a result in which the
 * settings query and the games query report their failures separately. Settings start from the
 * earlier values in the request, and the rows found overwrite them column by column. Tests that
 * only read share the "shop" database, while the one that changes tables makes its own.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "base/gbk.hpp"
#include "catalogue/pages.hpp"
#include "catalogue/remote_catalogue.hpp"
#include "shared_server.hpp"

namespace quorvix {
namespace {

using test::MariadbServer;

class RemoteCatalogueTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = &test::shared_server();
    if (!server_->ok()) return;
    // The rows are inserted only if the database could be created; either failure leaves ready_
    // false, and SetUp then stops the tests.
    ready_ = server_->create_catalogue("shop") && fill_shop();
  }
  void SetUp() override {
    ASSERT_TRUE(server_->ok()) << server_->error();
    ASSERT_TRUE(ready_);
  }

  static bool fill_shop() {
    bool failed = false;
    // Game 9 of the other operator has the highest orderby, so it would come first if the filter
    // on uid ever let it through. The ids are deliberately not in orderby sequence: 12 (90), 3
    // (70), 7 (50).
    server_->sql(R"(
      insert into config (uid, gg, smrzapiurl, yhxy, yszc, smrz, kfurl, smdq) values
        (1001, '欢迎来到传奇世界', 'http://rn/api', 'http://agree', 'http://privacy', '0', 'http://kf', '北京,上海'),
        (2002, 'other operator', '', '', '', '1', '', '');
      insert into gamelist (id, uid, gamename, showname, introduce, opentime, webhome, serverlist, gamedata,
                            icon, orderby, bgimage, m2, updateurl, serverlist2, isshow) values
        (7, 1001, '热血传奇', '热血', '经典1.76版本', '今日13点', 'http://home/7', 'http://list/7', 'http://data/7',
            2, 50, 1, 0, 'http://up/7', 'http://list2/7', 0),
        (12, 1001, 'Alpha''s "quest"', '', '<b>bold</b>', '', '', '', '', 0, 90, 0, 2, '', '', 0),
        (3, 1001, '隐藏版', '', '', '', '', '', '', 0, 70, 0, 1, '', '', 1),
        (9, 2002, 'not ours', '', '', '', '', '', '', 0, 999, 0, 0, '', '', 0);
    )",
                 "shop", &failed);
    return !failed;
  }

  // A catalogue made by create_catalogue is reached with its own name as user, password and
  // database.
  static RemoteConnection connection(const std::string& db) { return {"127.0.0.1", db, db, db, server_->port(), 5, 5}; }

  static inline MariadbServer* server_ = nullptr;
  static inline bool ready_ = false;
};

// Converts the names back to UTF-8 so that they can be compared with the literals of this source
// file.
std::vector<std::string> names(const std::vector<GameEntry>& games) {
  std::vector<std::string> out;
  for (const GameEntry& g : games) out.push_back(gbk_to_utf8(g.gamename));
  return out;
}

TEST_F(RemoteCatalogueTest, ReadsTheOperatorsRowsAsGbkInDescendingOrder) {
  RemoteReadRequest request;
  request.uid = "1001";
  auto read = read_remote_catalogue(connection("shop"), request);
  ASSERT_TRUE(read) << remote_error_text(read.error().kind) << ": " << read.error().detail;
  EXPECT_TRUE(read->config_found);
  EXPECT_FALSE(read->config_failed);
  EXPECT_FALSE(read->games_failed);
  EXPECT_EQ(read->config.gg, utf8_to_gbk("欢迎来到传奇世界"));
  EXPECT_EQ(read->config.smdq, utf8_to_gbk("北京,上海"));
  EXPECT_EQ(read->config.smrz, "0");
  EXPECT_EQ(read->config.kfurl, "http://kf");

  EXPECT_EQ(names(read->games), (std::vector<std::string>{"Alpha's \"quest\"", "隐藏版", "热血传奇"}));
  const GameEntry& g = read->games[2];
  // Filled by position, so the values must follow the order of GameEntry's members. The numeric
  // columns are expected as decimal text.
  const GameEntry expected{"7",
                           utf8_to_gbk("热血传奇"),
                           utf8_to_gbk("热血"),
                           utf8_to_gbk("经典1.76版本"),
                           utf8_to_gbk("今日13点"),
                           "http://home/7",
                           "http://list/7",
                           "http://data/7",
                           "2",
                           "50",
                           "1",
                           "0",
                           "http://up/7",
                           "http://list2/7",
                           "0"};
  // Compares through the field table rather than as whole structs, so that a mismatch is reported
  // with the name of its field.
  for (const auto& f : kGameEntryFields) EXPECT_EQ(g.*f.member, expected.*f.member) << f.name;
  EXPECT_EQ(read->games[1].isshow, "1");

  // The hidden game stays in the list but not on the games page.
  const std::string page = render_games_page(read->games, {});
  EXPECT_EQ(page.find(utf8_to_gbk("隐藏版")), std::string::npos);
  EXPECT_NE(page.find(utf8_to_gbk("热血传奇")), std::string::npos);
}

TEST_F(RemoteCatalogueTest, ListOnlyLeavesTheSettingsAlone) {
  RemoteReadRequest request;
  request.uid = "1001";
  request.list_only = true;
  // A marker in the earlier settings: it comes back unchanged because a list-only read leaves the
  // config table out.
  request.earlier.gg = "earlier";
  auto read = read_remote_catalogue(connection("shop"), request);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->config_found);
  EXPECT_EQ(read->config.gg, "earlier");
  EXPECT_EQ(read->games.size(), 3u);
}

TEST_F(RemoteCatalogueTest, MissingColumnsKeepTheirValueAndFailingQueriesReadEmpty) {
  // A database of its own, since the test drops columns and later whole tables.
  ASSERT_TRUE(server_->create_catalogue("trimmed"));
  bool failed = false;
  server_->sql(R"(
    alter table config drop column kfurl;
    alter table gamelist drop column introduce;
    insert into config (uid, gg, smrz) values (5, 'notice', '1');
    insert into gamelist (id, uid, gamename, orderby) values (1, 5, 'one', 1);
  )",
               "trimmed", &failed);
  ASSERT_FALSE(failed);
  RemoteReadRequest request;
  request.uid = "5";
  // One earlier value belongs to the dropped column and must survive, the other to a column that
  // still exists and must give way to "notice".
  request.earlier.kfurl = "kept";
  request.earlier.gg = "replaced";
  auto read = read_remote_catalogue(connection("trimmed"), request);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->config.kfurl, "kept");
  EXPECT_EQ(read->config.gg, "notice");
  ASSERT_EQ(read->games.size(), 1u);
  EXPECT_EQ(read->games[0].gamename, "one");
  // A game row has no earlier value to fall back on, so its missing column reads as empty.
  EXPECT_EQ(read->games[0].introduce, "");

  // Without the tables the read still reaches the database; each query says it failed.
  server_->sql("drop table gamelist; drop table config;", "trimmed", &failed);
  ASSERT_FALSE(failed);
  read = read_remote_catalogue(connection("trimmed"), request);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->config_failed);
  EXPECT_TRUE(read->games_failed);
  EXPECT_TRUE(read->games.empty());
  EXPECT_EQ(read->config.kfurl, "kept");
  // With no row read at all, the whole of the earlier settings is kept. The same "replaced" that
  // gave way to "notice" in the first read now stays.
  EXPECT_EQ(read->config.gg, "replaced");
  EXPECT_NE(read->detail.find("gamelist"), std::string::npos) << read->detail;
}

TEST_F(RemoteCatalogueTest, UnusableConnectionsSayWhy) {
  RemoteReadRequest request;
  request.uid = "1001";
  struct Case {
    RemoteConnection connection;
    // An empty host has an error kind of its own. A wrong password and a port without a server
    // share one kind, so the detail text has to tell them apart and must not be empty.
    RemoteError kind;
  } cases[] = {
      {{"", "shop", "shop", "shop", server_->port()}, RemoteError::no_host},
      {{"127.0.0.1", "shop", "wrong", "shop", server_->port(), 5, 5}, RemoteError::cannot_connect},
      {{"127.0.0.1", "shop", "shop", "shop", test::free_loopback_port(), 5, 5}, RemoteError::cannot_connect},
  };
  for (const Case& c : cases) {
    auto read = read_remote_catalogue(c.connection, request);
    ASSERT_FALSE(read) << c.connection.password << " " << c.connection.port;
    EXPECT_EQ(read.error().kind, c.kind);
    if (c.kind == RemoteError::cannot_connect) {
      EXPECT_FALSE(read.error().detail.empty());
    }
  }
}

TEST_F(RemoteCatalogueTest, HostileUidChangesNothing) {
  // None of these is purely decimal digits: there are spaces, a sign, a hex prefix, trailing SQL
  // and the empty string. The expected bad_uid shows that they are refused for their form, not for
  // finding no rows.
  for (const char* uid : {"1 OR 1=1", "1; DROP TABLE gamelist", "1001 ", " 1001", "-1", "", "0x3E9", "1001--"}) {
    RemoteReadRequest request;
    request.uid = uid;
    auto read = read_remote_catalogue(connection("shop"), request);
    ASSERT_FALSE(read) << uid;
    EXPECT_EQ(read.error().kind, RemoteError::bad_uid) << uid;
  }
  // Both tables still hold all the rows fill_shop put in, four games and two settings rows, so no
  // statement hidden in a uid was run.
  EXPECT_EQ(server_->sql("select count(*) from gamelist; select count(*) from config;", "shop"), "4\n2\n");
  RemoteReadRequest request;
  request.uid = "0001001";
  auto read = read_remote_catalogue(connection("shop"), request);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->games.size(), 3u) << "a number with leading zeros is still that number";
}

TEST_F(RemoteCatalogueTest, ReadsOnSeveralThreadsAtOnce) {
  // The start-up worker, the refresh timer and the refresh button may each
  // start a read; each read owns its connection.
  std::vector<size_t> counts(4);
  {
    // The inner block ends the life of the jthreads, and their destructors join them, so the
    // counts are complete before they are compared.
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < counts.size(); ++i) {
      threads.emplace_back([&, i] {
        RemoteReadRequest request;
        request.uid = "1001";
        auto read = read_remote_catalogue(connection("shop"), request);
        // The vector has its full size before the threads start and each thread writes its own
        // element, so no lock is needed. A failed read leaves 0, which cannot pass for the
        // expected 3.
        counts[i] = read ? read->games.size() : 0;
      });
    }
  }
  EXPECT_EQ(counts, std::vector<size_t>(4, 3));
}

}  // namespace
}  // namespace quorvix
