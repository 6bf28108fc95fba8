// The start-up catalogue load of a whole launcher, against a real MariaDB
// server (database mode) and a real HTTP peer on loopback (web mode).
#include "app/catalogue_load.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "app/browser_bridge.hpp"
#include "app/launcher.hpp"
#include "base/files.hpp"
#include "base/gbk.hpp"
#include "catalogue/list_images.hpp"
#include "platform/linux/linux_platform.hpp"
#include "shared_server.hpp"
#include "support/eventually.hpp"
#include "support/test_support.hpp"
#include "ui/texts.hpp"

namespace quorvix {
namespace {

// The arguments are pasted into the JSON text as they stand, so they must hold no quote or
// backslash. One db value serves as user, password and database name, which works only for an
// account named after its database. The port goes in bare, as a JSON number.
AppSettings settings_for(const std::string& host, unsigned port, const std::string& db) {
  auto doc = SettingsDocument::parse(R"({"db_host":")" + host + R"(","db_user":")" + db + R"(","db_password":")" + db +
                                     R"(","db_name":")" + db + R"(","db_port":)" + std::to_string(port) + "}");
  return *read_app_settings(*doc);
}

// One launcher over fakes: the constructor opens the catalogue connection and the local database
// and binds the browser, and load() then expects all three to be done. Tests place files in dir
// and swap callbacks between construction and load().
struct Rig {
  Rig(AppSettings settings, std::string default_game)
      : launcher(std::move(settings), facts(std::move(default_game)), platform, dispatcher, clock) {
    launcher.catalogue().catalogue().open_connection();
    launcher.catalogue().open_local_db();
    launcher.bind_browser();
  }
  // Runs while the launcher member is being constructed, so it may use only members declared
  // before it, here dir. The folder ends in "/" because tests append a game folder name straight
  // to launcher_dir.
  StartupFacts facts(std::string default_game) {
    StartupFacts f;
    f.launcher_dir = path_gbk(dir.path()) + "/";
    f.exe_name = "quorvix";
    f.uid = "1001";
    f.default_game_id = std::move(default_game);
    f.install_folder = "MyGame";
    return f;
  }
  // Runs the load on this thread while a helper moves the fake clock on by
  // 500 ms whenever the load pauses (retries of the web service and the lists).
  void load() {
    // Atomic because the ticker thread reads it while this thread sets it.
    std::atomic<bool> done{false};
    std::thread ticker([&] {
      while (!done) {
        // Fake time moves only while somebody sleeps on the clock. Nothing else advances it during
        // the load, so without this step a retry pause would never end.
        if (clock.sleepers() > 0) clock.advance(500);
        std::this_thread::yield();
      }
    });
    load_catalogue_at_start(launcher, {});
    done = true;
    ticker.join();
    // Work the load posted to the dispatcher runs only here, after the ticker has stopped, so the
    // checks that follow see its results and no other thread is moving the clock.
    dispatcher.run_pending();
  }
  // The pointer is followed unchecked, so the name must be a control of the main window.
  const ui::ControlState& control(const std::string& name) { return *launcher.main_window().control(name); }

  // The order of these members matters: the launcher is built from the four above it and destroyed
  // before them, so the folder, dispatcher and clock outlive everything that uses them.
  test::TempDir dir;
  LinuxPlatform platform;
  ManualDispatcher dispatcher;
  FakeClock clock;
  Launcher launcher;
};

