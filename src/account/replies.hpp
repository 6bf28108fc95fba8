#pragma once
// The login server's answers to account requests, on the three routes:
//  - handle_login_reply: one receive event of the login link. Mode 0 decodes the
//    6-bit header and acts on the reply identifier; mode 2 hands the bytes to the
//    game-interface library's stream decoder, keeping what it does not accept in
//    box_pending and retrying it with the next event;
//  - handle_box_result: one result the decoder reports (kind, code, data);
//  - handle_hook_message: one message of the hook library (mode 1).
// Each result shows its fixed text in the message window and hides, closes or
// re-enables account windows. A window action is applied only to a visible
// window, except where a row says otherwise (hiding from_editpassword after a
// changed password). Texts of results for windows that are gone still show.
//
// Everything runs on the UI thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "account/account_libraries.hpp"
#include "ui/window_model.hpp"

namespace quorvix {

enum class WindowAction { hide, close, enable_submit };

// What the reply handling asks of the launcher around it.
class AccountReplyHost {
 public:
  virtual ~AccountReplyHost() = default;
  // The launcher's message window.
  virtual void show_message(const std::string& text_gbk) = 0;
  // The current game's route (its m2): 2 decodes through the game-interface library.
  virtual int game_mode() const = 0;
};

// What the reply handling asks of the account windows.
class AccountReplyWindows {
 public:
  virtual ~AccountReplyWindows() = default;
  // Starts the submit countdown of a registration window (hook "connected").
  virtual void start_countdown(const std::string& window) = 0;
  // Runs the submit of a password window again (verification passed).
  virtual void resubmit(const std::string& window) = 0;
  // Destroys a visible window.
  virtual void close_window(const std::string& window) = 0;
  // Told of every window action applied (tools and tests); nothing by default.
  virtual void window_action(WindowAction, const std::string& window) {}
};

// The windows' side where no account windows run (the operator's tool, fuzzing):
// nothing counts down or resubmits; a closed window is reset and hidden.
class StandaloneReplyWindows : public AccountReplyWindows {
 public:
  explicit StandaloneReplyWindows(ui::WindowSet& windows) : windows_(windows) {}
  void start_countdown(const std::string&) override {}
  void resubmit(const std::string&) override {}
  void close_window(const std::string& window) override;

 private:
  ui::WindowSet& windows_;
};

class AccountReplies {
 public:
  // `box` decodes mode-2 events; without it they are dropped. Everything must
  // outlive this object.
  AccountReplies(ui::WindowSet& windows, AccountReplyHost& host, AccountReplyWindows& account_windows,
                 BoxAccountLibrary* box);

  void handle_login_reply(std::string_view bytes);
  void handle_box_result(int32_t kind, int64_t code, std::string_view data);
  void handle_hook_message(std::string_view message, std::string_view extra);

  // The last verification picture the decoder delivered; the verification
  // window takes it (and empties it).
  std::string& verify_picture() { return verify_picture_; }
  const std::string& box_pending() const { return box_pending_; }

 private:
  void reply_mode0(std::string_view bytes);
  void reply_mode2(std::string_view bytes);
  void show(const std::string& text);
  bool visible(const char* window) const;
  void hide(const char* window, bool only_visible = true);
  void close(const char* window);
  void enable_submit(const char* window);

  ui::WindowSet& windows_;
  AccountReplyHost& host_;
  AccountReplyWindows& account_windows_;
  BoxAccountLibrary* box_;
  std::string box_pending_;
  std::string verify_picture_;
};

// The hook's registration message with its success replacements applied.
std::string hook_success_text(std::string_view message);

}  // namespace quorvix
