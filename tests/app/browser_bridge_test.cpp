#include "app/browser_bridge.hpp"

#include <gtest/gtest.h>

#include <set>

#include "app/catalogue_load.hpp"
#include "app/launch_services.hpp"
#include "app/launcher.hpp"
#include "app/server_services.hpp"
#include "base/files.hpp"
#include "base/gbk.hpp"
#include "support/eventually.hpp"
#include "support/system_platform.hpp"
#include "support/test_support.hpp"
#include "ui/texts.hpp"

namespace quorvix {
namespace {

const std::string kMain(ui::kMainWindow);
const std::string kBrowser(ui::kMainBrowser);

// The real platform, except that addresses handed to the system are recorded.
// A scheme in `unhandled` has no handler on this desktop.
struct RecordingPlatform : SystemPlatform {
  bool open_address(const std::string& url) override {
    asked.push_back(url);
    const auto scheme = openable_address_scheme(url);
    if (!scheme || unhandled.contains(*scheme)) return false;
    opened.push_back(url);
    return true;
  }
  std::set<std::string> unhandled;
  bool exists(const fs::path& p) override { return SystemPlatform::exists(p); }
  std::vector<std::string> opened;
  std::vector<std::string> asked;  // every address handed over, opened or not
};

// The name is given as UTF-8 and stored as GBK. Every introduction starts with the same word,
// which the database-mode search later uses as its term.
GameEntry game(std::string id, std::string name, std::string isshow = "0") {
  GameEntry g;
  g.id = std::move(id);
  g.gamename = utf8_to_gbk(name);
  g.introduce = utf8_to_gbk("介绍 " + name);
  g.serverlist = "tcp:127.0.0.1:1/" + g.id;
  g.isshow = std::move(isshow);
  return g;
}

// A launcher with its catalogue bridge bound, a catalogue of three games (home
// game 7), the local database open and no start-up worker.
struct Rig {
  Rig() : launcher(AppSettings{}, facts(), platform, dispatcher, clock, nullptr, {}) {
    launcher.catalogue().open_local_db();
    launcher.bind_browser();
    launcher.launch().bind();  // WebCmd: the game selection
    launcher.catalogue().catalogue().open_connection();
    launcher.catalogue().catalogue().set_navigation_pending(false);
    arrange([](GameSelection& s) {
      s.games = {game("12", "Alpha's \"quest\""), game("7", "热血传奇"), game("3", "隐藏版", "1")};
      s.current = CurrentGame{utf8_to_gbk("热血传奇"), "7", "tcp:127.0.0.1:1/7", "", "", 0};
      s.home_game = HomeGame{"7", utf8_to_gbk("热血传奇"), "tcp:127.0.0.1:1/7", "", "", 0};
    });
  }
  // The test sets the selection as it needs it.
  void arrange(const std::function<void(GameSelection&)>& change) {
    GameSelection next = *launcher.catalogue().catalogue().selection();
    change(next);
    launcher.catalogue().catalogue().publish(std::move(next));
  }
  StartupFacts facts() {
    StartupFacts f;
    f.launcher_dir = path_gbk(dir.path()) + "/";
    f.exe_name = "quorvix";
    f.uid = "1001";
    f.default_game_id = "7";
    f.install_folder = "MyGame";
    return f;
  }
  BrowserBridge& bridge() { return *launcher.catalogue().bridge(); }
  ui::WindowModel& main() { return launcher.main_window(); }
  const ui::ControlState& browser() { return *main().control(kBrowser); }
  const ui::ControlState& control(const std::string& name) { return *main().control(name); }
  void click(const std::string& control) { launcher.events().emit({ui::EventKind::click, kMain, control}); }
  void set_url(const std::string& url) { launcher.catalogue().catalogue().set_catalogue_url(url); }
  std::string page(const std::string& name) { return read_file(dir / "html" / name).value_or(""); }

