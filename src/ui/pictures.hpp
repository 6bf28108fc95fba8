#pragma once
// The window pictures the front end draws: every resource name used by the form
// definitions (backgrounds, control pictures) plus the pictures that behaviour
// switches to at run time (status states, toggles, tabs, countdowns). Sizes are
// in pixels and match the control or window they are drawn on; a picture file is
// named after its resource name (e.g. "btn_start.png").
#include <string>
#include <string_view>
#include <vector>

namespace quorvix::ui {

struct PictureSpec {
  std::string name;  // resource name
  int width = 0, height = 0;
  std::string description;  // what the picture shows (for whoever draws it)
};

// All pictures, in a fixed order (main window first, then the secondary windows).
const std::vector<PictureSpec>& picture_specs();

// The resource names of picture_specs(), same order.
const std::vector<std::string>& picture_resources();

const PictureSpec* find_picture(std::string_view name);

// Pictures that behaviour switches to at run time (the others are named by the
// form definitions).
namespace pic {
inline constexpr std::string_view kLogoAlt = "logo_alt";  // uid 1: "图形按钮1"
inline constexpr std::string_view kLogoAltHover = "logo_alt_hover";
inline constexpr std::string_view kTreeLoadingAlt = "tree_loading_alt";  // uid 1: "图片框2"
inline constexpr std::string_view kTabCatalogueSelected = "tab_catalogue_selected";
inline constexpr std::string_view kTabCatalogueNormal = "tab_catalogue_normal";
inline constexpr std::string_view kTabFavouritesNormal = "tab_favourites_normal";
inline constexpr std::string_view kTabFavouritesSelected = "tab_favourites_selected";
inline constexpr std::string_view kTabRecentNormal = "tab_recent_normal";
inline constexpr std::string_view kTabRecentSelected = "tab_recent_selected";
inline constexpr std::string_view kWindowModeOn = "window_mode_on";    // "图形按钮2" tag 1
inline constexpr std::string_view kWindowModeOff = "window_mode_off";  // tag 0
inline constexpr std::string_view kFavouriteOn = "favourite_on";       // "图形按钮7" tag 1
inline constexpr std::string_view kFavouriteOff = "favourite_off";     // tag 0
inline constexpr std::string_view kRegAgreeOn = "reg_agree_on";        // from_zhuce "图形按钮1"
inline constexpr std::string_view kRegAgreeOff = "reg_agree_off";
inline constexpr std::string_view kRegSubmitPlain = "reg_submit_disabled";  // disabled, 注册账号
inline constexpr std::string_view kRegSubmitCount3 = "reg_submit_count3";
inline constexpr std::string_view kRegSubmitCount2 = "reg_submit_count2";
inline constexpr std::string_view kRegSubmitCount1 = "reg_submit_count1";
inline constexpr std::string_view kRegRealnameBgShort = "reg_realname_bg_short";  // height 555
}  // namespace pic

// All constants of namespace pic, for checks.
std::vector<std::string_view> switched_pictures();

// The picture of show_status state 1..8 ("status_1" ...); "" for other states.
std::string status_picture(int state);

}  // namespace quorvix::ui
