// The Windows launcher under wine, driven from here over its loopback channel:
// the main window against the Linux one, the WebCmd bridge address, a server
// chosen and connected, the account windows against the login server, the start
// through the update window to the Windows stand-in client, and the message
// window over the overlay with its Chinese text drawn. Runs when
// QUORVIX_E2E_WINDOWS_LAUNCHER names the cross-built launcher
// (scripts/test-windows.sh sets it, with the wine prefix and session).
//
// Wine has no web engine here (no Wine Gecko in Debian, no WebView2): the web
// view exists and reports navigations, but never shows a page nor finishes
// loading one. What needs the page is left to the Linux tests.
#include <gtest/gtest.h>

#include "base/gbk.hpp"
#include "core.hpp"
#include "launcher_driver.hpp"
#include "login_accounts.hpp"
#include "login_service.hpp"
#include "screenshot.hpp"
#include "ui/form.hpp"
#include "ui/texts.hpp"
#include "ui/webcmd.hpp"

namespace quorvix::e2e {
namespace {

using namespace std::chrono_literals;

const std::string kMain(ui::kMainWindow);
const std::string kMessage(ui::kMessageWindow);
const fs::path kBin = QUORVIX_BIN_DIR;

// encodeURIComponent of UTF-8 text.
std::string uri_component(const std::string& utf8) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : utf8) {
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The command address a page's WebCmd(a, b, c, d, e, f) navigates to.
std::string command_address(const std::vector<std::string>& args) {
  std::string line = std::string(ui::kWebCmdScheme);
  for (size_t i = 0; i < args.size(); ++i) line += (i ? "%1F" : "") + uri_component(args[i]);
  return line;
}

// Mean absolute difference per channel between two equally large regions.
double region_difference(const Rgb& a, int ax, int ay, const Rgb& b, int bx, int by, int w, int h) {
  double sum = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int ch = 0; ch < 3; ++ch) sum += std::abs(a.at(ax + x, ay + y, ch) - b.at(bx + x, by + y, ch));
  return sum / (3.0 * w * h);
}

class WindowsLauncherE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (windows_launcher().empty())
      GTEST_SKIP() << "no Windows launcher to drive: QUORVIX_E2E_WINDOWS_LAUNCHER is not set (scripts/test-windows.sh "
                      "sets it)";
    ASSERT_TRUE(fs::exists(windows_launcher())) << windows_launcher();
    ASSERT_FALSE(x_.display().empty()) << "cannot start Xvfb";
    login_.set_accounts(std::make_shared<testbed::AccountStore>(json{{"accounts", json::array()}}));
    ASSERT_TRUE(login_.start());

    // The list of game 1 names this login server; the Windows stand-in is the
    // download of the game started by its own program.
    testbed::add_builtin_services(side_);
    const json pages = {
        {"/list1.txt",
         {{"body", "#QVLIST#\r\n1,1=测试区|账号区1|x|127.0.0.1|" + std::to_string(login_.port()) + "|1\r\n"},
          {"encoding", "gbk"}}},
        {"/client/windows", {{"body_file", (kBin / "stand-in-windows" / "Client.exe").string()}}}};
    ASSERT_EQ(side_.start({{"web", {{"pages", pages}}}}, side_dir_.path(), side_dir_.path()), "");
    web_ = "http://127.0.0.1:" + std::to_string(side_.ports()["web"]["http"].get<int>());

