#include "account/replies.hpp"

#include "account/account_windows.hpp"
#include "account/codec.hpp"
#include "base/diag_log.hpp"
#include "base/text.hpp"
#include "ui/texts.hpp"

namespace quorvix {

using ui::Text;
using ui::text;
namespace aw = account_ui;

namespace {

// Replaces at GBK character boundaries only, so a trail byte never starts a match.
std::string replace_gbk(std::string_view in, std::string_view from, std::string_view to) {
  // pos is the first byte not yet copied. It jumps past the whole match, so inserted text is not
  // searched again: replacing "ab" with "b" in "xabb" resumes at offset 3 and gives "xbb".
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t at = find_gbk(in, from, pos);
    if (at == std::string_view::npos) break;
    out.append(in.substr(pos, at - pos));
    out.append(to);
    pos = at + from.size();
  }
  out.append(in.substr(pos));
  return out;
}

}  // namespace

std::string hook_success_text(std::string_view message) {
  std::string s = replace_gbk(message, text(Text::replace_and_from), text(Text::replace_and_to));
  s = replace_gbk(s, text(Text::replace_other_removed), "");
  return replace_gbk(s, text(Text::replace_forgot_from), text(Text::replace_forgot_to));
}

void StandaloneReplyWindows::close_window(const std::string& window) {
  aw::reset_window(windows_.get(window));
}

AccountReplies::AccountReplies(ui::WindowSet& windows, AccountReplyHost& host, AccountReplyWindows& account_windows,
                               BoxAccountLibrary* box)
    : windows_(windows), host_(host), account_windows_(account_windows), box_(box) {}

void AccountReplies::show(const std::string& t) {
  host_.show_message(t);
}

bool AccountReplies::visible(const char* window) const {
  return aw::is_visible(windows_, window);
}

void AccountReplies::hide(const char* window, bool only_visible) {
  ui::WindowModel* w = windows_.find(window);
  if (!w || (only_visible && !w->visible())) return;
  w->set_visible(false);
  account_windows_.window_action(WindowAction::hide, window);
}

void AccountReplies::close(const char* window) {
  ui::WindowModel* w = windows_.find(window);
  if (!w || !w->visible()) return;
  account_windows_.close_window(window);
  account_windows_.window_action(WindowAction::close, window);
}

void AccountReplies::enable_submit(const char* window) {
  ui::WindowModel* w = windows_.find(window);
  if (!w || !w->visible()) return;
  w->set_enabled(aw::submit_of(window), true);
  account_windows_.window_action(WindowAction::enable_submit, window);
}

void AccountReplies::handle_login_reply(std::string_view bytes) {
  enable_submit(aw::kZhuce);
  enable_submit(aw::kReguser);
  enable_submit(aw::kEditPassword);
  if (host_.game_mode() == 2) {
    reply_mode2(bytes);
    return;
  }
  reply_mode0(bytes);
  for (const char* w : {aw::kZhuce, aw::kReguser, aw::kEditPassword, aw::kGetPassword}) enable_submit(w);
}

void AccountReplies::reply_mode0(std::string_view bytes) {
  // The frame marks are dropped unchecked; a reply is one event.
  std::string_view inner = bytes.size() >= 2 ? bytes.substr(1, bytes.size() - 2) : std::string_view{};
  std::string_view header_text = inner;
  std::string_view body_text;
  if (inner.size() > kEncodedHeaderChars) {
    header_text = inner.substr(0, kEncodedHeaderChars);
    body_text = inner.substr(kEncodedHeaderChars);
  }
  const MessageHeader h = decode_reply_header(header_text);
  const int32_t r = h.result;
  // Identifier and result code only: the body may carry an account answer.
  if (diag_log_enabled())
    diag_log("account", "reply " + std::to_string(h.identifier) + " result " + std::to_string(h.result));
  switch (h.identifier) {
    case kReplyAccountCreated:
      show(text(Text::account_created));
      hide(aw::kReguser);
      hide(aw::kZhuce);
      break;
    case kReplyAccountNotCreated:
      if (r >= 0) {
        for (const char* name : {aw::kReguser, aw::kZhuce}) {
          ui::WindowModel* w = windows_.find(name);
          if (!w || !w->visible()) continue;
          const ui::ControlState* box = w->control(aw::kAccountBox);
          show(text(Text::account_taken_prefix) + '"' + (box ? box->text : std::string()) + '"' +
               text(Text::account_taken_suffix));
        }
      } else if (r == -1) {
        show(text(Text::account_name_forbidden));
      } else if (r == -2) {
        show(text(Text::account_create_failed_blank) + "-2");
      } else if (r == -3) {
        show(text(Text::account_same_as_password));
      } else if (r == -4) {
        show(text(Text::questions_same));
      } else if (r == -5) {
        show(text(Text::password_too_simple));
      } else {
        show(text(Text::account_create_failed) + std::to_string(r));
      }
      break;
    case kReplyPasswordChanged:
      show(text(Text::password_changed));
      hide(aw::kEditPassword, /*only_visible=*/false);
      break;
    case kReplyPasswordNotChanged:
      if (r == -3) show(text(Text::new_password_too_simple));
      if (r == -2) show(text(Text::account_locked));
      if (r == -1) show(text(Text::old_password_wrong));
      if (r == 0) show(text(Text::account_missing));
      break;
    case kReplyPasswordRecovered:
      show(text(Text::password_recovered) + decode_6bit(body_text));
      hide(aw::kGetPassword);
      break;
    case kReplyPasswordNotRecovered:
      if (r == -1) show(text(Text::security_answer_wrong));
      if (r == -2) show(text(Text::account_locked_retry));
      if (r == -3) show(text(Text::answer_wrong));
      break;
    default:
      break;
  }
}

