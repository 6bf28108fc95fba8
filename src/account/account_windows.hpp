#pragma once
// Names of the account windows and their controls, and the window actions the
// reply handling and the windows share. UI thread only.
#include <string>
#include <string_view>

#include "ui/window_model.hpp"

namespace quorvix::account_ui {

inline constexpr const char* kZhuce = "from_zhuce";      // registration with real name
inline constexpr const char* kReguser = "from_reguser";  // registration without
inline constexpr const char* kEditPassword = "from_editpassword";
inline constexpr const char* kGetPassword = "from_getpassword";
inline constexpr const char* kVerify = "AT56D55";

inline constexpr const char* kZhuceSubmit = "_确定_实名制";
inline constexpr const char* kReguserSubmit = "_确定_不实名";
inline constexpr const char* kEditSubmit = "_修改密码确定";
inline constexpr const char* kGetSubmit = "_找回密码确定";
inline constexpr const char* kAccountBox = "_游戏账号";  // both registration windows
inline constexpr const char* kCancel = "_取消";
inline constexpr const char* kTimer = "时钟1";

// The submit button of an account window; "" for any other window.
const char* submit_of(std::string_view window);

bool is_visible(ui::WindowSet& windows, std::string_view window);

// Puts every control and the window itself back as its form defines them and
// hides it: what the next opening of a destroyed window finds.
void reset_window(ui::WindowModel& window);

}  // namespace quorvix::account_ui
