#pragma once
// Form definitions: every window of the launcher as data. A definition lists the
// window's size and its controls (kind, name, rectangle, initial text, pictures)
// and timers. Control and window names are the system's own names, kept as UTF-8
// identifiers ("1w7WinFrom", "_开始游戏"); initial texts are UTF-8 in the source and
// become GBK in the live window model.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvix::ui {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

// `r` moved so that its centre is the centre of `outer` (half sizes rounded
// down each, as the message window places itself); the size is kept. Every
// window that opens centred (the main window on the screen, a secondary window
// over its owner) is placed by this one rule.
constexpr Rect centred_over(const Rect& outer, const Rect& r) {
  return Rect{outer.x + outer.w / 2 - r.w / 2, outer.y + outer.h / 2 - r.h / 2, r.w, r.h};
}

// `r` beside `anchor`, tops level, `gap` pixels between them: right of it when
// it ends inside `bounds`, else left of it when it starts inside, else right of
// it all the same; the size is kept. A window that must not cover the one the
// player is typing in opens so.
constexpr Rect beside(const Rect& anchor, const Rect& bounds, const Rect& r, int gap = 8) {
  const int right = anchor.x + anchor.w + gap;
  const int left = anchor.x - gap - r.w;
  const bool right_fits = right + r.w <= bounds.x + bounds.w;
  return Rect{right_fits || left < bounds.x ? right : left, anchor.y, r.w, r.h};
}

enum class ControlKind {
  picture_button,  // image button: normal / hover / pressed / disabled pictures
  picture_box,     // static picture; may receive clicks
  label,
  transparent_label,  // label drawn over its parent's background
  edit,               // single-line edit box (max_length in bytes, password flag)
  combo,              // drop-down list
  check,              // check box (picture toggle)
  tree,               // server tree
  canvas,             // owner-drawn area
  progress,           // progress bar 0..100
  browser,            // embedded browser control
};

enum class TextAlign { left, centre, right };

// Controls are listed bottom to top: a later control is drawn over an earlier one.
struct ControlDef {
  ControlKind kind{};
  std::string name;           // UTF-8 identifier
  Rect rect;                  // relative to the window, or to `parent` when set
  std::string parent;         // containing control ("" = the window itself)
  std::string text;           // initial text, UTF-8
  std::string picture;        // resource name of the normal picture ("" none)
  std::string picture_hover;  // picture buttons
  std::string picture_down;
  std::string picture_disabled;
  bool visible = true;
  bool enabled = true;
  int max_length = 0;                 // edit boxes: bytes, 0 = unlimited
  bool password = false;              // edit boxes: masked input
  uint32_t text_colour = 0xFFFFFF;    // 0xRRGGBB
  int font_size = 9;                  // points
  std::vector<std::string> items;     // combo: initial items, UTF-8
  int selection = -1;                 // combo: initially selected item
  int value = 0;                      // check: 1 checked; progress: position
  std::string url;                    // browser: initial address
  int64_t tag = 0;                    // behaviour's initial value (toggle buttons: 1 / 0)
  TextAlign align = TextAlign::left;  // labels and edit boxes
  // Inside a container: the part of the container the control may draw in, in
  // the container's pixels; empty (zero width) = the whole container.
  Rect shown_in;
};

// A timer of a window. interval_ms is the period the timer runs with; a timer
// that is not enabled is started later by behaviour code with that period.
struct TimerDef {
  std::string name;  // "_处理列表数据"
  int interval_ms = 0;
  bool enabled = false;  // running when the window is created
};

struct FormDef {
  std::string name;   // "1w7WinFrom"
  std::string title;  // UTF-8
  int width = 0, height = 0;
  std::string background;  // resource name of the window background picture
  std::string owner;       // owning window ("" = top level)
  bool modal = false;      // shown modally
  bool borderless = true;
  std::vector<ControlDef> controls;
  std::vector<TimerDef> timers;

