#pragma once
// What the account windows (registration, password change and recovery, the
// verification picture) use of the rest of the launcher. Every member is
// called on the UI thread; the app fills them from its services.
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

struct AccountContext {
  ui::WindowSet* windows = nullptr;
  ui::EventBus* events = nullptr;
  TimerService* timers = nullptr;
  Clock* clock = nullptr;
  AccountSettings settings;
  AccountReplies* replies = nullptr;  // hook messages, verification picture

  std::function<void(const std::string& text_gbk)> show_message;
  std::function<void(const std::string& text)> system_message_box;  // closed-library failures
  std::function<void()> show_overlay;                               // over the main window
  std::function<void()> hide_overlay;
  std::function<int()> game_m2;
  std::function<bool()> login_connected;
  std::function<std::string()> login_host;
  std::function<int()> login_port;
  std::function<void(std::string_view payload)> send_login_frame;
  BoxAccountLibrary* box = nullptr;             // mode 2
  HookAccountLibrary* hook = nullptr;           // mode 1
  std::function<std::string()> load_user_text;  // GBK
  std::function<void(const std::string& text_gbk)> save_user_text;
  std::function<AccountLinks()> links;
  std::function<void(const std::string& url)> shell_open;
  // POSTs the JSON body (GBK bytes) with "Content-Type: application/json" and
  // calls `done` on the UI thread with the reply body (UTF-8), or none when the
  // service could not be reached. May call `done` before it returns.
  std::function<void(const std::string& url, const std::string& body_gbk,
                     std::function<void(std::optional<std::string> body_utf8)> done)>
      post_json;

  int mode() const { return game_m2 ? game_m2() : 0; }
  bool message_window_visible() const;
};

// The birthday rule of both registration windows and the recovery window: a
// year 0..2099, a month 0..12, a day 0..31, each 1 or 2 digits, joined by "/".
bool birthday_matches(std::string_view text);

// True when the GBK text holds a double-byte Chinese character (the account rule).
bool has_chinese_character(std::string_view gbk);

// Throttle of every account submit: one accepted submit per 5000 ms.
inline constexpr int64_t kSubmitThrottleMs = 5000;

}  // namespace quorvix
