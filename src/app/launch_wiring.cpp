#include "app/launch_wiring.hpp"

#include <utility>

#include "app/launcher.hpp"
#include "app/server_services.hpp"
#include "app/update_flow.hpp"
#include "base/gbk.hpp"
#include "interfaces/box_interface.hpp"
#include "update/manifest.hpp"

namespace quorvix {

AppLaunchUpdateFlow::~AppLaunchUpdateFlow() {
  *alive_ = false;
}

void AppLaunchUpdateFlow::clear_tasks() {
  launcher_.updates().publish_tasks({});
}

void AppLaunchUpdateFlow::add_task(UpdateTask task) {
  auto tasks = launcher_.updates().tasks();
  tasks.push_back(std::move(task));
  launcher_.updates().publish_tasks(std::move(tasks));
}

void AppLaunchUpdateFlow::add_component_tasks(int mode) {
  if (!manifest_) return;
  auto tasks = launcher_.updates().tasks();
  quorvix::add_component_tasks(mode, *manifest_, gbk_path(launcher_.facts().launcher_dir), tasks);
  launcher_.updates().publish_tasks(std::move(tasks));
}

void AppLaunchUpdateFlow::fetch_manifest(std::function<void(ManifestOutcome)> done) {
  const UpdateSettings& s = launcher_.updates().settings();
  const ManifestAddresses where = manifest_addresses(s.update_host, s.update_http_port);
  Launcher& l = launcher_;
  // The HTTP client outlives this flow (both belong to the launcher, the
  // servers after the launch's end); the UI side checks `alive` before it
  // touches the flow.
  manifest_worker_.start(
      [&l, where, done = std::move(done), alive = std::weak_ptr<bool>(alive_), this](std::stop_token stop) {
        auto fetched = fetch_update_manifest(l.servers().http(), where);
        if (stop.stop_requested()) return;
        l.dispatcher().post([this, alive, done, fetched = std::move(fetched)] {
          if (!alive.lock()) return;
          ManifestOutcome out;
          if (fetched) {
            manifest_ = std::make_shared<const UpdateManifest>(*fetched);
            out.load_dll_md5 = fetched->load_dll_md5;
          } else {
            out.error_code = manifest_error_code(fetched.error().kind);
          }
          done(std::move(out));
        });
      });
}

void AppLaunchUpdateFlow::open_update_window(std::function<void()> on_closed, std::function<void()> on_cancelled) {
  const auto game = launcher_.catalogue().catalogue().selection()->current;
  const bool opened = quorvix::open_update_window(
      launcher_, launcher_.updates().tasks(), game.folder, game.m2,
      [on_closed = std::move(on_closed), on_cancelled = std::move(on_cancelled)](UpdateRunResult result) {
        if (result == UpdateRunResult::stopped) {
          if (on_cancelled) on_cancelled();
        } else if (result != UpdateRunResult::download_failed) {
          on_closed();
        }
      });
  (void)opened;  // already open: the running window's close continues its own opener
}

GameInterface* LibraryGameInterface::if_complete() {
  return box_.require_launch_calls() ? this : nullptr;
}

int64_t LibraryGameInterface::init_game(const std::string& client_key, const std::string& game_dir,
                                        const std::string& client_exe, const std::string& client_dat, uint32_t window,
                                        unsigned long launcher_pid) {
  auto handle = box_.init_game(client_key, game_dir, client_exe, client_dat, static_cast<intptr_t>(window),
                               static_cast<int32_t>(launcher_pid));
  return handle ? static_cast<int64_t>(*handle) : 0;
}

void LibraryGameInterface::unpack_game(int64_t handle, std::function<void()> on_done,
                                       std::function<void(int)> on_progress) {
  // A failed call never calls back; the launch was asked up front whether the
  // export is there, so this only happens when the library went away.
  (void)box_.unpack_game(static_cast<intptr_t>(handle), std::move(on_done), std::move(on_progress));
}

int LibraryGameInterface::start_game(int64_t handle, const std::string& record, std::function<void()> on_started,
                                     int /*timeout_ms: the library waits its own 5000 ms*/) {
  auto result = box_.start_game(static_cast<intptr_t>(handle), record, std::move(on_started));
  return result ? *result : -5;
}

}  // namespace quorvix
