/*
 * Builds the services of one launcher process and runs its start-up worker. The worker starts at
 * most once, runs either the installed body or the default one, and reaches the window only
 * through closures posted to the dispatcher in the default case.
 */
#include "startup/launcher.hpp"

#include "startup/server_services.hpp"

#include "base/gbk.hpp"
#include "startup/main_window.hpp"

namespace quorvix {

namespace {
const std::string kStartButton = "_开始游戏";
}  // namespace

Launcher::Launcher(BuildSettings settings, Platform& platform, Dispatcher& dispatcher, Clock& clock,
                   EmbeddedFiles embedded)
    : settings_(std::move(settings)),
      platform_(platform),
      dispatcher_(dispatcher),
      clock_(clock),
      embedded_(std::move(embedded)),
      timers_(clock),
      overlays_(windows_),
      messages_(windows_, events_, overlays_),
      servers_(std::make_unique<ServerServices>(*this)) {
  // The launcher is built on the UI thread; the debug checks of UI-only entry
  // points compare against it.
  mark_ui_thread();
}

Launcher::~Launcher() {
  // Joined before the servers go, because the worker's body is given the whole launcher and could
  // still reach them.
  stop_startup_worker();
  servers_.reset();  // its workers may still post; the models and dispatcher outlive it
}

StartupResult Launcher::run_startup(StartupView& view) {
  // Qualified, since the plain name would find this member instead of the free function.
  return quorvix::run_startup(ctx_, platform_, settings_, embedded_, view);
}

void Launcher::set_front_end(ui::FrontEnd* front_end) {
  front_end_ = front_end;
  if (front_end)
    overlays_.set_snapshot_source([front_end](const std::string& w) { return front_end->snapshot(w); });
  else
    overlays_.set_snapshot_source(nullptr);
}

void Launcher::open_local_db() {
  local_db_ = quorvix::open_local_db(gbk_path(ctx_.launcher_dir));
}

void Launcher::start_startup_worker() {
  if (worker_started_) return;
  worker_started_ = true;
  // Copied on the calling thread, so changing the hook later does not affect the running worker.
  auto body = startup_worker_body;
  worker_ = std::jthread([this, body = std::move(body)](std::stop_token stop) {
    if (body)
      body(stop);
    else
      default_startup_worker(stop);
  });
}

void Launcher::stop_startup_worker() {
  // Makes repeated calls harmless: after a wait or an earlier stop there is nothing left to join.
  if (!worker_.joinable()) return;
  worker_.request_stop();
  worker_.join();
}

void Launcher::wait_startup_worker() {
  if (worker_.joinable()) worker_.join();
}

void Launcher::default_startup_worker(std::stop_token stop) {
  publish_instance(*this);
  // The only stop test here; once past it, the focus request and cleanup both run.
  if (stop.stop_requested()) return;
  dispatcher_.post([this] { main_window().set_focus(kStartButton); });
  cleanup_old_copy(platform_);
}

}  // namespace quorvix
