#pragma once
// The bridge between the main window's browser control and the launcher, and
// the main window's catalogue commands.
//
// Navigation rule: the launcher marks each address change of its own
// (navigation_pending) just before it asks the browser control for it; the next
// before-navigation event consumes the mark, puts the loading cover up and lets
// the load go ahead. Any other navigation is the page's own doing: it is
// cancelled, and its address is handed to the system (Platform::open_address:
// web addresses and schemes with a handler; file addresses, scripts and local
// paths are dropped).
// Each launcher navigation asks the browser control to load even when it shows
// that address already, so a refresh of the same page reloads it.
//
// A refresh of the catalogue never blocks the UI thread: the remote read runs on
// the refresher's worker and the page is shown when it is done.
//
// Threads: everything here runs on the UI thread.
#include <cstdint>
#include <string>

#include "base/timers.hpp"
#include "ui/events.hpp"
#include "ui/window_model.hpp"

namespace quorvix {

class AccountServices;
class CatalogueServices;
class Clock;
class ListRetrieval;
class LocalDb;
class Platform;
class ServerTree;

class BrowserBridge {
 public:
  // What the bridge uses beside the catalogue services that own it; everything
  // must outlive it.
  struct Peers {
    ui::WindowModel& main;
    TimerService& timers;
    Clock& clock;
    Platform& platform;
    ServerTree& tree;
    ListRetrieval& retrieval;
    AccountServices& accounts;
    std::string uid;
    std::string website_url;  // GBK
  };

  static constexpr int64_t kOpenCheckMs = 2'000;
  // The open check asks again while a load is under way only once it has run
  // this long without an answer: a page that takes more than one check period
  // to load is not restarted (it would never be shown over a slow link).
  static constexpr int64_t kLoadPatienceMs = 30'000;
  static constexpr int64_t kRefreshMs = 900'000;

  BrowserBridge(CatalogueServices& catalogue, const Peers& peers);
  ~BrowserBridge();
  BrowserBridge(const BrowserBridge&) = delete;
  BrowserBridge& operator=(const BrowserBridge&) = delete;

  // Registers the browser events, the commands, the tabs and the search box.
  void bind(ui::EventBus& events);

  // End of the start-up load: the open check ("_打开检测") and the refresh
  // ("_刷新窗口") timers start.
  void start_timers();
  bool open_check_running() const;
  bool refresh_timer_running() const;

  // A navigation of the launcher's own: marks it and asks the browser control to
  // load `url_gbk` (a reload when it shows that address already).
  void show(const std::string& url_gbk);

  // Browser events.
  bool before_navigate(const std::string& url_gbk);
  void document_ready();

  // The refresh timer and the refresh button: a list-only refresh when there
  // is a game list (on a worker), then the catalogue page is shown again.
  void refresh_view();

  // The main window's catalogue commands, by control.
  void on_logo();
  void on_customer_service();
  void on_refresh_button();
  void on_favourite();
  void on_window_mode();
  void on_home_game();
  void on_account_button(const std::string& control);

  // Tabs and search.
  void on_tab(const std::string& tab);
  void on_search();
  void on_search_box_pressed();
  void on_search_box_left();

 private:
  CatalogueServices& cat_;
  Peers p_;
  TimerId open_check_ = 0;
  // When the page under way was asked for (monotonic ms); -1: none is loading.
  int64_t load_started_ms_ = -1;
  TimerId refresh_ = 0;
};

// Shows the favourite state of `game_id` on the favourite button "图形按钮7"
// (tag 1 and its favourite picture, or tag 0). UI thread.
void show_favourite_state(ui::WindowModel& main, LocalDb& local_db, const std::string& game_id);

// Reads the client settings file of the game folder (when it exists) onto the
// window-mode toggle and the resolution box: "WindowMode" exactly "1" is window
// mode, "ScreenMode" (default 2) is the resolution index. UI thread.
void show_display_settings(ui::WindowModel& main, const std::string& launcher_dir_gbk,
                           const std::string& game_folder_gbk);

}  // namespace quorvix
