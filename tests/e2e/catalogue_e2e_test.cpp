// The catalogue pages in the real front end: the operator's pages served by the
// testbed (web mode), the bridge between page and launcher, and the commands
// that change the page.
#include <gtest/gtest.h>

#include <fstream>

#include "base/gbk.hpp"
#include "core.hpp"
#include "launch/display_settings.hpp"
#include "launcher_driver.hpp"
#include "ui/form.hpp"
#include "ui/texts.hpp"

namespace quorvix::e2e {
namespace {

using namespace std::chrono_literals;

class CatalogueE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(x_.display().empty()) << "cannot start Xvfb";
    testbed::add_builtin_services(bed_);
    const json scenario = {{"catalogue",
                            {{"uid", "1001"},
                             {"config", {{"smrz", "0"}, {"gg", "测试公告文字"}}},
                             {"games",
                              {{{"id", "1"},
                                {"gamename", "热血传奇"},
                                {"orderby", "50"},
                                {"introduce", "经典版本"},
                                {"webhome", "http://home.example/1"},
                                {"m2", "0"}},
                               {{"id", "12"},
                                {"gamename", "Alpha's \"quest\""},
                                {"orderby", "90"},
                                {"serverlist", "http://127.0.0.1:1/list"},
                                {"gamedata", "http://data/12"},
                                {"m2", "2"},
                                {"serverlist2", "backup"}},
                               {{"id", "3"}, {"gamename", "隐藏版"}, {"orderby", "70"}, {"isshow", "1"}}}}}}};
    ASSERT_EQ(bed_.start(scenario, dir_.path(), dir_.path()), "");
    port_ = bed_.ports()["catalogue"]["http"].get<int>();
    opener_ = dir_.path() / "open.sh";
    opened_ = dir_.path() / "opened.txt";
    std::ofstream(opener_) << "#!/bin/sh\necho \"$1\" >> '" << opened_.string() << "'\n";
    fs::permissions(opener_, fs::perms::owner_all);
    // No database answers at the web host: the launcher uses the web pages.
    install_ = std::make_unique<LauncherInstall>("QuorvixE2E", json{{"db_host", "127.0.0.1:" + std::to_string(port_)},
                                                                    {"web_prefix", "http://"},
                                                                    {"address_opener", opener_.string()}});
    ASSERT_TRUE(install_->personalised());
  }

