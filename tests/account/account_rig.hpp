/*
 * Joins the reply handler and the three window controllers to one set of recorders and settable
 * answers, so a test can play both the player and the server. Typing and clicks go in through the
 * window models and the event bus, and outgoing frames collect in sent. A test hands answers to
 * the reply handler itself, whose hooks lead back to the controllers to resubmit, start a
 * countdown or close a window. The hooks read fields such as mode, connected and realname_reply
 * when called, so a test may change them between two steps.
 */
#pragma once
// The account windows over fakes: window models, events, a fake clock with its
// timers, the closed-library fakes, a remembered text and a real-name service
// answered by the test.
#include <optional>
#include <string>
#include <vector>

#include "account/account_context.hpp"
#include "account/password_windows.hpp"
#include "account/registration.hpp"
#include "account/replies.hpp"
#include "account/verify_window.hpp"
#include "account_fakes.hpp"
#include "base/clock.hpp"
#include "base/timers.hpp"
#include "ui/events.hpp"

namespace quorvix {

struct AccountRig {
  // The hooks capture this, so the rig must stay at one address for its whole life. They use
  // registration, passwords and verify before these exist, which works because the pointers are
  // read only when a hook runs. The reply handler is built first because ctx needs its address.
  explicit AccountRig(int route = 0) : mode(route), timers(clock) {
    AccountReplyHooks rh;
    rh.windows = &windows;
    rh.show_message = [this](const std::string& t) { messages.push_back(t); };
    rh.game_m2 = [this] { return this->mode; };
    rh.box = &box;
    rh.start_countdown = [this](const std::string& w) { registration->start_countdown(w); };
    rh.resubmit = [this](const std::string& w) { passwords->submit(w); };
    // The verification window has an object of its own to shut down; the other windows need only
    // their model reset.
    rh.close_window = [this](const std::string& w) {
      if (w == account_ui::kVerify)
        verify->close();
      else
        account_ui::reset_window(windows.get(w));
    };
    replies = std::make_unique<AccountReplies>(std::move(rh));

    ctx.windows = &windows;
    ctx.events = &events;
    ctx.timers = &timers;
    ctx.clock = &clock;
    ctx.settings = AccountSettings{"mail.example", "qvx"};
    ctx.replies = replies.get();
    ctx.show_message = [this](const std::string& t) { messages.push_back(t); };
    ctx.system_message_box = [this](const std::string& t) { boxes.push_back(t); };
    // Shows count up and hides count down, so 0 after a window is closed means the two were
    // balanced.
    ctx.show_overlay = [this] { ++overlays; };
    ctx.hide_overlay = [this] { --overlays; };
    ctx.game_m2 = [this] { return this->mode; };
    ctx.login_connected = [this] { return connected; };
    ctx.login_host = [] { return std::string("127.0.0.1"); };
    ctx.login_port = [] { return 7000; };
    ctx.send_login_frame = [this](std::string_view p) { sent.emplace_back(p); };
    ctx.box = &box;
    ctx.hook = &hook;
    ctx.load_user_text = [this] { return remembered; };
    ctx.save_user_text = [this](const std::string& t) { remembered = t; };
    ctx.links = [this] { return links; };
    ctx.shell_open = [this](const std::string& u) { opened.push_back(u); };
    // Runs done before returning, so a test sees the outcome of a real-name check straight after
    // the click, with no waiting. A test sets realname_reply before that click.
    ctx.post_json = [this](const std::string& url, const std::string& body, auto done) {
      realname_requests.emplace_back(url, body);
      done(realname_reply);
    };
    // Built after ctx is complete, and before passwords, which takes a reference to it.
    verify = std::make_unique<VerifyWindow>(ctx);
    registration = std::make_unique<RegistrationWindows>(ctx);
    passwords = std::make_unique<PasswordWindows>(ctx, *verify);
  }

  ui::WindowModel& w(const char* name) { return windows.get(name); }
  const std::string& text_of(const char* window, const char* control) {
    return windows.get(window).control(control)->text;
  }
  void type(const char* window, std::initializer_list<std::pair<const char*, std::string>> values) {
    for (const auto& [c, v] : values) windows.get(window).set_text(c, v);
  }
  void click(const char* window, const char* control) { events.emit(ui::Event{ui::EventKind::click, window, control}); }
  void advance(int64_t ms) { advance_timers(clock, timers, ms); }
  // The registration window shown, its countdown run out, valid fields typed.
  void ready_zhuce() {
    registration->open(true);
    advance(3000);
    type("from_zhuce", {{"_游戏账号", "Player1"},
                        {"_设置密码", "secret1"},
                        {"_确认密码", "secret1"},
                        {"_您的生日", "1990/01/01"},
                        {"_问题一", "q1"},
                        {"_答案一", "a1"},
                        {"_问题二", "q2"},
                        {"_答案二", "a2"},
                        {"_真实姓名", G("张三")},
                        {"_身份证", "11010119900307123X"}});
    click("from_zhuce", "图形按钮1");  // agree
  }
  // The same preparation for the window opened with false: it has no identity card box and needs
  // no agreement click.
  void ready_reguser() {
    registration->open(false);
    advance(3000);
    type("from_reguser", {{"_游戏账号", "Player2"},
                          {"_密码1", "secret2"},
                          {"_密码2", "secret2"},
                          {"_真实姓名", G("李四")},
                          {"_生日", "1991/2/3"},
                          {"_问题1", "q1"},
                          {"_答案1", "a1"},
                          {"_问题2", "q2"},
                          {"_答案2", "a2"}});
  }

  int mode;
  bool connected = true;
  FakeClock clock;
  TimerService timers;
  ui::WindowSet windows;
  ui::EventBus events;
  FakeBox box;
  FakeHook hook;
  AccountContext ctx;
  AccountLinks links{"https://example.org/agreement", "https://example.org/privacy", "http://127.0.0.1/realname"};
  std::string remembered = "601350941";
  std::optional<std::string> realname_reply = std::string(R"({"code":200,"msg":"ok"})");
  std::vector<std::pair<std::string, std::string>> realname_requests;
  std::vector<std::string> messages, boxes, sent, opened;
  int overlays = 0;
  // Declared after the fakes and ctx so that they are destroyed before them, as they work through
  // pointers to those members.
  std::unique_ptr<AccountReplies> replies;
  std::unique_ptr<VerifyWindow> verify;
  std::unique_ptr<RegistrationWindows> registration;
  std::unique_ptr<PasswordWindows> passwords;
};

}  // namespace quorvix
