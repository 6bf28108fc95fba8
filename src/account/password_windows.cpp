#include "account/password_windows.hpp"

#include "account/account_windows.hpp"
#include "account/codec.hpp"
#include "account/replies.hpp"
#include "account/verify_window.hpp"
#include "base/diag_log.hpp"
#include "base/text.hpp"
#include "ui/texts.hpp"

namespace quorvix {

using ui::Text;
using ui::text;
namespace aw = account_ui;

namespace {
// from_editpassword
constexpr const char* kEditAccount = ui::change_password_controls::kAccount;
constexpr const char* kEditOld = ui::change_password_controls::kOldPassword;
constexpr const char* kEditNew = ui::change_password_controls::kNewPassword;
constexpr const char* kEditNewAgain = ui::change_password_controls::kNewPasswordAgain;
// from_getpassword
constexpr const char* kGetAccount = ui::recover_password_controls::kAccount;
constexpr const char* kGetBirthday = ui::recover_password_controls::kBirthday;
constexpr const char* kGetQuestion1 = ui::recover_password_controls::kQuestion1;
constexpr const char* kGetAnswer1 = ui::recover_password_controls::kAnswer1;
constexpr const char* kGetQuestion2 = ui::recover_password_controls::kQuestion2;
constexpr const char* kGetAnswer2 = ui::recover_password_controls::kAnswer2;
constexpr const char* kGetBirthdayHint = ui::recover_password_controls::kBirthdayHint;
constexpr int kWatchMs = 200;
// A stored picture smaller than this counts as none: at size 2 the watch goes on waiting, at 3 it
// opens the verification window.
constexpr size_t kMinVerifyPicture = 3;

// Empty parts keep their place: "a", "", "b" gives a, two tabs, b. The `first` flag decides about
// the tab, because testing `out` for emptiness would lose the tab after an empty leading part.
std::string join_tab(std::initializer_list<std::string> parts) {
  std::string out;
  bool first = true;
  for (const auto& p : parts) {
    if (!first) out += '\t';
    out += p;
    first = false;
  }
  return out;
}
}  // namespace

PasswordWindows::PasswordWindows(const AccountWindowNeeds& needs, VerifyWindow& verify)
    : needs_(needs), verify_(verify) {
  edit_.name = aw::kEditPassword;
  get_.name = aw::kGetPassword;
  for (State* s : {&edit_, &get_}) {
    ui::WindowModel& w = needs_.windows.get(s->name);
    s->listener = w.subscribe_visibility([this, s](bool shown) {
      if (shown)
        on_shown(*s);
      else
        on_hidden(*s);
    });
    needs_.events.on(ui::EventKind::click, s->name, aw::submit_of(s->name),
                     [this, s](const ui::Event&) { submit(s->name); });
    needs_.events.on(ui::EventKind::click, s->name, aw::kCancel,
                     [this, s](const ui::Event&) { needs_.windows.get(s->name).set_visible(false); });
  }
}

PasswordWindows::~PasswordWindows() {
  for (State* s : {&edit_, &get_}) {
    if (ui::WindowModel* w = needs_.windows.find(s->name)) w->unsubscribe(s->listener);
    stop_watch(*s);
  }
}

// Every name other than kEditPassword selects the recovery window, so callers must pass one of the
// two names.
PasswordWindows::State& PasswordWindows::state(const std::string& window) {
  return window == aw::kEditPassword ? edit_ : get_;
}

bool PasswordWindows::watching(const std::string& window) const {
  const State& s = window == aw::kEditPassword ? edit_ : get_;
  return s.timer != 0 && needs_.timers.active(s.timer);
}

void PasswordWindows::open_change() {
  needs_.windows.get(aw::kEditPassword).set_visible(true);
}
void PasswordWindows::open_recover() {
  needs_.windows.get(aw::kGetPassword).set_visible(true);
}

void PasswordWindows::on_shown(State& s) {
  ui::WindowModel& w = needs_.windows.get(s.name);
  const bool edit = s.name == aw::kEditPassword;
  for (const ui::ControlDef& c : w.def().controls)
    if (c.kind == ui::ControlKind::edit) w.set_text(c.name, "");
  if (!edit) w.set_text(kGetBirthdayHint, "");
  const int mode = needs_.login.mode();
  // Both windows lie over the overlay, centred, with the focus on the account,
  // in every mode.
  needs_.view.show_overlay();
  if (ui::WindowModel* main = needs_.windows.find(std::string(ui::kMainWindow)))
    w.set_rect(ui::centred_over(main->rect(), w.rect()));
  w.set_focus(edit ? kEditAccount : kGetAccount);
  if (mode == 1) {
    needs_.open_hook_link();
    if (edit)
      for (const char* c : {kEditOld, kEditNew, kEditNewAgain}) w.set_max_length(c, 10);
  } else {
    if (edit)
      for (const char* c : {kEditOld, kEditNew, kEditNewAgain}) w.set_max_length(c, 16);
    w.set_enabled(aw::submit_of(s.name), needs_.login.connected());
  }
}

void PasswordWindows::on_hidden(State& s) {
  stop_watch(s);
  if (needs_.login.mode() == 1) needs_.hook.uninit();
  if (!needs_.message_window_visible()) needs_.view.hide_overlay();
}

bool PasswordWindows::validate_change(State& s) {
  ui::WindowModel& w = needs_.windows.get(s.name);
  auto get = [&w](const char* c) { return w.control(c)->text; };
  auto fail = [&](Text message, const char* focus) {
    needs_.view.show_message(text(message));
    if (focus) w.set_focus(focus);
    return false;
  };
  w.set_text(kEditAccount, ascii_lower(get(kEditAccount)));
  if (get(kEditAccount).empty()) return fail(Text::edit_account_invalid, kEditAccount);
  if (get(kEditOld).empty()) return fail(Text::edit_old_password_invalid, kEditOld);
  if (get(kEditNew).size() <= 3) return fail(Text::edit_new_password_short, kEditNew);
  if (get(kEditNew) != get(kEditNewAgain)) return fail(Text::edit_new_passwords_differ, kEditNew);
  if (s.last_submit != 0 && needs_.clock.now_ms() - s.last_submit < kSubmitThrottleMs)
    return fail(Text::submit_too_fast, nullptr);
  return true;
}

bool PasswordWindows::validate_recover(State& s) {
  ui::WindowModel& w = needs_.windows.get(s.name);
  auto get = [&w](const char* c) { return w.control(c)->text; };
  auto fail = [&](Text message, const char* focus) {
    needs_.view.show_message(text(message));
    if (focus) w.set_focus(focus);
    return false;
  };
  w.set_text(kGetAccount, ascii_lower(get(kGetAccount)));
  const std::pair<const char*, Text> required[] = {
      {kGetAccount, Text::get_account_invalid},     {kGetQuestion1, Text::get_question1_invalid},
      {kGetQuestion2, Text::get_question2_invalid}, {kGetAnswer1, Text::get_answer1_invalid},
      {kGetAnswer2, Text::get_answer2_invalid},     {kGetBirthday, Text::get_birthday_invalid}};
  for (const auto& [box, message] : required)
    if (get(box).empty()) return fail(message, box);
  if (!birthday_matches(get(kGetBirthday))) {
    // Refused without a message; the form it takes shows under the box.
    w.set_text(kGetBirthdayHint, text(Text::get_birthday_format_hint));
    w.set_focus(kGetBirthday);
    w.select_text(kGetBirthday);
    return false;
  }
  w.set_text(kGetBirthdayHint, "");
  if (s.last_submit != 0 && needs_.clock.now_ms() - s.last_submit < kSubmitThrottleMs)
    return fail(Text::submit_too_fast, nullptr);
  return true;
}

void PasswordWindows::submit(const std::string& window) {
  State& s = state(window);
  if (!needs_.windows.get(s.name).visible()) return;
  if (!(s.name == aw::kEditPassword ? validate_change(s) : validate_recover(s))) return;
  needs_.windows.get(s.name).set_enabled(aw::submit_of(s.name), false);
  s.last_submit = needs_.clock.now_ms();
  send(s);
}

void PasswordWindows::send(State& s) {
  ui::WindowModel& w = needs_.windows.get(s.name);
  auto get = [&w](const char* c) { return w.control(c)->text; };
  const bool edit = s.name == aw::kEditPassword;
  const int mode = needs_.login.mode();
  // The kind of request only: the fields are the player's.
  if (diag_log_enabled())
    diag_log("account", std::string("request ") + (edit ? "change password" : "recover password") + ", mode " +
                            std::to_string(mode));
  if (mode == 0) {
    const std::string body = edit ? join_tab({get(kEditAccount), get(kEditOld), get(kEditNew)})
                                  : join_tab({get(kGetAccount), get(kGetQuestion1), get(kGetAnswer1),
                                              get(kGetQuestion2), get(kGetAnswer2), get(kGetBirthday)});
    needs_.login.send_frame(encode_request_header(edit ? kRequestChangePassword : kRequestRecoverPassword) +
                            encode_6bit(body));
  } else if (mode == 1) {
    const std::string request = edit ? join_tab({get(kEditAccount), get(kEditOld), get(kEditNew), "", ""})
                                     : join_tab({get(kGetAccount), get(kGetQuestion1), get(kGetAnswer1),
                                                 get(kGetQuestion2), get(kGetAnswer2), get(kGetBirthday), "", ""});
    needs_.hook.process_msg_begin(request, edit ? 3 : 2);
  } else if (mode == 2) {
    std::string buffer(kLibraryBufferBytes, '\0');
    const int r = edit ? needs_.box.change_password(get(kEditAccount), get(kEditOld), get(kEditNew), buffer)
                       : needs_.box.forgot_password(get(kGetAccount), get(kGetQuestion1), get(kGetAnswer1),
                                                    get(kGetQuestion2), get(kGetAnswer2), get(kGetBirthday), buffer);
    if (r > 0) {
      stop_watch(s);
      s.timer = needs_.timers.start(kWatchMs, [this, &s] { watch_tick(s); });
      buffer.resize(kLibraryBufferBytes, '\0');
      needs_.login.send_frame(buffer);  // the whole buffer, zero bytes included
    } else {
      needs_.view.system_message_box(text(Text::change_password_error));
    }
  }
}

void PasswordWindows::watch_tick(const State& s) {
  if (verify_.exists() || needs_.login.mode() != 2) return;
  if (needs_.replies.verify_picture().size() >= kMinVerifyPicture) verify_.open(s.name);
}

void PasswordWindows::stop_watch(State& s) {
  if (s.timer) needs_.timers.stop(s.timer);
  s.timer = 0;
}

}  // namespace quorvix