// Creates the "startload" database once and shares it between tests. The tests that use it only
// read it; those needing other rows make a database of their own, so the order of tests does not
// matter.
class CatalogueLoadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = &test::shared_server();
    // Leaves ready_ false. The failure is reported by SetUp for each test, with the server's own
    // error text.
    if (!server_->ok()) return;
    bool failed = false;
    ready_ = server_->create_catalogue("startload");
    // Game 7, the default in the first test, has isshow 1 and must become current all the same.
    // smrz '1' is what later makes realname_required true.
    server_->sql(R"(
      insert into config (uid, gg, smrzapiurl, yhxy, yszc, smrz, kfurl, smdq) values
        (1001, '欢迎', 'http://rn', '', '', '1', 'http://kf', '');
      insert into gamelist (id, uid, gamename, orderby, m2, serverlist, serverlist2, gamedata, updateurl, isshow) values
        (7, 1001, '热血传奇', 50, 2, '', '', 'http://data/7', 'http://up.example/launcher.exe', 1),
        (12, 1001, '其他', 90, 0, '', '', '', '', 0);
    )",
                 "startload", &failed);
    ready_ = ready_ && !failed;
  }
  // A fatal failure here keeps the test body from running, so no Rig is built over a missing
  // database. The server is checked first because its error explains a false ready_.
  void SetUp() override {
    ASSERT_TRUE(server_->ok()) << server_->error();
    ASSERT_TRUE(ready_);
  }
  static inline test::MariadbServer* server_ = nullptr;
  static inline bool ready_ = false;
};

// The default game is given as "07" and the row's id is 7: the two match as numbers, not as text,
// and the current game then carries the database's form "7".
TEST_F(CatalogueLoadTest, DatabaseModeMakesTheDefaultGameCurrentByIntegerId) {
  Rig rig(settings_for("127.0.0.1", server_->port(), "startload"), "07");
  std::vector<std::string> self_updates;
  // Must be in place before load(), which is where a self-update would start. The recorder keeps
  // the addresses instead of running the update.
  rig.launcher.catalogue().replace_self_update_for_test([&](const std::string& url) { self_updates.push_back(url); });
  // A leftover backup beside the program, which the load has to remove; its absence is checked
  // below.
  ASSERT_TRUE(write_file_atomic(rig.dir / "quorvix.bak", "old"));
  // Carries the name given as exe_name in facts(), so it stands for the running program; its 13
  // bytes are the local size.
  ASSERT_TRUE(write_file_atomic(rig.dir / "quorvix", "this launcher"));
  // The default game's client settings: full screen at resolution 5.
  std::filesystem::create_directories(gbk_path(rig.launcher.facts().launcher_dir + utf8_to_gbk("热血传奇")));
  // Written before load(), which reads it for the current game: ScreenMode=5 comes back as
  // selection 5 of the resolution control. The folder is the game's name in GBK, the encoding
  // launcher_dir already has.
  ASSERT_TRUE(write_file_atomic(gbk_path(rig.launcher.facts().launcher_dir + utf8_to_gbk("热血传奇")) / "GameOfMir.ini",
                                "[Settings]\r\nWindowMode=2\r\nScreenMode=5\r\n"));
  rig.load();

  const auto s = rig.launcher.catalogue().catalogue().selection();
  EXPECT_TRUE(rig.launcher.catalogue().database_mode());
  EXPECT_EQ(s->current, (CurrentGame{utf8_to_gbk("热血传奇"), "7", "", "", "http://data/7", 2}));
  EXPECT_EQ(s->home_game.id, "7");
  // The literal holds a single backslash, and the address is relative: the temporary directory
  // does not appear in it, although the page is written under rig.dir.
  EXPECT_EQ(s->catalogue_url, "file:///html\\games.html");
  EXPECT_TRUE(s->realname_required);
  EXPECT_EQ(rig.control("_游戏名称").text, utf8_to_gbk("热血传奇"));
  EXPECT_EQ(rig.control("标签1").text, utf8_to_gbk("欢迎"));
  EXPECT_EQ(rig.control("图形按钮2").tag, 0);
  EXPECT_EQ(rig.control("_分辨率").selection, 5);
  EXPECT_EQ(rig.control("图形按钮7").picture, "favourite_off");
  EXPECT_TRUE(rig.launcher.catalogue().bridge()->open_check_running());
  EXPECT_TRUE(rig.launcher.catalogue().bridge()->refresh_timer_running());
  EXPECT_FALSE(std::filesystem::exists(rig.dir / "quorvix.bak"));
  // The launcher on the server is not reachable: its size is unknown, no self-update.
  EXPECT_TRUE(self_updates.empty());

  // A file that could not be read compares unequal to the expected bytes, so a missing image fails
  // here by name.
  for (const ListImage& image : list_images())
    EXPECT_EQ(read_file(rig.dir / "html" / std::string(image.name)), std::string(image.bytes)) << image.name;
  // Guards the loop above, which would pass without checking anything if the list were empty.
  EXPECT_EQ(list_images().size(), 11u);
  EXPECT_TRUE(std::filesystem::exists(rig.dir / "html" / "games.html"));

  // The one-shot jump shows the page.
  advance_timers(rig.clock, rig.launcher.timers(), 10);
  EXPECT_EQ(rig.control(std::string(ui::kMainBrowser)).url, "file:///html\\games.html");
}

