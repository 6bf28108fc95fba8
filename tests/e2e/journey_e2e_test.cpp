// A player's whole journey through the real launcher: a personalised copy
// installs itself and relaunches, shows the games page read from the operator's
// MariaDB database, a game is picked, its server list fills the tree, a server is
// chosen (its login server answers), start downloads the client and a component
// through aria2c while the update window shows speed and time left, the stand-in
// client starts with its start data, the launcher steps aside and comes back when
// the client ends; then an account is registered and its password changed.
// Every step waits on a fact: the automation channel, the testbed's peers, the
// stand-in's report, X events.
#include <gtest/gtest.h>

#include <fstream>

#include "app/app_settings.hpp"
#include "base/digest.hpp"
#include "base/gbk.hpp"
#include "base/text.hpp"
#include "core.hpp"
#include "launcher_driver.hpp"
#include "login_accounts.hpp"
#include "login_service.hpp"
#include "support/journey_data.hpp"
#include "support/mariadb_server.hpp"
#include "ui/form.hpp"
#include "ui/texts.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quorvix::e2e {
namespace {

using namespace std::chrono_literals;

std::string hex_of(const std::string& bytes) {
  return to_hex(bytes, false);
}

// Watches the root window of an X server for the requests a client sends to
// the window manager (there is none under Xvfb, so they stay visible here).
class WindowManagerRequests {
 public:
  explicit WindowManagerRequests(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    if (!d_) return;
    change_state_ = XInternAtom(d_, "WM_CHANGE_STATE", False);
    XSelectInput(d_, DefaultRootWindow(d_), SubstructureNotifyMask);
    XSync(d_, False);
  }
  ~WindowManagerRequests() {
    if (d_) XCloseDisplay(d_);
  }
  WindowManagerRequests(const WindowManagerRequests&) = delete;
  WindowManagerRequests& operator=(const WindowManagerRequests&) = delete;

  bool ok() const { return d_ != nullptr; }
  // True once `window` asked to be iconified (minimised).
  bool iconify_requested(Window window) {
    while (d_ && XPending(d_) > 0) {
      XEvent ev;
      XNextEvent(d_, &ev);
      if (ev.type == ClientMessage && ev.xclient.message_type == change_state_ && ev.xclient.data.l[0] == IconicState)
        iconified_.push_back(ev.xclient.window);
    }
    return std::find(iconified_.begin(), iconified_.end(), window) != iconified_.end();
  }

 private:
  Display* d_;
  Atom change_state_ = 0;
  std::vector<Window> iconified_;
};

// The stacking order of the screen's top-level windows, bottom first.
int stack_position(Display* d, Window w) {
  Window root_ret = 0, parent = 0;
  Window* children = nullptr;
  unsigned n = 0;
  int pos = -1;
  if (XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &children, &n)) {
    for (unsigned i = 0; i < n; ++i)
      if (children[i] == w) pos = static_cast<int>(i);
    XFree(children);
  }
  return pos;
}

// Ends every process whose program lies in `dir` (the relaunched copy is not
// our child).
void kill_processes_in(const fs::path& dir) {
  std::error_code ec;
  for (auto& e : fs::directory_iterator("/proc", ec)) {
    const fs::path exe = fs::read_symlink(e.path() / "exe", ec);
    if (ec) continue;
    if (exe.parent_path() == dir) ::kill(std::atoi(e.path().filename().c_str()), SIGKILL);
  }
}

// The window's shown state and its controls' texts, for failure messages.
std::string texts_of(const json& model) {
  std::string out = "\n" + model.value("window", "") + " shown=" + (model.value("shown", false) ? "1" : "0");
  for (const auto& c : model.value("controls", json::array()))
    if (!c.value("text", "").empty()) out += " " + c.value("name", "") + "=" + c.value("text", "");
  return out;
}

// Every file under `dir` with its size, for failure messages.
std::string files_under(const fs::path& dir) {
  std::string out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
    out += "\n" + it->path().string() + (it->is_regular_file() ? " " + std::to_string(it->file_size()) : "");
  return out;
}

// A client program large enough to count as a download (smaller ones are
// taken for an error page).
const std::string kClientProgram = "MZ" + std::string(40 * 1024, '.');
constexpr size_t kComponentSize = 480 * 1024;
const std::string kFolder = "JourneyGame";
const std::string kPickedGame = "龙城霸业";
const std::string kServer = "龙城一区";