  std::string web(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  json main_model() { return client_.request({{"op", "model"}, {"window", std::string(ui::kMainWindow)}}); }
  json control(const std::string& name) {
    const json m = main_model();
    const json* c = find_control(m, name);
    return c ? *c : json::object();
  }
  // The page at `url` has been shown (document ready took the cover away).
  bool page_shown(const std::string& url) {
    return eventually(
        [&] {
          return control(std::string(ui::kMainBrowser)).value("url", "") == url &&
                 !control("图片框4").value("visible", true);
        },
        30s);
  }
  void script(const std::string& js) { EXPECT_TRUE(client_.request({{"op", "script"}, {"js", js}})["ok"]); }

  XServer x_;
  test::TempDir dir_;
  testbed::Testbed bed_;
  int port_ = 0;
  fs::path opener_, opened_;
  std::unique_ptr<LauncherInstall> install_;
  AutomationClient client_;
};

TEST_F(CatalogueE2E, APageCallWithANulOrAVeryLongNameDoesNothingAndTheWindowStaysLive) {
  auto p = install_->start(x_.display());
  ASSERT_TRUE(client_.connect(install_->socket(), 30s)) << slurp(install_->log());
  ASSERT_TRUE(page_shown(web("/gamelist?id=1001"))) << main_model().dump();
  // A NUL reaches the launcher whole: cut there, "x" would be a plain name and
  // chosen; whole, the name is refused and the player told so.
  script("WebCmd('x\\u0000y', '12', '', '', '2', '');");
  const std::string msg(ui::kMessageWindow);
  EXPECT_TRUE(eventually(
      [&] {
        const json m = client_.request({{"op", "model"}, {"window", msg}});
        const json* text = find_control(m, ui::message_controls::kText);
        return text && text->value("text", "") == gbk_to_utf8(ui::text(ui::Text::game_cannot_be_chosen));
      },
      20s));
  EXPECT_NE(control("_游戏名称").value("text", ""), "x");
  // "nul\0byte" likewise (cut, it would name the device "nul"); a 96 KiB name
  // is refused before anything is converted or drawn.
  script("WebCmd('nul\\u0000byte', '12', '', '', '2', '');");
  script("WebCmd('a'.repeat(98304), '12', '', '', '2', '');");
  const std::string long_name(98'304, 'b');
  EXPECT_FALSE(client_.request({{"op", "webcmd"}, {"args", {long_name, "12", "", "", "2", ""}}})["ok"].get<bool>());
  // Calls are taken in order: once this one shows, the ones before changed nothing.
  script("WebCmd('after', '12', '', '', '2', '');");
  EXPECT_TRUE(eventually([&] { return control("_游戏名称").value("text", "") == "after"; }, 20s))
      << control("_游戏名称").dump();
}

// Two calls in one script turn both reach the launcher, in order, with their
// texts whole, and the page stays. The second call has the first's id (mode 0):
// it keeps the first's caption and only reads its own folder's display
// settings. So the first's caption together with the second's settings shows
// both arrived in this order; the caption also shows a separator inside a value
// was dropped, not taken for the next argument.
TEST_F(CatalogueE2E, TwoCallsInOneScriptTurnBothArriveInOrderWholeAndThePageStays) {
  const std::string second = "传奇 %1F@$()!";
  fs::create_directories(install_->launcher_dir() / second);
  std::ofstream(install_->launcher_dir() / second / kClientSettingsFile) << "[Settings]\nWindowMode=0\nScreenMode=0\n";
  auto p = install_->start(x_.display());
  ASSERT_TRUE(client_.connect(install_->socket(), 30s)) << slurp(install_->log());
  ASSERT_TRUE(page_shown(web("/gamelist?id=1001"))) << main_model().dump();
  ASSERT_NE(control(kResolutionList).value("selection", 0), 0);

  script(R"(window.kept = 'kept'; WebCmd('热血 &=#%25+;,\'"<>[]\u001f~', '77', '', '', '0', '');)"
         R"(WebCmd('传奇 %1F@$()!', '77', '', '', '0', '');)");
  EXPECT_TRUE(eventually(
      [&] {
        return control("_游戏名称").value("text", "") == "热血 &=#%25+;,'\"<>[]~" &&
               control(kResolutionList).value("selection", -1) == 0;
      },
      20s))
      << control("_游戏名称").dump() << control(kResolutionList).dump();
  EXPECT_EQ(control(kWindowModeBox).value("tag", -1), 0);

  // Still the same document: once its frames are gone, it calls again itself.
  script(
      "(function wait() {"
      "  var n = document.getElementsByTagName('iframe').length;"
      "  if (n) { setTimeout(wait, 20); return; }"
      "  WebCmd('frames ' + n + ' ' + window.kept, '78', '', '', '0', '');"
      "})();");
  EXPECT_TRUE(eventually([&] { return control("_游戏名称").value("text", "") == "frames 0 kept"; }, 20s))
      << control("_游戏名称").dump();
  EXPECT_EQ(control(std::string(ui::kMainBrowser)).value("url", ""), web("/gamelist?id=1001"));
  EXPECT_EQ(slurp(opened_), "");  // nothing was handed to the system
}

TEST_F(CatalogueE2E, PageRowsSelectGamesLinksLeaveAndFileNavigationsAreDropped) {
  auto p = install_->start(x_.display());
  ASSERT_TRUE(client_.connect(install_->socket(), 30s)) << slurp(install_->log());
  ASSERT_TRUE(page_shown(web("/gamelist?id=1001"))) << main_model().dump();
  EXPECT_EQ(control("_游戏名称").value("text", ""), "热血传奇");  // the default game
  EXPECT_EQ(control("标签1").value("text", ""), "测试公告文字");

  // A click on the first row (highest orderby) calls WebCmd with its six texts.
  script("document.querySelectorAll('.new_list_row > a')[0].click();");
  EXPECT_TRUE(eventually([&] { return control("_游戏名称").value("text", "") == "Alpha's \"quest\""; }, 20s));
  EXPECT_TRUE(control("图形按钮4").value("enabled", false));

  // The row's home-page link goes to the system's handler; the page stays.
  script("document.querySelectorAll('.version_content a')[1].click();");
  EXPECT_TRUE(eventually([&] { return slurp(opened_).find("http://home.example/1") != std::string::npos; }, 20s));
  // A page script going to a file address: nothing opens, the page stays.
  script("window.location.href = 'file:///etc/passwd';");
  script("window.location.href = 'http://after.example/';");
  EXPECT_TRUE(eventually([&] { return slurp(opened_).find("http://after.example/") != std::string::npos; }, 20s));
  EXPECT_EQ(slurp(opened_).find("file:"), std::string::npos);
  EXPECT_EQ(control(std::string(ui::kMainBrowser)).value("url", ""), web("/gamelist?id=1001"));

  // Search (web mode): the box empties and the operator's search page shows.
  EXPECT_TRUE(client_.request({{"op", "click"}, {"control", "_搜索框"}})["ok"]);
  EXPECT_TRUE(client_.request({{"op", "set_text"}, {"control", "_搜索框"}, {"text", "传奇"}})["ok"]);
  EXPECT_TRUE(client_.request({{"op", "key"}, {"control", "_搜索框"}, {"code", 13}})["ok"]);
  EXPECT_TRUE(page_shown(web("/gamelist?id=1001&names=传奇")));
  EXPECT_EQ(control("_搜索框").value("text", "x"), "");
  const auto searched = bed_.recorder().last("/gamelist");
  ASSERT_TRUE(searched);
  EXPECT_NE(searched->target().find("names="), std::string::npos);

  // Tabs switch the page and their pictures.
  EXPECT_TRUE(client_.request({{"op", "click"}, {"control", "_游戏收藏"}})["ok"]);
  EXPECT_TRUE(page_shown(web("/idtogame?id=1001&ids=0")));
  EXPECT_EQ(control("_游戏收藏").value("picture", ""), "tab_favourites_selected");
  EXPECT_EQ(control("_版本大厅").value("picture", ""), "tab_catalogue_normal");
  EXPECT_TRUE(client_.request({{"op", "click"}, {"control", "_版本大厅"}})["ok"]);
  EXPECT_TRUE(page_shown(web("/gamelist?id=1001")));
}

}  // namespace
}  // namespace quorvix::e2e