// "99" matches neither game 7 nor game 12. The load still ends in database mode, with an empty
// folder and the name label left at its loading text.
TEST_F(CatalogueLoadTest, AnUnknownDefaultGameLeavesNoCurrentGame) {
  Rig rig(settings_for("127.0.0.1", server_->port(), "startload"), "99");
  rig.load();
  EXPECT_TRUE(rig.launcher.catalogue().database_mode());
  EXPECT_TRUE(rig.launcher.catalogue().catalogue().selection()->current.folder.empty());
  EXPECT_EQ(rig.control("_游戏名称").text, ui::text(ui::Text::game_name_loading));
}

// The operator's web service when the database is down.
struct WebPeer {
  // Binding comes before the thread starts, so port is known when the constructor returns and no
  // fixed port is needed. The wait keeps a test from sending requests, or the destructor from
  // stopping the server, before it runs.
  WebPeer() {
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    EXPECT_TRUE(test::eventually([&] { return server.is_running(); }));
  }
  // stop() makes listen_after_bind return, so the join can finish. Destroying a thread that is
  // still joinable would end the program.
  ~WebPeer() {
    server.stop();
    thread.join();
  }
  // The handler keeps its own copy of body and runs on a server thread, hence the lock around
  // asked, which the test thread reads through count().
  void route(const std::string& path, std::string body) {
    server.Get(path, [this, path, body](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu);
      // Records the path with just the first query parameter, for example "/gamelist?id=1001".
      // Requests to paths without a route never get here and are not counted.
      asked.push_back(req.path +
                      (req.params.empty() ? "" : "?" + req.params.begin()->first + "=" + req.params.begin()->second));
      res.set_content(body, "text/plain; charset=utf-8");
    });
  }
  httplib::Server server;
  int port = 0;
  std::thread thread;
  // rfind with position 0 tests only the start of the text, so "/defaultGame" also counts requests
  // that carry a query.
  int count(const std::string& prefix) {
    std::lock_guard lock(mu);
    return static_cast<int>(
        std::count_if(asked.begin(), asked.end(), [&](const std::string& a) { return a.rfind(prefix, 0) == 0; }));
  }
  std::mutex mu;
  std::vector<std::string> asked;
};

// A database of its own with one operator and its default game 7.
bool make_catalogue(test::MariadbServer& server, const std::string& db, const std::string& updateurl) {
  // The name must differ from the fixture's database, so that the rows added or changed here stay
  // out of the other tests.
  if (!server.create_catalogue(db)) return false;
  bool failed = false;
  // updateurl is joined into the SQL unescaped and must hold no quote. An empty one gives a
  // default game without a launcher address.
  server.sql(
      "insert into config (uid, gg, smrzapiurl, yhxy, yszc, smrz, kfurl, smdq) values"
      " (1001, '', '', '', '', '0', '', '');"
      " insert into gamelist (id, uid, gamename, orderby, m2, serverlist, serverlist2, gamedata, updateurl,"
      " isshow) values (7, 1001, '热血传奇', 50, 0, '', '', '', '" +
          updateurl + "', 0);",
      db, &failed);
  return !failed;
}