class Journey : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(x_.display().empty()) << "cannot start Xvfb";
    ASSERT_TRUE(db_.ok()) << db_.error();
    ASSERT_TRUE(db_.create_catalogue("journey"));

    accounts_ = std::make_shared<testbed::AccountStore>(json::object());
    login_.set_accounts(accounts_);
    ASSERT_TRUE(login_.start());

    web_http_ = static_cast<int>(test::free_loopback_port());
    web_https_ = static_cast<int>(test::free_loopback_port());
    release_http_ = static_cast<int>(test::free_loopback_port());
    const std::string web = "http://127.0.0.1:" + std::to_string(web_http_);
    const std::string port = std::to_string(login_.port());
    // The operator's list, GBK, marked as a plain list for this build.
    // The default game has a list of its own, so the picked game's tree is told
    // from the one shown at start by its server's name.
    auto list_of = [&](const std::string& server) { return test::journey_list(server, port); };
    component_url_ = web + "/_t/slow?size=" + std::to_string(kComponentSize) + "&chunk=16384&delay_ms=60";
    const json files = test::journey_manifest(component_url_, kComponentSize);
    const json fields = test::journey_client_fields();
    const std::string client_url = "http://127.0.0.1:" + std::to_string(release_http_) + "/c/Client.exe";
    auto game = [&](const std::string& id, const std::string& name, const std::string& orderby,
                    const std::string& list_path) {
      return json{{"id", id},
                  {"gamename", name},
                  {"orderby", orderby},
                  {"m2", "0"},
                  {"introduce", name + " 新区"},
                  {"serverlist", web + list_path},
                  {"gamedata", client_url}};
    };
    const json scenario = {
        {"web",
         {{"http_port", web_http_},
          {"https_port", web_https_},
          {"pages",
           {{"/list.txt", {{"body_hex", hex_of(list_of(kServer))}, {"content_type", "text/plain"}}},
            {"/home.txt", {{"body_hex", hex_of(list_of("热血一区"))}, {"content_type", "text/plain"}}},
            {"/files.json", {{"body", files.dump()}, {"content_type", "application/json"}}}}}}},
        {"release",
         {{"http_port", release_http_},
          {"clients", {{{"path", "/c/Client.exe"}, {"program", kClientProgram}, {"fields", fields}}}}}},
        {"catalogue",
         {{"uid", "1001"},
          {"config", {{"smrz", "0"}, {"gg", "旅程测试公告"}}},
          {"games", {game("1", "热血传奇", "100", "/home.txt"), game("2", kPickedGame, "90", "/list.txt")}},
          {"database",
           {{"host", "127.0.0.1"},
            {"port", db_.port()},
            {"user", "journey"},
            {"password", "journey"},
            {"name", "journey"}}}}}};
    testbed::add_builtin_services(bed_);
    ASSERT_EQ(bed_.start(scenario, dir_.path(), dir_.path()), "");

    // What the launcher would hand to the system: recorded, never opened.
    opener_ = dir_ / "open.sh";
    std::ofstream(opener_) << "#!/bin/sh\necho \"$1\" >> '" << (dir_ / "opened.txt").string() << "'\n";
    fs::permissions(opener_, fs::perms::owner_all);
    // The files the launcher carries for a mode-0 client: the stand-in as Client.dat.
    carried_ = dir_ / "carried";
    fs::create_directories(carried_);
    fs::copy_file(test::built_program("stand-in/Client.dat"), carried_ / "Client.dat");
    for (const char* d : {"root", "tmp", "home", "download"}) fs::create_directories(dir_ / d);
    root_ = dir_ / "root";
    settings_ = dir_ / "settings.json";
    std::ofstream(settings_) << json{
        {"install_roots", {root_.string()}},
        {"temp_dir", (dir_ / "tmp").string()},
        {"db_host", "127.0.0.1"},
        {"db_port", db_.port()},
        {"db_user", "journey"},
        {"db_password", "journey"},
        {"db_name", "journey"},
        {"update_host", "127.0.0.1:" + std::to_string(web_https_)},
        {"update_http_port", web_http_},
        {"ca_file", bed_.ports()["ca_file"].get<std::string>()},
        {"carried_client_dir", carried_.string()},
        {"address_opener",
         opener_.string()}}.dump();
    downloaded_ = dir_ / "download" / "quorvix";
    const std::string cmd = "QUORVIX_SETTINGS='" + settings_.string() + "' '" +
                            test::built_program("quorvix-tool").string() +
                            "' personalise --uid 1001 --game 1 --folder " + kFolder + " '" +
                            test::built_program("quorvix").string() + "' '" + downloaded_.string() + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  void TearDown() override {
    fs::path report_exit = report_;
    report_exit += ".exit";
    std::ofstream{report_exit};
    kill_processes_in(root_ / kFolder);
  }

  json model(const std::string& window = std::string(ui::kMainWindow)) {
    return client_.request({{"op", "model"}, {"window", window}});
  }
  json control(const std::string& name, const std::string& window = std::string(ui::kMainWindow)) {
    const json m = model(window);
    const json* c = find_control(m, name);
    return c ? *c : json::object();
  }
  bool ok(const json& answer) { return answer.value("ok", false); }
  bool click(const std::string& window, const std::string& name) {
    return ok(client_.request({{"op", "click"}, {"window", window}, {"control", name}}));
  }
  bool type(const std::string& window, const std::string& name, const std::string& text) {
    return ok(client_.request({{"op", "set_text"}, {"window", window}, {"control", name}, {"text", text}}));
  }
  // The message window is up with `text`; Enter closes it.
  bool message_shown(const std::string& text_gbk) {
    const std::string msg(ui::kMessageWindow);
    const bool shown = eventually(
        [&] {
          return model(msg).value("shown", false) && control("标签1", msg).value("text", "") == gbk_to_utf8(text_gbk);
        },
        20s);
    if (shown) client_.request({{"op", "key"}, {"window", msg}, {"control", ""}, {"code", 13}});
    return shown && eventually([&] { return !model(msg).value("shown", true); }, 10s);
  }

  XServer x_;
  test::TempDir dir_;
  test::MariadbServer db_;
  testbed::LoginService login_;
  std::shared_ptr<testbed::AccountStore> accounts_;
  testbed::Testbed bed_;
  int web_http_ = 0, web_https_ = 0, release_http_ = 0;
  std::string component_url_;
  fs::path opener_, carried_, root_, settings_, downloaded_;
  fs::path report_ = dir_ / "client-report.json";
  AutomationClient client_;
};