  const ControlDef* find(std::string_view control) const;
  const TimerDef* find_timer(std::string_view timer) const;
};

// Window names.
inline constexpr std::string_view kMainWindow = "1w7WinFrom";
inline constexpr std::string_view kMessageWindow = "from_message";
inline constexpr std::string_view kUpdateWindow = "from_update";
inline constexpr std::string_view kRealNameRegisterWindow = "from_zhuce";
inline constexpr std::string_view kRegisterWindow = "from_reguser";
inline constexpr std::string_view kChangePasswordWindow = "from_editpassword";
inline constexpr std::string_view kRecoverPasswordWindow = "from_getpassword";
inline constexpr std::string_view kVerifyWindow = "AT56D55";

// Controls of the main window whose names this module chose (the others carry
// their designer names, used directly as text).
inline constexpr std::string_view kMainBrowser = "浏览器1";          // the catalogue browser
inline constexpr std::string_view kMainOverlay = "DaruvMask";        // blurred still over the window
inline constexpr std::string_view kMainProgressFill = "画板1";       // fill of "当前进度条"
inline constexpr std::string_view kMainProgressLabel = "透明标签4";  // "n/100" over the bar

// Controls that behaviour code addresses, by the names the form data gives
// them (forms_main.cpp, forms_dialogs.cpp use these constants too, so a
// renamed control cannot leave a caller behind). A control name appears as
// text here and nowhere else; the controls nothing addresses keep their names
// in the form data alone.
namespace main_controls {
inline constexpr const char* kLogo = "图形按钮1";  // logo, opens the web site
inline constexpr const char* kCloseButton = "_关闭";
inline constexpr const char* kMinimiseButton = "_最小化";
inline constexpr const char* kNoticeBox = "图片框6";     // the scrolling notice's strip
inline constexpr const char* kNoticeLabel = "标签1";     // ... and its moving text
inline constexpr const char* kBrowserCover = "图片框4";  // loading cover over the browser
inline constexpr const char* kServerTree = "_列表框";
inline constexpr const char* kTreeCover = "图片框2";  // waiting picture over the tree
inline constexpr const char* kStatusIndicator = "_状态标识";
inline constexpr const char* kStartButton = "_开始游戏";
inline constexpr const char* kRegisterButton = "_注册帐号";
inline constexpr const char* kRecoverPasswordButton = "_密码找回";
inline constexpr const char* kChangePasswordButton = "_修改密码";
inline constexpr const char* kGameName = "_游戏名称";  // caption of the current game
inline constexpr const char* kHomeButton = "图形按钮4";
inline constexpr const char* kFavouriteButton = "图形按钮7";
inline constexpr const char* kWindowModeBox = "图形按钮2";  // the client's window mode
inline constexpr const char* kResolutionList = "_分辨率";
inline constexpr const char* kRefreshButton = "图形按钮3";
inline constexpr const char* kRefreshBusy = "图片框3";  // shown while the catalogue refreshes
inline constexpr const char* kSearchBox = "_搜索框";
inline constexpr const char* kSearchButton = "_搜索按钮";
inline constexpr const char* kCatalogueTab = "_版本大厅";
inline constexpr const char* kFavouritesTab = "_游戏收藏";
inline constexpr const char* kRecentTab = "_最近在玩";
inline constexpr const char* kCustomerService = "_客户服务";
inline constexpr const char* kProgressBar = "当前进度条";
inline constexpr const char* kRepairButton = "_资源修复";
}  // namespace main_controls

// Shared by the secondary windows: the close cross of the account windows (the
// verification window's cancel button), and the timer every window runs.
inline constexpr const char* kDialogCancel = "_取消";
inline constexpr const char* kWindowTimer = "时钟1";

