// The account windows of the real launcher under X, over the three routes of
// account requests: the launcher's own codec (mode 0), the message hook library
// (mode 1) and the game-interface library with its verification picture (mode
// 2). One launcher switches between three games of those modes; the testbed's
// login server answers from one account store, which the test reads back. A
// second launcher, whose catalogue does not ask for the real-name check, opens
// the registration window without the real-name fields.
#include <png.h>

#include <gtest/gtest.h>

#include "account/account_settings.hpp"
#include "base/gbk.hpp"
#include "core.hpp"
#include "launcher_driver.hpp"
#include "library_peer.hpp"
#include "login_accounts.hpp"
#include "login_service.hpp"
#include "reference/closed_wire.hpp"
#include "ui/form.hpp"
#include "ui/pictures.hpp"
#include "ui/texts.hpp"

// Last: Xlib's macros would clash with the headers above.
#include "x_input.hpp"

namespace quorvix::e2e {
namespace {

using namespace std::chrono_literals;

// The hook library's own 143-byte registration text, after the launcher's
// replacements.
constexpr const char* kHookCreated =
    "您的帐号创建成功，请妥善保管您的帐号和密码，且不要因任何原因把帐号和密码告诉人。"
    "如果忘记密码，你可以通过密码找回功能重新找回您的密码!!!";

// One pixel of a PNG file (RGB), nothing when it cannot be read.
std::optional<std::array<int, 3>> pixel(const fs::path& path, int x, int y) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return std::nullopt;
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return std::nullopt;
  if (x < 0 || y < 0 || x >= static_cast<int>(img.width) || y >= static_cast<int>(img.height)) return std::nullopt;
  const size_t at = (static_cast<size_t>(y) * img.width + x) * 3;
  return std::array<int, 3>{px[at], px[at + 1], px[at + 2]};
}

class AccountE2E : public ::testing::Test {
 protected:
  // Whether the operator's catalogue asks for the real-name check (which of the
  // two registration windows the register button opens).
  virtual bool realname_required() const { return true; }

  void SetUp() override {
    ASSERT_FALSE(x_.display().empty()) << "cannot start Xvfb";
    // The login server with its store; password requests of the
    // game-interface library are verified with a picture first.
    store_ = std::make_shared<testbed::AccountStore>(nlohmann::json::parse(R"({
      "accounts": [{"account": "keeper", "password": "keep12", "question1": "q1", "answer1": "a1",
                    "question2": "q2", "answer2": "a2", "birthday": "1990/1/1"}],
      "verify": {"order": [3, 1]}})"));
    login_.set_accounts(store_);
    ASSERT_TRUE(login_.start());

    // The server list (one server: this login server) and the real-name service
    // are named in the catalogue, so they start first.
    testbed::add_builtin_services(side_);
    // One list per game, each naming its own server (the tree shows which
    // game's list it holds); all lead to the one login server.
    json pages = json::object();
    for (const char* id : {"1", "2", "3"})
      pages[std::string("/list") + id + ".txt"] = {
          {"body",
           "#QVLIST#\r\n1,1=测试区|" + server_name(id) + "|x|127.0.0.1|" + std::to_string(login_.port()) + "|1\r\n"},
          {"encoding", "gbk"}};
    ASSERT_EQ(side_.start({{"web", {{"pages", pages}}},
                           {"realname", {{"accepted", {{{"idcard", kIdCard}, {"name", "张三"}}}}}}},
                          side_dir_.path(), side_dir_.path()),
              "");
    web_ = "http://127.0.0.1:" + std::to_string(side_.ports()["web"]["http"].get<int>());
    const std::string realname =
        "http://127.0.0.1:" + std::to_string(side_.ports()["realname"]["http"].get<int>()) + "/realname";

    testbed::add_builtin_services(bed_);
    nlohmann::json games = nlohmann::json::array();
    for (const auto& [id, m2] : {std::pair{"1", "0"}, std::pair{"2", "1"}, std::pair{"3", "2"}})
      games.push_back({{"id", id}, {"gamename", std::string("传奇") + id}, {"m2", m2}, {"serverlist", list_url(id)}});
    const nlohmann::json scenario = {
        {"catalogue",
         {{"uid", "1001"},
          {"config", {{"smrz", realname_required() ? "1" : "0"}, {"smrzapiurl", realname}}},
          {"games", games}}}};
    ASSERT_EQ(bed_.start(scenario, bed_dir_.path(), bed_dir_.path()), "");
    const int port = bed_.ports()["catalogue"]["http"].get<int>();
    install_ = std::make_unique<LauncherInstall>(
        "QuorvixE2E", json{{"db_host", "127.0.0.1:" + std::to_string(port)}, {"web_prefix", "http://"}});
    ASSERT_TRUE(install_->personalised());
    // The reference builds of the two closed libraries lie beside the launcher.
    for (const char* lib : {"BoxInterface.dll", "Quorvix.dll"})
      fs::copy_file(test::built_program(lib), install_->launcher_dir() / lib, fs::copy_options::overwrite_existing);

    launcher_ = install_->start(x_.display());
    ASSERT_TRUE(launcher_->started());
    ASSERT_TRUE(client_.connect(install_->socket(), 30s)) << "no automation socket; log: " << install_->log();
    ASSERT_TRUE(eventually([&] { return model(std::string(ui::kMainWindow)).value("shown", false); }, 30s));
    // The tests start once the start-up load has put the default game's list in
    // the tree, so each starts from the same state. (The tree would fill anyway:
    // choosing the current game while its list is on its way fetches it again.)
    ASSERT_TRUE(eventually([&] { return server_row("1") >= 0; }, 30s)) << "the default game's list did not arrive";
  }