    testbed::add_builtin_services(bed_);
    const json scenario = {
        {"catalogue",
         {{"uid", "1001"},
          {"config", {{"smrz", "0"}}},
          {"games", {{{"id", "1"}, {"gamename", "传奇1"}, {"m2", "0"}, {"serverlist", web_ + "/list1.txt"}}}}}}};
    ASSERT_EQ(bed_.start(scenario, bed_dir_.path(), bed_dir_.path()), "");
    settings_ = {{"db_host", "127.0.0.1:" + std::to_string(bed_.ports()["catalogue"]["http"].get<int>())},
                 {"web_prefix", "http://"}};
    LauncherKit kit;
    kit.windows = true;
    install_ = std::make_unique<LauncherInstall>("QuorvixE2E", settings_, kit);
    ASSERT_TRUE(install_->personalised());
    launcher_ = install_->start(x_.display());
    ASSERT_TRUE(launcher_->started());
    // Wine takes its time to start a program.
    ASSERT_TRUE(client_.connect(install_->socket(), 90s)) << "no automation channel; log:\n" << slurp(install_->log());
    ASSERT_TRUE(eventually([&] { return model(kMain).value("shown", false); }, 60s)) << slurp(install_->log());
    ASSERT_TRUE(client_.request({{"op", "idle"}})["ok"].get<bool>());
  }

  json model(const std::string& window) { return client_.request({{"op", "model"}, {"window", window}}); }
  json control(const std::string& window, const std::string& name) {
    const json m = model(window);
    const json* c = find_control(m, name);
    return c ? *c : json::object();
  }
  bool visible(const std::string& window) { return model(window).value("visible", false); }
  json act(const json& req) {
    const json a = client_.request(req);
    EXPECT_TRUE(a.value("ok", false)) << req.dump() << " -> " << a.dump();
    return a;
  }

  // A screenshot of the window, also kept in QUORVIX_E2E_SHOTS (as
  // "windows-NAME") when that names a folder.
  std::optional<Rgb> screenshot(const std::string& name, const std::string& window = kMain) {
    const fs::path path = install_->file(name);
    fs::remove(path);
    if (!act({{"op", "screenshot"}, {"window", window}, {"path", install_->native(path)}}).value("ok", false))
      return std::nullopt;
    if (const char* keep = std::getenv("QUORVIX_E2E_SHOTS"); keep && *keep) {
      std::error_code ec;
      fs::create_directories(keep, ec);
      fs::copy_file(path, fs::path(keep) / ("windows-" + name), fs::copy_options::overwrite_existing, ec);
    }
    return read_png(path);
  }

  // The tree row of the list's one server, -1 while it is not there.
  int server_row() {
    const json tree = control(kMain, ui::main_controls::kServerTree).value("tree", json::array());
    for (size_t i = 0; i < tree.size(); ++i)
      if (tree[i].value("parent", -1) >= 0 && tree[i].value("text", "").find("账号区1") != std::string::npos)
        return static_cast<int>(i);
    return -1;
  }

  // Game 1 chosen as its page would, through the command address the page
  // script navigates to; then its server selected and connected.
  void choose_and_connect() {
    act({{"op", "load_url"}, {"url", command_address({"传奇1", "1", web_ + "/list1.txt", "", "0", ""})}});
    int row = -1;
    ASSERT_TRUE(eventually([&] { return (row = server_row()) >= 0; }, 30s))
        << control(kMain, ui::main_controls::kServerTree).dump();
    act({{"op", "tree"}, {"event", "select"}, {"index", row}});
    ASSERT_TRUE(eventually([&] { return control(kMain, "_注册帐号").value("enabled", false); }, 30s))
        << "not connected to the login server";
  }

  // The message window's text once it shows one (UTF-8).
  std::string message_text() {
    std::string text;
    eventually(
        [&] {
          text = visible(kMessage) ? control(kMessage, ui::message_controls::kText).value("text", "") : "";
          return !text.empty();
        },
        30s);
    return text;
  }

  void click_confirm() {
    act({{"op", "click"}, {"window", kMessage}, {"control", ui::message_controls::kConfirm}});
    EXPECT_TRUE(eventually([&] { return !visible(kMessage); }));
  }

  XServer x_;
  testbed::LoginService login_;
  test::TempDir side_dir_, bed_dir_;
  testbed::Testbed side_, bed_;
  std::string web_;
  json settings_;
  std::unique_ptr<LauncherInstall> install_;
  std::unique_ptr<Process> launcher_;
  AutomationClient client_;
};

