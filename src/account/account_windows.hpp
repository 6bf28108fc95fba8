#pragma once
// Names of the account windows and their controls, and the window actions the
// reply handling and the windows share. UI thread only.
#include <string>
#include <string_view>

#include "ui/form.hpp"
#include "ui/window_model.hpp"

namespace quorvix::account_ui {

// Window names as C strings (the form's names are literals: each ends in a NUL).
inline constexpr const char* kZhuce = ui::kRealNameRegisterWindow.data();  // registration with real name
inline constexpr const char* kReguser = ui::kRegisterWindow.data();        // registration without
inline constexpr const char* kEditPassword = ui::kChangePasswordWindow.data();
inline constexpr const char* kGetPassword = ui::kRecoverPasswordWindow.data();
inline constexpr const char* kVerify = ui::kVerifyWindow.data();

inline constexpr const char* kZhuceSubmit = ui::realname_register_controls::kSubmit;
inline constexpr const char* kReguserSubmit = ui::register_controls::kSubmit;
inline constexpr const char* kEditSubmit = ui::change_password_controls::kSubmit;
inline constexpr const char* kGetSubmit = ui::recover_password_controls::kSubmit;
inline constexpr const char* kAccountBox = ui::register_controls::kAccount;  // both registration windows
inline constexpr const char* kCancel = ui::kDialogCancel;
inline constexpr const char* kTimer = ui::kWindowTimer;

// The submit button of an account window; "" for any other window.
const char* submit_of(std::string_view window);

bool is_visible(ui::WindowSet& windows, std::string_view window);

// Puts every control and the window itself back as its form defines them and
// hides it: what the next opening of a destroyed window finds.
void reset_window(ui::WindowModel& window);

}  // namespace quorvix::account_ui