  static std::string server_name(const std::string& id) { return "账号区" + id; }
  std::string list_url(const std::string& id) const { return web_ + "/list" + id + ".txt"; }

  json model(const std::string& window) { return client_.request({{"op", "model"}, {"window", window}}); }
  json control(const std::string& window, const std::string& name) {
    const json m = model(window);
    const json* c = find_control(m, name);
    return c ? *c : json::object();
  }
  // The window model's state (the frame follows it on the UI thread).
  bool visible(const std::string& window) { return model(window).value("visible", false); }
  bool enabled(const std::string& window, const std::string& name) {
    return control(window, name).value("enabled", false);
  }
  json act(const json& req) {
    const json a = client_.request(req);
    EXPECT_TRUE(a.value("ok", false)) << req.dump() << " -> " << a.dump();
    return a;
  }
  void click(const std::string& window, const std::string& name) {
    act({{"op", "click"}, {"window", window}, {"control", name}});
  }
  void type(const std::string& window, const std::vector<std::pair<std::string, std::string>>& texts) {
    for (const auto& [name, text] : texts)
      act({{"op", "set_text"}, {"window", window}, {"control", name}, {"text", text}});
  }
  // When a window's last accepted submit ran in the launcher: not before
  // `from` and not after `by`. The launcher's throttle counts from that moment,
  // which a loaded machine can put well after the test's click was sent.
  struct SubmitTime {
    Clock::time_point from, by;
  };
  // Submits an account window. Each window refuses a submit within 5 s of its
  // last one (across games too): a player is slower than that. The launcher
  // starts the throttle before it sends the request, so the request's arrival
  // at the login server bounds that moment (with the real-name check it comes
  // well after the click: the service answers first).
  void submit(const std::string& window, const std::string& button) {
    past_throttle(window);
    const size_t sent = login_.frames().size();
    const Clock::time_point from = Clock::now();
    click(window, button);
    EXPECT_TRUE(login_.wait_for_frames(sent + 1, 20000)) << window << ": no request reached the login server";
    last_submit_[window] = {from, Clock::now()};
  }
  // Waits until the throttle of the window's last submit has passed (the
  // resubmit after a verification runs it).
  void past_throttle(const std::string& window) {
    if (auto it = last_submit_.find(window); it != last_submit_.end())
      std::this_thread::sleep_until(it->second.by + 5100ms);
  }
  // Clicks a submit that must be refused as too fast: it shows the throttle
  // message, keeps the submit usable and sends nothing (the caller counts the
  // login server's frames once the next request has been answered). False when
  // the window's last submit is already too long ago to check that.
  bool submit_too_fast(const std::string& window, const std::string& button) {
    if (Clock::now() > last_submit_[window].from + 4500ms) return false;
    click(window, button);
    EXPECT_TRUE(message_shown(gbk_to_utf8(ui::text(ui::Text::submit_too_fast))));
    dismiss_message();
    EXPECT_TRUE(enabled(window, button));
    return true;
  }

