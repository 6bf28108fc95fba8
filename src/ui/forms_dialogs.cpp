// The secondary windows: message, update, registration (two), password change
// and recovery, and the verification picture. All are owned by the main window
// and created hidden.
//
// Layout choices made here where the window's description gives no rectangle or
// picture: every window has a background picture of its own size; edit boxes use
// light text on the dark skin; the countdown pictures of the registration submit
// buttons are extra pictures that behaviour sets as the disabled picture.
#include "ui/form_builders.hpp"

namespace quorvix::ui::build {

namespace {
constexpr uint32_t kText = 0xFEF3D8;
constexpr uint32_t kLink = 0xFFC13D;
constexpr uint32_t kMuted = 0x8C8577;  // secondary figures beside the fixed texts

FormDef dialog(std::string_view name, std::string title, int w, int h, std::string background) {
  FormDef f;
  f.name = std::string(name);
  f.title = std::move(title);
  f.width = w;
  f.height = h;
  f.background = std::move(background);
  f.owner = std::string(kMainWindow);
  return f;
}

void add_edits(FormDef& f, std::initializer_list<std::pair<const char*, Rect>> edits) {
  for (const auto& [name, r] : edits) f.controls.push_back(edit(name, r, 0, false, kText));
}

void make_password(FormDef& f, std::initializer_list<const char*> names, int max_length) {
  for (const char* n : names)
    for (auto& c : f.controls)
      if (c.name == n) {
        c.password = true;
        c.max_length = max_length;
      }
}
}  // namespace

FormDef message_window_form() {
  FormDef f = dialog(kMessageWindow, "信息", 400, 262, "message_bg");
  f.controls.push_back(
      label(ControlKind::label, message_controls::kText, {28, 64, 344, 112}, "Message", kText, TextAlign::centre, 10));
  f.controls.push_back(button(message_controls::kConfirm, {53, 184, 117, 40}, "msg_btn_ok"));
  f.controls.push_back(button(message_controls::kSecond, {232, 184, 117, 40}, "msg_btn_cancel"));
  f.controls.push_back(button(message_controls::kClose, {370, 12, 20, 20}, "msg_btn_close"));
  return f;
}

FormDef update_window_form() {
  FormDef f = dialog(kUpdateWindow, "更新", 453, 293, "update_bg");
  f.modal = true;
  auto& c = f.controls;
  c.push_back(
      label(ControlKind::transparent_label, update_controls::kFileCaption, {31, 136, 88, 16}, "当前进度：", kText));
  c.push_back(label(ControlKind::transparent_label, update_controls::kFilePercent, {384, 136, 42, 16}, "0%", kText,
                    TextAlign::right));
  c.push_back(picture("图片框4", {28, 160, 396, 16}, "update_bar_frame"));
  c.push_back(inside(picture(update_controls::kFileBar, {2, 2, 0, 12}, "update_bar_fill"), "图片框4"));
  c.push_back(label(ControlKind::transparent_label, "_更新文本1", {31, 192, 88, 16}, "整体进度：", kText));
  c.push_back(label(ControlKind::transparent_label, update_controls::kTotalCounter, {384, 192, 42, 16}, "0/0", kText,
                    TextAlign::right));
  c.push_back(picture("图片框1", {28, 216, 396, 16}, "update_bar_frame"));
  c.push_back(inside(picture(update_controls::kTotalBar, {2, 2, 0, 12}, "update_bar_fill"), "图片框1"));
  c.push_back(label(ControlKind::transparent_label, update_controls::kStatus, {31, 246, 360, 16}, "正在更新：", kText));
  // Added to the window's own controls, in the free space of its caption rows so
  // that nothing touches another text: transfer speed and time left on the
  // current-file row, the run's bytes on the overall row, files written so far
  // under the status line, and a cancel cross in the corner like the other
  // dialogs' close buttons.
  c.push_back(label(ControlKind::transparent_label, update_controls::kSpeed, {125, 136, 125, 16}, "", kMuted));
  c.push_back(label(ControlKind::transparent_label, update_controls::kRemaining, {252, 136, 126, 16}, "", kMuted,
                    TextAlign::right));
  c.push_back(label(ControlKind::transparent_label, update_controls::kRunBytes, {125, 192, 253, 16}, "", kMuted));
  c.push_back(label(ControlKind::transparent_label, update_controls::kFileCount, {31, 264, 360, 14}, "", kMuted));
  c.push_back(button(update_controls::kCancel, {405, 17, 28, 28}, "dlg_close"));
  f.timers = {timer(kWindowTimer, 500)};  // download engine poll, on only during a transfer
  return f;
}

// The submit button of both registration windows. Showing a window disables it
// for the countdown; behaviour then swaps its disabled picture between the
// countdown pictures ("reg_submit_count3" .. "reg_submit_count1") and the plain
// one ("reg_submit_disabled").
static ControlDef register_submit(const char* name, Rect r) {
  return button(name, r, "reg_submit", true);
}

FormDef realname_register_form() {
  FormDef f = dialog(kRealNameRegisterWindow, "注册账号", 420, 600, "reg_realname_bg");
  add_edits(f, {{realname_register_controls::kAccount, {115, 86, 240, 20}},
                {realname_register_controls::kPassword, {115, 120, 240, 20}},
                {realname_register_controls::kPasswordAgain, {115, 153, 240, 20}},
                {realname_register_controls::kBirthday, {115, 188, 240, 20}},
                {realname_register_controls::kQuestion1, {115, 220, 240, 20}},
                {realname_register_controls::kAnswer1, {115, 254, 240, 20}},
                {realname_register_controls::kQuestion2, {115, 288, 240, 20}},
                {realname_register_controls::kAnswer2, {115, 322, 240, 20}},
                {realname_register_controls::kFullName, {115, 392, 240, 20}},
                {realname_register_controls::kIdCard, {115, 435, 240, 20}}});
  make_password(f, {realname_register_controls::kPassword, realname_register_controls::kPasswordAgain}, 16);
  auto& c = f.controls;
  c.push_back(toggle(realname_register_controls::kAgreementBox, {160, 468, 100, 20}, "reg_agree_off"));
  c.push_back(label(ControlKind::transparent_label, realname_register_controls::kAgreementLink, {113, 486, 101, 28},
                    "《用户服务协议》", kLink, TextAlign::left));
  c.push_back(label(ControlKind::transparent_label, realname_register_controls::kAnd, {216, 494, 24, 12}, "和", kText,
                    TextAlign::centre));
  c.push_back(label(ControlKind::transparent_label, realname_register_controls::kPrivacyLink, {235, 486, 80, 28},
                    "《隐私政策》", kLink, TextAlign::left));
  c.push_back(register_submit(realname_register_controls::kSubmit, {113, 524, 193, 51}));
  c.push_back(button(kDialogCancel, {372, 17, 28, 28}, "dlg_close"));
  f.timers = {timer(kWindowTimer, 1000)};  // submit countdown
  return f;
}

FormDef register_form() {
  FormDef f = dialog(kRegisterWindow, "注册账号", 420, 565, "reg_plain_bg");
  add_edits(f, {{register_controls::kAccount, {115, 87, 240, 20}},
                {register_controls::kPassword, {115, 131, 240, 20}},
                {register_controls::kPasswordAgain, {115, 175, 240, 20}},
                {register_controls::kFullName, {115, 220, 240, 20}},
                {register_controls::kBirthday, {115, 264, 240, 20}},
                {register_controls::kQuestion1, {115, 308, 240, 20}},
                {register_controls::kAnswer1, {115, 353, 240, 20}},
                {register_controls::kQuestion2, {115, 397, 240, 20}},
                {register_controls::kAnswer2, {115, 440, 240, 20}}});
  make_password(f, {register_controls::kPassword, register_controls::kPasswordAgain}, 16);
  f.controls.push_back(register_submit(register_controls::kSubmit, {113, 487, 193, 51}));
  f.controls.push_back(button(kDialogCancel, {371, 17, 28, 28}, "dlg_close"));
  f.timers = {timer(kWindowTimer, 1000)};  // submit countdown
  return f;
}

FormDef change_password_form() {
  FormDef f = dialog(kChangePasswordWindow, "修改密码", 430, 363, "editpwd_bg");
  add_edits(f, {{change_password_controls::kAccount, {126, 91, 240, 24}},
                {change_password_controls::kOldPassword, {126, 136, 240, 24}},
                {change_password_controls::kNewPassword, {126, 180, 240, 24}},
                {change_password_controls::kNewPasswordAgain, {126, 226, 240, 24}}});
  make_password(f,
                {change_password_controls::kOldPassword, change_password_controls::kNewPassword,
                 change_password_controls::kNewPasswordAgain},
                16);
  f.controls.push_back(button(change_password_controls::kSubmit, {118, 281, 193, 51}, "editpwd_submit", true));
  f.controls.push_back(button(kDialogCancel, {382, 17, 28, 28}, "dlg_close"));
  f.timers = {timer(kWindowTimer, 200)};  // watches for a verification picture
  return f;
}

FormDef recover_password_form() {
  FormDef f = dialog(kRecoverPasswordWindow, "找回密码", 431, 465, "getpwd_bg");
  add_edits(f, {{recover_password_controls::kAccount, {120, 92, 245, 24}},
                {recover_password_controls::kBirthday, {120, 136, 245, 24}},
                {recover_password_controls::kQuestion1, {120, 181, 245, 24}},
                {recover_password_controls::kAnswer1, {120, 227, 245, 24}},
                {recover_password_controls::kQuestion2, {120, 275, 245, 24}},
                {recover_password_controls::kAnswer2, {120, 321, 245, 24}}});
  // Added: the birthday's form, shown when a submit refuses it, in the gap
  // between the birthday's drawn box (to 164) and the next one (from 177).
  f.controls.push_back(label(ControlKind::transparent_label, recover_password_controls::kBirthdayHint,
                             {114, 165, 251, 12}, "", kLink, TextAlign::left, 8));
  f.controls.push_back(button(recover_password_controls::kSubmit, {119, 379, 193, 51}, "getpwd_submit", true));
  f.controls.push_back(button(kDialogCancel, {383, 15, 28, 28}, "dlg_close"));
  f.timers = {timer(kWindowTimer, 200)};  // watches for a verification picture
  return f;
}

FormDef verify_form() {
  // 330 x 385 as designed; the height follows the verification picture.
  FormDef f = dialog(kVerifyWindow, "验证码", 330, 385, "verify_bg");
  f.modal = true;
  f.controls.push_back(picture("图片框1", {0, 0, 330, 54}, "verify_top"));
  f.controls.push_back(of_kind(ControlKind::canvas, verify_controls::kCanvas, {47, 27, 236, 300}));
  f.controls.push_back(picture(verify_controls::kBottomBand, {0, 331, 330, 54}, "verify_bottom"));
  f.controls.push_back(
      inside(button(verify_controls::kConfirm, {208, 16, 48, 20}, "verify_ok"), verify_controls::kBottomBand));
  f.controls.push_back(inside(button(kDialogCancel, {263, 16, 48, 20}, "verify_cancel"), verify_controls::kBottomBand));
  f.timers = {timer(kWindowTimer, 500, true)};  // reloads the picture when a new one arrives
  return f;
}

}  // namespace quorvix::ui::build
