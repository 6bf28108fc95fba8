#pragma once
// The account subsystem of one launcher: the reply handling of the login link,
// the registration windows, the password windows and the verification window,
// built over the catalogue's current settings, the local database and the login
// link of the server services.
//
// Open entries for the main window's buttons: open_register (from_zhuce when
// the operator requires real names, from_reguser otherwise), open_change_password,
// open_recover_password.
//
// Threads: everything runs on the UI thread. The real-name request runs on a
// worker of this object and hands its reply back through the dispatcher.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "account/account_context.hpp"
#include "account/account_libraries.hpp"
#include "account/account_settings.hpp"
#include "account/login_link.hpp"
#include "account/password_windows.hpp"
#include "account/registration.hpp"
#include "account/replies.hpp"
#include "account/verify_window.hpp"
#include "base/clock.hpp"
#include "base/dispatch.hpp"
#include "base/timers.hpp"
#include "catalogue/catalogue_service.hpp"
#include "catalogue/local_db.hpp"
#include "net/http.hpp"
#include "ui/events.hpp"
#include "ui/message_window.hpp"
#include "ui/overlay.hpp"
#include "ui/window_model.hpp"

namespace quorvix {

class AccountServices {
 public:
  // What the subsystem uses; everything must outlive it.
  struct Needs {
    const AccountSettings& settings;
    Dispatcher& dispatcher;
    Clock& clock;
    TimerService& timers;
    ui::WindowSet& windows;
    ui::EventBus& events;
    ui::MessageWindow& messages;
    ui::Overlays& overlays;
    const CatalogueService& catalogue;
    LocalDb& local_db;
    LoginLink& login;
    const HttpClient& http;
  };

  explicit AccountServices(const Needs& needs);
  ~AccountServices();
  AccountServices(const AccountServices&) = delete;
  AccountServices& operator=(const AccountServices&) = delete;

  // The closed libraries of modes 2 and 1 (nullptr: that route sends nothing).
  void set_libraries(BoxAccountLibrary* box, HookAccountLibrary* hook);
  // System message boxes of the closed-library failures.
  void set_front_end(ui::FrontEnd* front_end) { front_end_ = front_end; }
  // Opens an address with the system's default handler (the agreement links).
  void set_shell_open(std::function<void(const std::string& url)> open) { shell_open_ = std::move(open); }

  void open_register();
  void open_change_password();
  void open_recover_password();

  // The login link's receive events (UI thread).
  void handle_login_reply(std::string_view bytes) { replies_->handle_login_reply(bytes); }

  AccountReplies& replies() { return *replies_; }
  RegistrationWindows& registration() { return *registration_; }
  PasswordWindows& passwords() { return *passwords_; }
  VerifyWindow& verify() { return *verify_; }
  AccountContext& context() { return ctx_; }

 private:
  void post_json(const std::string& url, const std::string& body_gbk,
                 std::function<void(std::optional<std::string>)> done);

  Dispatcher& dispatcher_;
  const CatalogueService& catalogue_;
  const HttpClient& http_;
  ui::FrontEnd* front_end_ = nullptr;
  std::function<void(const std::string&)> shell_open_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  AccountContext ctx_;
  std::unique_ptr<AccountReplies> replies_;
  std::unique_ptr<VerifyWindow> verify_;
  std::unique_ptr<RegistrationWindows> registration_;
  std::unique_ptr<PasswordWindows> passwords_;
  std::jthread realname_worker_;  // one request at a time (the window waits for it)
};

}  // namespace quorvix