  // The disabled pictures a registration submit shows after the window is
  // shown, in turn, until the submit becomes usable.
  std::vector<std::string> countdown(const std::string& window, const std::string& button) {
    std::vector<std::string> shown;
    const bool usable = eventually(
        [&] {
          const json c = control(window, button);
          if (c.value("enabled", false)) return true;
          const std::string picture = c.value("picture_disabled", "");
          if (shown.empty() || shown.back() != picture) shown.push_back(picture);
          return false;
        },
        15s);
    if (!usable) shown.emplace_back("(never enabled)");
    return shown;
  }

  // Answers the verification picture that a mode-2 password request of
  // `window` brings, by clicking regions 3 and 1. The confirm resubmits the
  // window's request, so it waits out the window's throttle and counts as its
  // submit. `inspect` also checks the marks and the drawn picture.
  void answer_verification(const std::string& window, bool inspect) {
    ASSERT_TRUE(eventually([&] { return visible("AT56D55"); }))
        << "no verification window; frames: " << login_.frames().size()
        << ", message: " << control(std::string(ui::kMessageWindow), ui::message_controls::kText).dump();
    ASSERT_TRUE(eventually([&] { return control("AT56D55", "画板1")["rect"]["h"] == 120; }));
    act({{"op", "click_at"}, {"window", "AT56D55"}, {"control", "画板1"}, {"x", 196}, {"y", 60}});
    if (inspect)
      act({{"op", "click_at"},
           {"window", "AT56D55"},
           {"control", "画板1"},
           {"x", 5},
           {"y", 5}});  // outside every region
    act({{"op", "click_at"}, {"window", "AT56D55"}, {"control", "画板1"}, {"x", 40}, {"y", 60}});
    if (inspect) {
      EXPECT_EQ(control("AT56D55", "画板1")["marks"],
                json::parse(R"([{"x":166,"y":30,"w":60,"h":60},{"x":10,"y":30,"w":60,"h":60}])"));
      const fs::path shot = install_->file("verification.png");
      act({{"op", "screenshot"}, {"window", "AT56D55"}, {"path", shot.string()}});
      // The picture is drawn: region 1's fill inside its mark.
      const json canvas = control("AT56D55", "画板1")["rect"];
      const auto px = pixel(shot, canvas["x"].get<int>() + 40, canvas["y"].get<int>() + 60);
      ASSERT_TRUE(px);
      EXPECT_EQ(*px, (std::array<int, 3>{0xD0, 0x30, 0x30}));
      // Beside the window being filled in, not over its boxes.
      const json at = model("AT56D55")["rect"], by = model(window)["rect"];
      EXPECT_GE(at["x"].get<int>(), by["x"].get<int>() + by["w"].get<int>()) << at.dump() << " " << by.dump();
      // Modal over the window that asked: a click there is refused.
      const json refused = client_.request({{"op", "click"}, {"window", window}, {"control", "_取消"}});
      EXPECT_EQ(refused.value("error", ""), "window disabled") << refused.dump();
      EXPECT_TRUE(visible(window));
    }
    past_throttle(window);
    const Clock::time_point from = Clock::now();
    click("AT56D55", "_确定");
    // The acceptance closes the window and resubmits in one step.
    ASSERT_TRUE(eventually([&] { return !visible("AT56D55"); }));
    last_submit_[window] = {from, Clock::now()};
  }

  // The text of the launcher's message window once it shows `want` (UTF-8).
  bool message_shown(const std::string& want) {
    std::string shown;
    const bool ok = eventually(
        [&] {
          shown = visible(std::string(ui::kMessageWindow))
                      ? control(std::string(ui::kMessageWindow), ui::message_controls::kText).value("text", "")
                      : std::string("(no message)");
          return shown == want;
        },
        20s);
    if (!ok) ADD_FAILURE() << "message shown: " << shown << "\nexpected: " << want;
    return ok;
  }
  void dismiss_message() {
    click(std::string(ui::kMessageWindow), ui::message_controls::kConfirm);
    EXPECT_TRUE(eventually([&] { return !visible(std::string(ui::kMessageWindow)); }));
  }

