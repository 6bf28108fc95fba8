/*
 * Builds one table of picture names, sizes and descriptions on the first call of picture_specs()
 * and serves the name list and the lookup by name from it. The table is not changed after that, so
 * references and pointers into it stay good while the process runs its normal course.
 * status_picture() makes the status names for both the table and its callers, which keeps the two
 * in step. The list of switched pictures is separate and kept by hand from the constants in the
 * header.
 */
#include "ui/pictures.hpp"

namespace quorvix::ui {
namespace {

// Picture buttons come in sets: normal, "_hover" (pointer over it), "_down"
// (pressed) and, where behaviour disables the button, "_disabled" (greyed).
void button_set(std::vector<PictureSpec>& v, const std::string& base, int w, int h, const std::string& what,
                bool disabled = false) {
  v.push_back({base, w, h, what});
  v.push_back({base + "_hover", w, h, what + ", highlighted (pointer over it)"});
  v.push_back({base + "_down", w, h, what + ", pressed"});
  // Without the flag the name does not exist at all: btn_search is added without it, so
  // find_picture("btn_search_disabled") gives null, while btn_home gets all four names.
  if (disabled) v.push_back({base + "_disabled", w, h, what + ", greyed out (disabled)"});
}

// The order of the calls here is the order that picture_specs() and picture_resources() give out.
// Names have to be unique: a second entry with the same name would appear in both lists, but
// find_picture() would never reach it.
std::vector<PictureSpec> make_specs() {
  std::vector<PictureSpec> v;
  // ---- Main window ----
  v.push_back({"main_bg", 1280, 728,
               "main window skin: dark top bar (0..86) with room for the logo and tabs, dark "
               "catalogue panel at 10,122 902x599, server panel at 920,122 344x440, bottom-right "
               "area for game name, status, display settings and the four action buttons"});
  v.push_back({"logo", 311, 86, "launcher logo with the name Quorvix"});
  v.push_back({"logo_hover", 311, 86, "launcher logo, highlighted"});
  // This name is spelled out here and again in pic::kLogoAlt. A rename has to change both, or
  // looking up the constant gives null; the same holds for the other names in namespace pic.
  v.push_back({"logo_alt", 311, 86, "alternative logo (operator 1)"});
  v.push_back({"logo_alt_hover", 311, 86, "alternative logo, highlighted"});
  // Unlike the favourites and recent tabs, this one has no "_hover" entry, so a lookup of that
  // name gives null.
  v.push_back({"tab_catalogue_selected", 120, 80, "catalogue tab 版本大厅, selected, still"});
  v.push_back(
      {"tab_catalogue_normal", 120, 80, "catalogue tab 版本大厅, not selected, animated (GIF) to draw the eye"});
  v.push_back({"tab_favourites_normal", 66, 80, "favourites tab 游戏收藏 (heart icon), not selected"});
  v.push_back({"tab_favourites_hover", 66, 80, "favourites tab, highlighted"});
  v.push_back({"tab_favourites_selected", 66, 80, "favourites tab, selected"});
  v.push_back({"tab_recent_normal", 66, 80, "recent games tab 最近在玩 (clock icon), not selected"});
  v.push_back({"tab_recent_hover", 66, 80, "recent games tab, highlighted"});
  v.push_back({"tab_recent_selected", 66, 80, "recent games tab, selected"});
  button_set(v, "btn_service", 66, 80, "customer service button 客户服务 (headset icon)");
  button_set(v, "btn_repair", 66, 80, "resource repair button 资源修复 (wrench icon)", true);
  v.push_back({"search_frame", 170, 30, "rounded frame of the search box"});
  button_set(v, "btn_search", 30, 30, "search button (magnifier)");
  button_set(v, "btn_minimise", 14, 14, "minimise button (dash)");
  button_set(v, "btn_close", 14, 14, "close button (cross)");
  v.push_back({"notice_strip", 584, 26, "dark strip behind the scrolling notice, speaker icon at the left"});
  button_set(v, "btn_refresh", 22, 22, "catalogue refresh button (circular arrow)");
  v.push_back({"refresh_busy", 22, 22, "catalogue refresh in progress (animated spinner, GIF)"});
  button_set(v, "btn_home", 22, 22, "home game button (house icon)", true);
  // Same 902x599 as the catalogue panel described for main_bg, so a change to that panel's size
  // has to be made here too.
  v.push_back({"browser_loading", 902, 599, "loading cover over the catalogue: dark panel, centred 加载中..."});
  v.push_back({"tree_loading", 347, 446, "waiting picture over the server list: dark panel, 正在获取服务器列表..."});
  v.push_back({"tree_loading_alt", 347, 446, "alternative waiting picture (operator 1)"});
  // Element i describes state i + 1, in the same order as kStates in status_text(). Reordering one
  // without the other would pair a status text with the wrong picture.
  static const char* const kStatus[8] = {"服务器连接成功... (green dot)",    "服务器连接失败... (red dot)",
                                         "服务器断开失败... (red dot)",      "正在连接服务器... (yellow dot)",
                                         "正在解压游戏补丁... (yellow dot)", "登录器已启动就绪... (green dot)",
                                         "正在读取游戏列表... (yellow dot)", "请选择游戏分区... (blue dot)"};
  // States count from 1, hence i + 1: i = 0 gives "status_1" and i = 7 gives "status_8". Passing i
  // itself would add an entry with an empty name and leave out the last state.
  for (int i = 0; i < 8; ++i)
    v.push_back({status_picture(i + 1), 128, 16, std::string("status indicator: ") + kStatus[i]});
  v.push_back({"progress_frame", 324, 16, "frame (track) of the unpack progress bar"});
  // Two pixels smaller than the frame each way (324 - 322 and 16 - 14), which leaves a one-pixel
  // edge when centred in it.
  v.push_back({"progress_fill", 322, 14, "fill of the unpack progress bar (stretched to width)"});
  v.push_back({"window_mode_on", 74, 17, "ticked check box with the caption 窗口模式"});
  v.push_back({"window_mode_off", 74, 17, "empty check box with the caption 窗口模式"});
  v.push_back({"favourite_on", 72, 22, "favourite toggle: filled star, 已收藏"});
  v.push_back({"favourite_off", 72, 22, "favourite toggle: hollow star, 收藏"});
  button_set(v, "btn_register", 115, 41, "account button 注册帐号", true);
  button_set(v, "btn_change_password", 115, 41, "account button 修改密码", true);
  button_set(v, "btn_recover_password", 115, 41, "account button 密码找回", true);
  button_set(v, "btn_start", 342, 55, "large start button 开始游戏", true);

  // ---- Message window ----
  v.push_back({"message_bg", 400, 262, "message window skin: title band 提示, text area 28,64 344x112"});
  button_set(v, "msg_btn_ok", 117, 40, "message window button 确定");
  button_set(v, "msg_btn_cancel", 117, 40, "message window button 取消");
  button_set(v, "msg_btn_close", 20, 20, "message window close cross");

  // ---- Update window ----
  v.push_back({"update_bg", 453, 293, "update window skin: title 游戏更新, dark lower area for two progress bars"});
  v.push_back({"update_bar_frame", 396, 16, "frame (track) of an update progress bar"});
  // Here the difference to the frame is four pixels (396 - 392 and 16 - 12), so a centred fill
  // leaves an edge of two.
  v.push_back({"update_bar_fill", 392, 12, "fill of an update progress bar (stretched to width)"});

  // ---- Registration windows ----
  v.push_back({"reg_realname_bg", 420, 600,
               "real-name registration skin: title 注册账号, labels left of the ten boxes (账号, 密码, "
               "确认密码, 生日, 问题一, 答案一, 问题二, 答案二, 真实姓名, 身份证)"});
  v.push_back({"reg_realname_bg_short", 420, 555, "real-name registration skin, short layout (no agreement row)"});
  v.push_back({"reg_plain_bg", 420, 565,
               "registration skin: title 注册账号, labels left of the nine boxes (账号, 密码, 确认密码, "
               "真实姓名, 生日, 问题1, 答案1, 问题2, 答案2)"});
  v.push_back({"reg_agree_off", 100, 20, "empty check box with 阅读并同意"});
  v.push_back({"reg_agree_on", 100, 20, "ticked check box with 阅读并同意"});
  // The disabled flag is needed here: it creates "reg_submit_disabled", the name that
  // pic::kRegSubmitPlain refers to.
  button_set(v, "reg_submit", 193, 51, "submit button 注册账号", true);
  // The countdown pictures keep the 193x51 of the submit button, so switching between them does
  // not change the size.
  v.push_back({"reg_submit_count3", 193, 51, "submit button during the countdown: 注册账号 3"});
  v.push_back({"reg_submit_count2", 193, 51, "submit button during the countdown: 注册账号 2"});
  v.push_back({"reg_submit_count1", 193, 51, "submit button during the countdown: 注册账号 1"});
  button_set(v, "dlg_close", 28, 28, "dialog close cross");

  // ---- Password windows ----
  v.push_back({"editpwd_bg", 430, 363, "change password skin: title 修改密码, labels 账号, 旧密码, 新密码, 确认密码"});
  button_set(v, "editpwd_submit", 193, 51, "submit button 确定修改", true);
  v.push_back(
      {"getpwd_bg", 431, 465, "recover password skin: title 找回密码, labels 账号, 生日, 问题1, 答案1, 问题2, 答案2"});
  button_set(v, "getpwd_submit", 193, 51, "submit button 找回密码", true);

  // ---- Verification window ----
  v.push_back({"verify_bg", 330, 385, "verification window body behind the picture (stretched to height)"});
  v.push_back({"verify_top", 330, 54, "top band: 请按顺序点击图中的文字"});
  v.push_back({"verify_bottom", 330, 54, "bottom band behind the two buttons"});
  button_set(v, "verify_ok", 48, 20, "small button 确定");
  button_set(v, "verify_cancel", 48, 20, "small button 取消");
  return v;
}

}  // namespace

const std::vector<PictureSpec>& picture_specs() {
  static const std::vector<PictureSpec> specs = make_specs();
  return specs;
}

// Copies the names out of picture_specs() once; calling it inside the initialiser guarantees that
// the table is complete before it is read.
const std::vector<std::string>& picture_resources() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const auto& p : picture_specs()) n.push_back(p.name);
    return n;
  }();
  return names;
}

