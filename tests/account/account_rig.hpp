#pragma once
// The account windows over fakes: window models, events, a fake clock with its
// timers, the closed-library fakes, a remembered text and a real-name service
// answered by the test.
#include <optional>
#include <string>
#include <vector>

#include "account/account_ports.hpp"
#include "account/login_link.hpp"
#include "account/password_windows.hpp"
#include "account/registration.hpp"
#include "account/replies.hpp"
#include "account/verify_window.hpp"
#include "account_fakes.hpp"
#include "base/clock.hpp"
#include "base/timers.hpp"
#include "ui/events.hpp"

namespace quorvix {

// The rig answers every port of the windows and the replies itself and records
// what it is asked.
struct AccountRig final : AccountView,
                          AccountLogin,
                          UserTextStore,
                          RealnameService,
                          AccountReplyHost,
                          AccountReplyWindows {
  explicit AccountRig(int m2 = 0) : route(m2), timers(clock) {
    replies = std::make_unique<AccountReplies>(windows, *this, *this, &box);
    const AccountWindowNeeds needs{windows,  events, timers, clock, AccountSettings{"mail.example", "qvx"},
                                   *replies, box,    hook,   *this, *this,
                                   *this,    *this};
    verify = std::make_unique<VerifyWindow>(needs);
    registration = std::make_unique<RegistrationWindows>(needs);
    passwords = std::make_unique<PasswordWindows>(needs, *verify);
  }

  // The view and the replies' host.
  void show_message(const std::string& t) override { messages.push_back(t); }
  void system_message_box(const std::string& t) override { boxes.push_back(t); }
  void show_overlay() override { ++overlays; }
  void hide_overlay() override { --overlays; }
  AccountLinks links() const override { return addresses; }
  void open_address(const std::string& u) override { opened.push_back(u); }
  int game_mode() const override { return route; }
  // The login route; a test may send over a real link instead of recording.
  int mode() const override { return route; }
  bool connected() const override { return link_up; }
  std::string host() const override { return "127.0.0.1"; }
  int port() const override { return 7000; }
  void send_frame(std::string_view p) override {
    if (link)
      link->send_login_frame(p);
    else
      sent.emplace_back(p);
  }
  std::string load_user_text() override { return remembered; }
  void save_user_text(const std::string& t) override { remembered = t; }
  void check(const std::string& url, const std::string& body, Done done) override {
    realname_requests.emplace_back(url, body);
    done(realname_reply);
  }
  // The replies' window actions, bound to the windows as the launcher binds them.
  void start_countdown(const std::string& w) override { registration->start_countdown(w); }
  void resubmit(const std::string& w) override { passwords->submit(w); }
  void close_window(const std::string& w) override {
    if (w == account_ui::kVerify)
      verify->close();
    else
      account_ui::reset_window(windows.get(w));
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

  int route;
  bool link_up = true;
  LoginLink* link = nullptr;
  FakeClock clock;
  TimerService timers;
  ui::WindowSet windows;
  ui::EventBus events;
  FakeBox box;
  FakeHook hook;
  AccountLinks addresses{"https://example.org/agreement", "https://example.org/privacy", "http://127.0.0.1/realname"};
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
