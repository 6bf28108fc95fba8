// A player's whole journey through the launcher's core, without a front end:
// the Launcher and every service in this process, its UI thread played by the
// test (a manual dispatcher and the launcher's timers on the system clock),
// against a private MariaDB server, the testbed's web, release and login
// services, the real aria2c and the stand-in client. The catalogue loads from
// the database, a game is picked from the generated page, its list fills the
// tree, a server is chosen and its login server answers, start downloads a
// component and the client through the engine, the stand-in starts with its
// start data, then an account is registered and its password changed. Each
// step waits on a fact: a window model, a peer's record, the stand-in's report.
// The diagnostics log is on for the whole run and is read at the end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "app/app_settings.hpp"
#include "app/launcher.hpp"
#include "app/main_window.hpp"
#include "base/diag_log.hpp"
#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/gbk.hpp"
#include "base/text.hpp"
#include "core.hpp"
#include "login_accounts.hpp"
#include "login_service.hpp"
#include "platform/linux/linux_platform.hpp"
#include "support/journey_data.hpp"
#include "support/mariadb_server.hpp"
#include "support/test_support.hpp"
#include "ui/form.hpp"
#include "ui/texts.hpp"

namespace quorvix {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

const std::string kMain(ui::kMainWindow);
const std::string kUpdate(ui::kUpdateWindow);
const std::string kMessage(ui::kMessageWindow);

std::string slurp(const fs::path& file) {
  return read_file(file).value_or("");
}

// What the core asks of a toolkit, recorded.
class RecordingFrontEnd : public ui::FrontEnd {
 public:
  void system_message_box(const std::string&, const std::string& text) override { calls.push_back("box " + text); }
  std::optional<ui::Image> snapshot(const std::string&) override { return std::nullopt; }
  void raise_window(const std::string& w) override { calls.push_back("raise " + w); }
  void minimise_window(const std::string& w) override { calls.push_back("minimise " + w); }
  uint32_t window_id(const std::string&) override { return 0x00A11CE5; }
  void quit(int code) override { calls.push_back("quit " + std::to_string(code)); }
  bool called(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
  std::vector<std::string> calls;
};

// Every secret of the run is a text nothing else would print.
const std::string kDbUser = "reader_j4q", kDbPassword = "Db-Pass-w81Kx", kDbName = "journey_c7z",
                  kRpcSecret = "Rpc-Secret-h3Tn", kAccount = "wayfarer9", kPassword1 = "Pw-First-x2",
                  kPassword2 = "Pw-Second-y5", kAnswer1 = "Ans-One-k4", kAnswer2 = "Ans-Two-m6";
const std::string kClientProgram = "MZ" + std::string(40 * 1024, '.');
constexpr size_t kComponentSize = 200 * 1024;
const std::string kPickedGame = "龙城霸业";
const std::string kServer = "龙城一区";

class HeadlessJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stand-in reports what it was started with and stays until told; set
    // before the services here start threads.
    report_ = dir_ / "client-report.json";
    ::setenv("QUORVIX_CLIENT_REPORT", report_.c_str(), 1);
    ::setenv("QUORVIX_CLIENT_LIFETIME_MS", "60000", 1);
    ASSERT_TRUE(db_.ok()) << db_.error();
    ASSERT_TRUE(db_.create_catalogue(kDbName));
    bool failed = false;
    db_.sql("create user '" + kDbUser + "'@'127.0.0.1' identified by '" + kDbPassword + "';\ngrant select on " +
                kDbName + ".* to '" + kDbUser + "'@'127.0.0.1';",
            {}, &failed);
    ASSERT_FALSE(failed);

    accounts_ = std::make_shared<testbed::AccountStore>(json::object());
    login_.set_accounts(accounts_);
    ASSERT_TRUE(login_.start());

