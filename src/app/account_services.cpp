#include "app/account_services.hpp"

#include "account/account_windows.hpp"
#include "account/realname_request.hpp"
#include "base/diag_log.hpp"
#include "ui/form.hpp"
#include "ui/window_keys.hpp"

namespace quorvix {

AccountServices::AccountServices(const Needs& needs)
    : dispatcher_(needs.dispatcher), catalogue_(needs.catalogue), http_(needs.http) {
  ui::WindowSet& windows = needs.windows;
  ui::MessageWindow& messages = needs.messages;
  ui::Overlays& overlays = needs.overlays;
  LoginLink& login = needs.login;
  LocalDb& db = needs.local_db;
  const CatalogueService& catalogue = needs.catalogue;
  auto mode = [&catalogue] { return static_cast<int>(catalogue.selection()->current.m2); };

  AccountReplyHooks rh;
  rh.windows = &windows;
  rh.show_message = [&messages](const std::string& t) { messages.show_message(t); };
  rh.game_m2 = mode;
  rh.start_countdown = [this](const std::string& w) { registration_->start_countdown(w); };
  rh.resubmit = [this](const std::string& w) { passwords_->submit(w); };
  rh.close_window = [this, &windows](const std::string& w) {
    if (w == account_ui::kVerify)
      verify_->close();
    else
      account_ui::reset_window(windows.get(w));
  };
  replies_ = std::make_unique<AccountReplies>(std::move(rh));

  ctx_.windows = &windows;
  ctx_.events = &needs.events;
  ctx_.timers = &needs.timers;
  ctx_.clock = &needs.clock;
  ctx_.settings = needs.settings;
  ctx_.replies = replies_.get();
  ctx_.show_message = [&messages](const std::string& t) { messages.show_message(t); };
  ctx_.system_message_box = [this](const std::string& t) {
    if (front_end_) front_end_->system_message_box("", t);
  };
  ctx_.show_overlay = [&overlays] { overlays.show_overlay(std::string(ui::kMainWindow)); };
  ctx_.hide_overlay = [&overlays] { overlays.hide_overlay(); };
  ctx_.game_m2 = mode;
  ctx_.login_connected = [&login] { return login.login_connected(); };
  ctx_.login_host = [&login] { return login.login_host(); };
  ctx_.login_port = [&login] { return login.login_port(); };
  ctx_.send_login_frame = [&login](std::string_view payload) { login.send_login_frame(payload); };
  ctx_.load_user_text = [&db] { return db.load_user_text(); };
  ctx_.save_user_text = [&db](const std::string& t) { db.save_user_text(t); };
  ctx_.links = [&catalogue] {
    const auto s = catalogue.selection();
    return AccountLinks{s->agreement_url, s->privacy_url, s->realname_api_url};
  };
  ctx_.shell_open = [this](const std::string& url) {
    if (shell_open_) shell_open_(url);
  };
  ctx_.post_json = [this](const std::string& url, const std::string& body, auto done) {
    post_json(url, body, std::move(done));
  };
  verify_ = std::make_unique<VerifyWindow>(ctx_);
  registration_ = std::make_unique<RegistrationWindows>(ctx_);
  passwords_ = std::make_unique<PasswordWindows>(ctx_, *verify_);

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
  ui::bind_window_keys(windows, needs.events, kKeys);
}

AccountServices::~AccountServices() {
  *alive_ = false;
  if (realname_worker_.joinable()) {
    realname_worker_.request_stop();
    realname_worker_.join();
  }
}

void AccountServices::set_libraries(BoxAccountLibrary* box, HookAccountLibrary* hook) {
  ctx_.box = box;
  ctx_.hook = hook;
  replies_->set_box(box);
}

void AccountServices::open_register() {
  registration_->open(catalogue_.selection()->realname_required);
}
void AccountServices::open_change_password() {
  passwords_->open_change();
}
void AccountServices::open_recover_password() {
  passwords_->open_recover();
}

void AccountServices::post_json(const std::string& url, const std::string& body_gbk,
                                std::function<void(std::optional<std::string>)> done) {
  if (realname_worker_.joinable()) realname_worker_.join();  // the previous one has answered
  realname_worker_ = std::jthread(
      [this, url, body_gbk, done = std::move(done), alive = std::weak_ptr<bool>(alive_)](std::stop_token stop) mutable {
        HttpResult<std::string> reply = realname_request(http_, url, body_gbk, stop);
        if (stop.stop_requested()) return;
        std::optional<std::string> body;
        if (reply)
          body = std::move(*reply);
        else
          diag_log("account", "real-name request: " + std::string(http_error_name(reply.error().kind)));
        dispatcher_.post([alive, done = std::move(done), body = std::move(body)] {
          if (alive.lock()) done(body);
        });
      });
}

}  // namespace quorvix