void AccountReplies::reply_mode2(std::string_view bytes) {
  if (!box_) return;
  auto on_result = [this](int32_t kind, int64_t code, std::string_view data) { handle_box_result(kind, code, data); };
  if (box_->decode_message_stream(bytes, on_result) != 0) {
    box_pending_.clear();
    return;
  }
  box_pending_.append(bytes);
  // The decoder may call back into this object; decode a copy.
  const std::string pending = box_pending_;
  if (box_->decode_message_stream(pending, on_result) == 1) box_pending_.clear();
}

void AccountReplies::handle_box_result(int32_t kind, int64_t code, std::string_view data) {
  if (diag_log_enabled()) diag_log("account", "result kind " + std::to_string(kind) + " code " + std::to_string(code));
  switch (kind) {
    case 0:
      show(text(Text::account_created));
      hide(aw::kReguser);
      hide(aw::kZhuce);
      break;
    case 1:
      if (code == 0)
        show(text(Text::account_taken));
      else if (code == -2)
        show(text(Text::account_name_forbidden));
      else if (code == -3)
        show(text(Text::account_same_as_password));
      else if (code == -4)
        show(text(Text::questions_same));
      else if (code == -5)
        show(text(Text::new_password_too_simple));
      else
        show(text(Text::account_create_failed) + std::to_string(code));
      break;
    case 2:
      show(text(Text::password_changed_box));
      hide(aw::kEditPassword);
      break;
    case 3:
      if (code == 0)
        show(text(Text::account_missing));
      else if (code == -1)
        show(text(Text::old_password_wrong_box));
      else if (code == -2)
        show(text(Text::account_locked_box));
      else if (code == -3)
        show(text(Text::new_password_too_simple));
      else
        show(text(Text::new_password_invalid));
      enable_submit(aw::kEditPassword);
      break;
    case 4:
      show(text(Text::password_recovered) + std::string(until_nul(data)));
      break;
    case 5:
      if (code == 0)
        show(text(Text::account_missing_box));
      else if (code == -1)
        show(text(Text::security_answer_wrong_box));
      else if (code == -2)
        show(text(Text::account_locked_box));
      else if (code == -3)
        show(text(Text::answer_wrong_box));
      else
        show(text(Text::unknown_error));
      break;
    case 6:
      verify_picture_.assign(data);
      break;
    case 7:
      if (ui::WindowModel* v = windows_.find(aw::kVerify); v && v->visible()) close(aw::kVerify);
      if (visible(aw::kEditPassword)) account_windows_.resubmit(aw::kEditPassword);
      if (visible(aw::kGetPassword)) account_windows_.resubmit(aw::kGetPassword);
      break;
    default:
      break;
  }
}

void AccountReplies::handle_hook_message(std::string_view message, std::string_view extra) {
  // The message text may carry an account answer; its arrival is all that is logged.
  if (diag_log_enabled()) diag_log("account", "hook library message");
  const std::string& failed = text(Text::hook_connect_failed);
  const std::string& connected = text(Text::hook_connected);
  const std::string msg(message);
  const char* deciding = nullptr;
  for (const char* w : {aw::kEditPassword, aw::kGetPassword, aw::kReguser, aw::kZhuce})
    if (visible(w)) {
      deciding = w;
      break;
    }
  if (deciding) {
    const std::string name = deciding;
    ui::WindowModel& w = windows_.get(name);
    const bool password_window = name == aw::kEditPassword || name == aw::kGetPassword;
    if (msg == failed) {
      w.set_enabled(aw::submit_of(name), false);
      return;
    }
    if (msg == connected) {
      if (password_window)
        enable_submit(deciding);
      else
        account_windows_.start_countdown(name);
      return;
    }
    if (name == aw::kEditPassword && msg == text(Text::password_changed_box)) {
      show(msg);
      close(aw::kEditPassword);
      return;
    }
    if (password_window && msg.size() == 28) {
      show(msg);
      enable_submit(deciding);
      return;
    }
    if (name == aw::kGetPassword && msg.size() == 14) {
      show(text(Text::password_recovered_hook) + std::string(until_nul(extra)));
      hide(aw::kGetPassword);
      return;
    }
    if (!password_window && msg.size() == 143) {
      show(hook_success_text(msg));
      if (name == aw::kReguser)
        hide(aw::kReguser);
      else
        close(aw::kZhuce);
      return;
    }
  }
  if (msg.size() > 2) show(msg);
  if (visible(aw::kZhuce))
    enable_submit(aw::kZhuce);
  else if (visible(aw::kReguser))
    enable_submit(aw::kReguser);
}

}  // namespace quorvix
