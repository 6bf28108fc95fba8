#pragma once
// Launcher: the composition root of one launcher process. It owns the state and
// the services that the behaviour code shares and hands them out by reference;
// nothing here is global. One object lives for the whole process, created on the
// UI thread after run_startup has filled the context.
//
// Wiring order for a front end:
//   1. build the Launcher and call launcher.run_startup(view); unless it says
//      open_main_window, end the process with its exit code;
//   2. create the native windows from launcher.windows() and call
//      launcher.set_front_end(&front_end);
//   3. when the main window is created, call main_window_setup(launcher)
//      (startup/main_window.hpp); if it returns SetupOutcome::ended, the process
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
#include <thread>

#include "base/build_settings.hpp"
#include "base/clock.hpp"
#include "base/dispatch.hpp"
#include "base/timers.hpp"
#include "catalogue/local_db.hpp"
#include "platform/platform.hpp"
#include "startup/context.hpp"
#include "startup/startup.hpp"
#include "ui/events.hpp"
#include "ui/message_window.hpp"
#include "ui/overlay.hpp"
#include "ui/window_model.hpp"

namespace quorvix {

class ServerServices;

class Launcher {
 public:
  // `platform`, `dispatcher` and `clock` must outlive the Launcher. The context
  // starts empty; run_startup (or a test) fills it.
  Launcher(BuildSettings settings, Platform& platform, Dispatcher& dispatcher, Clock& clock,
           EmbeddedFiles embedded = {});
  // Asks the start-up worker to stop and waits for it.
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // The start-up routine (startup.hpp) on this launcher's context. UI thread,
  // before main_window_setup.
  StartupResult run_startup(StartupView& view);

  LauncherContext& context() { return ctx_; }
  const BuildSettings& settings() const { return settings_; }
  Platform& platform() { return platform_; }
  Dispatcher& dispatcher() { return dispatcher_; }
  Clock& clock() { return clock_; }
  TimerService& timers() { return timers_; }
  const EmbeddedFiles& embedded_files() const { return embedded_; }

  ui::WindowSet& windows() { return windows_; }
  ui::WindowModel& main_window() { return windows_.get(std::string(ui::kMainWindow)); }
  ui::EventBus& events() { return events_; }
  ui::Overlays& overlays() { return overlays_; }
  ui::MessageWindow& messages() { return messages_; }
  // show_message of the launcher's message window (UI thread).
  void show_message(const std::string& text_gbk) { messages_.show_message(text_gbk); }

  // The toolkit front end; nullptr in headless runs and most tests. Also becomes
  // the overlays' snapshot source.
  void set_front_end(ui::FrontEnd* front_end);
  ui::FrontEnd* front_end() { return front_end_; }

  // The main window's native id as the front end gave it at set-up; read by
  // publish_instance on the start-up worker. Any thread.
  uint32_t main_window_id() const { return main_window_id_.load(); }
  void set_main_window_id(uint32_t id) { main_window_id_.store(id); }

  // The local game database, opened by main_window_setup (closed until then:
  // every operation fails quietly). Any thread once open (serialized mode).
  LocalDb& local_db() { return local_db_; }
  // Opens Gamerelated.db in launcher_dir (creating it from its template when
  // missing). UI thread; main_window_setup calls it.
  void open_local_db();

  // The server lists, the server tree and the login link of this launcher.
  ServerServices& servers() { return *servers_; }

  // ---- Hooks filled by later subsystems ---------------------------------------
  // Each runs on the UI thread at its step of main_window_setup; an empty hook is
  // skipped.
  //
  // Attaches the download progress observer to plain transfers (update module).
  std::function<void(Launcher&)> attach_download_progress;
  // Binds WebCmd and the browser events to the game selection (catalogue module).
  std::function<void(Launcher&)> bind_browser;

  // What the start-up worker runs (on the worker thread). Empty: the default
  // body below. The catalogue load replaces it; it ends with publish_instance.
  std::function<void(std::stop_token)> startup_worker_body;

  // Starts the start-up worker (once; later calls do nothing). UI thread.
  void start_startup_worker();
  // Asks the worker to stop and waits for it (the destructor does it too).
  void stop_startup_worker();
  // Waits for the worker to finish on its own (headless runs, tests).
  void wait_startup_worker();
  bool startup_worker_started() const { return worker_started_; }

  // The body that needs no catalogue: publish_instance, then (posted to the UI
  // thread) the focus goes to the start button "_开始游戏", then
  // cleanup_old_copy. Worker thread.
  void default_startup_worker(std::stop_token stop);

 private:
  LauncherContext ctx_;
  BuildSettings settings_;
  Platform& platform_;
  Dispatcher& dispatcher_;
  Clock& clock_;
  EmbeddedFiles embedded_;
  TimerService timers_;
  ui::WindowSet windows_;
  ui::EventBus events_;
  ui::Overlays overlays_;
  ui::MessageWindow messages_;
  ui::FrontEnd* front_end_ = nullptr;
  LocalDb local_db_;
  std::unique_ptr<ServerServices> servers_;  // after the models and services it uses
  std::atomic<uint32_t> main_window_id_{0};
  bool worker_started_ = false;
  std::jthread worker_;
};

}  // namespace quorvix
