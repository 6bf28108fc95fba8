#include "app/browser_bridge.hpp"

#include "app/account_services.hpp"

#include "app/catalogue_services.hpp"
#include "base/diag_log.hpp"
#include "base/files.hpp"
#include "base/folder_name.hpp"
#include "base/gbk.hpp"
#include "base/profile.hpp"
#include "base/text.hpp"
#include "catalogue/pages.hpp"
#include "platform/platform.hpp"
#include "serverlist/list_retrieval.hpp"
#include "serverlist/server_tree.hpp"
#include "ui/form.hpp"
#include "ui/texts.hpp"

namespace quorvix {
namespace {

const std::string kMain(ui::kMainWindow);
const std::string kBrowser(ui::kMainBrowser);
const std::string kCover = ui::main_controls::kBrowserCover;
const std::string kRefreshButton = ui::main_controls::kRefreshButton;
const std::string kRefreshBusy = ui::main_controls::kRefreshBusy;
const std::string kHomeButton = ui::main_controls::kHomeButton;
const std::string kFavouriteButton = ui::main_controls::kFavouriteButton;
const std::string kWindowModeButton = ui::main_controls::kWindowModeBox;
const std::string kResolution = ui::main_controls::kResolutionList;
const std::string kGameName = ui::main_controls::kGameName;
const std::string kSearchBox = ui::main_controls::kSearchBox;
const std::string kSearchButton = ui::main_controls::kSearchButton;
const std::string kCatalogueTab = ui::main_controls::kCatalogueTab;
const std::string kFavouritesTab = ui::main_controls::kFavouritesTab;
const std::string kRecentTab = ui::main_controls::kRecentTab;
const std::string kRegister = ui::main_controls::kRegisterButton;
const std::string kChangePassword = ui::main_controls::kChangePasswordButton;
const std::string kRecoverPassword = ui::main_controls::kRecoverPasswordButton;
constexpr int kEnterKey = 13;

// A page of the html folder, written through a temporary name.
void write_page(CatalogueServices& cat, const char* name, const std::string& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(cat.html_dir(), ec);
  write_file_atomic(cat.html_dir() / name, bytes);
}

void set_tab_pictures(ui::WindowModel& main, const std::string& selected) {
  main.set_picture(kCatalogueTab, selected == kCatalogueTab ? "tab_catalogue_selected" : "tab_catalogue_normal");
  main.set_picture(kFavouritesTab, selected == kFavouritesTab ? "tab_favourites_selected" : "tab_favourites_normal");
  main.set_picture(kRecentTab, selected == kRecentTab ? "tab_recent_selected" : "tab_recent_normal");
}

}  // namespace

void show_favourite_state(ui::WindowModel& main, LocalDb& local_db, const std::string& game_id) {
  const bool favourite = !game_id.empty() && local_db.is_favourite(game_id);
  main.set_tag(kFavouriteButton, favourite ? 1 : 0);
  main.set_picture(kFavouriteButton, favourite ? "favourite_on" : "favourite_off");
}

void show_display_settings(ui::WindowModel& main, const std::string& launcher_dir_gbk,
                           const std::string& game_folder_gbk) {
  if (!is_plain_folder_name(game_folder_gbk)) return;
  const auto file = gbk_path(launcher_dir_gbk + game_folder_gbk) / "GameOfMir.ini";
  const auto text = read_file(file);
  if (!text) return;
  const bool windowed = profile_get(*text, "Settings", "WindowMode", "1") == "1";
  main.set_tag(kWindowModeButton, windowed ? 1 : 0);
  main.set_picture(kWindowModeButton, windowed ? "window_mode_on" : "window_mode_off");
  main.set_selection(kResolution, c_atoi(profile_get(*text, "Settings", "ScreenMode", "2")));
}

BrowserBridge::BrowserBridge(CatalogueServices& catalogue, const Peers& peers) : cat_(catalogue), p_(peers) {}

BrowserBridge::~BrowserBridge() {
  p_.timers.stop(open_check_);
  p_.timers.stop(refresh_);
}

void BrowserBridge::bind(ui::EventBus& events) {
  events.on_before_navigate([this](const std::string& url) { return before_navigate(url); });
  events.on_document_ready([this](const std::string&) {
    // Without the address: in web mode it holds the database host.
    diag_log("catalogue", "page shown");
    document_ready();
  });
  // A failed load is asked for again at the next open check.
  events.on_load_failed([this](const std::string&) { load_started_ms_ = -1; });

  auto click = [&](const std::string& control, std::function<void()> fn) {
    events.on(ui::EventKind::click, kMain, control, [fn = std::move(fn)](const ui::Event&) { fn(); });
  };
  click(ui::main_controls::kLogo, [this] { on_logo(); });
  click(ui::main_controls::kCustomerService, [this] { on_customer_service(); });
  click(kRefreshButton, [this] { on_refresh_button(); });
  click(kFavouriteButton, [this] { on_favourite(); });
  click(kWindowModeButton, [this] { on_window_mode(); });
  click(kHomeButton, [this] { on_home_game(); });
  for (const std::string& b : {kRegister, kChangePassword, kRecoverPassword})
    click(b, [this, b] { on_account_button(b); });
  for (const std::string& t : {kCatalogueTab, kFavouritesTab, kRecentTab}) click(t, [this, t] { on_tab(t); });
  click(kSearchButton, [this] { on_search(); });
  events.on(ui::EventKind::key, kMain, kSearchBox, [this](const ui::Event& e) {
    if (e.code != kEnterKey) return;
    on_search();
    p_.main.set_focus(kSearchButton);
  });
  events.on(ui::EventKind::mouse_down, kMain, kSearchBox, [this](const ui::Event&) { on_search_box_pressed(); });
  events.on(ui::EventKind::focus_lost, kMain, kSearchBox, [this](const ui::Event&) { on_search_box_left(); });
}

void BrowserBridge::start_timers() {
  TimerService& timers = p_.timers;
  timers.stop(open_check_);
  timers.stop(refresh_);
  open_check_ = timers.start(kOpenCheckMs, [this] {
    CatalogueService& c = cat_.catalogue();
    const std::string url = c.selection()->catalogue_url;
    if (url.empty() || c.catalogue_opened()) return;
    const bool loading = load_started_ms_ >= 0 && p_.clock.now_ms() - load_started_ms_ < kLoadPatienceMs;
    if (!loading) show(url);
  });
  refresh_ = timers.start(kRefreshMs, [this] { refresh_view(); });
}

bool BrowserBridge::open_check_running() const {
  return p_.timers.active(open_check_);
}
bool BrowserBridge::refresh_timer_running() const {
  return p_.timers.active(refresh_);
}

void BrowserBridge::show(const std::string& url_gbk) {
  if (url_gbk.empty()) return;
  cat_.catalogue().set_navigation_pending(true);
  load_started_ms_ = p_.clock.now_ms();
  p_.main.navigate(kBrowser, url_gbk);
}

bool BrowserBridge::before_navigate(const std::string& url_gbk) {
  CatalogueService& c = cat_.catalogue();
  if (c.navigation_pending()) {
    p_.main.set_visible(kCover, true);
    c.set_navigation_pending(false);
    return true;
  }
  // The page itself is leaving: it stays, and the platform hands out only what
  // is_openable_address lets through (never a file address or a local path).
  p_.platform.open_address(gbk_to_utf8(url_gbk));
  return false;
}

void BrowserBridge::document_ready() {
  CatalogueService& c = cat_.catalogue();
  ui::WindowModel& main = p_.main;
  c.set_catalogue_opened(true);
  load_started_ms_ = -1;
  p_.timers.stop(open_check_);
  main.set_visible(kCover, false);
  main.set_visible(kRefreshButton, true);
  main.set_visible(kRefreshBusy, false);
}

void BrowserBridge::refresh_view() {
  const auto s = cat_.catalogue().selection();
  if (s->catalogue_url.empty()) return;
  if (s->games.empty()) {
    show(s->catalogue_url);
    return;
  }
  // The page is shown again once the read is done (or skipped by the interval);
  // a failed read leaves the earlier page file, which is shown all the same.
  cat_.refresher().request_refresh(true, [this](bool) { show(cat_.catalogue().selection()->catalogue_url); });
}

void BrowserBridge::on_logo() {
  p_.platform.open_address(gbk_to_utf8(p_.website_url));
}

void BrowserBridge::on_customer_service() {
  const std::string support = cat_.catalogue().selection()->support_url;
  // An address nothing on this system opens (refused, or a scheme without a
  // handler) counts as missing: the server list's address is tried instead.
  if (!support.empty() && ascii_upper(support) != "NULL" && p_.platform.open_address(gbk_to_utf8(support))) return;
  const std::string service = p_.tree.setup_values().setup.service_url;
  if (!service.empty()) p_.platform.open_address(gbk_to_utf8(service));
}

void BrowserBridge::on_refresh_button() {
  const auto s = cat_.catalogue().selection();
  if (s->catalogue_url.empty()) return;
  ui::WindowModel& main = p_.main;
  main.set_visible(kRefreshButton, false);
  main.set_visible(kRefreshBusy, true);
  refresh_view();
}

void BrowserBridge::on_favourite() {
  ui::WindowModel& main = p_.main;
  LocalDb& db = cat_.local_db();
  const std::string id = cat_.catalogue().selection()->current.id;
  const ui::ControlState* button = main.control(kFavouriteButton);
  if (!button) return;
  if (button->tag != 1) {
    db.add_favourite(id);
    main.set_tag(kFavouriteButton, 1);
    main.set_picture(kFavouriteButton, "favourite_on");
  } else {
    db.remove_favourite(id);
    main.set_tag(kFavouriteButton, 0);
    main.set_picture(kFavouriteButton, "favourite_off");
  }
}

void BrowserBridge::on_window_mode() {
  ui::WindowModel& main = p_.main;
  const ui::ControlState* button = main.control(kWindowModeButton);
  if (!button) return;
  const bool to_window = button->tag == 0;
  main.set_tag(kWindowModeButton, to_window ? 1 : 0);
  main.set_picture(kWindowModeButton, to_window ? "window_mode_on" : "window_mode_off");
}

void BrowserBridge::on_home_game() {
  ui::WindowModel& main = p_.main;
  for (const std::string& b :
       {std::string(ui::main_controls::kStartButton), kRegister, kRecoverPassword, kChangePassword, kHomeButton})
    main.set_enabled(b, false);
  CatalogueService& c = cat_.catalogue();
  c.select_home_game();
  const auto s = c.selection();
  main.set_text(kGameName, s->current.folder);
  show_favourite_state(p_.main, cat_.local_db(), s->current.id);
  ListRetrieval& lists = p_.retrieval;
  lists.begin_new_selection();
  p_.tree.forget_list();
  lists.start_fetch(ListSources{s->current.serverlist, s->current.serverlist2});
}

void BrowserBridge::on_account_button(const std::string& control) {
  ui::WindowModel& main = p_.main;
  AccountServices& accounts = p_.accounts;
  if (control == kRegister) {
    main.set_picture(kFavouritesTab, "tab_favourites_normal");
    main.set_picture(kRecentTab, "tab_recent_normal");
    accounts.open_register();  // the real-name window when the operator requires it
    set_tab_pictures(main, kCatalogueTab);
    return;
  }
  if (control == kChangePassword)
    accounts.open_change_password();
  else
    accounts.open_recover_password();
  main.set_picture(kCatalogueTab, "tab_catalogue_selected");
}

void BrowserBridge::on_tab(const std::string& tab) {
  ui::WindowModel& main = p_.main;
  set_tab_pictures(main, tab);
  CatalogueServices& cat = cat_;
  const auto s = cat.catalogue().selection();
  const std::string& uid = p_.uid;
  const std::string& web = cat.catalogue().connection().web_base;
  if (!cat.database_mode()) {
    if (tab == kCatalogueTab)
      show(web + "/gamelist?id=" + uid);
    else if (tab == kFavouritesTab)
      show(web + "/idtogame?id=" + uid + "&ids=" + cat.local_db().list_favourites());
    else
      show(web + "/idtogame?id=" + uid + "&ids=" + cat.local_db().list_recent());
    return;
  }
  if (tab == kCatalogueTab) {
    show("file:///html/games.html");
    return;
  }
  const bool favourites = tab == kFavouritesTab;
  const std::string ids = favourites ? cat.local_db().list_favourites() : cat.local_db().list_recent();
  PageOptions options{cat.catalogue().settings().stats_script_url,
                      ui::text(favourites ? ui::Text::favourites_empty : ui::Text::recent_empty)};
  write_page(cat, favourites ? "collects.html" : "recentGames.html", render_id_page(s->games, ids, {}, options));
  show(favourites ? "file:///html\\collects.html" : "file:///html/recentGames.html");
}

void BrowserBridge::on_search() {
  ui::WindowModel& main = p_.main;
  const ui::ControlState* box = main.control(kSearchBox);
  if (!box) return;
  const std::string term = box->text;
  if (term.empty() || term == ui::text(ui::Text::search_hint)) return;
  CatalogueServices& cat = cat_;
  const auto s = cat.catalogue().selection();
  if (!s->games.empty()) {
    PageOptions options;
    options.stats_script_url = cat.catalogue().settings().stats_script_url;
    if (auto page = render_search_page(s->games, term, options)) {
      write_page(cat, "search.html", *page);
      show("file:///html/search.html");
    }
    return;
  }
  main.set_text(kSearchBox, "");
  show(cat.catalogue().connection().web_base + "/gamelist?id=" + p_.uid + "&names=" + term);
}

void BrowserBridge::on_search_box_pressed() {
  ui::WindowModel& main = p_.main;
  const ui::ControlState* box = main.control(kSearchBox);
  if (box && box->text == ui::text(ui::Text::search_hint)) main.set_text(kSearchBox, "");
}

void BrowserBridge::on_search_box_left() {
  ui::WindowModel& main = p_.main;
  const ui::ControlState* box = main.control(kSearchBox);
  if (box && box->text.empty()) main.set_text(kSearchBox, ui::text(ui::Text::search_hint));
}

}  // namespace quorvix
