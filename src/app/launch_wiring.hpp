#pragma once
// The launch's seams bound to the real subsystems: the update flow (task list,
// manifest, update window) and the game-interface library.
//
// Threads: every member runs on the UI thread; the manifest is fetched on a
// worker of its own and its result handed back through the dispatcher.
#include <functional>
#include <memory>

#include "base/worker.hpp"
#include "launch/launch_ports.hpp"

namespace quorvix {

class BoxInterface;
class Launcher;

class AppLaunchUpdateFlow : public LaunchUpdateFlow {
 public:
  explicit AppLaunchUpdateFlow(Launcher& launcher) : launcher_(launcher) {}
  ~AppLaunchUpdateFlow() override;
  AppLaunchUpdateFlow(const AppLaunchUpdateFlow&) = delete;
  AppLaunchUpdateFlow& operator=(const AppLaunchUpdateFlow&) = delete;

  void clear_tasks() override;
  void add_task(UpdateTask task) override;
  // The component tasks come from the last manifest fetched; before the first
  // fetch there is none and nothing is added.
  void add_component_tasks(int mode) override;
  void fetch_manifest(std::function<void(ManifestOutcome)> done) override;
  // A run that ended in a download error does not continue: the process is
  // already being ended with the error's message. A cancelled run continues
  // with `on_cancelled`.
  void open_update_window(std::function<void()> on_closed, std::function<void()> on_cancelled) override;

 private:
  Launcher& launcher_;
  std::shared_ptr<const struct UpdateManifest> manifest_;
  SupersedingWorker manifest_worker_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// GameInterface over the loaded library: a missing library or export reads as
// the library's own failure (InitGame 0, StartGame -5, which shows nothing of
// its own), so the launch takes its error path instead of calling through an
// empty address.
class LibraryGameInterface : public GameInterface {
 public:
  explicit LibraryGameInterface(BoxInterface& box) : box_(box) {}
  // The interface when every export the launch calls is there, else nullptr.
  GameInterface* if_complete();

  int64_t init_game(const std::string& client_key, const std::string& game_dir, const std::string& client_exe,
                    const std::string& client_dat, uint32_t window, unsigned long launcher_pid) override;
  void unpack_game(int64_t handle, std::function<void()> on_done, std::function<void(int)> on_progress) override;
  int start_game(int64_t handle, const std::string& record, std::function<void()> on_started, int timeout_ms) override;

 private:
  BoxInterface& box_;
};

}  // namespace quorvix
