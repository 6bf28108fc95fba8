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
//
// The parts are built in one pass, each over the ports it uses: the adapters
// first, then the replies, then the windows.
#include <string>
#include <thread>

#include "account/account_libraries.hpp"
#include "account/account_ports.hpp"
#include "account/account_settings.hpp"
#include "account/login_link.hpp"
#include "account/password_windows.hpp"
#include "account/registration.hpp"
#include "account/replies.hpp"
#include "account/verify_window.hpp"
#include "base/clock.hpp"
#include "base/dispatch.hpp"
#include "base/life_token.hpp"
#include "base/timers.hpp"
#include "catalogue/catalogue_service.hpp"
#include "catalogue/local_db.hpp"
#include "net/http.hpp"
#include "platform/platform.hpp"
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
    Platform& platform;        // opens the agreement links
    BoxAccountLibrary& box;    // mode 2
    HookAccountLibrary& hook;  // mode 1
    ui::FrontEnd* front_end;   // system message boxes of the closed-library failures (none while nullptr)
  };

  explicit AccountServices(const Needs& needs);
  ~AccountServices();
  AccountServices(const AccountServices&) = delete;
  AccountServices& operator=(const AccountServices&) = delete;

  void open_register();
  void open_change_password();
  void open_recover_password();

  // Where the login link's receive events go (UI thread).
  LoginReplySink& login_replies() { return link_replies_; }

  AccountReplies& replies() { return replies_; }
  RegistrationWindows& registration() { return registration_; }
  PasswordWindows& passwords() { return passwords_; }
  VerifyWindow& verify() { return verify_; }

 private:
  // The current game's route, read from one snapshot per question.
  struct Mode {
    const CatalogueService& catalogue;
    int operator()() const;
  };
  struct View final : AccountView {
    View(ui::MessageWindow& messages, ui::Overlays& overlays, const CatalogueService& catalogue, Platform& platform,
         ui::FrontEnd* front_end)
        : messages_(messages), overlays_(overlays), catalogue_(catalogue), platform_(platform), front_end_(front_end) {}
    void show_message(const std::string& text_gbk) override;
    void system_message_box(const std::string& text_gbk) override;
    void show_overlay() override;
    void hide_overlay() override;
    AccountLinks links() const override;
    void open_address(const std::string& url_gbk) override;
    ui::MessageWindow& messages_;
    ui::Overlays& overlays_;
    const CatalogueService& catalogue_;
    Platform& platform_;
    ui::FrontEnd* const front_end_;
  };
  struct Login final : AccountLogin {
    Login(Mode mode, LoginLink& link) : game_mode_(mode), link_(link) {}
    int mode() const override { return game_mode_(); }
    bool connected() const override { return link_.login_connected(); }
    std::string host() const override { return link_.login_host(); }
    int port() const override { return link_.login_port(); }
    void send_frame(std::string_view payload) override { link_.send_login_frame(payload); }
    Mode game_mode_;
    LoginLink& link_;
  };
  struct UserText final : UserTextStore {
    explicit UserText(LocalDb& db) : db_(db) {}
    std::string load_user_text() override { return db_.load_user_text(); }
    void save_user_text(const std::string& text_gbk) override { db_.save_user_text(text_gbk); }
    LocalDb& db_;
  };
  // One request at a time on a worker (the window waits for its answer); the
  // answer is handed back through the dispatcher.
  class Realname final : public RealnameService {
   public:
    Realname(Dispatcher& dispatcher, const HttpClient& http) : dispatcher_(dispatcher), http_(http) {}
    // Stops and joins the worker before the answers' guard ends.
    ~Realname() override;
    void check(const std::string& url, const std::string& body_gbk, Done done) override;

   private:
    Dispatcher& dispatcher_;
    const HttpClient& http_;
    std::jthread worker_;
    LifeToken life_;
  };
  struct ReplyHost final : AccountReplyHost {
    ReplyHost(ui::MessageWindow& messages, Mode mode) : messages_(messages), mode_(mode) {}
    void show_message(const std::string& text_gbk) override { messages_.show_message(text_gbk); }
    int game_mode() const override { return mode_(); }
    ui::MessageWindow& messages_;
    Mode mode_;
  };
  // The replies act on the windows built after them; they are called only once
  // everything stands.
  struct ReplyWindows final : AccountReplyWindows {
    explicit ReplyWindows(AccountServices& accounts) : accounts_(accounts) {}
    void start_countdown(const std::string& window) override;
    void resubmit(const std::string& window) override;
    void close_window(const std::string& window) override;
    AccountServices& accounts_;
  };
  struct LinkReplies final : LoginReplySink {
    explicit LinkReplies(AccountReplies& replies) : replies_(replies) {}
    void login_reply(std::string_view bytes) override { replies_.handle_login_reply(bytes); }
    AccountReplies& replies_;
  };

  AccountWindowNeeds window_needs(const Needs& needs);

  ui::WindowSet& windows_;
  const CatalogueService& catalogue_;
  View view_;
  Login login_;
  UserText user_text_;
  Realname realname_;
  ReplyHost reply_host_;
  ReplyWindows reply_windows_;
  AccountReplies replies_;
  LinkReplies link_replies_;
  VerifyWindow verify_;
  RegistrationWindows registration_;
  PasswordWindows passwords_;
};

}  // namespace quorvix
