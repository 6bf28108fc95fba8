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

class Launcher::UpdateWindows final : public UpdateWindowOpener {
 public:
  explicit UpdateWindows(Launcher& launcher) : launcher_(launcher) {}
  bool open(UpdateTaskList tasks, std::string game_folder, int mode,
            std::function<void(UpdateRunResult)> on_closed) override {
    return open_update_window(launcher_, std::move(tasks), std::move(game_folder), mode, std::move(on_closed));
  }

 private:
  Launcher& launcher_;
};

// The login link's receive events, for the account replies. The replies are
// built over the link, so after it; no event arrives before the launcher has
// been built.
class Launcher::LoginReplies final : public LoginReplySink {
 public:
  explicit LoginReplies(Launcher& launcher) : launcher_(launcher) {}
  void login_reply(std::string_view bytes) override { launcher_.accounts_->login_replies().login_reply(bytes); }

 private:
  Launcher& launcher_;
};

namespace {

std::vector<std::filesystem::path> library_dirs(const std::string& launcher_dir_gbk) {
  const auto dir = gbk_path(launcher_dir_gbk);
  return {dir, dir / "Modules"};
}

ui::Overlays::SnapshotSource snapshots_of(ui::FrontEnd* front_end) {
  if (!front_end) return {};
  return [front_end](const std::string& window) { return front_end->snapshot(window); };
}

}  // namespace

Launcher::Launcher(AppSettings settings, StartupFacts facts, Platform& platform, Dispatcher& dispatcher, Clock& clock,
                   ui::FrontEnd* front_end, CatalogueLoad catalogue_load)
    : settings_(std::move(settings)),
      facts_(std::move(facts)),
      platform_(platform),
      dispatcher_(dispatcher),
      clock_(clock),
      front_end_(front_end),
      timers_(clock),
      overlays_(windows_, snapshots_of(front_end)),
      messages_(windows_, events_, overlays_),
      notice_(timers_, main_window()),
      first_navigation_(timers_, main_window()),
      update_windows_(std::make_unique<UpdateWindows>(*this)),
      catalogue_(
          settings_.catalogue, settings_.net, facts_, events_, dispatcher_, clock_,
          [this](const std::string& url) { start_self_update(url); },
          [this](const std::string& gg) { notice_.start(gg); }),
      updates_(settings_.updates),
      login_replies_(std::make_unique<LoginReplies>(*this)),
      servers_(std::make_unique<ServerServices>(
          ServerServices::Needs{settings_.net, settings_.lists, dispatcher_, clock_, timers_, windows_, events_,
                                messages_, catalogue_.catalogue(), updates_, *login_replies_})),
      box_(std::make_unique<BoxInterface>(library_dirs(facts_.launcher_dir), dispatcher_)),
      hook_(std::make_unique<HookLibrary>(library_dirs(facts_.launcher_dir), dispatcher_)),
      box_accounts_(std::make_unique<LibraryBoxAccounts>(*box_)),
      hook_accounts_(std::make_unique<LibraryHookAccounts>(*hook_)),
      accounts_(std::make_unique<AccountServices>(
          AccountServices::Needs{settings_.accounts, dispatcher_, clock_, timers_, windows_, events_, messages_,
                                 overlays_, catalogue_.catalogue(), catalogue_.local_db(), servers_->login_link(),
                                 servers_->http(), platform_, *box_accounts_, *hook_accounts_, front_end_})),
      launch_(std::make_unique<LaunchServices>(LaunchServices::Needs{
          platform_, dispatcher_, timers_, windows_, events_, messages_, front_end_, main_window_id_, settings_.launch,
          facts_.launcher_dir, catalogue_.catalogue(), catalogue_.local_db(), updates_, *update_windows_,
          servers_->tree(), servers_->retrieval(), servers_->login_link(), servers_->http(), *box_})),
      catalogue_load_(std::move(catalogue_load)) {
  // The launcher is built on the UI thread; the debug checks of UI-only entry
  // points compare against it.
  mark_ui_thread();
  events_.on(ui::EventKind::click, std::string(ui::kUpdateWindow), update_controls::kCancel,
             [this](const ui::Event&) { updates_.cancel_update(); });
}

Launcher::~Launcher() {
  stop_startup_worker();
}

// The start-up check found another launcher on the server: the update window
// installs it (the worker starts the copy and ends the process once the copy
// runs). A copy that is refused or does not take over leaves this launcher going
// on, with the message shown; a window that closes in any other way ends the
// process. The start-up worker goes on meanwhile; the modal window keeps the
// player from acting on it.
void Launcher::start_self_update(const std::string& url) {
  dispatcher_.post([this, url] {
    UpdateTaskList tasks{UpdateTask{static_cast<int>(UpdateKind::launcher), "", "", "111", url}};
    updates_.publish_tasks(tasks);
    open_update_window(*this, std::move(tasks), "", 0, [this](UpdateRunResult r) {
      if (r != UpdateRunResult::launcher_kept && front_end_) front_end_->quit(0);
    });
  });
}

void Launcher::bind_browser() {
  catalogue_.bind_browser(BrowserBridge::Peers{main_window(), timers_, clock_, platform_, servers_->tree(),
                                               servers_->retrieval(), *accounts_, facts_.uid,
                                               settings_.startup.website_url});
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
