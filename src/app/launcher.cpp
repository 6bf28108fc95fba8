#include "app/launcher.hpp"

#include "app/account_services.hpp"
#include "app/account_wiring.hpp"
#include "app/browser_bridge.hpp"
#include "app/catalogue_load.hpp"
#include "app/launch_services.hpp"
#include "app/launch_wiring.hpp"
#include "app/main_window.hpp"
#include "app/server_services.hpp"
#include "app/update_flow.hpp"
#include "base/gbk.hpp"
#include "interfaces/box_interface.hpp"
#include "interfaces/hook_library.hpp"

namespace quorvix {

Launcher::Launcher(AppSettings settings, StartupFacts facts, Platform& platform, Dispatcher& dispatcher, Clock& clock)
    : settings_(std::move(settings)),
      facts_(std::move(facts)),
      platform_(platform),
      dispatcher_(dispatcher),
      clock_(clock),
      timers_(clock),
      overlays_(windows_),
      messages_(windows_, events_, overlays_),
      notice_(timers_, main_window()),
      first_navigation_(timers_, main_window()),
      catalogue_(settings_.catalogue, settings_.net, facts_, events_, dispatcher_, clock_),
      updates_(settings_.updates) {
  // The launcher is built on the UI thread; the debug checks of UI-only entry
  // points compare against it.
  mark_ui_thread();
  ServerServices::Needs needs{settings_.net, settings_.lists,        dispatcher_, clock_, timers_, windows_, events_,
                              messages_,     catalogue_.catalogue(), updates_};
  servers_ = std::make_unique<ServerServices>(needs);
  const auto launcher_dir = gbk_path(facts_.launcher_dir);
  box_ = std::make_unique<BoxInterface>(std::vector<std::filesystem::path>{launcher_dir, launcher_dir / "Modules"},
                                        dispatcher_);
  hook_ = std::make_unique<HookLibrary>(std::vector<std::filesystem::path>{launcher_dir, launcher_dir / "Modules"},
                                        dispatcher_);
  box_accounts_ = std::make_unique<LibraryBoxAccounts>(*box_);
  hook_accounts_ = std::make_unique<LibraryHookAccounts>(*hook_);
  AccountServices::Needs account_needs{settings_.accounts,
                                       dispatcher_,
                                       clock_,
                                       timers_,
                                       windows_,
                                       events_,
                                       messages_,
                                       overlays_,
                                       catalogue_.catalogue(),
                                       catalogue_.local_db(),
                                       servers_->login_link(),
                                       servers_->http(),
                                       platform_,
                                       *box_accounts_,
                                       *hook_accounts_};
  accounts_ = std::make_unique<AccountServices>(account_needs);
  servers_->set_login_replies(accounts_->login_replies());
  launch_flow_ = std::make_unique<AppLaunchUpdateFlow>(*this);
  game_interface_ = std::make_unique<LibraryGameInterface>(*box_);
  // The start-up check found another launcher on the server: the update window
  // installs it (the worker starts the copy and ends the process once the copy
  // runs). A copy that is refused or does not take over leaves this launcher
  // going on, with the message shown; a window that closes in any other way
  // ends the process. The start-up worker goes on meanwhile; the modal window
  // keeps the player from acting on it.
  catalogue_.set_self_update([this](const std::string& url) {
    dispatcher_.post([this, url] {
      UpdateTaskList tasks{UpdateTask{static_cast<int>(UpdateKind::launcher), "", "", "111", url}};
      updates_.publish_tasks(tasks);
      open_update_window(*this, std::move(tasks), "", 0, [this](UpdateRunResult r) {
        if (r != UpdateRunResult::launcher_kept && front_end_) front_end_->quit(0);
      });
    });
  });
  events_.on(ui::EventKind::click, std::string(ui::kUpdateWindow), update_controls::kCancel,
             [this](const ui::Event&) { updates_.cancel_update(); });
  launch_ = std::make_unique<LaunchServices>(*this);
  launch_->set_update_flow(launch_flow_.get());
  launch_->set_game_interface([this] { return game_interface_->if_complete(); });
}

Launcher::~Launcher() {
  stop_startup_worker();
  launch_.reset();
  launch_flow_.reset();  // joins its manifest worker while the HTTP client is still there
  game_interface_.reset();
  accounts_.reset();  // before the login link it uses
  servers_.reset();   // its workers may still post; the models and dispatcher outlive it
}

void Launcher::set_front_end(ui::FrontEnd* front_end) {
  front_end_ = front_end;
  accounts_->set_front_end(front_end);
  if (front_end)
    overlays_.set_snapshot_source([front_end](const std::string& w) { return front_end->snapshot(w); });
  else
    overlays_.set_snapshot_source(nullptr);
}

Launcher::CatalogueLoad Launcher::default_catalogue_load() {
  return [](Launcher& launcher, std::stop_token stop) { load_catalogue_at_start(launcher, stop); };
}

void Launcher::start_startup_worker() {
  if (worker_started_) return;
  worker_started_ = true;
  worker_ = std::jthread([this](std::stop_token stop) { startup_worker(stop); });
}

void Launcher::stop_startup_worker() {
  if (!worker_.joinable()) return;
  worker_.request_stop();
  worker_.join();
}

void Launcher::wait_startup_worker() {
  if (worker_.joinable()) worker_.join();
}

void Launcher::startup_worker(std::stop_token stop) {
  if (catalogue_load_) catalogue_load_(*this, stop);
  if (stop.stop_requested()) return;
  publish_instance(*this);
  if (stop.stop_requested()) return;
  dispatcher_.post([this] { main_window().set_focus(ui::main_controls::kStartButton); });
  cleanup_old_copy(platform_);
}

}  // namespace quorvix