TEST_F(Journey, InstallPickPlayAndManageAnAccount) {
  WindowManagerRequests wm(x_.display());
  ASSERT_TRUE(wm.ok());
  const fs::path socket = dir_ / "automation" / "journey.sock";
  Process first(downloaded_, {},
                {{"DISPLAY", x_.display()},
                 {"QUORVIX_SETTINGS", settings_.string()},
                 {"QUORVIX_AUTOMATION", socket.string()},
                 {"HOME", (dir_ / "home").string()},
                 {"XDG_RUNTIME_DIR", (dir_ / "tmp").string()},
                 {"QUORVIX_CLIENT_REPORT", report_.string()},
                 {"QUORVIX_CLIENT_LIFETIME_MS", "120000"}},
                dir_ / "launcher.log");
  ASSERT_TRUE(first.started());

  // The downloaded copy installs itself into the install root and hands over to
  // the installed copy, which removes the download.
  EXPECT_EQ(first.wait_exit(30s), 0) << slurp(dir_ / "launcher.log");
  const fs::path installed = root_ / kFolder / "quorvix";
  ASSERT_TRUE(fs::exists(installed));
  ASSERT_TRUE(client_.connect(socket, 30s)) << slurp(dir_ / "launcher.log");
  EXPECT_TRUE(eventually([&] { return !fs::exists(downloaded_); }, 20s));

  // The games page from the database: the default game is current and the
  // operator's web pages were never asked for the list.
  ASSERT_TRUE(eventually(
      [&] {
        const json m = model();
        const json* cover = find_control(m, ui::main_controls::kBrowserCover);
        const json* name = find_control(m, "_游戏名称");
        return m.value("focus", "") == ui::main_controls::kStartButton && cover && !(*cover)["visible"].get<bool>() &&
               name && (*name)["text"] == "热血传奇";
      },
      40s))
      << model().dump();
  EXPECT_EQ(control("标签1").value("text", ""), "旅程测试公告");
  EXPECT_FALSE(bed_.recorder().last("/gamelist"));

  // Pages without rows say so: nothing in the favourites and nothing played yet,
  // a search that finds nothing. Each is shown, its line on it as text.
  const std::string main_window(ui::kMainWindow);
  // The model names a page before the browser starts loading it (and raises
  // the cover): the page counts as shown once that holds over a few polls, so
  // the next view change does not overtake this one's load.
  auto page_shown = [&](const std::string& url) -> ::testing::AssertionResult {
    int held = 0;
    if (eventually(
            [&] {
              const bool shown = control(std::string(ui::kMainBrowser)).value("url", "") == url &&
                                 !control(ui::main_controls::kBrowserCover).value("visible", true);
              held = shown ? held + 1 : 0;
              return held >= 4;
            },
            20s))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << control(std::string(ui::kMainBrowser)).dump() << "\n"
                                         << control(ui::main_controls::kBrowserCover).dump();
  };
  auto says = [&](const char* file, ui::Text line) {
    return slurp(root_ / kFolder / "html" / file).find("<div class=\"empty_line\">" + ui::text(line) + "</div>") !=
           std::string::npos;
  };
  ASSERT_TRUE(click(main_window, "_游戏收藏"));
  EXPECT_TRUE(page_shown("file:///html\\collects.html"));
  EXPECT_TRUE(says("collects.html", ui::Text::favourites_empty));
  ASSERT_TRUE(click(main_window, "_最近在玩"));
  EXPECT_TRUE(page_shown("file:///html/recentGames.html"));
  EXPECT_TRUE(says("recentGames.html", ui::Text::recent_empty));
  ASSERT_TRUE(click(main_window, "_搜索框"));
  ASSERT_TRUE(type(main_window, "_搜索框", "没有这个版本"));
  ASSERT_TRUE(ok(client_.request({{"op", "key"}, {"control", "_搜索框"}, {"code", 13}})));
  EXPECT_TRUE(page_shown("file:///html/search.html"));
  EXPECT_TRUE(says("search.html", ui::Text::search_empty));
  ASSERT_TRUE(click(main_window, "_版本大厅"));
  ASSERT_TRUE(page_shown("file:///html/games.html"));

  // The player picks the second game on the page. The games page may still be
  // on its way back (the model names it before the browser starts loading it):
  // the click is repeated until it lands (a row is there to click).
  bool picked = false;
  for (int attempt = 0; attempt < 10 && !picked; ++attempt) {
    ASSERT_TRUE(
        ok(client_.request({{"op", "script"}, {"js", "document.querySelectorAll('.new_list_row > a')[1].click();"}})));
    picked = eventually([&] { return control("_游戏名称").value("text", "") == kPickedGame; }, 2s);
  }
  ASSERT_TRUE(picked);

  // Its server list fills the tree: the group and its server.
  const std::string tree(ui::main_controls::kServerTree);
  ASSERT_TRUE(eventually(
      [&] {
        const json m = model();
        const json* t = find_control(m, tree);
        const json* cover = find_control(m, ui::main_controls::kTreeCover);
        if (!t || !cover || (*cover)["visible"].get<bool>()) return false;
        const json items = t->value("tree", json::array());
        return items.size() == 2 && items[1].value("text", "") == kServer;
      },
      30s))
      << control(tree).dump();

  // The server is chosen: the launcher connects to its login server.
  const int connections_before = login_.accepted();
  ASSERT_TRUE(ok(client_.request({{"op", "tree"}, {"event", "select"}, {"index", 1}})));
  EXPECT_TRUE(eventually([&] { return login_.accepted() > connections_before && login_.open_connections() > 0; }, 20s));
  // The answer reaches the window: the start button comes on.
  ASSERT_TRUE(eventually([&] { return control(ui::main_controls::kStartButton).value("enabled", false); }, 20s));

  // Start: the update window downloads the component (slowly served) and the
  // client through the engine, with speed and time left shown on the way.
  ASSERT_TRUE(click(std::string(ui::kMainWindow), ui::main_controls::kStartButton));
  const std::string update(ui::kUpdateWindow);
  ASSERT_TRUE(eventually([&] { return model(update).value("shown", false); }, 30s));
  bool measured = false;
  EXPECT_TRUE(eventually(
      [&] {
        const json m = model(update);
        const json* speed = find_control(m, "_传输速度");
        const json* left = find_control(m, "_剩余时间");
        measured = speed && left && (*speed)["text"].get<std::string>().find("/s") != std::string::npos &&
                   !(*left)["text"].get<std::string>().empty() && (*left)["text"] != "--:--";
        return measured || !m.value("shown", false);
      },
      30s));
  EXPECT_TRUE(measured) << "no speed or remaining time while the component was downloaded";
  const auto component = bed_.recorder().last("/_t/slow");
  ASSERT_TRUE(component);
  EXPECT_NE(component->header("User-Agent").find("aria2"), std::string::npos) << component->raw_head;

  // The stand-in client runs from the game folder with the start data.
  ASSERT_TRUE(eventually([&] { return fs::exists(report_); }, 60s))
      << slurp(dir_ / "launcher.log") << texts_of(model(std::string(ui::kMessageWindow))) << texts_of(model(update))
      << texts_of(model()) << files_under(root_);
  const json report = json::parse(slurp(report_), nullptr, false);
  ASSERT_FALSE(report.is_discarded());
  const fs::path game_dir = root_ / kFolder / kPickedGame;
  EXPECT_EQ(fs::path(report.value("working_dir", "")), game_dir) << report.dump();
  EXPECT_EQ(report["args"], json::array({"QVX-START-000000"})) << report.dump();
  EXPECT_FALSE(report["client_lib"].contains("error")) << report.dump();
  EXPECT_GT(report["client_lib"].value("size", 0), 0);
  const std::string lib_plain = report["client_lib"].value("plain_hex", "");
  EXPECT_NE(lib_plain.find(hex_of("127.0.0.1")), std::string::npos);
  EXPECT_NE(lib_plain.find(hex_of(utf8_to_gbk(kServer))), std::string::npos);
  EXPECT_NE(report["settings"]["mir.ini"].value("text", "").find("Caption=" + kServer), std::string::npos)
      << report["settings"].dump();
  EXPECT_EQ(slurp(game_dir / "Load.dll"), test::pattern_bytes(kComponentSize));
  EXPECT_EQ(slurp(game_dir / "Client.exe").substr(0, 2), "MZ");

  // The launcher stepped aside for the client and comes back, on top of what
  // covers it, when the client ends.
  const Window launcher_window = model()["native_id"].get<uint32_t>();
  EXPECT_TRUE(eventually([&] { return wm.iconify_requested(launcher_window); }, 10s));
  Display* d = XOpenDisplay(x_.display().c_str());
  ASSERT_NE(d, nullptr);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  const Window cover = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1280, 800, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWOverrideRedirect, &attrs);
  XMapRaised(d, cover);
  XSync(d, False);
  ASSERT_GT(stack_position(d, cover), stack_position(d, launcher_window));
  // The launch let go of the login server; back from the client, the launcher
  // connects to the server still chosen by itself.
  const int connections_in_game = login_.accepted();
  fs::path exit_file = report_;
  exit_file += ".exit";
  std::ofstream{exit_file};
  EXPECT_TRUE(eventually([&] { return stack_position(d, launcher_window) > stack_position(d, cover); }, 20s));
  XDestroyWindow(d, cover);
  XCloseDisplay(d);
  ASSERT_TRUE(eventually([&] { return login_.accepted() > connections_in_game; }, 20s));
  ASSERT_TRUE(eventually([&] { return control("_注册帐号").value("enabled", false); }, 20s));
  EXPECT_EQ(control(tree).value("selection", -1), 1);

  // A new account: the registration window, filled in and sent to the login
  // server, which stores it.
  const std::string reg = "from_reguser";
  ASSERT_TRUE(click(std::string(ui::kMainWindow), "_注册帐号"));
  ASSERT_TRUE(eventually([&] { return model(reg).value("shown", false); }, 20s));
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{{"_游戏账号", "traveller"},
                                                                                   {"_密码1", "firstpw1"},
                                                                                   {"_密码2", "firstpw1"},
                                                                                   {"_真实姓名", "李四"},
                                                                                   {"_生日", "1991/2/3"},
                                                                                   {"_问题1", "q1"},
                                                                                   {"_答案1", "a1"},
                                                                                   {"_问题2", "q2"},
                                                                                   {"_答案2", "a2"}})
    ASSERT_TRUE(type(reg, name, text)) << name;
  ASSERT_TRUE(eventually([&] { return control("_确定_不实名", reg).value("enabled", false); }, 20s));
  ASSERT_TRUE(click(reg, "_确定_不实名"));
  EXPECT_TRUE(message_shown(ui::text(ui::Text::account_created)));
  const auto stored = accounts_->find("traveller");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->password, "firstpw1");

  // Its password changed.
  const std::string edit = "from_editpassword";
  ASSERT_TRUE(click(std::string(ui::kMainWindow), "_修改密码"));
  ASSERT_TRUE(eventually([&] { return model(edit).value("shown", false); }, 20s));
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
           {"编辑框2", "traveller"}, {"编辑框3", "firstpw1"}, {"编辑框4", "secondpw2"}, {"编辑框5", "secondpw2"}})
    ASSERT_TRUE(type(edit, name, text)) << name;
  ASSERT_TRUE(click(edit, "_修改密码确定"));
  EXPECT_TRUE(message_shown(ui::text(ui::Text::password_changed)));
  EXPECT_EQ(accounts_->find("traveller")->password, "secondpw2");

  // The player closes the launcher.
  client_.request({{"op", "click"}, {"window", std::string(ui::kMainWindow)}, {"control", "_关闭"}}, 5s);
}

}  // namespace
}  // namespace quorvix::e2e