  // The row of game `id`'s server in the tree, -1 while it is not there.
  int server_row(const std::string& id) {
    const json tree = control(std::string(ui::kMainWindow), ui::main_controls::kServerTree).value("tree", json());
    for (size_t i = 0; i < tree.size(); ++i)
      if (tree[i].value("parent", -1) >= 0 && tree[i].value("text", "").find(server_name(id)) != std::string::npos)
        return static_cast<int>(i);
    return -1;
  }

  // Makes the game of `id` current and connects to its one server.
  void select_game(const std::string& id, const std::string& m2) {
    act({{"op", "webcmd"}, {"args", {"传奇" + id, id, list_url(id), "", m2, ""}}});
    int leaf = -1;
    ASSERT_TRUE(eventually([&] { return (leaf = server_row(id)) >= 0; })) << "the game's server is not in the tree";
    act({{"op", "tree"}, {"event", "select"}, {"index", leaf}});
    ASSERT_TRUE(eventually([&] { return enabled(std::string(ui::kMainWindow), "_注册帐号"); }))
        << "not connected to the login server";
  }

  static constexpr const char* kIdCard = "11010119900307123X";

  XServer x_;
  testbed::LoginService login_;
  std::shared_ptr<testbed::AccountStore> store_;
  test::TempDir side_dir_, bed_dir_;
  testbed::Testbed side_, bed_;
  std::string web_;
  std::map<std::string, SubmitTime> last_submit_;
  std::unique_ptr<LauncherInstall> install_;
  std::unique_ptr<Process> launcher_;
  AutomationClient client_;
};

TEST_F(AccountE2E, RegisterChangeAndRecoverOverEveryRoute) {
  const std::string created = gbk_to_utf8(ui::text(ui::Text::account_created));
  const std::string hook_created = kHookCreated;
  const std::vector<std::string> counting = {std::string(ui::pic::kRegSubmitCount3),
                                             std::string(ui::pic::kRegSubmitCount2),
                                             std::string(ui::pic::kRegSubmitCount1)};
  struct Route {
    const char* game;
    const char* m2;
    const char* account;
    std::string created, duplicate, wrong_old, changed, recovered_prefix;
    bool verified;  // password requests pass the verification picture first
  } routes[] = {
      // Only the launcher's own route names the typed account.
      {"1", "0", "alpha", created, "帐号\"alpha\"已被其他的玩家使用了。\r\n请选择其它帐号名注册。",
       "输入的原始密码不正确！！", "密码修改成功！", "密码找回成功！\r\n您的密码为：", false},
      {"2", "1", "bravo", hook_created, "此帐号已被其他玩家使用！", "原密码不正确，密码修改失败！", "密码修改成功。",
       "您的密码找回成功:\r\n您的密码为:", false},
      {"3", "2", "charlie", created, "帐号已被其他的玩家使用了。\r\n请选择其它帐号名注册。", "输入的原始密码不正确！",
       "密码修改成功。", "密码找回成功！\r\n您的密码为：", true},
  };
  // A password request of mode 2 is three frames: the request, answered by a
  // picture; the answer, accepted; the request again.
  auto request_frames = [](const Route& r) -> size_t { return r.verified ? 3 : 1; };
  int throttle_checks = 0;
  for (const Route& r : routes) {
    SCOPED_TRACE(std::string("m2 ") + r.m2);
    select_game(r.game, r.m2);

    // Registration with the real-name check; the submit becomes usable after
    // its countdown (mode 1: once the hook library reports its link).
    click(std::string(ui::kMainWindow), "_注册帐号");
    ASSERT_TRUE(eventually([&] { return visible("from_zhuce"); }));
    // Watched from the showing on: typing first could miss the first picture.
    EXPECT_EQ(countdown("from_zhuce", "_确定_实名制"), counting);
    type("from_zhuce", {{"_游戏账号", r.account},
                        {"_设置密码", "pass11"},
                        {"_确认密码", "pass11"},
                        {"_您的生日", "1990/5/6"},
                        {"_问题一", "q1"},
                        {"_答案一", "a1"},
                        {"_问题二", "q2"},
                        {"_答案二", "a2"},
                        {"_真实姓名", "张三"},
                        {"_身份证", kIdCard}});
    if (std::string(r.m2) == "0")
      act({{"op", "screenshot"}, {"window", "from_zhuce"}, {"path", install_->file("registration.png").string()}});
    submit("from_zhuce", "_确定_实名制");
    ASSERT_TRUE(message_shown(r.created));
    ASSERT_TRUE(store_->find(r.account));
    EXPECT_EQ(store_->find(r.account)->password, "pass11");
    EXPECT_EQ(store_->find(r.account)->birthday, "1990/5/6");
    EXPECT_FALSE(visible("from_zhuce"));
    dismiss_message();

    // A password change with a wrong old password is refused and changes
    // nothing; on mode 2 the server first asks for the verification picture.
    click(std::string(ui::kMainWindow), "_修改密码");
    ASSERT_TRUE(eventually([&] { return enabled("from_editpassword", "_修改密码确定"); }));
    type("from_editpassword",
         {{"编辑框2", r.account}, {"编辑框3", "wrong9"}, {"编辑框4", "next22"}, {"编辑框5", "next22"}});
    submit("from_editpassword", "_修改密码确定");
    if (r.verified) {
      ASSERT_NO_FATAL_FAILURE(answer_verification("from_editpassword", /*inspect=*/true));
    }
    ASSERT_TRUE(message_shown(r.wrong_old));
    EXPECT_EQ(store_->find(r.account)->password, "pass11");
    dismiss_message();
    // The window stays open for another try, which comes too soon.
    EXPECT_TRUE(visible("from_editpassword"));
    type("from_editpassword", {{"编辑框3", "pass11"}});
    size_t sent = login_.frames().size();
    throttle_checks += submit_too_fast("from_editpassword", "_修改密码确定");
    click("from_editpassword", "_取消");

    // A second registration of the same account is refused with its text; the
    // window counts down again and its submit is usable after the refusal.
    click(std::string(ui::kMainWindow), "_注册帐号");
    ASSERT_TRUE(eventually([&] { return visible("from_zhuce"); }));
    EXPECT_EQ(countdown("from_zhuce", "_确定_实名制"), counting);
    type("from_zhuce", {{"_设置密码", "pass11"}, {"_确认密码", "pass11"}, {"_答案一", "a1"}, {"_答案二", "a2"}});
    EXPECT_EQ(control("from_zhuce", "_游戏账号").value("text", ""), r.account);  // remembered
    submit("from_zhuce", "_确定_实名制");
    ASSERT_TRUE(message_shown(r.duplicate));
    EXPECT_EQ(login_.frames().size(), sent + 1) << "the refused password change was sent";
    dismiss_message();
    EXPECT_TRUE(eventually([&] { return enabled("from_zhuce", "_确定_实名制"); }, 3s));
    sent = login_.frames().size();
    throttle_checks += submit_too_fast("from_zhuce", "_确定_实名制");
    click("from_zhuce", "_取消");

    // Recovery shows the password; mode 2 verifies first.
    click(std::string(ui::kMainWindow), "_密码找回");
    ASSERT_TRUE(eventually([&] { return enabled("from_getpassword", "_找回密码确定"); }));
    type("from_getpassword", {{"编辑框2", r.account},
                              {"编辑框6", "1990/5/6"},
                              {"编辑框7", "q1"},
                              {"编辑框8", "a1"},
                              {"编辑框9", "q2"},
                              {"编辑框10", "a2"}});
    submit("from_getpassword", "_找回密码确定");
    if (r.verified) {
      ASSERT_NO_FATAL_FAILURE(answer_verification("from_getpassword", /*inspect=*/false));
    }
    ASSERT_TRUE(message_shown(r.recovered_prefix + "pass11"));
    EXPECT_EQ(login_.frames().size(), sent + request_frames(r)) << "the refused registration was sent";
    dismiss_message();
    if (std::string(r.m2) == "2") click("from_getpassword", "_取消");  // mode 2 keeps it open

    // The password change with the right old password.
    click(std::string(ui::kMainWindow), "_修改密码");
    ASSERT_TRUE(eventually([&] { return enabled("from_editpassword", "_修改密码确定"); }));
    type("from_editpassword",
         {{"编辑框2", r.account}, {"编辑框3", "pass11"}, {"编辑框4", "next22"}, {"编辑框5", "next22"}});
    submit("from_editpassword", "_修改密码确定");
    if (r.verified) {
      ASSERT_NO_FATAL_FAILURE(answer_verification("from_editpassword", /*inspect=*/false));
    }
    ASSERT_TRUE(message_shown(r.changed));
    EXPECT_EQ(store_->find(r.account)->password, "next22");
    EXPECT_TRUE(eventually([&] { return !visible("from_editpassword"); }, 3s));
    dismiss_message();
  }
  // Each window refuses a second submit within 5 s; on a machine slow enough to
  // miss that window some checks are left out, but never all.
  EXPECT_GT(throttle_checks, 0);
  // Kept for a look when asked for (the temporary folder goes with the test).
  if (const char* keep = std::getenv("QUORVIX_E2E_SHOTS"))
    for (const char* shot : {"registration.png", "verification.png"})
      fs::copy_file(install_->file(shot), fs::path(keep) / shot, fs::copy_options::overwrite_existing);
}

// The keyboard in an account window, pressed for real: Tab walks the boxes in
// screen order (Shift+Tab back), Enter submits as the button does, Esc closes
// the message and then the window as their close buttons do.
TEST_F(AccountE2E, KeysWalkTheBoxesSubmitAndClose) {
  const std::string edit = "from_editpassword";
  select_game("1", "0");
  click(std::string(ui::kMainWindow), "_修改密码");
  ASSERT_TRUE(eventually([&] { return enabled(edit, "_修改密码确定"); }));
  auto focus = [&] { return model(edit).value("focus", ""); };
  ASSERT_TRUE(eventually([&] { return focus() == "编辑框2"; })) << focus();
  ASSERT_TRUE(act({{"op", "idle"}}).value("ok", false));
  ASSERT_TRUE(press_keys(x_.display(), {XK_Tab, XK_Tab, XK_Tab}));
  EXPECT_TRUE(eventually([&] { return focus() == "编辑框5"; })) << focus();
  ASSERT_TRUE(press_keys(x_.display(), {XK_Tab}, /*shift=*/true));
  EXPECT_TRUE(eventually([&] { return focus() == "编辑框4"; })) << focus();

  // Every box empty: the submit's first check answers.
  ASSERT_TRUE(press_keys(x_.display(), {XK_Return}));
  ASSERT_TRUE(message_shown(gbk_to_utf8(ui::text(ui::Text::edit_account_invalid))));
  ASSERT_TRUE(act({{"op", "idle"}}).value("ok", false));
  ASSERT_TRUE(press_keys(x_.display(), {XK_Escape}));
  ASSERT_TRUE(eventually([&] { return !visible(std::string(ui::kMessageWindow)); }));
  EXPECT_TRUE(visible(edit));
  ASSERT_TRUE(act({{"op", "idle"}}).value("ok", false));
  ASSERT_TRUE(press_keys(x_.display(), {XK_Escape}));
  EXPECT_TRUE(eventually([&] { return !visible(edit); })) << "focus: " << focus();
}

// The same launcher set-up with a catalogue that does not ask for the
// real-name check: the register button opens from_reguser.
class AccountWithoutRealnameE2E : public AccountE2E {
 protected:
  bool realname_required() const override { return false; }
};

TEST_F(AccountWithoutRealnameE2E, RegisterWithoutRealnameOverEveryRoute) {
  const AccountSettings fillers = default_account_settings();
  const std::string created = gbk_to_utf8(ui::text(ui::Text::account_created));
  const std::vector<std::string> counting = {std::string(ui::pic::kRegSubmitCount3),
                                             std::string(ui::pic::kRegSubmitCount2),
                                             std::string(ui::pic::kRegSubmitCount1)};
  const std::string name = utf8_to_gbk("李四");
  // What the login server must receive for the account "delta" + m2 (typed
  // with capitals), password "pass11", name 李四, birthday 1991/2/3, questions
  // q1/q2 with answers a1/a2: the mode-0 record is checked byte for byte, the
  // libraries' requests as the login server reads them.
  auto record = [&](const std::string& account) {
    std::string r(275, '\0');
    auto put = [&r](size_t at, const std::string& t) {
      r[at] = static_cast<char>(t.size());
      r.replace(at + 1, t.size(), t);
    };
    put(0, account), put(31, "pass11"), put(48, name), put(69, "650101-1455111"), put(99, "q1"), put(120, "a1");
    put(133, fillers.email_filler), put(174, "q2"), put(195, "a2"), put(208, "1991/2/3");
    return r;
  };
  struct Route {
    const char* game;
    const char* m2;
    std::string created;
  } routes[] = {{"1", "0", created}, {"2", "1", kHookCreated}, {"3", "2", created}};
  std::string previous;  // the account registered before
  for (const Route& r : routes) {
    SCOPED_TRACE(std::string("m2 ") + r.m2);
    const std::string account = std::string("delta") + r.m2;
    select_game(r.game, r.m2);
    click(std::string(ui::kMainWindow), "_注册帐号");
    ASSERT_TRUE(eventually([&] { return visible("from_reguser"); }));
    EXPECT_EQ(countdown("from_reguser", "_确定_不实名"), counting);
    EXPECT_FALSE(visible("from_zhuce"));
    if (!previous.empty()) {
      // The last registration is remembered without its password and answers.
      const std::map<std::string, std::string> remembered = {{"_游戏账号", previous}, {"_真实姓名", "李四"},
                                                             {"_问题2", "q2"},        {"_密码1", ""},
                                                             {"_答案1", ""},          {"_答案2", ""}};
      for (const auto& [box, want] : remembered) EXPECT_EQ(control("from_reguser", box).value("text", ""), want) << box;
    }
    previous = account;
    type("from_reguser", {{"_游戏账号", std::string("Delta") + r.m2},
                          {"_密码1", "pass11"},
                          {"_密码2", "pass11"},
                          {"_真实姓名", "李四"},
                          {"_生日", "1991/2/3"},
                          {"_问题1", "q1"},
                          {"_答案1", "a1"},
                          {"_问题2", "q2"},
                          {"_答案2", "a2"}});
    if (std::string(r.m2) == "0")
      act({{"op", "screenshot"},
           {"window", "from_reguser"},
           {"path", install_->file("registration-plain.png").string()}});
    const size_t sent = login_.frames().size();
    submit("from_reguser", "_确定_不实名");
    ASSERT_TRUE(message_shown(r.created));
    EXPECT_FALSE(visible("from_reguser"));
    EXPECT_EQ(control("from_reguser", "_游戏账号").value("text", ""), account);  // lower-cased

    // Exactly one request reached the login server, in the route's own form.
    const std::vector<std::string> frames = login_.frames();
    ASSERT_EQ(frames.size(), sent + 1);
    const std::string& frame = frames.back();
    const std::optional<testbed::LibraryRequest> library = testbed::parse_library_frame(frame);
    if (std::string(r.m2) == "0") {
      const std::string header = "<<<<<<<<<<?>>l<<<<<<<<";
      ASSERT_GT(frame.size(), 2 + header.size() + 1);
      EXPECT_EQ(frame.substr(2, header.size()), header);
      EXPECT_EQ(wire::six_bit_decode(frame.substr(2 + header.size(), frame.size() - 3 - header.size())),
                record(account));
    } else if (std::string(r.m2) == "1") {
      ASSERT_TRUE(library && library->route == testbed::LibraryRoute::hook) << frame;
      EXPECT_EQ(library->op, testbed::LibraryOp::register_account);
      EXPECT_EQ(library->text,
                account + "\tpass11\t" + name + "\tq1\ta1\t" + fillers.hook_email_filler + "\t\tq2\ta2\t1991/2/3");
    } else {
      // The fields the game-interface library read from the 174- and 101-byte
      // records: no identity number, e-mail or memos without the real-name check.
      ASSERT_TRUE(library && library->route == testbed::LibraryRoute::box) << frame;
      EXPECT_EQ(library->op, testbed::LibraryOp::register_account);
      EXPECT_EQ(library->fields, (std::vector<std::string>{account, "pass11", name, "", "", "q1", "a1", "", "q2", "a2",
                                                           "1991/2/3", "", "", ""}));
    }
    ASSERT_TRUE(store_->find(account));
    EXPECT_EQ(store_->find(account)->password, "pass11");
    EXPECT_EQ(store_->find(account)->answer2, "a2");
    dismiss_message();
  }
  if (const char* keep = std::getenv("QUORVIX_E2E_SHOTS"))
    fs::copy_file(install_->file("registration-plain.png"), fs::path(keep) / "registration-plain.png",
                  fs::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace quorvix::e2e