// The same rule as in web mode, reached from the database row: 50,001 bytes on the server against
// 13 bytes locally starts the self-update, exactly once and with the unchanged address.
TEST_F(CatalogueLoadTest, DatabaseModeChecksTheDefaultGamesLauncherAddress) {
  WebPeer web;
  const std::string url = "http://127.0.0.1:" + std::to_string(web.port) + "/l/launcher.exe";
  web.route("/l/launcher.exe", std::string(50'001, 'L'));
  // Has to come before the Rig, whose constructor already opens the connection to this database.
  ASSERT_TRUE(make_catalogue(*server_, "startself", url));
  Rig rig(settings_for("127.0.0.1", server_->port(), "startself"), "7");
  ASSERT_TRUE(write_file_atomic(rig.dir / "quorvix", "this launcher"));
  std::vector<std::string> self_updates;
  rig.launcher.catalogue().replace_self_update_for_test([&](const std::string& u) { self_updates.push_back(u); });
  rig.load();
  EXPECT_TRUE(rig.launcher.catalogue().database_mode());
  EXPECT_EQ(self_updates, std::vector<std::string>{url});
}

// In database mode the refresh button and the refresh timer read the game list
// again and show the page written from it.
TEST_F(CatalogueLoadTest, ARefreshShowsAGameAddedToTheDatabase) {
  ASSERT_TRUE(make_catalogue(*server_, "startrefresh", ""));
  Rig rig(settings_for("127.0.0.1", server_->port(), "startrefresh"), "7");
  rig.load();
  ASSERT_TRUE(rig.launcher.catalogue().database_mode());
  BrowserBridge& bridge = *rig.launcher.catalogue().bridge();
  bridge.document_ready();  // the first page has loaded
  // Reads the file afresh on each call, and a missing page counts as empty text, so polling can
  // start before a page exists.
  const auto page = [&] { return read_file(rig.dir / "html" / "games.html").value_or(""); };
  ASSERT_NE(page().find(utf8_to_gbk("热血传奇")), std::string::npos);

  // The ASSERT inside leaves only this lambda, not the test. The name goes to the server as UTF-8,
  // while the page is searched for its GBK form.
  const auto add_game = [&](int id, const std::string& name) {
    bool failed = false;
    server_->sql("insert into gamelist (id, uid, gamename, orderby, m2, isshow) values (" + std::to_string(id) +
                     ", 1001, '" + name + "', 10, 0, 0);",
                 "startrefresh", &failed);
    ASSERT_FALSE(failed);
  };
  // Waits (bounded) for the refresh to end and show the page again.
  const auto shown_with = [&](const std::string& name, int navigations) {
    // The queue is run inside the poll because nobody else runs it, and the browser moves only
    // through it. Both conditions are needed: the new file alone does not prove that the browser
    // was sent to it.
    return test::eventually([&] {
      rig.dispatcher.run_pending();
      return rig.control(std::string(ui::kMainBrowser)).navigations > navigations &&
             page().find(utf8_to_gbk(name)) != std::string::npos;
    });
  };

  add_game(9, "新开一区");
  // Lets the read interval run out. A refresh asked for earlier would be answered from the list
  // already held and miss game 9.
  rig.clock.advance(CatalogueRefresher::kIntervalMs);
  // Taken before the click, so only a navigation caused by this refresh satisfies the wait.
  int navigations = rig.control(std::string(ui::kMainBrowser)).navigations;
  rig.launcher.events().emit({ui::EventKind::click, std::string(ui::kMainWindow), "图形按钮3"});
  EXPECT_TRUE(shown_with("新开一区", navigations));

  add_game(11, "新开二区");
  navigations = rig.control(std::string(ui::kMainBrowser)).navigations;
  // This one step has to do two things: fire the refresh timer and take the clock past the read
  // interval that began with the click.
  advance_timers(rig.clock, rig.launcher.timers(), BrowserBridge::kRefreshMs);
  EXPECT_TRUE(shown_with("新开二区", navigations));
  // Game 7 from the start plus 9 and 11, so each refresh replaces the list and does not append to
  // it.
  EXPECT_EQ(rig.launcher.catalogue().catalogue().selection()->games.size(), 3u);
}

TEST(CatalogueLoadWeb, WebModeReadsTheDefaultGameAndTheSettings) {
  WebPeer web;
  // The leading bytes are a UTF-8 byte order mark, which must not become part of the folder name.
  // The fields do not map in order: the fifth, "2", is m2, the sixth is the launcher address and
  // the seventh, "backup", becomes the second server list.
  web.route("/defaultGame", "\xEF\xBB\xBF热血传奇|7|tcp:127.0.0.1:1/7|http://data/7|2|short|backup");
  // Fields are split at "||": real-name switch, notice, real-name address, agreement, privacy,
  // support. The last is the word "null", which is kept as ordinary text.
  web.route("/getconfig/1001", "0||今晚八点开新区||http://rn||http://agree||http://privacy||null");
  // The database host is the web host: nothing answers MySQL there.
  Rig rig(settings_for("127.0.0.1:" + std::to_string(web.port), 3306, "none"), "7");
  rig.load();

  const auto s = rig.launcher.catalogue().catalogue().selection();
  EXPECT_FALSE(rig.launcher.catalogue().database_mode());
  EXPECT_EQ(s->current, (CurrentGame{utf8_to_gbk("热血传奇"), "7", "tcp:127.0.0.1:1/7", "backup", "http://data/7", 2}));
  EXPECT_EQ(s->home_game.folder, utf8_to_gbk("热血传奇"));
  // In web mode the page comes from the web service by operator id, not from a file written
  // locally.
  EXPECT_EQ(s->catalogue_url, "http://127.0.0.1:" + std::to_string(web.port) + "/gamelist?id=1001");
  EXPECT_FALSE(s->realname_required);
  EXPECT_EQ(s->realname_api_url, "http://rn");
  EXPECT_EQ(s->agreement_url, "http://agree");
  EXPECT_EQ(s->support_url, "null");
  EXPECT_EQ(rig.control("_游戏名称").text, utf8_to_gbk("热血传奇"));
  EXPECT_TRUE(rig.control("_开始游戏").enabled);  // m2 2
  EXPECT_EQ(rig.control("标签1").text, utf8_to_gbk("今晚八点开新区"));
  // The notice has seven characters, 14 bytes in GBK, and shows the picture box. The five-byte
  // "short" in the last test leaves it hidden.
  EXPECT_TRUE(rig.control("图片框6").visible);
}

// The default game's launcher address: the self-update starts only when the
// file there is larger than 50,000 bytes and not the size of this launcher,
// and never with a "Demo.exe" beside the launcher.
TEST(CatalogueLoadWeb, TheDefaultGamesLauncherAddressStartsTheSelfUpdate) {
  // announced is the length of the body the peer serves, local the size of the launcher's own
  // file. The first two rows stand on either side of the limit: 50,001 starts the update and
  // 50,000 does not.
  struct Case {
    const char* label;
    size_t announced, local;
    bool demo, started;
  } cases[] = {
      {"a larger other launcher", 50'001, 12, false, true},
      {"50,000 bytes", 50'000, 12, false, false},
      {"the size of this launcher", 60'000, 60'000, false, false},
      {"Demo.exe beside the launcher", 60'000, 12, true, false},
  };
  // Each case gets its own peer and Rig, so neither a Demo.exe nor a recorded address carries over
  // to the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WebPeer web;
    const std::string url = "http://127.0.0.1:" + std::to_string(web.port) + "/l/launcher.exe";
    web.route("/l/launcher.exe", std::string(c.announced, 'L'));
    web.route("/defaultGame", "热血传奇|7||http://data/7|0|" + url + "|");
    // Only three of the six fields are sent; the default game must still be taken.
    web.route("/getconfig/1001", "0||notice||http://rn");
    Rig rig(settings_for("127.0.0.1:" + std::to_string(web.port), 3306, "none"), "7");
    ASSERT_TRUE(write_file_atomic(rig.dir / "quorvix", std::string(c.local, 'q')));
    if (c.demo) {
      ASSERT_TRUE(write_file_atomic(rig.dir / "Demo.exe", "demo"));
    }
    std::vector<std::string> self_updates;
    rig.launcher.catalogue().replace_self_update_for_test([&](const std::string& u) { self_updates.push_back(u); });
    rig.load();
    // Shows that the default game was read, so an empty self_updates means the rule refused the
    // update and not that the answer was lost.
    EXPECT_EQ(rig.launcher.catalogue().catalogue().selection()->current.id, "7");
    EXPECT_EQ(self_updates, c.started ? std::vector<std::string>{url} : std::vector<std::string>{});
  }
}

TEST(CatalogueLoadWeb, ADefaultGameWhoseNameIsNoPlainFolderNameIsNeverMadeCurrent) {
  // The answer is UTF-8; a character GBK lacks would come out as "?", a name
  // that two games could share.
  for (const char* name : {"热血\xF0\x9F\x98\x80", "nul"}) {
    WebPeer web;
    web.route("/defaultGame", std::string(name) + "|7|tcp:127.0.0.1:1/7|http://data/7|2|short|backup");
    web.route("/getconfig/1001", "0||notice||http://rn||http://agree||http://privacy||http://kf");
    Rig rig(settings_for("127.0.0.1:" + std::to_string(web.port), 3306, "none"), "7");
    rig.load();
    const auto s = rig.launcher.catalogue().catalogue().selection();
    // Compares the whole value: the id and the addresses must stay empty as well, not just the
    // folder.
    EXPECT_EQ(s->current, CurrentGame{}) << name;
    EXPECT_TRUE(s->home_game.folder.empty()) << name;
    EXPECT_EQ(rig.control("_游戏名称").text, ui::text(ui::Text::game_name_loading)) << name;
    EXPECT_FALSE(rig.control("_开始游戏").enabled) << name;
    EXPECT_EQ(s->support_url, "http://kf") << name;  // the rest of the load goes on
  }
}

TEST(CatalogueLoadWeb, AnUnusableDefaultGameIsReportedAndAShortNoticeStaysHidden) {
  WebPeer web;
  // Without a separator the answer holds no game, so the load tries again. The pauses between
  // rounds pass on the fake clock that load() moves.
  web.route("/defaultGame", "busy");  // never holds a "|"
  web.route("/getconfig/1001", "1||short||http://rn");
  Rig rig(settings_for("127.0.0.1:" + std::to_string(web.port), 3306, "none"), "7");
  rig.load();

  EXPECT_EQ(web.count("/defaultGame"), 9);  // three rounds of three routes
  EXPECT_TRUE(rig.launcher.catalogue().catalogue().selection()->current.folder.empty());
  // The settings are still read after the default game has failed: the leading "1" of the second
  // route switches real-name on.
  EXPECT_TRUE(rig.launcher.catalogue().catalogue().selection()->realname_required);
  // The message window has a control of the same name as the main window's notice label, so it has
  // to be looked up through its own window.
  EXPECT_EQ(rig.launcher.windows().get(std::string(ui::kMessageWindow)).control("标签1")->text,
            ui::text(ui::Text::default_game_read_failed));
  EXPECT_FALSE(rig.control("图片框6").visible);
}

}  // namespace
}  // namespace quorvix
