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
#include <functional>
#include <string>
#include <string_view>

#include "account/account_libraries.hpp"
#include "ui/window_model.hpp"

namespace quorvix {

enum class WindowAction { hide, close, enable_submit };

struct AccountReplyHooks {
  ui::WindowSet* windows = nullptr;
  std::function<void(const std::string& text_gbk)> show_message;
  std::function<int()> game_m2;
  BoxAccountLibrary* box = nullptr;  // mode 2; without it mode-2 events are dropped
  // Starts the submit countdown of a registration window (hook "connected").
  std::function<void(const std::string& window)> start_countdown;
  // Runs the submit of a password window again (verification passed).
  std::function<void(const std::string& window)> resubmit;
  // Destroys a window; by default its model is reset and hidden.
  std::function<void(const std::string& window)> close_window;
  // Told of every window action applied (tools and tests).
  std::function<void(WindowAction, const std::string& window)> on_action;
};

class AccountReplies {
 public:
  explicit AccountReplies(AccountReplyHooks hooks);

  // The decoder of mode 2, when it is loaded after construction.
  void set_box(BoxAccountLibrary* box) { hooks_.box = box; }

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

  AccountReplyHooks hooks_;
  std::string box_pending_;
  std::string verify_picture_;
};

// The hook's registration message with its success replacements applied.
std::string hook_success_text(std::string_view message);

}  // namespace quorvix