// A linear scan for an exact, case-sensitive match. An unknown name gives null, so callers have to
// check; otherwise the pointer refers to the entry in the shared table, not to a copy.
const PictureSpec* find_picture(std::string_view name) {
  for (const auto& p : picture_specs())
    if (p.name == name) return &p;
  return nullptr;
}

// A constant added to namespace pic has to be added here by hand as well. The views refer to
// string literals, so they outlive the returned vector. Status pictures are not listed, since
// their names come from status_picture().
std::vector<std::string_view> switched_pictures() {
  return {pic::kLogoAlt,
          pic::kLogoAltHover,
          pic::kTreeLoadingAlt,
          pic::kTabCatalogueSelected,
          pic::kTabCatalogueNormal,
          pic::kTabFavouritesNormal,
          pic::kTabFavouritesSelected,
          pic::kTabRecentNormal,
          pic::kTabRecentSelected,
          pic::kWindowModeOn,
          pic::kWindowModeOff,
          pic::kFavouriteOn,
          pic::kFavouriteOff,
          pic::kRegAgreeOn,
          pic::kRegAgreeOff,
          pic::kRegSubmitPlain,
          pic::kRegSubmitCount3,
          pic::kRegSubmitCount2,
          pic::kRegSubmitCount1,
          pic::kRegRealnameBgShort};
}

std::string status_picture(int state) {
  if (state < 1 || state > 8) return {};
  return "status_" + std::to_string(state);
}

}  // namespace quorvix::ui
