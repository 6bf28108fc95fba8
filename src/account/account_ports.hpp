#pragma once
// What the account windows (registration, password change and recovery, the
// verification picture) use of the rest of the launcher, as ports grouped by
// who answers them. Every call is made on the UI thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "account/account_libraries.hpp"
#include "account/account_settings.hpp"
#include "base/clock.hpp"
#include "base/timers.hpp"
#include "ui/events.hpp"
#include "ui/window_model.hpp"

namespace quorvix {

class AccountReplies;

// The addresses the operator's settings give the registration window.
struct AccountLinks {
  std::string agreement_url;     // GBK
  std::string privacy_url;       // GBK
  std::string realname_api_url;  // GBK
};

// The launcher around the account windows: its message window and overlay, the
// system message box, the current game's links and the system's handler of
// addresses.
class AccountView {
 public:
  virtual ~AccountView() = default;
  virtual void show_message(const std::string& text_gbk) = 0;
  // A system message box (the closed libraries' failures).
  virtual void system_message_box(const std::string& text_gbk) = 0;
  // The overlay over the main window while an account window is shown.
  virtual void show_overlay() = 0;
  virtual void hide_overlay() = 0;
  virtual AccountLinks links() const = 0;
  // Opens an address with the system's default handler (the agreement links).
  virtual void open_address(const std::string& url_gbk) = 0;
};

// The route the current game's requests take, and the login link that carries
// those of modes 0 and 2.
class AccountLogin {
 public:
  virtual ~AccountLogin() = default;
  // The current game's m2: 0 the login server's own records, 1 the hook
  // library, 2 the game-interface library's records.
  virtual int mode() const = 0;
  virtual bool connected() const = 0;
  // The chosen login server, which the hook library connects to itself.
  virtual std::string host() const = 0;
  virtual int port() const = 0;
  // Frames and sends one request over the link.
  virtual void send_frame(std::string_view payload) = 0;
};

// The registration texts remembered between showings (GBK, "|" between fields).
class UserTextStore {
 public:
  virtual ~UserTextStore() = default;
  virtual std::string load_user_text() = 0;
  virtual void save_user_text(const std::string& text_gbk) = 0;
};

// The real-name check of from_zhuce.
class RealnameService {
 public:
  // The completion handed to one check (an asynchronous call): the reply body
  // (UTF-8), or none when the service could not be reached.
  using Done = std::function<void(std::optional<std::string> body_utf8)>;

  virtual ~RealnameService() = default;
  // POSTs the JSON body (GBK bytes) with "Content-Type: application/json" and
  // calls `done` on the UI thread; it may call `done` before it returns.
  virtual void check(const std::string& url, const std::string& body_gbk, Done done) = 0;
};

// What the account windows are built over; everything must outlive them.
struct AccountWindowNeeds {
  ui::WindowSet& windows;
  ui::EventBus& events;
  TimerService& timers;
  Clock& clock;
  AccountSettings settings;
  AccountReplies& replies;   // hook messages, the verification picture
  BoxAccountLibrary& box;    // mode 2
  HookAccountLibrary& hook;  // mode 1
  AccountView& view;
  AccountLogin& login;
  UserTextStore& user_text;
  RealnameService& realname;

  bool message_window_visible() const;
  // Mode 1: opens the hook library's link to the chosen login server, its
  // messages going to the replies.
  void open_hook_link() const;
};

// The birthday rule of both registration windows and the recovery window: a
// year 0..2099, a month 0..12, a day 0..31, each 1 or 2 digits, joined by "/".
bool birthday_matches(std::string_view text);

// True when the GBK text holds a double-byte Chinese character (the account rule).
bool has_chinese_character(std::string_view gbk);

// Throttle of every account submit: one accepted submit per 5000 ms.
inline constexpr int64_t kSubmitThrottleMs = 5000;

}  // namespace quorvix