  // Members are built in this order. The launcher comes last because its constructor uses the
  // folder, platform, dispatcher and clock, and it is therefore also destroyed first.
  test::TempDir dir;
  RecordingPlatform platform;
  ManualDispatcher dispatcher;
  FakeClock clock;
  Launcher launcher;
};

TEST(BrowserBridge, OwnNavigationsLoadUnderTheCoverAndThePagesOwnLeaveOrAreDropped) {
  Rig rig;
  CatalogueService& c = rig.launcher.catalogue().catalogue();
  rig.main().set_visible(ui::main_controls::kBrowserCover, false);

  rig.bridge().show("file:///html\\games.html");
  EXPECT_TRUE(c.navigation_pending());
  EXPECT_EQ(rig.browser().navigations, 1);
  EXPECT_TRUE(rig.launcher.events().before_navigate("file:///home/p/html/games.html"));
  EXPECT_FALSE(c.navigation_pending());
  EXPECT_TRUE(rig.control(ui::main_controls::kBrowserCover).visible);

  struct Case {
    std::string url;
    bool opened;
  };
  const Case cases[] = {
      {"http://home.example/7", true},           {"HTTPS://home.example/", true},      {"file:///etc/passwd", false},
      {"FILE:///C:/Windows/notepad.exe", false}, {"C:\\Windows\\notepad.exe", false},  {"/usr/bin/xterm", false},
      {"\\\\server\\share\\run.exe", false},     {"tencent://message/?uin=123", true}, {"javascript:alert(1)", false},
  };
  for (const Case& k : cases) {
    rig.platform.opened.clear();
    EXPECT_FALSE(rig.launcher.events().before_navigate(k.url)) << k.url;
    EXPECT_EQ(rig.platform.opened.size(), k.opened ? 1u : 0u) << k.url;
  }
  EXPECT_EQ(rig.browser().navigations, 1);  // the page stayed
}

TEST(BrowserBridge, TimersRetryUntilAPageIsShownAndRefreshReloadsTheSameAddress) {
  Rig rig;
  rig.bridge().start_timers();
  // No address yet: nothing is shown.
  advance_timers(rig.clock, rig.launcher.timers(), 10'000);
  EXPECT_EQ(rig.browser().navigations, 0);

  rig.set_url("http://127.0.0.1/gamelist?id=1001");
  advance_timers(rig.clock, rig.launcher.timers(), 2'000);
  EXPECT_EQ(rig.browser().navigations, 1);
  // A load under way is not restarted by the next checks...
  advance_timers(rig.clock, rig.launcher.timers(), 10'000);
  EXPECT_EQ(rig.browser().navigations, 1);
  // ...a failed one is asked for again at the next check...
  rig.launcher.events().load_failed("http://127.0.0.1/gamelist?id=1001");
  advance_timers(rig.clock, rig.launcher.timers(), 2'000);
  EXPECT_EQ(rig.browser().navigations, 2);  // the same address, loaded twice
  EXPECT_EQ(rig.browser().url, "http://127.0.0.1/gamelist?id=1001");
  // ...and one that never answers, once it has had its time.
  advance_timers(rig.clock, rig.launcher.timers(), BrowserBridge::kLoadPatienceMs);
  EXPECT_EQ(rig.browser().navigations, 3);

  rig.main().set_visible("图形按钮3", false);
  rig.main().set_visible("图片框3", true);
  rig.launcher.events().document_ready("http://127.0.0.1/gamelist?id=1001");
  EXPECT_TRUE(rig.launcher.catalogue().catalogue().catalogue_opened());
  EXPECT_FALSE(rig.bridge().open_check_running());
  EXPECT_FALSE(rig.control(ui::main_controls::kBrowserCover).visible);
  EXPECT_TRUE(rig.control("图形按钮3").visible);
  EXPECT_FALSE(rig.control("图片框3").visible);
  advance_timers(rig.clock, rig.launcher.timers(), 10'000);
  EXPECT_EQ(rig.browser().navigations, 3);

  // The 15-minute refresh: without a database read (web mode) the page reloads.
  rig.arrange([](GameSelection& s) { s.games.clear(); });
  advance_timers(rig.clock, rig.launcher.timers(), BrowserBridge::kRefreshMs);
  EXPECT_EQ(rig.browser().navigations, 4);
  EXPECT_TRUE(rig.launcher.catalogue().catalogue().navigation_pending());
}

TEST(BrowserBridge, ToggleButtonsAndAddressesHandedOut) {
  Rig rig;
  LocalDb& db = rig.launcher.catalogue().local_db();
  rig.click("图形按钮7");
  EXPECT_EQ(rig.control("图形按钮7").tag, 1);
  EXPECT_EQ(rig.control("图形按钮7").picture, "favourite_on");
  EXPECT_TRUE(db.is_favourite("7"));
  rig.click("图形按钮7");
  EXPECT_EQ(rig.control("图形按钮7").tag, 0);
  EXPECT_EQ(rig.control("图形按钮7").picture, "favourite_off");
  EXPECT_FALSE(db.is_favourite("7"));

  const int64_t mode = rig.control("图形按钮2").tag;
  rig.click("图形按钮2");
  EXPECT_NE(rig.control("图形按钮2").tag, mode);
  rig.click("图形按钮2");
  EXPECT_EQ(rig.control("图形按钮2").tag, mode);

  rig.click("图形按钮1");
  EXPECT_EQ(rig.platform.opened.size(), 1u);  // the launcher's web site

  // Customer service: the operator's address unless it is missing or "null".
  for (auto [support, opened] : {std::pair{"http://kf.example/", true}, {"null", false}, {"", false}}) {
    rig.platform.opened.clear();
    rig.arrange([&](GameSelection& s) { s.support_url = support; });
    rig.click("_客户服务");
    EXPECT_EQ(rig.platform.opened.size(), opened ? 1u : 0u) << support;
  }
}

TEST(BrowserBridge, CustomerServiceFallsBackWhenNothingOpensTheOperatorsAddress) {
  Rig rig;
  ServerTree& tree = rig.launcher.servers().tree();
  tree.parse_server_list(utf8_to_gbk("[Setup]\r\n客户服务=http://svc.example/\r\n"));
  ASSERT_TRUE(test::eventually([&] { return !tree.parse_running(); }));
  rig.dispatcher.run_pending();
  ASSERT_EQ(tree.setup_values().setup.service_url, "http://svc.example/");
  rig.platform.unhandled = {"tencent"};
  const std::string svc = "http://svc.example/";
  struct Case {
    std::string support, opened;
    std::vector<std::string> asked;
  } cases[] = {
      {"tencent://message/?uin=123", svc, {"tencent://message/?uin=123", svc}},          // no handler for the scheme
      {"mailto:kf@example.test", "mailto:kf@example.test", {"mailto:kf@example.test"}},  // a handled scheme
      {"file:///etc/passwd", svc, {"file:///etc/passwd", svc}},                          // never opened
      {"javascript:alert(1)", svc, {"javascript:alert(1)", svc}},
      // Missing, in any letter case: never handed to the system at all.
      {"null", svc, {svc}},
      {"NULL", svc, {svc}},
      {"Null", svc, {svc}},
      {"", svc, {svc}},
  };
  for (const Case& c : cases) {
    rig.platform.opened.clear();
    rig.platform.asked.clear();
    rig.arrange([&](GameSelection& s) { s.support_url = c.support; });
    rig.click("_客户服务");
    EXPECT_EQ(rig.platform.opened, std::vector<std::string>{c.opened}) << c.support;
    EXPECT_EQ(rig.platform.asked, c.asked) << c.support;
  }
}

TEST(BrowserBridge, PageSelectionAndTheHomeButton) {
  Rig rig;
  // The page sends everything as text and in its own order. The data address precedes the backup
  // here but follows it in CurrentGame, and "2" becomes the number 2.
  ui::WebCmdArgs args{"Alpha's \"quest\"", "12", "tcp:127.0.0.1:1/12", "http://data/12", "2", "backup"};
  rig.launcher.events().webcmd(args);
  auto s = rig.launcher.catalogue().catalogue().selection();
  EXPECT_EQ(s->current, (CurrentGame{"Alpha's \"quest\"", "12", "tcp:127.0.0.1:1/12", "backup", "http://data/12", 2}));
  EXPECT_FALSE(s->before_first_selection);
  EXPECT_EQ(rig.control("_游戏名称").text, "Alpha's \"quest\"");
  EXPECT_TRUE(rig.control("图形按钮4").enabled);

  // A name that would leave the launcher folder is refused.
  rig.launcher.events().webcmd({"../evil", "13", "", "", "0", ""});
  // The refused command is dropped as a whole: the id stays 12 as well as the folder.
  EXPECT_EQ(rig.launcher.catalogue().catalogue().selection()->current.id, "12");

  // Enabled first, so that the loop below shows the home button switching it off.
  rig.main().set_enabled(ui::main_controls::kStartButton, true);
  rig.click("图形按钮4");
  s = rig.launcher.catalogue().catalogue().selection();
  EXPECT_EQ(s->current.id, "7");
  EXPECT_EQ(s->current.folder, utf8_to_gbk("热血传奇"));
  EXPECT_EQ(rig.control("_游戏名称").text, utf8_to_gbk("热血传奇"));
  for (const char* b : {"图形按钮4", "_开始游戏", "_注册帐号", "_修改密码", "_密码找回"})
    EXPECT_FALSE(rig.control(b).enabled) << b;

  // Choosing the home game from the page leaves the home button off.
  rig.launcher.events().webcmd({utf8_to_gbk("热血传奇"), "7", "", "", "0", ""});
  EXPECT_FALSE(rig.control("图形按钮4").enabled);
}

TEST(BrowserBridge, TabsAndSearchInDatabaseMode) {
  Rig rig;
  rig.launcher.catalogue().set_database_mode(true);
  LocalDb& db = rig.launcher.catalogue().local_db();
  // Added as 3, then 12, the reverse of the catalogue order expected on the page.
  db.add_favourite("3");
  db.add_favourite("12");

  rig.click("_游戏收藏");
  EXPECT_EQ(rig.browser().url, "file:///html\\collects.html");
  EXPECT_EQ(rig.control("_游戏收藏").picture, "tab_favourites_selected");
  EXPECT_EQ(rig.control("_版本大厅").picture, "tab_catalogue_normal");
  const std::string collects = rig.page("collects.html");
  // The page is written in GBK, so the name is converted before it is looked up.
  const size_t alpha = collects.find("Alpha"), hidden = collects.find(utf8_to_gbk("隐藏版"));
  ASSERT_NE(alpha, std::string::npos);
  ASSERT_NE(hidden, std::string::npos);
  EXPECT_LT(alpha, hidden);  // catalogue order, hidden games included

  rig.click("_版本大厅");
  EXPECT_EQ(rig.browser().url, "file:///html/games.html");
  EXPECT_EQ(rig.control("_版本大厅").picture, "tab_catalogue_selected");

  // The hint, or nothing, searches nothing; a term writes the search page.
  const int before = rig.browser().navigations;
  // 13 is the Enter key. The box still holds its hint, which must not be taken for a search term.
  rig.launcher.events().emit({ui::EventKind::key, kMain, "_搜索框", 13});
  EXPECT_EQ(rig.browser().navigations, before);
  // Pressing the mouse in the box clears the hint, and leaving it empty puts the hint back.
  rig.launcher.events().emit({ui::EventKind::mouse_down, kMain, "_搜索框"});
  EXPECT_EQ(rig.control("_搜索框").text, "");
  rig.launcher.events().emit({ui::EventKind::focus_lost, kMain, "_搜索框"});
  EXPECT_EQ(rig.control("_搜索框").text, ui::text(ui::Text::search_hint));

  rig.main().set_text("_搜索框", utf8_to_gbk("介绍"));
  rig.launcher.events().emit({ui::EventKind::key, kMain, "_搜索框", 13});
  EXPECT_EQ(rig.browser().url, "file:///html/search.html");
  // After a search the focus moves to the button and the term stays in the box; in web mode the
  // box is emptied instead.
  EXPECT_EQ(rig.main().focus(), "_搜索按钮");
  EXPECT_EQ(rig.control("_搜索框").text, utf8_to_gbk("介绍"));
  EXPECT_NE(rig.page("search.html").find("background-color:#F08080>" + utf8_to_gbk("介绍")), std::string::npos);
}

TEST(BrowserBridge, TabsAndSearchInWebMode) {
  Rig rig;
  rig.arrange([](GameSelection& s) { s.games.clear(); });
  rig.click("_最近在玩");
  EXPECT_EQ(rig.browser().url, "http://127.0.0.1/idtogame?id=1001&ids=0");
  rig.click("_版本大厅");
  EXPECT_EQ(rig.browser().url, "http://127.0.0.1/gamelist?id=1001");
  rig.main().set_text("_搜索框", utf8_to_gbk("传奇"));
  rig.click("_搜索按钮");
  EXPECT_EQ(rig.browser().url, "http://127.0.0.1/gamelist?id=1001&names=" + utf8_to_gbk("传奇"));
  EXPECT_EQ(rig.control("_搜索框").text, "");
}

TEST(BrowserBridge, AccountButtonsOpenTheirWindows) {
  Rig rig;
  for (auto [realname, window] : {std::pair{true, "from_zhuce"}, {false, "from_reguser"}}) {
    rig.arrange([&](GameSelection& s) { s.realname_required = realname; });
    rig.launcher.windows().get(window).set_visible(false);
    rig.click("_注册帐号");
    EXPECT_TRUE(rig.launcher.windows().get(window).visible()) << window;
  }
  rig.click("_修改密码");
  EXPECT_TRUE(rig.launcher.windows().get("from_editpassword").visible());
  rig.click("_密码找回");
  EXPECT_TRUE(rig.launcher.windows().get("from_getpassword").visible());
}

}  // namespace
}  // namespace quorvix