    const int web_http = static_cast<int>(test::free_loopback_port());
    const int web_https = static_cast<int>(test::free_loopback_port());
    const int release_http = static_cast<int>(test::free_loopback_port());
    const std::string web = "http://127.0.0.1:" + std::to_string(web_http);
    const std::string port = std::to_string(login_.port());
    list_url_ = web + "/list.txt";
    // Each game has a list of its own, so the picked game's tree is told apart
    // from the default game's.
    const auto list = [&](const std::string& server) { return test::journey_list(server, port); };
    component_url_ = web + "/_t/slow?size=" + std::to_string(kComponentSize) + "&chunk=65536&delay_ms=1";
    const json files = test::journey_manifest(component_url_, kComponentSize);
    const json fields = test::journey_client_fields();
    client_url_ = "http://127.0.0.1:" + std::to_string(release_http) + "/c/Client.exe";
    auto game = [&](const std::string& id, const std::string& name, const std::string& orderby,
                    const std::string& list_url) {
      return json{{"id", id},          {"gamename", name},       {"orderby", orderby},     {"m2", "0"},
                  {"introduce", name}, {"serverlist", list_url}, {"gamedata", client_url_}};
    };
    const json scenario = {
        {"web",
         {{"http_port", web_http},
          {"https_port", web_https},
          {"pages",
           {{"/list.txt", {{"body_hex", to_hex(list(kServer), false)}, {"content_type", "text/plain"}}},
            {"/list0.txt", {{"body_hex", to_hex(list("默认一区"), false)}, {"content_type", "text/plain"}}},
            {"/files.json", {{"body", files.dump()}, {"content_type", "application/json"}}}}}}},
        {"release",
         {{"http_port", release_http},
          {"clients", {{{"path", "/c/Client.exe"}, {"program", kClientProgram}, {"fields", fields}}}}}},
        {"catalogue",
         {{"uid", "1001"},
          {"config", {{"smrz", "0"}, {"gg", "旅程公告"}}},
          {"games", {game("1", "热血传奇", "100", web + "/list0.txt"), game("2", kPickedGame, "90", list_url_)}},
          {"database",
           {{"host", "127.0.0.1"},
            {"port", db_.port()},
            {"user", kDbName},
            {"password", kDbName},
            {"name", kDbName}}}}}};
    testbed::add_builtin_services(bed_);
    ASSERT_EQ(bed_.start(scenario, dir_.path(), dir_.path()), "");

    // The files the launcher carries for a mode-0 client: the stand-in as Client.dat.
    fs::create_directories(dir_ / "carried");
    fs::copy_file(test::built_program("stand-in/Client.dat"), dir_ / "carried" / "Client.dat");
    for (const char* d : {"root", "tmp", "desktop"}) fs::create_directories(dir_ / d);
    launcher_dir_ = dir_ / "root" / "JourneyGame";
    fs::create_directories(launcher_dir_);
    const json settings = {{"install_roots", {(dir_ / "root").string()}},
                           {"temp_dir", (dir_ / "tmp").string()},
                           {"db_host", "127.0.0.1"},
                           {"db_port", db_.port()},
                           {"db_user", kDbUser},
                           {"db_password", kDbPassword},
                           {"db_name", kDbName},
                           {"rpc_secret", kRpcSecret},
                           {"update_host", "127.0.0.1:" + std::to_string(web_https)},
                           {"update_http_port", web_http},
                           {"ca_file", bed_.ports()["ca_file"].get<std::string>()},
                           {"carried_client_dir", (dir_ / "carried").string()}};
    auto doc = SettingsDocument::parse(settings.dump());
    ASSERT_TRUE(doc);
    auto read = read_app_settings(*doc);
    ASSERT_TRUE(read) << read.error();
    settings_ = std::move(*read);

    std::error_code ec;
    ASSERT_TRUE(open_diag_log(log_, ec)) << ec.message();
  }

  void TearDown() override {
    close_diag_log();
    // Lets a stand-in that is still running end.
    fs::path exit_file = report_;
    exit_file += ".exit";
    std::ofstream{exit_file};
    ::unsetenv("QUORVIX_CLIENT_REPORT");
    ::unsetenv("QUORVIX_CLIENT_LIFETIME_MS");
  }

  test::TempDir dir_;
  test::MariadbServer db_;
  testbed::LoginService login_;
  std::shared_ptr<testbed::AccountStore> accounts_;
  testbed::Testbed bed_;
  std::string list_url_, component_url_, client_url_;
  fs::path launcher_dir_, report_;
  fs::path log_ = dir_ / "quorvix.log";
  AppSettings settings_;
};

// Plays the UI thread: runs posted closures and due timers until `done` holds.
// The limit only keeps a broken build from hanging the run.
class UiThread {
 public:
  UiThread(Launcher& launcher, ManualDispatcher& dispatcher) : launcher_(launcher), dispatcher_(dispatcher) {}
  template <class Pred>
  bool until(Pred done, std::chrono::seconds limit = 30s) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    for (;;) {
      dispatcher_.run_pending();
      launcher_.timers().fire_due();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > give_up) return false;
      dispatcher_.wait_for_work(5);
    }
  }

 private:
  Launcher& launcher_;
  ManualDispatcher& dispatcher_;
};