TEST_F(WindowsLauncherE2E, MainWindowHasEveryControlWhereTheLinuxLauncherHasIt) {
  const json m = model(kMain);
  ASSERT_TRUE(m.value("ok", false)) << m.dump();
  EXPECT_EQ(m["rect"]["w"], 1280);
  EXPECT_EQ(m["rect"]["h"], 728);
  EXPECT_EQ(m["screen_rect"]["w"], 1280);
  EXPECT_EQ(m["screen_rect"]["h"], 728);

  // The Linux launcher of the same catalogue, on the same display.
  LauncherInstall linux_install("QuorvixE2E", settings_);
  ASSERT_TRUE(linux_install.personalised());
  auto linux_launcher = linux_install.start(x_.display());
  AutomationClient linux_client;
  ASSERT_TRUE(linux_client.connect(linux_install.socket(), 30s));
  json linux_model;
  ASSERT_TRUE(eventually([&] {
    linux_model = linux_client.request({{"op", "model"}, {"window", kMain}});
    return linux_model.value("shown", false);
  }));

  // Every control of the form is there with the Linux launcher's rectangle, and
  // on screen exactly when it and its containers are visible.
  const ui::FormDef* form = ui::find_form(ui::kMainWindow);
  ASSERT_NE(form, nullptr);
  for (const auto& def : form->controls) {
    SCOPED_TRACE(def.name);
    const json* c = find_control(m, def.name);
    const json* l = find_control(linux_model, def.name);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ((*c)["rect"], (*l)["rect"]);
    EXPECT_EQ((*c)["kind"], (*l)["kind"]);
    bool shown = (*c)["visible"].get<bool>();
    for (const json* p = c; shown && !(*p)["parent"].get<std::string>().empty();) {
      p = find_control(m, (*p)["parent"].get<std::string>());
      ASSERT_NE(p, nullptr);
      shown = (*p)["visible"].get<bool>();
    }
    EXPECT_EQ((*c)["on_screen"].get<bool>(), shown);
  }

  // Pictures and texts are drawn where the model puts them.
  const auto shot = screenshot("main.png");
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->width, 1280);
  ASSERT_EQ(shot->height, 728);
  for (const char* name : {"图形按钮1", "_游戏收藏", "_注册帐号", "_开始游戏", "_分辨率"}) {
    const json& r = (*find_control(m, name))["rect"];
    EXPECT_GT(shot->detail(r["x"], r["y"], r["w"], r["h"]), 500.0) << name << " looks empty";
  }
}

TEST_F(WindowsLauncherE2E, MessageShowsOverTheOverlayWithItsChineseTextDrawn) {
  const auto before = screenshot("before-message.png");
  ASSERT_TRUE(before);
  // Two texts of the same length in different characters: drawn as glyphs
  // their pixels differ; drawn as the boxes of a missing font they would not.
  const std::string first = "帐号注册成功！请牢记您的帐号和密码。";
  const std::string second = "服务器连接失败，请稍后再试一次吧。";
  std::optional<Rgb> shots[2];
  json label;
  for (int i = 0; i < 2; ++i) {
    act({{"op", "show_message"}, {"text", i == 0 ? first : second}});
    ASSERT_EQ(message_text(), i == 0 ? first : second);
    ASSERT_TRUE(client_.request({{"op", "idle"}})["ok"].get<bool>());
    shots[i] = screenshot(i == 0 ? "message.png" : "message-second.png", kMessage);
    ASSERT_TRUE(shots[i]);
    label = control(kMessage, ui::message_controls::kText)["rect"];
    if (i == 0) {
      const json main = model(kMain), box = model(kMessage);
      // Centred over the main window, the overlay under it.
      EXPECT_EQ(box["rect"]["x"], main["rect"]["x"].get<int>() + 1280 / 2 - 400 / 2);
      EXPECT_EQ(box["rect"]["y"], main["rect"]["y"].get<int>() + 728 / 2 - 262 / 2);
      EXPECT_TRUE((*find_control(main, std::string(ui::kMainOverlay)))["on_screen"].get<bool>());
      const auto covered = screenshot("covered.png");
      ASSERT_TRUE(covered);
      // Outside the message: the main window blurred and darkened.
      EXPECT_LT(covered->mean(0, 0, 1280, 86), before->mean(0, 0, 1280, 86));
      EXPECT_LT(covered->detail(0, 0, 1280, 86), 0.5 * before->detail(0, 0, 1280, 86));
      // The message window's own pixels are on top.
      const int bx = box["rect"]["x"].get<int>() - main["rect"]["x"].get<int>();
      const int by = box["rect"]["y"].get<int>() - main["rect"]["y"].get<int>();
      EXPECT_LT(region_difference(*covered, bx, by, *shots[0], 0, 0, 400, 262), 2.0);
    }
    click_confirm();
  }
  const int lx = label["x"], ly = label["y"], lw = label["w"], lh = label["h"];
  EXPECT_GT(shots[0]->detail(lx, ly, lw, lh), 1000.0) << "no text drawn";
  EXPECT_GT(region_difference(*shots[0], lx, ly, *shots[1], lx, ly, lw, lh), 3.0)
      << "two different texts look alike: boxes instead of glyphs?";
}

