#pragma once
// Launcher: the composition root of one launcher process. It owns the services
// of every subsystem, builds each with what it needs, and hands them out by
// reference; nothing here is global. One object lives for the whole process,
// created on the UI thread once start-up (startup/startup.hpp) has produced the
// facts of this launcher.
//
// How a front end runs it:
//   1. run_startup; unless it says open_main_window, end the process with its
//      exit code;
//   2. build the Launcher with the facts and the front end, then create the
//      native windows from launcher.windows();
//   3. when the main window is created, call main_window_setup(launcher)
//      (app/main_window.hpp); if it returns SetupOutcome::ended, the process
//      has been asked to end (FrontEnd::quit was called) and nothing else runs;
//   4. forward events to launcher.events(), run posted closures on the UI thread
//      (launcher.dispatcher() is the GUI loop's), call launcher.timers().fire_due()
//      when a timer is due.
//
// Threads: every member function runs on the UI thread unless it says otherwise.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "app/app_settings.hpp"
#include "app/catalogue_services.hpp"
#include "app/main_window_timers.hpp"
#include "app/update_services.hpp"
#include "base/clock.hpp"
#include "base/dispatch.hpp"
#include "base/timers.hpp"
#include "platform/platform.hpp"
#include "startup/startup.hpp"
#include "ui/events.hpp"
#include "ui/message_window.hpp"
#include "ui/overlay.hpp"
#include "ui/window_model.hpp"

namespace quorvix {

class ServerServices;
class AccountServices;
class LaunchServices;
class BoxInterface;
class HookLibrary;
class LibraryBoxAccounts;
class LibraryHookAccounts;

// State of the main window itself, written by its set-up. UI thread.
struct MainWindowState {
  std::string instance_key;       // the single-instance key of this executable
  std::string skin_library_path;  // empty on Linux: the skin is the front end's theme
};

class Launcher {
 public:
  // What the start-up worker runs first: load_catalogue_at_start
  // (app/catalogue_load.hpp), or nothing (empty: tests of the other steps).
  using CatalogueLoad = std::function<void(Launcher&, std::stop_token)>;
  static CatalogueLoad default_catalogue_load();

  // `platform`, `dispatcher`, `clock` and `front_end` must outlive the Launcher.
  // `front_end` is the toolkit front end, nullptr in headless runs and most
  // tests; it is not called before the Launcher has been built.
  Launcher(AppSettings settings, StartupFacts facts, Platform& platform, Dispatcher& dispatcher, Clock& clock,
           ui::FrontEnd* front_end = nullptr, CatalogueLoad catalogue_load = default_catalogue_load());
  // Asks the start-up worker to stop and waits for it, then ends the services
  // in the reverse of the order they were built in.
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // What start-up found; fixed for the life of the process. Any thread.
  const StartupFacts& facts() const { return facts_; }
  const AppSettings& settings() const { return settings_; }
  Platform& platform() { return platform_; }
  Dispatcher& dispatcher() { return dispatcher_; }
  Clock& clock() { return clock_; }
  TimerService& timers() { return timers_; }

  ui::WindowSet& windows() { return windows_; }
  ui::WindowModel& main_window() { return windows_.get(std::string(ui::kMainWindow)); }
  ui::EventBus& events() { return events_; }
  ui::Overlays& overlays() { return overlays_; }
  ui::MessageWindow& messages() { return messages_; }
  // show_message of the launcher's message window (UI thread).
  void show_message(const std::string& text_gbk) { messages_.show_message(text_gbk); }

  // The toolkit front end (nullptr: none); also the overlays' snapshot source.
  ui::FrontEnd* front_end() { return front_end_; }

  // The main window's native id as the front end gave it at set-up; read by
  // publish_instance on the start-up worker. Any thread.
  uint32_t main_window_id() const { return main_window_id_.load(); }
  void set_main_window_id(uint32_t id) { main_window_id_.store(id); }
  MainWindowState& main_state() { return main_state_; }
  NoticeScroller& notice() { return notice_; }
  FirstNavigation& first_navigation() { return first_navigation_; }

  // The browser's events and the main window's catalogue commands are handled
  // from here on (CatalogueServices::bind_browser over this launcher's
  // services). UI thread, at the main window's set-up.
  void bind_browser();

  // The subsystems.
  CatalogueServices& catalogue() { return catalogue_; }
  UpdateServices& updates() { return updates_; }
  ServerServices& servers() { return *servers_; }
  AccountServices& accounts() { return *accounts_; }
  LaunchServices& launch() { return *launch_; }
  // The game-interface library beside the launcher (or in its "Modules"),
  // loaded on first use.
  BoxInterface& box_interface() { return *box_; }

  // The start-up worker: publish_instance, then (posted to the UI thread) the
  // focus goes to the start button "_开始游戏", then cleanup_old_copy. Started
  // once (later calls do nothing), last step of the main window's set-up.
  void start_startup_worker();
  // Asks the worker to stop and waits for it (the destructor does it too).
  void stop_startup_worker();
  // Waits for the worker to finish on its own (headless runs, tests).
  void wait_startup_worker();
  bool startup_worker_started() const { return worker_started_; }

 private:
  void startup_worker(std::stop_token stop);
  // Start-up worker thread.
  void start_self_update(const std::string& launcher_url);
  class UpdateWindows;  // the update window over this launcher
  class LoginReplies;   // the login link's events for the account replies

  const AppSettings settings_;
  const StartupFacts facts_;
  Platform& platform_;
  Dispatcher& dispatcher_;
  Clock& clock_;
  ui::FrontEnd* const front_end_;
  TimerService timers_;
  ui::WindowSet windows_;
  ui::EventBus events_;
  ui::Overlays overlays_;
  ui::MessageWindow messages_;
  MainWindowState main_state_;
  NoticeScroller notice_;
  FirstNavigation first_navigation_;
  std::atomic<uint32_t> main_window_id_{0};
  const std::unique_ptr<UpdateWindows> update_windows_;
  CatalogueServices catalogue_;
  UpdateServices updates_;
  const std::unique_ptr<LoginReplies> login_replies_;
  const std::unique_ptr<ServerServices> servers_;
  const std::unique_ptr<BoxInterface> box_;
  const std::unique_ptr<HookLibrary> hook_;
  const std::unique_ptr<LibraryBoxAccounts> box_accounts_;
  const std::unique_ptr<LibraryHookAccounts> hook_accounts_;
  const std::unique_ptr<AccountServices> accounts_;
  const std::unique_ptr<LaunchServices> launch_;
  bool worker_started_ = false;
  const CatalogueLoad catalogue_load_;
  std::jthread worker_;
};

}  // namespace quorvix
