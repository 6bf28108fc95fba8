// The main window "1w7WinFrom" (1280 x 728, borderless, skinned).
//
// Layout choices made here where the window's description gives no rectangle:
// - the browser control "浏览器1" and the loading cover "图片框4" share 10,122 902x599;
// - "图片框2" (waiting picture over the tree) starts at 920,118 347x446, the
//   rectangle the set-up gives it, and is visible until the first list arrives;
// - the progress bar main_controls::kProgressBar holds its fill "画板1" at 1,1 (height 14, width
//   set by the unpack progress) and the centred label "透明标签4" over its whole
//   area;
// - "DaruvMask" is the blurred still laid over the whole window while a secondary
//   window is open; it is the last (topmost) control and starts hidden.
// The archive component "ZIP压缩1" of the original design is no visible control
// and has no definition here.
#include <tuple>

#include "ui/form_builders.hpp"

namespace quorvix::ui::build {

namespace {
constexpr uint32_t kGold = 0xFFC13D;
constexpr uint32_t kCream = 0xFEF3D8;
constexpr uint32_t kHint = 0xA8A8A8;
constexpr uint32_t kWhite = 0xFFFFFF;
}  // namespace

FormDef main_window_form() {
  FormDef f;
  f.name = std::string(kMainWindow);
  f.title = "Quorvix";
  f.width = 1280;
  f.height = 728;
  f.background = "main_bg";
  auto& c = f.controls;

  // Top bar: logo, tabs, service and repair, search, window buttons.
  c.push_back(toggle(main_controls::kLogo, {0, 0, 311, 86}, "logo", "logo_hover"));
  c.push_back(picture(main_controls::kCatalogueTab, {323, 0, 120, 80}, "tab_catalogue_selected"));
  c.push_back(toggle(main_controls::kFavouritesTab, {491, 0, 66, 80}, "tab_favourites_normal", "tab_favourites_hover"));
  c.push_back(toggle(main_controls::kRecentTab, {605, 0, 66, 80}, "tab_recent_normal", "tab_recent_hover"));
  c.push_back(button(main_controls::kCustomerService, {719, 0, 66, 80}, "btn_service"));
  c.push_back(button(main_controls::kRepairButton, {836, 0, 66, 80}, "btn_repair", true));
  c.push_back(picture("图片框1", {1001, 27, 170, 30}, "search_frame"));
  c.push_back(label(ControlKind::edit, main_controls::kSearchBox, {1010, 32, 143, 20}, "输入版本名称查找", kHint));
  c.push_back(button(main_controls::kSearchButton, {1155, 27, 30, 30}, "btn_search"));
  c.push_back(button(main_controls::kMinimiseButton, {1234, 7, 14, 14}, "btn_minimise"));
  c.push_back(button(main_controls::kCloseButton, {1256, 7, 14, 14}, "btn_close"));

  // Notice strip with its scrolling label (shown once a notice is set).
  // The text moves through the whole strip right of the speaker icon (its first
  // 11 pixels), never over the icon.
  c.push_back(picture(main_controls::kNoticeBox, {40, 90, 584, 26}, "notice_strip", false));
  c.push_back(inside(label(ControlKind::transparent_label, main_controls::kNoticeLabel, {11, 1, 549, 24}, "", kGold,
                           TextAlign::left, 10),
                     main_controls::kNoticeBox));
  c.back().shown_in = {11, 0, 584 - 11, 26};

  // Catalogue refresh (button and its busy picture on the same spot), home game.
  c.push_back(button(main_controls::kRefreshButton, {13, 92, 22, 22}, "btn_refresh"));
  c.push_back(picture(main_controls::kRefreshBusy, {13, 92, 22, 22}, "refresh_busy", false));
  ControlDef home = button(main_controls::kHomeButton, {931, 92, 22, 22}, "btn_home", true);
  home.enabled = false;  // the home game is current at start
  c.push_back(home);

  // Catalogue browser and its loading cover.
  c.push_back(of_kind(ControlKind::browser, std::string(kMainBrowser), {10, 122, 902, 599}));
  c.push_back(picture(main_controls::kBrowserCover, {10, 122, 902, 599}, "browser_loading"));

  // Server tree and the waiting picture over it.
  ControlDef tree = of_kind(ControlKind::tree, main_controls::kServerTree, {920, 122, 344, 440});
  tree.text_colour = 0xFF8000;  // the tree's text colour after a rebuild
  c.push_back(tree);
  c.push_back(picture(main_controls::kTreeCover, {920, 118, 347, 446}, "tree_loading"));

  // Current game, status indicator and the unpack progress bar over them.
  c.push_back(
      label(ControlKind::transparent_label, main_controls::kGameName, {988, 570, 76, 19}, "正在获取中...", kCream));
  c.push_back(picture(main_controls::kStatusIndicator, {1136, 570, 128, 16}, ""));
  ControlDef bar = of_kind(ControlKind::canvas, main_controls::kProgressBar, {932, 571, 324, 16});
  bar.picture = "progress_frame";
  bar.visible = false;
  c.push_back(bar);
  ControlDef fill = of_kind(ControlKind::canvas, std::string(kMainProgressFill), {1, 1, 0, 14});
  fill.picture = "progress_fill";
  c.push_back(inside(fill, main_controls::kProgressBar));
  c.push_back(inside(label(ControlKind::transparent_label, std::string(kMainProgressLabel), {0, 0, 324, 16}, "0/0",
                           kWhite, TextAlign::centre),
                     main_controls::kProgressBar));

  // Display settings and favourite toggle.
  ControlDef mode = toggle(main_controls::kWindowModeBox, {984, 596, 74, 17}, "window_mode_on");
  mode.tag = 1;  // windowed
  c.push_back(mode);
  ControlDef res = of_kind(ControlKind::combo, main_controls::kResolutionList, {1084, 593, 100, 20});
  res.items = {"800 X 600",  "900 X 600",  "1024 X 768", "1152 X 864",  "1184 X 666", "1280 X 600", "1280 X 720",
               "1280 X 768", "1280 X 800", "1280 X 960", "1280 X 1024", "1360 X 768", "1366 X 768", "1400 X 1050",
               "1440 X 900", "1600 X 900", "1680 X 900", "1776 X 1000", "1920 X 1080"};
  res.selection = 2;  // the screen mode read when a game has no settings file
  res.text_colour = 0x000000;
  c.push_back(res);
  ControlDef fav = toggle(main_controls::kFavouriteButton, {1192, 590, 72, 22}, "favourite_off");
  fav.tag = 0;
  c.push_back(fav);

  // Account buttons and the start button: enabled once a login server answers.
  for (auto [name, x, base] : {std::tuple{main_controls::kRegisterButton, 920, "btn_register"},
                               std::tuple{main_controls::kChangePasswordButton, 1036, "btn_change_password"},
                               std::tuple{main_controls::kRecoverPasswordButton, 1151, "btn_recover_password"}}) {
    ControlDef b = button(name, {x, 622, 115, 41}, base, true);
    b.enabled = false;
    c.push_back(b);
  }
  ControlDef start = button(main_controls::kStartButton, {922, 665, 342, 55}, "btn_start", true);
  start.enabled = false;
  c.push_back(start);

  // Blurred still of the window under a secondary window; topmost.
  ControlDef overlay = of_kind(ControlKind::canvas, std::string(kMainOverlay), {0, 0, 1280, 728});
  overlay.visible = false;
  c.push_back(overlay);

  f.timers = {
      timer("_滚动公告", 20),             // notice scroll, started with a notice
      timer("_刷新窗口", 900000),         // catalogue refresh
      timer("_打开检测", 2000),           // catalogue open check
      timer("_定时跳转", 10),             // one-shot first navigation
      timer("_处理列表数据", 200, true),  // server list poll
      timer(kWindowTimer, 1000),          // client process watch
  };
  return f;
}

}  // namespace quorvix::ui::build