TEST_F(WindowsLauncherE2E, TheBridgeAddressChoosesTheGameAndItsServerConnects) {
  const std::string status_before = control(kMain, ui::main_controls::kStatusIndicator).value("picture", "");
  ASSERT_NO_FATAL_FAILURE(choose_and_connect());
  EXPECT_NE(control(kMain, ui::main_controls::kStatusIndicator).value("picture", ""), status_before);
  EXPECT_TRUE(control(kMain, ui::main_controls::kStartButton).value("enabled", false));
  // A malformed command address is refused and chooses nothing.
  act({{"op", "load_url"}, {"url", std::string(ui::kWebCmdScheme) + "%E4%B8"}});
  ASSERT_TRUE(client_.request({{"op", "idle"}})["ok"].get<bool>());
  EXPECT_GE(server_row(), 0);
  ASSERT_TRUE(screenshot("server-selected.png"));
}

TEST_F(WindowsLauncherE2E, RegistrationIsAnsweredByTheLoginServer) {
  ASSERT_NO_FATAL_FAILURE(choose_and_connect());
  act({{"op", "click"}, {"window", kMain}, {"control", "_注册帐号"}});
  const std::string reg(ui::kRegisterWindow);
  ASSERT_TRUE(eventually([&] { return visible(reg); }));
  ASSERT_TRUE(eventually([&] { return control(reg, "_确定_不实名").value("enabled", false); }, 15s));
  for (const auto& [box, text] : std::vector<std::pair<std::string, std::string>>{{"_游戏账号", "delta"},
                                                                                  {"_密码1", "pass11"},
                                                                                  {"_密码2", "pass11"},
                                                                                  {"_真实姓名", "李四"},
                                                                                  {"_生日", "1991/2/3"},
                                                                                  {"_问题1", "q1"},
                                                                                  {"_答案1", "a1"},
                                                                                  {"_问题2", "q2"},
                                                                                  {"_答案2", "a2"}})
    act({{"op", "set_text"}, {"window", reg}, {"control", box}, {"text", text}});
  ASSERT_TRUE(screenshot("registration.png", reg));
  const size_t sent = login_.frames().size();
  act({{"op", "click"}, {"window", reg}, {"control", "_确定_不实名"}});
  EXPECT_EQ(message_text(), gbk_to_utf8(ui::text(ui::Text::account_created)));
  EXPECT_EQ(login_.frames().size(), sent + 1);
  EXPECT_FALSE(visible(reg));
  ASSERT_TRUE(screenshot("registered.png", kMessage));
}

TEST_F(WindowsLauncherE2E, AGameOfItsOwnProgramComesThroughTheUpdateWindowAndStarts) {
  // Its program is missing: the update window fetches it, then it starts.
  const fs::path game = install_->launcher_dir() / "W";
  act({{"op", "webcmd"}, {"args", {"W", "13", "", web_ + "/client/windows", "3", ""}}});
  const std::string update(ui::kUpdateWindow);
  bool shot = false;
  ASSERT_TRUE(eventually(
      [&] {
        if (!shot && visible(update)) shot = screenshot("update.png", update).has_value();
        return fs::exists(game / "client-report.json");
      },
      120s))
      << slurp(install_->log());
  EXPECT_TRUE(shot) << "the update window was not seen";
  const json report = json::parse(slurp(game / "client-report.json"), nullptr, false);
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report["working_dir"], wine_path(game));
  std::ofstream(game / "client-report.json.exit") << "";
}

}  // namespace
}  // namespace quorvix::e2e
