#include "app/account_services.hpp"

#include "account/account_windows.hpp"
#include "account/realname_request.hpp"
#include "base/diag_log.hpp"
#include "base/gbk.hpp"
#include "ui/form.hpp"
#include "ui/window_keys.hpp"

namespace quorvix {

AccountServices::AccountServices(const Needs& needs)
    : windows_(needs.windows),
      catalogue_(needs.catalogue),
      view_(needs.messages, needs.overlays, needs.catalogue, needs.platform, needs.front_end),
      login_(Mode{needs.catalogue}, needs.login),
      user_text_(needs.local_db),
      realname_(needs.dispatcher, needs.http),
      reply_host_(needs.messages, Mode{needs.catalogue}),
      reply_windows_(*this),
      replies_(needs.windows, reply_host_, reply_windows_, &needs.box),
      link_replies_(replies_),
      verify_(window_needs(needs)),
      registration_(window_needs(needs)),
      passwords_(window_needs(needs), verify_) {
  // Esc cancels, Enter submits (the registration windows' own Enter box submits
  // by itself), Tab walks the boxes.
  namespace aw = account_ui;
  static const ui::WindowKeys kKeys[] = {
      {aw::kZhuce, aw::kCancel, aw::kZhuceSubmit, {RegistrationWindows::enter_box(aw::kZhuce)}},
      {aw::kReguser, aw::kCancel, aw::kReguserSubmit, {RegistrationWindows::enter_box(aw::kReguser)}},
      {aw::kEditPassword, aw::kCancel, aw::kEditSubmit, {}},
      {aw::kGetPassword, aw::kCancel, aw::kGetSubmit, {}},
      {aw::kVerify, aw::kCancel, ui::verify_controls::kConfirm, {}},
  };
  ui::bind_window_keys(needs.windows, needs.events, kKeys);
}

AccountServices::~AccountServices() = default;

AccountWindowNeeds AccountServices::window_needs(const Needs& needs) {
  return AccountWindowNeeds{needs.windows, needs.events, needs.timers, needs.clock, needs.settings, replies_,
                            needs.box,     needs.hook,   view_,        login_,      user_text_,     realname_};
}

void AccountServices::open_register() {
  registration_.open(catalogue_.selection()->realname_required);
}
void AccountServices::open_change_password() {
  passwords_.open_change();
}
void AccountServices::open_recover_password() {
  passwords_.open_recover();
}

int AccountServices::Mode::operator()() const {
  return static_cast<int>(catalogue.selection()->current.m2);
}

void AccountServices::View::show_message(const std::string& text_gbk) {
  messages_.show_message(text_gbk);
}
void AccountServices::View::system_message_box(const std::string& text_gbk) {
  if (front_end_) front_end_->system_message_box("", text_gbk);
}
void AccountServices::View::show_overlay() {
  overlays_.show_overlay(std::string(ui::kMainWindow));
}
void AccountServices::View::hide_overlay() {
  overlays_.hide_overlay();
}
AccountLinks AccountServices::View::links() const {
  const auto s = catalogue_.selection();
  return AccountLinks{s->agreement_url, s->privacy_url, s->realname_api_url};
}
void AccountServices::View::open_address(const std::string& url_gbk) {
  platform_.open_address(gbk_to_utf8(url_gbk));
}

AccountServices::Realname::~Realname() {
  if (worker_.joinable()) {
    worker_.request_stop();
    worker_.join();
  }
  life_.end();
}

void AccountServices::Realname::check(const std::string& url, const std::string& body_gbk, Done done) {
  if (worker_.joinable()) worker_.join();  // the previous one has answered
  // Guarded here on the UI thread; the worker only posts it.
  auto answer = life_.guard([done = std::move(done)](std::optional<std::string>& body) { done(std::move(body)); });
  worker_ = std::jthread([this, url, body_gbk, answer = std::move(answer)](std::stop_token stop) mutable {
    HttpResult<std::string> reply = realname_request(http_, url, body_gbk, stop);
    if (stop.stop_requested()) return;
    std::optional<std::string> body;
    if (reply)
      body = std::move(*reply);
    else
      diag_log("account", "real-name request: " + std::string(http_error_name(reply.error().kind)));
    dispatcher_.post([answer = std::move(answer), body = std::move(body)]() mutable { answer(body); });
  });
}

void AccountServices::ReplyWindows::start_countdown(const std::string& window) {
  accounts_.registration_.start_countdown(window);
}
void AccountServices::ReplyWindows::resubmit(const std::string& window) {
  accounts_.passwords_.submit(window);
}
void AccountServices::ReplyWindows::close_window(const std::string& window) {
  if (window == account_ui::kVerify)
    accounts_.verify_.close();
  else
    account_ui::reset_window(accounts_.windows_.get(window));
}

}  // namespace quorvix