TEST_F(HeadlessJourney, CatalogueListUpdateLaunchAndAccountOverRealPeers) {
  LinuxPlatformOptions options = linux_platform_options(settings_.platform);
  options.desktop_dir = dir_ / "desktop";
  LinuxPlatform platform(options);
  ManualDispatcher dispatcher;
  SystemClock clock;
  StartupFacts facts;
  facts.launcher_dir = path_gbk(launcher_dir_) + "/";
  facts.exe_name = "quorvix";
  facts.uid = "1001";
  facts.default_game_id = "1";
  facts.install_folder = "JourneyGame";
  RecordingFrontEnd front;
  Launcher launcher(settings_, facts, platform, dispatcher, clock, &front);
  UiThread ui(launcher, dispatcher);
  ui::WindowModel& main = launcher.main_window();
  const auto text_of = [&](const std::string& window, const std::string& control) {
    return launcher.windows().get(window).control(control)->text;
  };
  // What a front end does for a click: only on a shown window's enabled control.
  const auto click = [&](const std::string& window, const std::string& control) {
    ui::WindowModel& w = launcher.windows().get(window);
    if (!w.visible() || !w.control(control)->enabled) return false;
    launcher.events().emit(ui::Event{ui::EventKind::mouse_down, window, control});
    launcher.events().emit(ui::Event{ui::EventKind::click, window, control});
    return true;
  };
  const auto type = [&](const std::string& window, const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [control, text] : values) {
      launcher.windows().get(window).set_text(control, utf8_to_gbk(text));
      launcher.events().emit(ui::Event{ui::EventKind::text_changed, window, control});
    }
  };
  const auto select_server = [&](int index) {
    main.set_selection(ui::main_controls::kServerTree, index);
    ui::Event e{ui::EventKind::tree_select, kMain, ui::main_controls::kServerTree};
    e.index = index;
    launcher.events().emit(e);
  };
  // The message window is up with `text`; Enter closes it.
  const auto message_shown = [&](const std::string& text_gbk) {
    const bool shown =
        ui.until([&] { return launcher.windows().get(kMessage).visible() && text_of(kMessage, "标签1") == text_gbk; });
    if (shown) launcher.events().emit(ui::Event{ui::EventKind::key, kMessage, "", 13});
    return shown && ui.until([&] { return !launcher.windows().get(kMessage).visible(); });
  };

  // The main window's set-up starts the start-up worker: the catalogue from
  // the database, the default game current, the games page written.
  ASSERT_EQ(main_window_setup(launcher), SetupOutcome::running);
  ASSERT_TRUE(ui.until([&] {
    return main.focus() == ui::main_controls::kStartButton && text_of(kMain, "_游戏名称") == utf8_to_gbk("热血传奇");
  })) << gbk_to_utf8(text_of(kMain, "_游戏名称"));
  launcher.wait_startup_worker();
  EXPECT_TRUE(launcher.catalogue().database_mode());
  EXPECT_EQ(text_of(kMain, "标签1"), utf8_to_gbk("旅程公告"));
  EXPECT_FALSE(bed_.recorder().last("/gamelist"));
  // The one-shot jump points the browser at the page; the browser reports it loaded.
  ASSERT_TRUE(ui.until([&] { return !main.control(std::string(ui::kMainBrowser))->url.empty(); }));
  launcher.events().document_ready(main.control(std::string(ui::kMainBrowser))->url);

  // The player picks the second game: the call its row's link makes.
  const std::string page = gbk_to_utf8(slurp(launcher_dir_ / "html" / "games.html"));
  const std::regex call(R"(WebCmd\('([^']*)','([^']*)','([^']*)','([^']*)','([^']*)','([^']*)'\))");
  ui::WebCmdArgs picked;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), call); it != std::sregex_iterator(); ++it)
    if ((*it)[2] == "2")
      for (size_t i = 0; i < picked.size(); ++i) picked[i] = utf8_to_gbk((*it)[i + 1].str());
  ASSERT_EQ(gbk_to_utf8(picked[0]), kPickedGame) << page;
  launcher.events().webcmd(picked);
  EXPECT_EQ(text_of(kMain, "_游戏名称"), utf8_to_gbk(kPickedGame));

  // Its own list is fetched and parsed into the tree: the group and its server.
  const auto tree = [&] { return main.control(ui::main_controls::kServerTree)->tree; };
  ASSERT_TRUE(ui.until([&] {
    const ui::TreeList items = tree();
    return items.size() == 2 && items[1].text == utf8_to_gbk(kServer) &&
           !main.control(ui::main_controls::kTreeCover)->visible;
  })) << tree().size();
  EXPECT_EQ(tree()[0].text, utf8_to_gbk("电信专区"));

  // The server is chosen: the launcher connects to its login server, which
  // answers, and the start button comes on.
  const int connections_before = login_.accepted();
  select_server(1);
  ASSERT_TRUE(ui.until([&] {
    return login_.accepted() > connections_before && main.control(ui::main_controls::kStartButton)->enabled;
  }));

  // Start: the update window downloads the component and the client through
  // the engine, then the stand-in client starts from the game folder.
  ASSERT_TRUE(click(kMain, ui::main_controls::kStartButton));
  EXPECT_TRUE(ui.until([&] { return launcher.windows().get(kUpdate).visible(); }));
  ASSERT_TRUE(ui.until([&] { return fs::exists(report_); }, 60s))
      << gbk_to_utf8(text_of(kUpdate, "_更新文本")) << " / " << gbk_to_utf8(text_of(kMessage, "标签1"));
  EXPECT_FALSE(launcher.windows().get(kUpdate).visible());
  const auto component = bed_.recorder().last("/_t/slow");
  ASSERT_TRUE(component);
  EXPECT_NE(component->header("User-Agent").find("aria2"), std::string::npos) << component->raw_head;
  const fs::path game_dir = launcher_dir_ / kPickedGame;
  EXPECT_EQ(slurp(game_dir / "Load.dll"), test::pattern_bytes(kComponentSize));
  EXPECT_EQ(slurp(game_dir / "Client.exe").substr(0, 2), "MZ");

  json report;
  ASSERT_TRUE(ui.until([&] {
    report = json::parse(slurp(report_), nullptr, false);
    return !report.is_discarded();
  }));
  EXPECT_EQ(fs::path(report.value("working_dir", "")), game_dir) << report.dump();
  EXPECT_EQ(report["args"], json::array({"QVX-START-000000"})) << report.dump();
  const std::string lib_plain = report["client_lib"].value("plain_hex", "");
  EXPECT_NE(lib_plain.find(to_hex("127.0.0.1", false)), std::string::npos) << report.dump();
  EXPECT_NE(lib_plain.find(to_hex(utf8_to_gbk(kServer), false)), std::string::npos) << report.dump();
  EXPECT_NE(report["settings"]["mir.ini"].value("text", "").find("Caption=" + kServer), std::string::npos)
      << report["settings"].dump();
  // The launcher stepped aside for the client.
  EXPECT_TRUE(ui.until([&] { return front.called("minimise " + kMain); })) << ::testing::PrintToString(front.calls);

  // The launch let go of the login server; choosing the server again connects.
  const int connections_after_launch = login_.accepted();
  select_server(1);
  ASSERT_TRUE(
      ui.until([&] { return login_.accepted() > connections_after_launch && main.control("_注册帐号")->enabled; }));

  // A new account: the registration window, its countdown run out, filled in
  // and sent to the login server, which stores it.
  const std::string reg = "from_reguser";
  ASSERT_TRUE(click(kMain, "_注册帐号"));
  ASSERT_TRUE(launcher.windows().get(reg).visible());
  type(reg, {{"_游戏账号", kAccount},
             {"_密码1", kPassword1},
             {"_密码2", kPassword1},
             {"_真实姓名", "李四"},
             {"_生日", "1991/2/3"},
             {"_问题1", "q1"},
             {"_答案1", kAnswer1},
             {"_问题2", "q2"},
             {"_答案2", kAnswer2}});
  ASSERT_TRUE(ui.until([&] { return launcher.windows().get(reg).control("_确定_不实名")->enabled; }));
  ASSERT_TRUE(click(reg, "_确定_不实名"));
  EXPECT_TRUE(message_shown(ui::text(ui::Text::account_created)));
  auto stored = accounts_->find(kAccount);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->password, kPassword1);

  // Its password changed.
  const std::string edit = "from_editpassword";
  ASSERT_TRUE(click(kMain, "_修改密码"));
  ASSERT_TRUE(launcher.windows().get(edit).visible());
  type(edit, {{"编辑框2", kAccount}, {"编辑框3", kPassword1}, {"编辑框4", kPassword2}, {"编辑框5", kPassword2}});
  ASSERT_TRUE(click(edit, "_修改密码确定"));
  EXPECT_TRUE(message_shown(ui::text(ui::Text::password_changed)));
  stored = accounts_->find(kAccount);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->password, kPassword2);

  // The log tells the journey: catalogue, lists, update tasks and their
  // result, the launch and its process, the account requests and results.
  close_diag_log();
  const std::string log = slurp(log_);
  for (const std::string& line : std::vector<std::string>{
           " catalogue: database mode, 2 games", " list: http " + list_url_ + ": list received", " update: task 1/",
           " update: all tasks done", " launch: ", " account: request register", " account: request change password",
           " account: reply "})
    EXPECT_NE(log.find(line), std::string::npos) << line << " not in the log:\n" << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(" launch: [^\n]*process [0-9]+")))
      << "no launched process id in the log:\n"
      << log;
  // ...and none of what the player typed or the build keeps secret.
  for (const std::string& secret : std::vector<std::string>{kDbUser, kDbPassword, kDbName, kRpcSecret, kAccount,
                                                            kPassword1, kPassword2, kAnswer1, kAnswer2})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in the log:\n" << log;
}

}  // namespace
}  // namespace quorvix