namespace update_controls {
inline constexpr const char* kFileCaption = "_更新文本2";
inline constexpr const char* kFilePercent = "_进度文本";
inline constexpr const char* kFileBar = "进度图片";
inline constexpr const char* kTotalCounter = "_整体进度";
inline constexpr const char* kTotalBar = "进度图片1";
inline constexpr const char* kStatus = "_更新文本";
inline constexpr const char* kSpeed = "_传输速度";
inline constexpr const char* kRemaining = "_剩余时间";
inline constexpr const char* kFileCount = "_文件计数";
inline constexpr const char* kRunBytes = "_下载总量";
inline constexpr const char* kCancel = "_取消更新";
}  // namespace update_controls

// The registration with a real name (kRealNameRegisterWindow).
namespace realname_register_controls {
inline constexpr const char* kAccount = "_游戏账号";
inline constexpr const char* kPassword = "_设置密码";
inline constexpr const char* kPasswordAgain = "_确认密码";
inline constexpr const char* kBirthday = "_您的生日";
inline constexpr const char* kQuestion1 = "_问题一";
inline constexpr const char* kAnswer1 = "_答案一";
inline constexpr const char* kQuestion2 = "_问题二";
inline constexpr const char* kAnswer2 = "_答案二";
inline constexpr const char* kFullName = "_真实姓名";
inline constexpr const char* kIdCard = "_身份证";
inline constexpr const char* kAgreementBox = "图形按钮1";
inline constexpr const char* kAgreementLink = "透明标签1";
inline constexpr const char* kAnd = "透明标签2";
inline constexpr const char* kPrivacyLink = "透明标签3";
inline constexpr const char* kSubmit = "_确定_实名制";
}  // namespace realname_register_controls

// The registration without one (kRegisterWindow).
namespace register_controls {
inline constexpr const char* kAccount = "_游戏账号";
inline constexpr const char* kPassword = "_密码1";
inline constexpr const char* kPasswordAgain = "_密码2";
inline constexpr const char* kFullName = "_真实姓名";
inline constexpr const char* kBirthday = "_生日";
inline constexpr const char* kQuestion1 = "_问题1";
inline constexpr const char* kAnswer1 = "_答案1";
inline constexpr const char* kQuestion2 = "_问题2";
inline constexpr const char* kAnswer2 = "_答案2";
inline constexpr const char* kSubmit = "_确定_不实名";
}  // namespace register_controls

namespace change_password_controls {
inline constexpr const char* kAccount = "编辑框2";
inline constexpr const char* kOldPassword = "编辑框3";
inline constexpr const char* kNewPassword = "编辑框4";
inline constexpr const char* kNewPasswordAgain = "编辑框5";
inline constexpr const char* kSubmit = "_修改密码确定";
}  // namespace change_password_controls

namespace recover_password_controls {
inline constexpr const char* kAccount = "编辑框2";
inline constexpr const char* kBirthday = "编辑框6";
inline constexpr const char* kQuestion1 = "编辑框7";
inline constexpr const char* kAnswer1 = "编辑框8";
inline constexpr const char* kQuestion2 = "编辑框9";
inline constexpr const char* kAnswer2 = "编辑框10";
inline constexpr const char* kBirthdayHint = "_生日提示";  // the birthday's form, after a refusal
inline constexpr const char* kSubmit = "_找回密码确定";
}  // namespace recover_password_controls

namespace verify_controls {
inline constexpr const char* kCanvas = "画板1";  // the verification picture
inline constexpr const char* kBottomBand = "图片框2";
inline constexpr const char* kConfirm = "_确定";
}  // namespace verify_controls

namespace message_controls {
inline constexpr const char* kText = "标签1";
inline constexpr const char* kConfirm = "图形按钮1";
inline constexpr const char* kSecond = "图形按钮2";
inline constexpr const char* kClose = "图形按钮3";
}  // namespace message_controls

// Every window of the launcher, in a fixed order (main window first).
const std::vector<FormDef>& all_forms();
const FormDef* find_form(std::string_view name);

}  // namespace quorvix::ui
